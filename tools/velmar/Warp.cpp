// velmar warp: the corrected image of a raw camera frame, read and written as
// PNG with libpng.
//
// Each corrected pixel (x, y) takes its colour from the raw image at the
// continuous inverse of (x, y), pixels being the unit squares about integer
// points; pixels with no source are transparent, so the output always has
// an alpha channel. --exact instead takes for each corrected pixel the raw
// pixel of the exact maps (velmar_remap_maps_exact), which CoordCorrect puts
// there, and shows the holes of the integer results.
#include "InverseCommands.h"
#include "Messages.h"
#include "ParamMessages.h"
#include "Progress.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef VELMAR_TOOL_HAVE_PNG
#  include <png.h>
#  include <zlib.h>
#endif

namespace velmar
{
namespace tool
{

const char kszWarpUsage[] =
    "usage: velmar warp [--file FILE] [--nearest | --exact] [--threads N] IN.png OUT.png\n"
    "\n"
    "Writes the corrected image of the raw image IN.png to OUT.png. Each pixel\n"
    "of the corrected image samples IN.png at the continuous inverse of the\n"
    "chain, bilinearly (--nearest: the nearest pixel); pixels with no source are\n"
    "transparent. --exact gives each pixel instead the colour of a raw pixel that\n"
    "velmar correct puts there (the nearest to the continuous inverse where\n"
    "several do; transparent where none does), which shows the holes of the\n"
    "integer results: it is cv2.remap of IN.png with the maps of velmar remap\n"
    "--exact and cv2.INTER_NEAREST. IN.png is an 8-bit grey, RGB or RGBA PNG of\n"
    "the file's image size; OUT.png is grey+alpha or RGBA. Standard error gets\n"
    "how many pixels have no source and how many are imprecise (the continuous\n"
    "inverse meets the pixel only within more than 1e-6 pixels; none with\n"
    "--exact).\n"
    "--threads N resamples with N threads (default: one per processor core);\n"
    "the image is the same for any N.\n"
    "Exit status: 0 written, 1 IN.png is not such an image, 2 FILE or IN.png\n"
    "cannot be read or OUT.png cannot be written.\n";

const SCommandOption kWarpOptions[] = {{"--threads", true}, {nullptr, false}};

#ifndef VELMAR_TOOL_HAVE_PNG

// Keeps the command present in a build without libpng: it reports the reason and fails without
// looking at its arguments.
int RunWarp(const SCommandLine&)
{
    Message("warp", "this build of velmar has no PNG support: libpng was not available for it (use "
                    "the Linux build)");
    return kExitFailure;
}

#else

namespace
{

// The widest and tallest image warped (its pixels: kMaxInversePixels).
const unsigned long kMaxSide = 65536;

// Rows run from the top without padding, so pixel (x, y) starts at byte (y * nWidth + x) *
// nChannels. ReadPng produces 1, 3 or 4 channels; the output image has 2 or 4, its last channel
// being alpha.
struct SImage
{
    int nWidth = 0;
    int nHeight = 0;
    int nChannels = 0; // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    std::vector<unsigned char> vecPixels;
};

// Takes the colour type number of a PNG header. It also names the types that ReadPng refuses, for
// use in that message.
const char* ColourTypeName(int nType)
{
    switch (nType)
    {
    case 0: return "grey";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "grey+alpha";
    case 6: return "RGBA";
    default: return "unknown";
    }
}

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// when shifted by 24. The bytes 00 00 02 80 give 640.
unsigned long BigEndian32(const unsigned char* p)
{
    return (static_cast<unsigned long>(p[0]) << 24) | (static_cast<unsigned long>(p[1]) << 16) |
           (static_cast<unsigned long>(p[2]) << 8) | p[3];
}

// The file's own format comes from its header, which libpng's simplified
// reader would convert silently; only 8-bit grey, RGB and RGBA are taken.
// Returns 0 when read, kExitProblem for another format, kExitFailure when the
// file cannot be read.
int ReadPng(const std::string& strPath, SImage& image, std::string& strError)
{
    if (strPath.empty())
    {
        strError = "the file name is empty";
        return kExitFailure;
    }
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
    {
        strError = std::string("cannot be opened: ") + std::strerror(errno);
        return kExitFailure;
    }
    unsigned char header[26];
    const std::size_t nRead = std::fread(header, 1, sizeof header, pFile);
    std::fclose(pFile);
    if (nRead != sizeof header || std::memcmp(header, "\x89PNG\r\n\x1A\n", 8) != 0 ||
        std::memcmp(header + 12, "IHDR", 4) != 0)
    {
        strError = "not a PNG image";
        return kExitProblem;
    }
    const int nDepth = header[24];
    const int nType = header[25];
    if (nDepth != 8 || (nType != 0 && nType != 2 && nType != 6))
    {
        strError = "a " + std::to_string(nDepth) + "-bit " + ColourTypeName(nType) +
                   " PNG image: only 8-bit grey, RGB and RGBA images are read";
        return kExitProblem;
    }
    const unsigned long nWidth = BigEndian32(header + 16);
    const unsigned long nHeight = BigEndian32(header + 20);
    if (nWidth > kMaxSide || nHeight > kMaxSide ||
        static_cast<unsigned long long>(nWidth) * nHeight > static_cast<unsigned long long>(kMaxInversePixels))
    {
        strError = "larger than " + std::to_string(kMaxInversePixels) + " pixels";
        return kExitProblem;
    }

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, strPath.c_str()))
    {
        strError = std::string("cannot be read: ") + png.message;
        return kExitFailure;
    }
    // libpng opens the file anew: the size it reads is the one bounded above
    // only if the file is still the one whose header was read.
    if (png.width != nWidth || png.height != nHeight)
    {
        png_image_free(&png);
        strError = "changed while it was read";
        return kExitFailure;
    }
    image.nChannels = nType == 0 ? 1 : (nType == 2 ? 3 : 4);
    png.format = nType == 0 ? PNG_FORMAT_GRAY : (nType == 2 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA);
    image.nWidth = static_cast<int>(png.width);
    image.nHeight = static_cast<int>(png.height);
    image.vecPixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.vecPixels.data(), 0, nullptr))
    {
        strError = std::string("cannot be read: ") + png.message;
        png_image_free(&png);
        return kExitFailure;
    }
    return 0;
}

