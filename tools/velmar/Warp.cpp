// velmar warp: the corrected image of a raw camera frame, read and written as
// PNG with libpng.
//
// Each corrected pixel (x, y) takes its colour from the raw image at the
// continuous inverse of (x, y), pixels being the unit squares about integer
// points; pixels with no source are transparent, so the output always has
// an alpha channel. --exact instead moves every raw pixel to its own
// CoordCorrect result, which shows the holes and overlaps of the integer
// results.
#include "InverseCommands.h"
#include "Inverse.h"
#include "Messages.h"
#include "ParamMessages.h"
#include "VelmarCore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef VELMAR_TOOL_HAVE_PNG
#  include <png.h>
#endif

namespace velmar
{
namespace tool
{

const char kszWarpUsage[] =
    "usage: velmar warp [--file FILE] [--nearest | --exact] IN.png OUT.png\n"
    "\n"
    "Writes the corrected image of the raw image IN.png to OUT.png. Each pixel\n"
    "of the corrected image samples IN.png at the continuous inverse of the\n"
    "chain, bilinearly (--nearest: the nearest pixel); pixels with no source are\n"
    "transparent. --exact moves every raw pixel to its CoordCorrect result\n"
    "instead (later pixels of IN.png, row by row, over earlier ones), which shows\n"
    "the holes and overlaps of the integer results. IN.png is an 8-bit grey, RGB\n"
    "or RGBA PNG of the file's image size; OUT.png is grey+alpha or RGBA.\n"
    "Exit status: 0 written, 1 IN.png is not such an image, 2 FILE or IN.png\n"
    "cannot be read or OUT.png cannot be written.\n";

#ifndef VELMAR_TOOL_HAVE_PNG

int RunWarp(const SCommandLine&)
{
    Message("warp", "this build of velmar has no PNG support: libpng was not available for it (use "
                    "the Linux build)");
    return kExitFailure;
}

#else

namespace
{

// The largest image warped: a few hundred MiB with its output.
const unsigned long kMaxSide = 65536;
const unsigned long kMaxPixels = 1ul << 25;

struct SImage
{
    int nWidth = 0;
    int nHeight = 0;
    int nChannels = 0; // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    std::vector<unsigned char> vecPixels;
};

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
        static_cast<unsigned long long>(nWidth) * nHeight > kMaxPixels)
    {
        strError = "larger than " + std::to_string(kMaxPixels) + " pixels";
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

bool WritePng(const std::string& strPath, const SImage& image, std::string& strError)
{
    if (strPath.empty())
    {
        strError = "the file name is empty";
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.nWidth);
    png.height = static_cast<png_uint_32>(image.nHeight);
    png.format = image.nChannels == 2 ? PNG_FORMAT_GA : PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, strPath.c_str(), 0, image.vecPixels.data(), 0, nullptr))
    {
        strError = std::string("cannot be written: ") + png.message;
        return false;
    }
    return true;
}

// The raw pixel (x, y) as colour channels and an alpha, 0..255.
void RawPixel(const SImage& raw, int x, int y, double dColour[3], double& dAlpha)
{
    const unsigned char* p =
        raw.vecPixels.data() + (static_cast<std::size_t>(y) * raw.nWidth + x) * raw.nChannels;
    const int nColours = raw.nChannels == 1 ? 1 : 3;
    for (int c = 0; c < nColours; ++c)
        dColour[c] = p[c];
    dAlpha = raw.nChannels == 4 ? p[3] : 255.0;
}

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
    std::memset(pOut, 0, static_cast<std::size_t>(nOutChannels));
    if (!(dX >= -0.5 && dX <= raw.nWidth - 0.5 && dY >= -0.5 && dY <= raw.nHeight - 0.5))
        return;
    double dColour[3] = {0.0, 0.0, 0.0};
    double dAlpha = 0.0;
    if (bNearest)
    {
        int x = static_cast<int>(std::floor(dX + 0.5));
        int y = static_cast<int>(std::floor(dY + 0.5));
        x = x < raw.nWidth ? x : raw.nWidth - 1;
        y = y < raw.nHeight ? y : raw.nHeight - 1;
        RawPixel(raw, x, y, dColour, dAlpha);
        for (int c = 0; c < nColours; ++c)
            pOut[c] = static_cast<unsigned char>(dColour[c]);
        pOut[nColours] = static_cast<unsigned char>(dAlpha);
        return;
    }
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
            x = x < 0 ? 0 : (x >= raw.nWidth ? raw.nWidth - 1 : x);
            y = y < 0 ? 0 : (y >= raw.nHeight ? raw.nHeight - 1 : y);
            const double dWeight = (i == 0 ? 1.0 - dFx : dFx) * (j == 0 ? 1.0 - dFy : dFy);
            RawPixel(raw, x, y, dColour, dAlpha);
            for (int c = 0; c < nColours; ++c)
                dSum[c] += dWeight * dAlpha * dColour[c];
            dAlphaSum += dWeight * dAlpha;
        }
    if (dAlphaSum <= 0.0)
        return;
    for (int c = 0; c < nColours; ++c)
        pOut[c] = ToByte(dSum[c] / dAlphaSum);
    pOut[nColours] = ToByte(dAlphaSum);
}

