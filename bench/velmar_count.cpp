// A driver for instruction counts under callgrind: it prepares a
// configuration and then makes COUNT passes over the image points, or COUNT
// loads. Two runs with different counts differ by the cost of the extra
// calls alone (with the few instructions of the loop around them): setting
// up and start-up cancel out.
//
//   velmar_count correct CONFIG COUNT   COUNT passes of CoordCorrect over
//                                       the image points
//   velmar_count floor CONFIG COUNT     the same with the configuration's floor
//   velmar_count array CONFIG COUNT     the same with COUNT calls of the array
//                                       path (CVelmarCore::CorrectArray)
//   velmar_count load FILE COUNT        COUNT calls of ReadInitPara; FILE is
//                                       "example" or a number of lines
//   velmar_count points                 prints the number of image points
//   velmar_count lines FILE             prints the number of lines of FILE
//
// CONFIG is one of pass-through, rotation, spherical, keystone, chain.
#include "BenchSupport.h"

#include "VelmarArray.h"
#include "VelmarCore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

int Usage()
{
    std::fprintf(stderr, "usage: velmar_count correct|floor|array CONFIG PASSES\n"
                         "       velmar_count load example|LINES COUNT\n"
                         "       velmar_count points\n"
                         "       velmar_count lines example|LINES\n");
    return 2;
}

// A number from 0 to 100,000,000, or -1.
long CountFrom(const char* pszText)
{
    char* pszEnd = nullptr;
    const long nCount = std::strtol(pszText, &pszEnd, 10);
    if (pszEnd == pszText || *pszEnd != '\0' || nCount < 0 || nCount > 100000000L)
        return -1;
    return nCount;
}

// The floor is a template argument so that the loop calls it by name, as a
// host calls the library.
template <PFloorFunc pfnFloor>
long long FloorPasses(const SPlainParams& params, long nCount)
{
    long long nSum = 0;
    for (long i = 0; i < nCount; ++i)
        for (const POINT& pt : ImagePoints())
        {
            const POINT result = pfnFloor(params, pt);
            nSum += result.x + result.y;
        }
    return nSum;
}

long long FloorPasses(EConfig eConfig, const SPlainParams& params, long nCount)
{
    switch (eConfig)
    {
    case kConfigPassThrough:
        return FloorPasses<FloorPassThrough>(params, nCount);
    case kConfigRotation:
        return FloorPasses<FloorRotation>(params, nCount);
    case kConfigSpherical:
        return FloorPasses<FloorSpherical>(params, nCount);
    case kConfigKeystone:
        return FloorPasses<FloorKeystone>(params, nCount);
    case kConfigChain:
        return FloorPasses<FloorChain>(params, nCount);
    default:
        return 0;
    }
}

// The text of FILE: "example" or a number of lines; false for anything else.
bool FileText(const std::string& strFile, std::string& strText)
{
    if (strFile == "example")
    {
        strText = ExampleParamText();
        return true;
    }
    const long nLines = CountFrom(strFile.c_str());
    if (nLines < 0)
        return false;
    strText = PaddedParamText(static_cast<int>(nLines));
    return true;
}

int CountLoads(const std::string& strFile, long nCount)
{
    std::string strText;
    if (!FileText(strFile, strText))
        return Usage();
    CBenchFolder folder;
    if (!folder.WriteParams(strText))
        return 1;
    CVelmar velmar;
    int nLoaded = 0;
    for (long i = 0; i < nCount; ++i)
        nLoaded += velmar.ReadInitPara() ? 1 : 0;
    return nLoaded == nCount ? 0 : 1;
}

int PrintLines(const std::string& strFile)
{
    std::string strText;
    if (!FileText(strFile, strText))
        return Usage();
    long nLines = 0;
    for (char c : strText)
        nLines += c == '\n';
    std::printf("%ld\n", nLines);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "points")
    {
        std::printf("%zu\n", ImagePoints().size());
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "lines")
        return PrintLines(argv[2]);
    if (argc != 4)
        return Usage();
    const std::string strMode = argv[1];
    const long nCount = CountFrom(argv[3]);
    if (nCount < 0)
        return Usage();
    if (strMode == "load")
        return CountLoads(argv[2], nCount);

    const EConfig eConfig = ConfigFromName(argv[2]);
    if (eConfig == kConfigCount || (strMode != "correct" && strMode != "floor" && strMode != "array"))
        return Usage();
    CVelmar velmar;
    SPlainParams params;
    if (!PrepareConfig(eConfig, velmar, params))
        return 1;

    // The results are summed so that no call can be left out.
    long long nSum = 0;
    if (strMode == "floor")
    {
        nSum = FloorPasses(eConfig, params, nCount);
    }
    else if (strMode == "array")
    {
        const std::vector<POINT>& points = ImagePoints();
        std::vector<POINT> vecOut(points.size());
        for (long i = 0; i < nCount; ++i)
        {
            CVelmarCore::CorrectArray(velmar, points.data(), vecOut.data(), points.size());
            for (const POINT& result : vecOut)
                nSum += result.x + result.y;
        }
    }
    else
    {
        const std::vector<POINT>& points = ImagePoints();
        for (long i = 0; i < nCount; ++i)
            for (const POINT& pt : points)
            {
                const POINT result = velmar.CoordCorrect(pt);
                nSum += result.x + result.y;
            }
    }
    std::printf("%lld\n", nSum);
    return 0;
}
