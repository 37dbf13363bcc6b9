// The commands that go from corrected to raw: invert (points), warp (the
// corrected image of a raw one) and remap (the maps of cv2.remap). They use
// the library's inverse of the chain (velmar/src/Inverse.h).
#ifndef VELMAR_TOOL_INVERSE_COMMANDS_H
#define VELMAR_TOOL_INVERSE_COMMANDS_H

#include "CommandLine.h"
#include "Velmar.h"

#include <cstdint>
#include <vector>

namespace velmar
{
namespace tool
{

int RunInvert(const SCommandLine& cmd);
int RunWarp(const SCommandLine& cmd);
int RunRemap(const SCommandLine& cmd);

// The maps of remap: for each pixel of a nWidth x nHeight corrected image,
// row by row, the continuous inverse of velmar's chain, or -1, -1 where it has
// none.
void ComputeRemapMaps(CVelmar& velmar, int nWidth, int nHeight, std::vector<float>& vecMapX,
                      std::vector<float>& vecMapY);

// The option --threads N of warp and remap into nThreads (0 without it: one
// per processor core). False, with the usage message written, for an N that
// is not a whole number from 1 to 256.
bool ThreadsOption(const char* pszCommand, const SCommandLine& cmd, std::uint32_t& nThreads);

// Their own options (--threads), for the table of commands.
extern const SCommandOption kWarpOptions[];
extern const SCommandOption kRemapOptions[];

// Their help texts, for the table of commands.
extern const char kszInvertUsage[];
extern const char kszWarpUsage[];
extern const char kszRemapUsage[];

} // namespace tool
} // namespace velmar

#endif