void WarpContinuous(CVelmar& velmar, const SImage& raw, bool bNearest, SImage& out)
{
    velmar::SContinuousChain chain;
    velmar::PrepareContinuous(velmar, chain);
    unsigned char* pOut = out.vecPixels.data();
    for (int y = 0; y < out.nHeight; ++y)
        for (int x = 0; x < out.nWidth; ++x, pOut += out.nChannels)
        {
            double dRawX, dRawY;
            if (velmar::InverseContinuous(chain, x, y, dRawX, dRawY) == velmar::kInverseUndefined)
                continue;
            Sample(raw, dRawX, dRawY, bNearest, pOut, out.nChannels);
        }
}

void WarpExact(CVelmar& velmar, const SImage& raw, SImage& out)
{
    for (int y = 0; y < raw.nHeight; ++y)
        for (int x = 0; x < raw.nWidth; ++x)
        {
            POINT pt;
            pt.x = x;
            pt.y = y;
            const POINT ptOut = velmar.CoordCorrect(pt);
            if (ptOut.x < 0 || ptOut.x >= out.nWidth || ptOut.y < 0 || ptOut.y >= out.nHeight)
                continue;
            double dColour[3];
            double dAlpha;
            RawPixel(raw, x, y, dColour, dAlpha);
            const std::size_t nIndex = static_cast<std::size_t>(ptOut.y) * out.nWidth + ptOut.x;
            unsigned char* pOut = out.vecPixels.data() + nIndex * out.nChannels;
            const int nColours = out.nChannels - 1;
            for (int c = 0; c < nColours; ++c)
                pOut[c] = static_cast<unsigned char>(dColour[c]);
            pOut[nColours] = static_cast<unsigned char>(dAlpha);
        }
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
    velmar::SParameters params;
    CVelmarCore::GetParameters(file.Velmar(), params);
    if (raw.nWidth != params.nImageWidth || raw.nHeight != params.nImageHeight)
    {
        Message("warp", QuotedName(strIn) + ": " + std::to_string(raw.nWidth) + " x " +
                            std::to_string(raw.nHeight) + " pixels, but " + QuotedName(strPath) +
                            " describes a " + std::to_string(params.nImageWidth) + " x " +
                            std::to_string(params.nImageHeight) + " image");
        return kExitProblem;
    }

    SImage out;
    out.nWidth = raw.nWidth;
    out.nHeight = raw.nHeight;
    out.nChannels = raw.nChannels == 1 ? 2 : 4;
    out.vecPixels.assign(static_cast<std::size_t>(out.nWidth) * out.nHeight * out.nChannels, 0);
    if (cmd.bExact)
        WarpExact(file.Velmar(), raw, out);
    else
        WarpContinuous(file.Velmar(), raw, cmd.bNearest, out);

    if (!WritePng(strOut, out, strError))
    {
        Message("warp", QuotedName(strOut) + ": " + strError);
        return kExitFailure;
    }
    return kExitOk;
}

#endif

} // namespace tool
} // namespace velmar
