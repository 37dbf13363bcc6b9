// velmar remap: the two maps that OpenCV's cv2.remap takes to make the
// corrected image of a raw one, written as a NumPy .npz file.
//
// An .npz is a zip archive of .npy files. The archive here holds two entries
// of the "stored" method (no compression), with zlib's CRC-32, and a fixed
// time stamp (1980-01-01 00:00) so that the same maps give the same bytes.
#include "InverseCommands.h"
#include "Messages.h"
#include "ParamMessages.h"
#include "Progress.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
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
    "usage: velmar remap [--file FILE] [--exact] [--threads N] --out MAPS.npz\n"
    "\n"
    "Writes the maps of cv2.remap for the corrected image: two float32 arrays\n"
    "map_x and map_y of the image's height x width (C order) in a NumPy .npz\n"
    "file, holding for each corrected pixel the raw point that the chain without\n"
    "truncation maps to it (the continuous inverse), or -1, -1 where there is\n"
    "none. Use them as cv2.remap(raw, m[\"map_x\"], m[\"map_y\"], cv2.INTER_LINEAR).\n"
    "  --exact  maps that agree with velmar correct: for each corrected pixel a\n"
    "           raw pixel of the image (whole numbers) that the library corrects\n"
    "           to it, the nearest to the continuous inverse where several do, or\n"
    "           -1, -1 where none does; cv2.remap with cv2.INTER_NEAREST then gives\n"
    "           velmar warp --exact's image\n"
    "Standard error gets how many pixels have no source (-1, or a raw point\n"
    "outside the raw image) and how many are imprecise (the continuous inverse\n"
    "meets the pixel only within more than 1e-6 pixels; none with --exact).\n"
    "--threads N computes them with N threads (default: one per processor core);\n"
    "the maps are the same for any N.\n"
    "Exit status: 0 written, 1 the file's image size allows no maps, 2 FILE\n"
    "cannot be opened or MAPS.npz cannot be written.\n";

const SCommandOption kRemapOptions[] = {{"--threads", true}, {nullptr, false}};

bool ThreadsOption(const char* pszCommand, const SCommandLine& cmd, std::uint32_t& nThreads)
{
    nThreads = 0;
    if (!cmd.Has("--threads"))
        return true;
    const std::string& strValue = cmd.Value("--threads");
    unsigned nValue = 0;
    bool bDigits = !strValue.empty() && strValue.size() <= 3;
    for (const char c : strValue)
    {
        if (c < '0' || c > '9')
            bDigits = false;
        else
            nValue = nValue * 10 + static_cast<unsigned>(c - '0');
    }
    if (!bDigits || nValue < 1 || nValue > kMaxThreads)
    {
        UsageError(pszCommand, "--threads " + QuotedName(strValue) + ": give a whole number from 1 to " +
                                   std::to_string(kMaxThreads));
        return false;
    }
    nThreads = nValue;
    return true;
}

namespace
{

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

// The header of an .npy file (format 1.0) of a little-endian float32 array
// of nRows x nColumns in C order, padded with blanks to a multiple of 64
// bytes, as NumPy writes it.
std::string NpyHeader(int nRows, int nColumns)
{
    std::string strHeader = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(nRows) +
                            ", " + std::to_string(nColumns) + "), }";
    const std::size_t nPrefix = 10;
    while ((nPrefix + strHeader.size() + 1) % 64 != 0)
        strHeader += ' ';
    strHeader += '\n';

    std::string strBytes("\x93NUMPY\x01\x00", 8);
    PutLe16(strBytes, static_cast<unsigned>(strHeader.size()));
    return strBytes + strHeader;
}

#ifdef VELMAR_TOOL_HAVE_ZLIB
// The archive is written as it is made: each entry's CRC-32 is taken from
// the map itself before its header is written, and the values go out in
// small little-endian chunks, so that no copy of a map is ever held.

// The values of a map as little-endian bytes, a chunk at a time, to pfnUse.
template <typename TUse>
void ForEachChunk(const std::vector<float>& vecValues, TUse use)
{
    const std::size_t kChunkValues = 1u << 14;
    std::string strChunk;
    for (std::size_t nStart = 0; nStart < vecValues.size(); nStart += kChunkValues)
    {
        const std::size_t nEnd =
            vecValues.size() - nStart < kChunkValues ? vecValues.size() : nStart + kChunkValues;
        strChunk.resize(4 * (nEnd - nStart));
        char* pOut = &strChunk[0];
        for (std::size_t i = nStart; i < nEnd; ++i, pOut += 4)
        {
            std::uint32_t nBits;
            std::memcpy(&nBits, &vecValues[i], sizeof nBits);
            pOut[0] = static_cast<char>(nBits & 0xFFu);
            pOut[1] = static_cast<char>((nBits >> 8) & 0xFFu);
            pOut[2] = static_cast<char>((nBits >> 16) & 0xFFu);
            pOut[3] = static_cast<char>(nBits >> 24);
        }
        if (!use(strChunk))
            return;
    }
}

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

class CZipWriter
{
public:
    explicit CZipWriter(std::FILE* pFile) : m_pFile(pFile) {}