// The output PNG is written around zlib rather than through libpng, so that
// its compression, the bulk of the command's time, runs on every core: the
// image data of a PNG is one zlib stream of filtered rows, and bands of rows
// deflated apart, each band's raw deflate data ending on a byte boundary
// (Z_SYNC_FLUSH) but the last (Z_FINISH), concatenate into one stream, as
// pigz makes them; its Adler-32 is combined from the bands' own. Each row has
// the "sub" filter and the bands zlib's fastest level with its run-length
// strategy, as OpenCV's cv2.imwrite writes PNG by default: a larger file than
// libpng's defaults would make, in a fraction of the time.

const int kPngBandRows = 32;

struct SPngBand
{
    std::vector<unsigned char> vecData;
    uLong nAdler = 1;
    uLong nLength = 0;
    bool bOk = false;
};

void DeflateBand(const SImage& image, int nBegin, int nEnd, bool bLast, SPngBand& band)
{
    const std::size_t nRowBytes = static_cast<std::size_t>(image.nWidth) * image.nChannels;
    std::vector<unsigned char> vecRow(nRowBytes + 1);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
        return;
    band.vecData.resize(deflateBound(&stream, static_cast<uLong>((nRowBytes + 1) * (nEnd - nBegin))) + 64);
    stream.next_out = band.vecData.data();
    stream.avail_out = static_cast<uInt>(band.vecData.size());
    band.nAdler = adler32(0L, Z_NULL, 0);
    bool bOk = true;
    for (int y = nBegin; y < nEnd && bOk; ++y)
    {
        const unsigned char* pRow = image.vecPixels.data() + static_cast<std::size_t>(y) * nRowBytes;
        vecRow[0] = 1; // sub: each byte less the byte of the pixel before it
        const std::size_t nPixel = static_cast<std::size_t>(image.nChannels);
        for (std::size_t i = 0; i < nPixel && i < nRowBytes; ++i)
            vecRow[1 + i] = pRow[i];
        for (std::size_t i = nPixel; i < nRowBytes; ++i)
            vecRow[1 + i] = static_cast<unsigned char>(pRow[i] - pRow[i - nPixel]);
        band.nAdler = adler32(band.nAdler, vecRow.data(), static_cast<uInt>(vecRow.size()));
        band.nLength += static_cast<uLong>(vecRow.size());
        stream.next_in = vecRow.data();
        stream.avail_in = static_cast<uInt>(vecRow.size());
        const int nFlush = y + 1 < nEnd ? Z_NO_FLUSH : (bLast ? Z_FINISH : Z_SYNC_FLUSH);
        for (;;)
        {
            if (stream.avail_out == 0)
            {
                const std::size_t nUsed = band.vecData.size();
                band.vecData.resize(nUsed * 2);
                stream.next_out = band.vecData.data() + nUsed;
                stream.avail_out = static_cast<uInt>(band.vecData.size() - nUsed);
            }
            const int nResult = deflate(&stream, nFlush);
            if (nResult == Z_STREAM_END)
                break;
            if (nResult != Z_OK && nResult != Z_BUF_ERROR)
            {
                bOk = false;
                break;
            }
            // Done when the input is taken and, for a flush, the output
            // had room to spare.
            if (stream.avail_in == 0 && stream.avail_out != 0 && nFlush != Z_FINISH)
                break;
        }
    }
    band.vecData.resize(stream.total_out);
    deflateEnd(&stream);
    band.bOk = bOk;
}

