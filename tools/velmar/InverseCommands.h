// The commands that go from corrected to raw: invert (points), warp (the
// corrected image of a raw one) and remap (the maps of cv2.remap). They use
// the inverse of the chain that the C interface offers (velmar_invert,
// velmar_invert_array, velmar_invert_exact, velmar_remap_maps_with).
#ifndef VELMAR_TOOL_INVERSE_COMMANDS_H
#define VELMAR_TOOL_INVERSE_COMMANDS_H

#include "CommandLine.h"
#include "VelmarPoint.h"
#include "velmarc.h"

#include <cstdint>
#include <vector>

namespace velmar
{
namespace tool
{

int RunInvert(const SCommandLine& cmd);
int RunWarp(const SCommandLine& cmd);
int RunRemap(const SCommandLine& cmd);

// The exact maps of remap --exact and warp --exact (velmar_remap_maps_exact):
// for each corrected pixel a raw pixel of the image that the library
// corrects to it, or -1, -1 where none does. Throws std::bad_alloc.
void ComputeExactMaps(const velmar_handle* pHandle, int nWidth, int nHeight, std::vector<float>& vecMapX,
                      std::vector<float>& vecMapY);

// How many corrected pixels of a nWidth x nHeight image have no source and
// how many are imprecise, as remap and warp report them on standard error.
struct SSourceCounts
{
    long long nNoSource = 0;  // a map of -1, or a raw point outside the raw image's pixels
    long long nImprecise = 0; // the continuous inverse meets its pixel only within more than 1e-6
};

// The counts of maps made by velmar_remap_maps_with, with the imprecise
// pixels that it counted (velmar_maps_options.imprecise_pixels), or by
// ComputeExactMaps, with 0 (each source corrects exactly to its pixel).
SSourceCounts CountSources(int nWidth, int nHeight, const std::vector<float>& vecMapX,
                           const std::vector<float>& vecMapY, long long nImprecise);

// "N of M pixels have no source, K are imprecise", on standard error.
void ReportSources(const char* pszCommand, const SSourceCounts& counts, long long nPixels);

// Whether a raw point has a source pixel: within the unit squares about the
// raw image's pixels, [-0.5, width - 0.5] x [-0.5, height - 0.5].
inline bool HasSource(double dX, double dY, int nWidth, int nHeight)
{
    return dX >= -0.5 && dX <= nWidth - 0.5 && dY >= -0.5 && dY <= nHeight - 0.5;
}

// The largest image warp and remap take, 2^25 pixels: remap's two maps of 4
// bytes a pixel, warp's images and maps, a few hundred MiB at most.
const long long kMaxInversePixels = 1LL << 25;
// The most threads --threads gives warp and remap.
const std::uint32_t kMaxThreads = 256;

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