    // One stored entry: the .npy header strHeader followed by the map.
    void AddNpy(const std::string& strName, const std::string& strHeader, const std::vector<float>& vecValues)
    {
        SZipEntry entry;
        entry.strName = strName;
        // The sizes stay far below 4 GiB (kMaxInversePixels), so no zip64 records
        // are needed.
        entry.nSize = static_cast<std::uint32_t>(strHeader.size() + 4 * vecValues.size());
        entry.nOffset = m_nOffset;
        uLong nCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(strHeader.data()),
                           static_cast<uInt>(strHeader.size()));
        ForEachChunk(vecValues, [&nCrc](const std::string& strChunk) {
            nCrc = crc32(nCrc, reinterpret_cast<const Bytef*>(strChunk.data()), static_cast<uInt>(strChunk.size()));
            return true;
        });
        entry.nCrc = static_cast<std::uint32_t>(nCrc);

        std::string strLocal;
        PutLe32(strLocal, 0x04034B50u);
        PutEntryFields(strLocal, entry);
        strLocal += entry.strName;
        Write(strLocal);
        Write(strHeader);
        ForEachChunk(vecValues, [this](const std::string& strChunk) { return Write(strChunk); });
        m_vecEntries.push_back(entry);
    }

    // The central directory and its end; false when anything failed to be
    // written.
    bool Finish()
    {
        std::string strDirectory;
        for (const SZipEntry& entry : m_vecEntries)
        {
            PutLe32(strDirectory, 0x02014B50u);
            PutLe16(strDirectory, 20); // made by: 2.0, MS-DOS attributes
            PutEntryFields(strDirectory, entry);
            PutLe16(strDirectory, 0);  // comment length
            PutLe16(strDirectory, 0);  // disk number
            PutLe16(strDirectory, 0);  // internal attributes
            PutLe32(strDirectory, 0);  // external attributes
            PutLe32(strDirectory, entry.nOffset);
            strDirectory += entry.strName;
        }
        const std::uint32_t nDirectory = m_nOffset;
        const std::uint32_t nDirectorySize = static_cast<std::uint32_t>(strDirectory.size());
        PutLe32(strDirectory, 0x06054B50u);
        PutLe16(strDirectory, 0);
        PutLe16(strDirectory, 0);
        PutLe16(strDirectory, static_cast<unsigned>(m_vecEntries.size()));
        PutLe16(strDirectory, static_cast<unsigned>(m_vecEntries.size()));
        PutLe32(strDirectory, nDirectorySize);
        PutLe32(strDirectory, nDirectory);
        PutLe16(strDirectory, 0); // comment length
        Write(strDirectory);
        return m_bOk;
    }

private:
    bool Write(const std::string& strBytes)
    {
        if (m_bOk && std::fwrite(strBytes.data(), 1, strBytes.size(), m_pFile) != strBytes.size())
            m_bOk = false;
        m_nOffset += static_cast<std::uint32_t>(strBytes.size());
        return m_bOk;
    }

    std::FILE* m_pFile;
    bool m_bOk = true;
    std::uint32_t m_nOffset = 0;
    std::vector<SZipEntry> m_vecEntries;
};
#endif

} // namespace