void PutBigEndian32(std::string& str, uLong nValue)
{
    str += static_cast<char>((nValue >> 24) & 0xFFu);
    str += static_cast<char>((nValue >> 16) & 0xFFu);
    str += static_cast<char>((nValue >> 8) & 0xFFu);
    str += static_cast<char>(nValue & 0xFFu);
}

// A chunk: its length, type, data and the CRC-32 of type and data.
bool WriteChunk(std::FILE* pFile, const char* pszType, const unsigned char* pData, std::size_t nSize)
{
    std::string strHead;
    PutBigEndian32(strHead, static_cast<uLong>(nSize));
    strHead.append(pszType, 4);
    uLong nCrc = crc32(0L, reinterpret_cast<const Bytef*>(pszType), 4);
    if (nSize > 0)
        nCrc = crc32(nCrc, pData, static_cast<uInt>(nSize));
    std::string strCrc;
    PutBigEndian32(strCrc, nCrc);
    return std::fwrite(strHead.data(), 1, strHead.size(), pFile) == strHead.size() &&
           (nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize) &&
           std::fwrite(strCrc.data(), 1, strCrc.size(), pFile) == strCrc.size();
}

bool WritePng(const std::string& strPath, const SImage& image, std::uint32_t nThreads, std::string& strError)
{
    if (strPath.empty())
    {
        strError = "the file name is empty";
        return false;
    }
    const int nBands = (image.nHeight + kPngBandRows - 1) / kPngBandRows;
    std::vector<SPngBand> vecBands(static_cast<std::size_t>(nBands));
    std::atomic<int> nNext(0);
    auto work = [&]() {
        for (int nBand = nNext.fetch_add(1); nBand < nBands; nBand = nNext.fetch_add(1))
        {
            const int nBegin = nBand * kPngBandRows;
            const int nEnd = image.nHeight - nBegin < kPngBandRows ? image.nHeight : nBegin + kPngBandRows;
            DeflateBand(image, nBegin, nEnd, nBand + 1 == nBands, vecBands[static_cast<std::size_t>(nBand)]);
        }
    };
    std::vector<std::thread> vecWorkers;
    for (std::uint32_t i = 1; i < nThreads && static_cast<int>(i) < nBands; ++i)
    {
        try
        {
            vecWorkers.emplace_back(work);
        }
        catch (const std::system_error&)
        {
            break; // the threads started take the rest
        }
    }
    work();
    for (std::thread& worker : vecWorkers)
        worker.join();
    uLong nAdler = adler32(0L, Z_NULL, 0);
    for (const SPngBand& band : vecBands)
    {
        if (!band.bOk)
        {
            strError = "cannot be written: zlib failed";
            return false;
        }
        nAdler = adler32_combine(nAdler, band.nAdler, static_cast<z_off_t>(band.nLength));
    }

    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr)
    {
        strError = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    std::string strHeader;
    PutBigEndian32(strHeader, static_cast<uLong>(image.nWidth));
    PutBigEndian32(strHeader, static_cast<uLong>(image.nHeight));
    strHeader += '\x08';                                        // 8 bits a sample
    strHeader += static_cast<char>(image.nChannels == 2 ? 4 : 6); // grey+alpha or RGBA
    strHeader.append(3, '\0');                                  // deflate, filters of type 0, no interlace
    const unsigned char kZlibHeader[2] = {0x78, 0x01};          // deflate, 32 KiB window, fastest level
    std::string strTrailer;
    PutBigEndian32(strTrailer, nAdler);
    bool bOk = std::fwrite("\x89PNG\r\n\x1A\n", 1, 8, pFile) == 8 &&
               WriteChunk(pFile, "IHDR", reinterpret_cast<const unsigned char*>(strHeader.data()), strHeader.size()) &&
               WriteChunk(pFile, "IDAT", kZlibHeader, sizeof kZlibHeader);
    for (std::size_t i = 0; i < vecBands.size() && bOk; ++i)
        bOk = vecBands[i].vecData.empty() ||
              WriteChunk(pFile, "IDAT", vecBands[i].vecData.data(), vecBands[i].vecData.size());
    bOk = bOk &&
          WriteChunk(pFile, "IDAT", reinterpret_cast<const unsigned char*>(strTrailer.data()), strTrailer.size()) &&
          WriteChunk(pFile, "IEND", nullptr, 0);
    const int nError = bOk ? 0 : errno;
    if (std::fclose(pFile) != 0 && bOk)
        bOk = false;
    if (!bOk)
    {
        strError = std::string("cannot be written: ") + std::strerror(nError != 0 ? nError : errno);
        std::remove(strPath.c_str());
        return false;
    }
    return true;
}

