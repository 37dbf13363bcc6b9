// velmar remap: the two maps that OpenCV's cv2.remap takes to make the
// corrected image of a raw one, written as a NumPy .npz file.
//
// An .npz is a zip archive of .npy files. The archive here holds two entries
// of the "stored" method (no compression), with zlib's CRC-32, and a fixed
// time stamp (1980-01-01 00:00) so that the same maps give the same bytes.
#include "InverseCommands.h"
#include "Inverse.h"
#include "Messages.h"
#include "ParamMessages.h"
#include "VelmarCore.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef VELMAR_TOOL_HAVE_ZLIB
#  include <zlib.h>
#endif

namespace velmar
{
namespace tool
{

const char kszRemapUsage[] =
    "usage: velmar remap [--file FILE] --out MAPS.npz\n"
    "\n"
    "Writes the maps of cv2.remap for the corrected image: two float32 arrays\n"
    "map_x and map_y of the image's height x width (C order) in a NumPy .npz\n"
    "file, holding for each corrected pixel the raw point that the chain without\n"
    "truncation maps to it (the continuous inverse), or -1, -1 where there is\n"
    "none. Use them as cv2.remap(raw, m[\"map_x\"], m[\"map_y\"], cv2.INTER_LINEAR).\n"
    "Exit status: 0 written, 1 the file's image size allows no maps, 2 FILE\n"
    "cannot be opened or MAPS.npz cannot be written.\n";

namespace
{

// The largest image whose maps are written: two maps of 4 bytes a pixel.
const long long kMaxPixels = 1LL << 25;

void PutLe16(std::string& str, unsigned nValue)
{
    str += static_cast<char>(nValue & 0xFFu);
    str += static_cast<char>((nValue >> 8) & 0xFFu);
}

void PutLe32(std::string& str, std::uint32_t nValue)
{
    PutLe16(str, nValue & 0xFFFFu);
    PutLe16(str, nValue >> 16);
}

// An .npy file (format 1.0) of a little-endian float32 array of nRows x
// nColumns in C order. The header is padded with blanks to a multiple of 64
// bytes, as NumPy writes it.
std::string NpyBytes(const std::vector<float>& vecValues, int nRows, int nColumns)
{
    std::string strHeader = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(nRows) +
                            ", " + std::to_string(nColumns) + "), }";
    const std::size_t nPrefix = 10;
    while ((nPrefix + strHeader.size() + 1) % 64 != 0)
        strHeader += ' ';
    strHeader += '\n';

    std::string strBytes("\x93NUMPY\x01\x00", 8);
    PutLe16(strBytes, static_cast<unsigned>(strHeader.size()));
    strBytes += strHeader;
    strBytes.reserve(strBytes.size() + 4 * vecValues.size());
    for (const float fValue : vecValues)
    {
        std::uint32_t nBits;
        std::memcpy(&nBits, &fValue, sizeof nBits);
        PutLe32(strBytes, nBits);
    }
    return strBytes;
}

#ifdef VELMAR_TOOL_HAVE_ZLIB
struct SZipEntry
{
    std::string strName;
    std::uint32_t nCrc;
    std::uint32_t nSize;
    std::uint32_t nOffset;
};

// The fields that the local header and the central directory share, from
// "version needed" to the name's length.
void PutEntryFields(std::string& str, const SZipEntry& entry)
{
    PutLe16(str, 20);     // version needed: 2.0
    PutLe16(str, 0);      // flags
    PutLe16(str, 0);      // method: stored
    PutLe16(str, 0);      // time 00:00:00
    PutLe16(str, 0x21);   // date 1980-01-01
    PutLe32(str, entry.nCrc);
    PutLe32(str, entry.nSize); // compressed size
    PutLe32(str, entry.nSize);
    PutLe16(str, static_cast<unsigned>(entry.strName.size()));
    PutLe16(str, 0);      // extra field length
}

// The archive of the given files, each stored. The sizes stay far below
// 4 GiB (kMaxPixels), so no zip64 records are needed.
std::string ZipBytes(const std::vector<std::string>& vecNames, const std::vector<std::string>& vecContents)
{
    std::string strZip;
    std::vector<SZipEntry> vecEntries;
    for (std::size_t i = 0; i < vecNames.size(); ++i)
    {
        const std::string& strData = vecContents[i];
        SZipEntry entry;
        entry.strName = vecNames[i];
        entry.nSize = static_cast<std::uint32_t>(strData.size());
        entry.nOffset = static_cast<std::uint32_t>(strZip.size());
        entry.nCrc = static_cast<std::uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(strData.data()),
                  static_cast<uInt>(strData.size())));
        PutLe32(strZip, 0x04034B50u);
        PutEntryFields(strZip, entry);
        strZip += entry.strName;
        strZip += strData;
        vecEntries.push_back(entry);
    }
    const std::uint32_t nDirectory = static_cast<std::uint32_t>(strZip.size());
    for (const SZipEntry& entry : vecEntries)
    {
        PutLe32(strZip, 0x02014B50u);
        PutLe16(strZip, 20); // made by: 2.0, MS-DOS attributes
        PutEntryFields(strZip, entry);
        PutLe16(strZip, 0);  // comment length
        PutLe16(strZip, 0);  // disk number
        PutLe16(strZip, 0);  // internal attributes
        PutLe32(strZip, 0);  // external attributes
        PutLe32(strZip, entry.nOffset);
        strZip += entry.strName;
    }
    const std::uint32_t nDirectorySize = static_cast<std::uint32_t>(strZip.size()) - nDirectory;
    PutLe32(strZip, 0x06054B50u);
    PutLe16(strZip, 0);
    PutLe16(strZip, 0);
    PutLe16(strZip, static_cast<unsigned>(vecEntries.size()));
    PutLe16(strZip, static_cast<unsigned>(vecEntries.size()));
    PutLe32(strZip, nDirectorySize);
    PutLe32(strZip, nDirectory);
    PutLe16(strZip, 0); // comment length
    return strZip;
}
#endif

} // namespace