void ComputeExactMaps(const velmar_handle* pHandle, int nWidth, int nHeight, std::vector<float>& vecMapX,
                      std::vector<float>& vecMapY)
{
    const std::size_t nPixels = static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight);
    vecMapX.assign(nPixels, -1.0f);
    vecMapY.assign(nPixels, -1.0f);
    if (nPixels > 0 &&
        velmar_remap_maps_exact(pHandle, vecMapX.data(), vecMapY.data(), nPixels) == VELMAR_ERROR_OUT_OF_MEMORY)
        throw std::bad_alloc();
}

SSourceCounts CountSources(int nWidth, int nHeight, const std::vector<float>& vecMapX,
                           const std::vector<float>& vecMapY, long long nImprecise)
{
    SSourceCounts counts;
    for (std::size_t i = 0; i < vecMapX.size(); ++i)
        if ((vecMapX[i] == -1.0f && vecMapY[i] == -1.0f) || !HasSource(vecMapX[i], vecMapY[i], nWidth, nHeight))
            ++counts.nNoSource;
    counts.nImprecise = nImprecise;
    return counts;
}

void ReportSources(const char* pszCommand, const SSourceCounts& counts, long long nPixels)
{
    Message(pszCommand, std::to_string(counts.nNoSource) + " of " + std::to_string(nPixels) +
                            (nPixels == 1 ? " pixel has" : " pixels have") + " no source, " +
                            std::to_string(counts.nImprecise) + (counts.nImprecise == 1 ? " is" : " are") +
                            " imprecise");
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
    if (cmd.strOut.empty())
    {
        Message("remap", "\"\": the file name is empty");
        return kExitFailure;
    }
    CParamFile file;
    const std::string strPath = cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName);
    if (!LoadForCommand("remap", strPath, file))
        return kExitFailure;
    const SSettings& params = file.Settings();
    const long long nPixels = static_cast<long long>(params.nWidth) * params.nHeight;
    if (params.nWidth <= 0 || params.nHeight <= 0 || nPixels > kMaxInversePixels)
    {
        Message("remap", QuotedName(strPath) + ": the image is " + std::to_string(params.nWidth) +
                             " x " + std::to_string(params.nHeight) + ": maps are made for 1 to " +
                             std::to_string(kMaxInversePixels) + " pixels");
        return kExitProblem;
    }

    std::uint32_t nThreads = 0;
    if (!ThreadsOption("remap", cmd, nThreads))
        return kExitFailure;
    const std::size_t nMapPixels = static_cast<std::size_t>(nPixels);
    std::vector<float> vecMapX, vecMapY;
    // Counted by the maps call; the exact maps have none.
    std::uint64_t nImprecise = 0;
    if (cmd.bExact)
        ComputeExactMaps(file.Handle(), params.nWidth, params.nHeight, vecMapX, vecMapY);
    else
    {
        vecMapX.resize(nMapPixels);
        vecMapY.resize(nMapPixels);
        CProgress progress("remap");
        velmar_maps_options options;
        options.struct_size = sizeof options;
        options.threads = nThreads;
        options.progress = CProgress::Callback;
        options.progress_context = &progress;
        options.imprecise_pixels = &nImprecise;
        const int32_t nStatus =
            velmar_remap_maps_with(file.Handle(), vecMapX.data(), vecMapY.data(), nMapPixels, &options);
        if (nStatus != VELMAR_OK)
        {
            progress.Clear();
            Message("remap", std::string("the maps cannot be made: ") + velmar_status_message(nStatus));
            return kExitFailure;
        }
    }
    ReportSources("remap",
                  CountSources(params.nWidth, params.nHeight, vecMapX, vecMapY, static_cast<long long>(nImprecise)),
                  nPixels);

    errno = 0;
    std::FILE* pOut = std::fopen(cmd.strOut.c_str(), "wb");
    bool bOk = pOut != nullptr;
    if (bOk)
    {
        CZipWriter zip(pOut);
        const std::string strHeader = NpyHeader(params.nHeight, params.nWidth);
        zip.AddNpy("map_x.npy", strHeader, vecMapX);
        zip.AddNpy("map_y.npy", strHeader, vecMapY);
        bOk = zip.Finish();
    }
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