// The raw pixel (x, y) as colour channels and an alpha, 0..255.
void RawPixel(const SImage& raw, int x, int y, double dColour[3], double& dAlpha)
{
    const unsigned char* p =
        raw.vecPixels.data() + (static_cast<std::size_t>(y) * raw.nWidth + x) * raw.nChannels;
    // A grey image sets dColour[0] alone and leaves the other two untouched. Callers get by with
    // this because a grey input is paired with an output that has one colour channel.
    const int nColours = raw.nChannels == 1 ? 1 : 3;
    for (int c = 0; c < nColours; ++c)
        dColour[c] = p[c];
    // Images without an alpha channel count as fully opaque.
    dAlpha = raw.nChannels == 4 ? p[3] : 255.0;
}

// Rounds to the nearest value with halves going up, so 127.5 becomes 128. The limits are applied
// before the cast, since converting a double outside the range of the type is undefined.
unsigned char ToByte(double dValue)
{
    const double dRounded = std::floor(dValue + 0.5);
    return static_cast<unsigned char>(dRounded < 0.0 ? 0.0 : (dRounded > 255.0 ? 255.0 : dRounded));
}

// Samples raw at (dX, dY) into pOut (colours, then alpha); transparent
// outside the raw image. Bilinear weights apply to colours premultiplied by
// their alpha, so that transparent raw pixels lend no colour.
void Sample(const SImage& raw, double dX, double dY, bool bNearest, unsigned char* pOut, int nOutChannels)
{
    const int nColours = nOutChannels - 1;
    // The pixel starts out transparent, so the early returns below need to write nothing.
    std::memset(pOut, 0, static_cast<std::size_t>(nOutChannels));
    // Pixel 0 covers -0.5 to 0.5, so an image 640 wide spans -0.5 to 639.5. The condition is
    // written as a negation so that a NaN coordinate, for which each comparison is false, also
    // counts as outside.
    if (!(dX >= -0.5 && dX <= raw.nWidth - 0.5 && dY >= -0.5 && dY <= raw.nHeight - 0.5))
        return;
    double dColour[3] = {0.0, 0.0, 0.0};
    double dAlpha = 0.0;
    if (bNearest)
    {
        int x = static_cast<int>(std::floor(dX + 0.5));
        int y = static_cast<int>(std::floor(dY + 0.5));
        // The upper edge is let in by the test above: at width 640, dX = 639.5 rounds to 640 and
        // is brought back to 639. The lower edge needs no such step, as -0.5 rounds to 0.
        x = x < raw.nWidth ? x : raw.nWidth - 1;
        y = y < raw.nHeight ? y : raw.nHeight - 1;
        RawPixel(raw, x, y, dColour, dAlpha);
        for (int c = 0; c < nColours; ++c)
            pOut[c] = static_cast<unsigned char>(dColour[c]);
        pOut[nColours] = static_cast<unsigned char>(dAlpha);
        return;
    }
    // Floor rather than a cast, because dX may be negative: -0.25 must give column -1 and a
    // fraction of 0.75, where a cast would give column 0.
    const double dFloorX = std::floor(dX);
    const double dFloorY = std::floor(dY);
    const double dFx = dX - dFloorX;
    const double dFy = dY - dFloorY;
    const int x0 = static_cast<int>(dFloorX);
    const int y0 = static_cast<int>(dFloorY);
    double dSum[3] = {0.0, 0.0, 0.0};
    double dAlphaSum = 0.0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
        {
            int x = x0 + i;
            int y = y0 + j;
            // Within half a pixel of the border one neighbour lies outside and the edge pixel
            // takes its place. At dX = -0.25, columns -1 and 0 both read column 0, and their
            // weights 0.25 and 0.75 add up to its full value.
            x = x < 0 ? 0 : (x >= raw.nWidth ? raw.nWidth - 1 : x);
            y = y < 0 ? 0 : (y >= raw.nHeight ? raw.nHeight - 1 : y);
            const double dWeight = (i == 0 ? 1.0 - dFx : dFx) * (j == 0 ? 1.0 - dFy : dFy);
            RawPixel(raw, x, y, dColour, dAlpha);
            // Take an opaque pixel of value 200 and a fully transparent one at weight 0.5 each.
            // The sum is 0.5 * 255 * 200 and the alpha sum 127.5, so the division below restores
            // 200, with alpha 128.
            for (int c = 0; c < nColours; ++c)
                dSum[c] += dWeight * dAlpha * dColour[c];
            dAlphaSum += dWeight * dAlpha;
        }
    // With all contributing pixels transparent there is no colour to recover, and the division
    // below would be by zero.
    if (dAlphaSum <= 0.0)
        return;
    for (int c = 0; c < nColours; ++c)
        pOut[c] = ToByte(dSum[c] / dAlphaSum);
    pOut[nColours] = ToByte(dAlphaSum);
}