void ComputeRemapMaps(CVelmar& velmar, int nWidth, int nHeight, std::vector<float>& vecMapX,
                      std::vector<float>& vecMapY)
{
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    const std::size_t nPixels = static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight);
    vecMapX.assign(nPixels, -1.0f);
    vecMapY.assign(nPixels, -1.0f);
    if (nPixels > 0)
        velmar::InverseMaps(chain, nWidth, nHeight, vecMapX.data(), vecMapY.data());
}

int RunRemap(const SCommandLine& cmd)
{
#ifndef VELMAR_TOOL_HAVE_ZLIB
    (void)cmd;
    Message("remap", "this build of velmar has no zlib, which writing .npz files needs");
    return kExitFailure;
#else
    if (!cmd.bHasOut)
        return UsageError("remap", "option --out MAPS.npz is needed");
    CParamFile file;
    const std::string strPath = cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName);
    if (!LoadForCommand("remap", strPath, file))
        return kExitFailure;
    velmar::SParameters params;
    CVelmarCore::GetParameters(file.Velmar(), params);
    const long long nPixels = static_cast<long long>(params.nImageWidth) * params.nImageHeight;
    if (params.nImageWidth <= 0 || params.nImageHeight <= 0 || nPixels > kMaxPixels)
    {
        Message("remap", QuotedName(strPath) + ": the image is " + std::to_string(params.nImageWidth) +
                             " x " + std::to_string(params.nImageHeight) + ": maps are made for 1 to " +
                             std::to_string(kMaxPixels) + " pixels");
        return kExitProblem;
    }

    std::vector<float> vecMapX, vecMapY;
    ComputeRemapMaps(file.Velmar(), params.nImageWidth, params.nImageHeight, vecMapX, vecMapY);
    const std::string strZip =
        ZipBytes({"map_x.npy", "map_y.npy"}, {NpyBytes(vecMapX, params.nImageHeight, params.nImageWidth),
                                              NpyBytes(vecMapY, params.nImageHeight, params.nImageWidth)});

    if (cmd.strOut.empty())
    {
        Message("remap", "\"\": the file name is empty");
        return kExitFailure;
    }
    errno = 0;
    std::FILE* pOut = std::fopen(cmd.strOut.c_str(), "wb");
    bool bOk = pOut != nullptr && std::fwrite(strZip.data(), 1, strZip.size(), pOut) == strZip.size();
    int nError = errno;
    if (pOut != nullptr && std::fclose(pOut) != 0)
    {
        bOk = false;
        nError = nError != 0 ? nError : errno;
    }
    if (!bOk)
    {
        Message("remap", QuotedName(cmd.strOut) + ": cannot be written" +
                             (nError != 0 ? std::string(": ") + std::strerror(nError) : std::string()));
        return kExitFailure;
    }
    return kExitOk;
#endif
}

} // namespace tool
} // namespace velmar