// The pixels that one call of velmar_invert_array inverts: enough that the
// call's own cost (preparing the chain) is lost in the work, few enough for
// the stack.
const int kInvertRun = 256;

// The rows from nBegin to nEnd - 1 of the corrected image, and their counts.
SSourceCounts WarpRows(const velmar_handle* pHandle, const SImage& raw, bool bNearest, int nBegin, int nEnd,
                       SImage& out)
{
    SSourceCounts counts;
    double dPoints[2 * kInvertRun];
    std::int32_t nStatuses[kInvertRun];
    for (int y = nBegin; y < nEnd; ++y)
    {
        unsigned char* pOut = out.vecPixels.data() + static_cast<std::size_t>(y) * out.nWidth * out.nChannels;
        for (int x0 = 0; x0 < out.nWidth; x0 += kInvertRun)
        {
            const int nRun = out.nWidth - x0 < kInvertRun ? out.nWidth - x0 : kInvertRun;
            for (int i = 0; i < nRun; ++i)
            {
                dPoints[2 * i] = x0 + i;
                dPoints[2 * i + 1] = y;
            }
            velmar_invert_array(pHandle, dPoints, dPoints, nStatuses, static_cast<std::size_t>(nRun));
            for (int i = 0; i < nRun; ++i, pOut += out.nChannels)
            {
                const double dRawX = dPoints[2 * i];
                const double dRawY = dPoints[2 * i + 1];
                if (nStatuses[i] == VELMAR_ERROR_NO_INVERSE || !HasSource(dRawX, dRawY, raw.nWidth, raw.nHeight))
                {
                    ++counts.nNoSource;
                    continue;
                }
                if (nStatuses[i] == VELMAR_ERROR_IMPRECISE)
                    ++counts.nImprecise;
                Sample(raw, dRawX, dRawY, bNearest, pOut, out.nChannels);
            }
        }
    }
    return counts;
}

// Every pixel depends only on its own coordinates, so bands of rows taken
// by any number of threads, in any order, make the same image. The calling
// thread takes bands too and shows the progress between them.
SSourceCounts WarpContinuous(const velmar_handle* pHandle, const SImage& raw, bool bNearest, std::uint32_t nThreads,
                             SImage& out)
{
    const int nBandRows = 8;
    const int nBands = (out.nHeight + nBandRows - 1) / nBandRows;
    std::atomic<int> nNextBand(0);
    std::atomic<int> nDoneRows(0);
    std::atomic<long long> nNoSource(0);
    std::atomic<long long> nImprecise(0);
    auto work = [&]() -> bool {
        const int nBand = nNextBand.fetch_add(1);
        if (nBand >= nBands)
            return false;
        const int nBegin = nBand * nBandRows;
        const int nEnd = out.nHeight - nBegin < nBandRows ? out.nHeight : nBegin + nBandRows;
        const SSourceCounts band = WarpRows(pHandle, raw, bNearest, nBegin, nEnd, out);
        nNoSource.fetch_add(band.nNoSource);
        nImprecise.fetch_add(band.nImprecise);
        nDoneRows.fetch_add(nEnd - nBegin);
        return true;
    };

    std::uint32_t nCount = nThreads != 0 ? nThreads : std::thread::hardware_concurrency();
    nCount = nCount < 1 ? 1 : (nCount > kMaxThreads ? kMaxThreads : nCount);
    std::vector<std::thread> vecWorkers;
    for (std::uint32_t i = 1; i < nCount && static_cast<int>(i) < nBands; ++i)
    {
        try
        {
            vecWorkers.emplace_back([&work]() {
                while (work())
                {
                }
            });
        }
        catch (const std::system_error&)
        {
            break; // the threads started take the rest
        }
    }
    CProgress progress("warp");
    const std::uint64_t nTotal = static_cast<std::uint64_t>(out.nHeight);
    while (work())
        progress.Update(static_cast<std::uint64_t>(nDoneRows.load()), nTotal);
    for (std::thread& worker : vecWorkers)
        worker.join();
    progress.Update(nTotal, nTotal);
    SSourceCounts counts;
    counts.nNoSource = nNoSource.load();
    counts.nImprecise = nImprecise.load();
    return counts;
}

// Each pixel the raw pixel of the exact maps, as cv2.remap samples them with
// cv2.INTER_NEAREST (the maps hold whole numbers, so no rounding rule
// matters); transparent where they hold -1.
SSourceCounts WarpExact(const velmar_handle* pHandle, const SImage& raw, SImage& out)
{
    std::vector<float> vecMapX, vecMapY;
    ComputeExactMaps(pHandle, out.nWidth, out.nHeight, vecMapX, vecMapY);
    SSourceCounts counts = CountSources(raw.nWidth, raw.nHeight, vecMapX, vecMapY, 0);
    const int nColours = out.nChannels - 1;
    for (std::size_t i = 0; i < vecMapX.size(); ++i)
    {
        if (vecMapX[i] < 0.0f)
            continue;
        double dColour[3];
        double dAlpha;
        RawPixel(raw, static_cast<int>(vecMapX[i]), static_cast<int>(vecMapY[i]), dColour, dAlpha);
        unsigned char* pOut = out.vecPixels.data() + i * out.nChannels;
        for (int c = 0; c < nColours; ++c)
            pOut[c] = static_cast<unsigned char>(dColour[c]);
        pOut[nColours] = static_cast<unsigned char>(dAlpha);
    }
    return counts;
}

} // namespace

int RunWarp(const SCommandLine& cmd)
{
    if (cmd.vecOperands.size() != 2)
        return UsageError("warp", "needs IN.png and OUT.png");
    if (cmd.bNearest && cmd.bExact)
        return UsageError("warp", "options --nearest and --exact exclude each other");
    const std::string& strIn = cmd.vecOperands[0];
    const std::string& strOut = cmd.vecOperands[1];
    if (strIn == strOut)
        return UsageError("warp", QuotedName(strOut) + ": OUT.png would overwrite IN.png");

    std::uint32_t nThreads = 0;
    if (!ThreadsOption("warp", cmd, nThreads))
        return kExitFailure;

    CParamFile file;
    const std::string strPath = cmd.bHasFile ? cmd.strFile : std::string(kszParamFileName);
    if (!LoadForCommand("warp", strPath, file))
        return kExitFailure;

    SImage raw;
    std::string strError;
    const int nRead = ReadPng(strIn, raw, strError);
    if (nRead != 0)
    {
        Message("warp", QuotedName(strIn) + ": " + strError);
        return nRead;
    }
    const SSettings& params = file.Settings();
    if (raw.nWidth != params.nWidth || raw.nHeight != params.nHeight)
    {
        Message("warp", QuotedName(strIn) + ": " + std::to_string(raw.nWidth) + " x " +
                            std::to_string(raw.nHeight) + " pixels, but " + QuotedName(strPath) +
                            " describes a " + std::to_string(params.nWidth) + " x " +
                            std::to_string(params.nHeight) + " image");
        return kExitProblem;
    }

    SImage out;
    out.nWidth = raw.nWidth;
    out.nHeight = raw.nHeight;
    out.nChannels = raw.nChannels == 1 ? 2 : 4;
    out.vecPixels.assign(static_cast<std::size_t>(out.nWidth) * out.nHeight * out.nChannels, 0);
    const SSourceCounts counts = cmd.bExact ? WarpExact(file.Handle(), raw, out)
                                            : WarpContinuous(file.Handle(), raw, cmd.bNearest, nThreads, out);
    ReportSources("warp", counts, static_cast<long long>(out.nWidth) * out.nHeight);

    const std::uint32_t nWriteThreads =
        nThreads != 0 ? nThreads : (std::thread::hardware_concurrency() != 0 ? std::thread::hardware_concurrency() : 1);
    if (!WritePng(strOut, out, nWriteThreads > kMaxThreads ? kMaxThreads : nWriteThreads, strError))
    {
        Message("warp", QuotedName(strOut) + ": " + strError);
        return kExitFailure;
    }
    return kExitOk;
}

#endif

} // namespace tool
} // namespace velmar
