// The cross-build table: what the Linux, MinGW and MSVC-ABI builds of the
// library share, point by point.
//
// Usage: cross_table write FILE           writes this build's results
//        cross_table compare FILE LIMIT   compares this build's results with
//                                         FILE (those of the Linux build);
//                                         fails when more than LIMIT points
//                                         differ or FILE cannot be read
//
// 250 configurations of 4,000 points each, 1,000,000 in all, made up by a
// fixed generator from integers and float bits alone, so that no build's
// maths library shapes the table itself. The configurations cover angles
// from 0 to 360 and -360, multiples of 15 degrees, and magnitudes up to the
// float range, with and without the spherical and keystone stages, since the
// platform's sine, cosine and arc sine are where builds may part.
//
// The results are those of CoordCorrect, stored as two 32-bit little-endian
// integers per point. Each configuration is loaded from "CorrectPara.ini",
// written into the current folder.
#include "Velmar.h"
#include "VelmarParameters.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

const int kConfigs = 250;
const int kPointsPerConfig = 4000;
const int kPoints = kConfigs * kPointsPerConfig;

// What a configuration's angle is made of; the kind is the configuration's
// index modulo kKinds.
enum EAngleKind
{
    kAngleTurn,        // (0, 360]
    kAngleNegativeTurn, // [-360, 0)
    kAngleMultiple15,  // -720 to 720 in steps of 15
    kAngleFewTurns,    // 360 to 3600, either sign
    kAngleLarge,       // 2^10 to 2^24, either sign
    kAngleHuge,        // 2^24 to 2^40, either sign
    kAngleFloatRange,  // 2^40 to FLT_MAX, either sign
    kAngleSmall,       // 2^-20 to 1, either sign
    kKinds
};

const char* const kapszKinds[kKinds] = {
    "0 to 360", "-360 to 0", "multiples of 15", "360 to 3600 (either sign)", "2^10 to 2^24",
    "2^24 to 2^40", "2^40 to the float range", "2^-20 to 1",
};

struct SRandom
{
    uint32_t nState;

    // A linear congruential generator; its upper bits only.
    uint32_t Next(uint32_t nRange)
    {
        nState = nState * 1664525u + 1013904223u;
        return (nState >> 8) % nRange;
    }
};

float FromBits(uint32_t nBits)
{
    float f;
    memcpy(&f, &nBits, sizeof f);
    return f;
}

// A float of magnitude 2^nLow to below 2^(nHigh + 1) with a random
// mantissa, within [fMin, fMax].
float RandomMagnitude(SRandom& random, int nLow, int nHigh, float fMin, float fMax)
{
    for (;;)
    {
        const int nExponent = nLow + static_cast<int>(random.Next(static_cast<uint32_t>(nHigh - nLow + 1)));
        const uint32_t nMantissa = random.Next(1u << 23);
        const float f = FromBits((static_cast<uint32_t>(nExponent + 127) << 23) | nMantissa);
        if (f >= fMin && f <= fMax)
            return f;
    }
}

float MakeAngle(SRandom& random, int nKind)
{
    const float fSign = random.Next(2) == 0 ? 1.0f : -1.0f;
    switch (nKind)
    {
    case kAngleTurn:
        return RandomMagnitude(random, -12, 8, 0.0f, 360.0f);
    case kAngleNegativeTurn:
        return -RandomMagnitude(random, -12, 8, 0.0f, 360.0f);
    case kAngleMultiple15:
        return static_cast<float>(15 * (static_cast<int>(random.Next(97)) - 48));
    case kAngleFewTurns:
        return fSign * RandomMagnitude(random, 8, 11, 360.0f, 3600.0f);
    case kAngleLarge:
        return fSign * RandomMagnitude(random, 10, 23, 0.0f, 3.4e38f);
    case kAngleHuge:
        return fSign * RandomMagnitude(random, 24, 39, 0.0f, 3.4e38f);
    case kAngleFloatRange:
        return fSign * RandomMagnitude(random, 40, 127, 0.0f, 3.4e38f);
    default:
        return fSign * RandomMagnitude(random, -20, -1, 0.0f, 1.0f);
    }
}

struct SConfig
{
    int anInts[velmar::kParamCount];
    float fAngle;
    int nKind;
};

const int kaanSizes[][2] = {{640, 480}, {641, 481}, {800, 600}, {1024, 768}, {1920, 1080}, {4096, 3072}};

void MakeConfig(int nIndex, SConfig& config)
{
    SRandom random = {static_cast<uint32_t>(0x9e3779b9u * (nIndex + 1))};
    memset(&config, 0, sizeof config);
    config.nKind = nIndex % kKinds;
    config.fAngle = MakeAngle(random, config.nKind);
    const int* pnSize = kaanSizes[random.Next(sizeof kaanSizes / sizeof kaanSizes[0])];
    config.anInts[velmar::kImageWidth] = pnSize[0];
    config.anInts[velmar::kImageHeight] = pnSize[1];
    // Every third configuration rotates alone; the others add a sphere
    // (either sign) and a keystone plane through three random points.
    if (nIndex % 3 != 0)
    {
        config.anInts[velmar::kSphereRadius] =
            (random.Next(2) == 0 ? 1 : -1) * static_cast<int>(50 + random.Next(3000));
        config.anInts[velmar::kProjDistance] = static_cast<int>(random.Next(5000)) - 500;
        for (int i = velmar::kKeystoneAx; i <= velmar::kKeystoneCy; ++i)
            config.anInts[i] = static_cast<int>(random.Next(static_cast<uint32_t>(pnSize[0]))) - pnSize[0] / 2;
    }
    else
    {
        // Three image corners: a flat plane, no keystone effect.
        const int nHalfX = pnSize[0] / 2;
        const int nHalfY = pnSize[1] / 2;
        const int anCorners[6] = {-nHalfX, -nHalfY, nHalfX, -nHalfY, -nHalfX, nHalfY};
        config.anInts[velmar::kProjDistance] = 1000;
        for (int i = 0; i < 6; ++i)
            config.anInts[velmar::kKeystoneAx + i] = anCorners[i];
    }
}

bool WriteParams(const SConfig& config)
{
    FILE* pFile = fopen("CorrectPara.ini", "wb");
    if (pFile == NULL)
        return false;
    const char* pszSection = NULL;
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        if (pszSection == NULL || strcmp(pszSection, name.pszSection) != 0)
        {
            pszSection = name.pszSection;
            fprintf(pFile, "[%s]\r\n", pszSection);
        }
        if (name.eType == velmar::kParamInt)
            fprintf(pFile, "%s=%d\r\n", name.pszKey, config.anInts[i]);
        else if (i == velmar::kRotateAngle)
            // Nine significant digits give every float back.
            fprintf(pFile, "%s=%.9g\r\n", name.pszKey, static_cast<double>(config.fAngle));
        else
            fprintf(pFile, "%s=%d\r\n", name.pszKey, i >= velmar::kScaleX ? 1 : 0);
    }
    return fclose(pFile) == 0;
}

POINT MakePoint(SRandom& random, const SConfig& config)
{
    // Mostly within the image and a margin of half its size; one point in
    // sixteen far outside.
    const int nWidth = config.anInts[velmar::kImageWidth];
    const int nHeight = config.anInts[velmar::kImageHeight];
    POINT pt;
    if (random.Next(16) == 0)
    {
        pt.x = static_cast<int>(random.Next(2000001)) - 1000000;
        pt.y = static_cast<int>(random.Next(2000001)) - 1000000;
        return pt;
    }
    pt.x = static_cast<int>(random.Next(static_cast<uint32_t>(2 * nWidth))) - nWidth / 2;
    pt.y = static_cast<int>(random.Next(static_cast<uint32_t>(2 * nHeight))) - nHeight / 2;
    return pt;
}

// This build's results for the whole table, the points beside them.
bool Compute(int32_t* pResults, POINT* pInputs, SConfig* pConfigs)
{
    for (int n = 0; n < kConfigs; ++n)
    {
        SConfig& config = pConfigs[n];
        MakeConfig(n, config);
        CVelmar velmar;
        if (!WriteParams(config) || !velmar.ReadInitPara())
        {
            printf("cross_table: configuration %d does not load\n", n);
            return false;
        }
        SRandom random = {static_cast<uint32_t>(n) * 2654435761u + 17u};
        for (int i = 0; i < kPointsPerConfig; ++i)
        {
            const int nPoint = n * kPointsPerConfig + i;
            pInputs[nPoint] = MakePoint(random, config);
            const POINT pt = velmar.CoordCorrect(pInputs[nPoint]);
            pResults[2 * nPoint] = static_cast<int32_t>(pt.x);
            pResults[2 * nPoint + 1] = static_cast<int32_t>(pt.y);
        }
    }
    return true;
}

void ToLittleEndian(int32_t nValue, unsigned char* pBytes)
{
    const uint32_t nBits = static_cast<uint32_t>(nValue);
    for (int i = 0; i < 4; ++i)
        pBytes[i] = static_cast<unsigned char>(nBits >> (8 * i));
}

int32_t FromLittleEndian(const unsigned char* pBytes)
{
    uint32_t nBits = 0;
    for (int i = 3; i >= 0; --i)
        nBits = (nBits << 8) | pBytes[i];
    int32_t nValue;
    memcpy(&nValue, &nBits, sizeof nValue);
    return nValue;
}

int Write(const char* pszFile, const int32_t* pResults)
{
    FILE* pFile = fopen(pszFile, "wb");
    if (pFile == NULL)
    {
        printf("cross_table: cannot write %s\n", pszFile);
        return 1;
    }
    unsigned char abBytes[8];
    bool bOk = true;
    for (int i = 0; i < 2 * kPoints && bOk; i += 2)
    {
        ToLittleEndian(pResults[i], abBytes);
        ToLittleEndian(pResults[i + 1], abBytes + 4);
        bOk = fwrite(abBytes, 1, 8, pFile) == 8;
    }
    if (fclose(pFile) != 0 || !bOk)
    {
        printf("cross_table: cannot write %s\n", pszFile);
        return 1;
    }
    printf("cross_table: %d points of %d configurations written to %s\n", kPoints, kConfigs, pszFile);
    return 0;
}

int Compare(const char* pszFile, long nLimit, const int32_t* pResults, const POINT* pInputs,
            const SConfig* pConfigs)
{
    FILE* pFile = fopen(pszFile, "rb");
    if (pFile == NULL)
    {
        printf("cross_table: FAIL: no results of the Linux build in %s (scripts/cross-reference writes them)\n",
               pszFile);
        return 1;
    }
    long anDiffering[kKinds] = {0};
    long nDiffering = 0;
    long nFarthest = 0;
    bool bComplete = true;
    unsigned char abBytes[8];
    for (int i = 0; i < kPoints; ++i)
    {
        if (fread(abBytes, 1, 8, pFile) != 8)
        {
            bComplete = false;
            break;
        }
        const int32_t nX = FromLittleEndian(abBytes);
        const int32_t nY = FromLittleEndian(abBytes + 4);
        if (nX == pResults[2 * i] && nY == pResults[2 * i + 1])
            continue;
        const SConfig& config = pConfigs[i / kPointsPerConfig];
        ++nDiffering;
        ++anDiffering[config.nKind];
        const long nDx = static_cast<long>(nX) - pResults[2 * i];
        const long nDy = static_cast<long>(nY) - pResults[2 * i + 1];
        nFarthest = nDx > nFarthest ? nDx : (-nDx > nFarthest ? -nDx : nFarthest);
        nFarthest = nDy > nFarthest ? nDy : (-nDy > nFarthest ? -nDy : nFarthest);
        if (nDiffering <= 20)
            printf("cross_table: configuration %d (angle %.9g, radius %d): (%d, %d) gives (%d, %d), Linux (%d, %d)\n",
                   i / kPointsPerConfig, static_cast<double>(config.fAngle), config.anInts[velmar::kSphereRadius],
                   static_cast<int>(pInputs[i].x), static_cast<int>(pInputs[i].y),
                   static_cast<int>(pResults[2 * i]), static_cast<int>(pResults[2 * i + 1]),
                   static_cast<int>(nX), static_cast<int>(nY));
    }
    fclose(pFile);
    if (!bComplete)
    {
        printf("cross_table: FAIL: %s holds fewer than %d points\n", pszFile, kPoints);
        return 1;
    }
    for (int k = 0; k < kKinds; ++k)
        printf("cross_table: angles %-26s %ld points differ\n", kapszKinds[k], anDiffering[k]);
    printf("cross_table: %ld of %d points differ from the Linux build's (at most %ld allowed), by at most %ld\n",
           nDiffering, kPoints, nLimit, nFarthest);
    if (nDiffering > nLimit)
    {
        printf("cross_table: FAIL: more points differ than allowed\n");
        return 1;
    }
    return 0;
}

// A count in decimal digits; -1 for anything else.
long ParseCount(const char* psz)
{
    long nCount = 0;
    if (*psz == '\0')
        return -1;
    for (; *psz != '\0'; ++psz)
    {
        if (*psz < '0' || *psz > '9' || nCount > 100000000)
            return -1;
        nCount = 10 * nCount + (*psz - '0');
    }
    return nCount;
}

} // namespace

int main(int argc, char** argv)
{
    const bool bWrite = argc == 3 && strcmp(argv[1], "write") == 0;
    const bool bCompare = argc == 4 && strcmp(argv[1], "compare") == 0;
    if (!bWrite && !bCompare)
    {
        printf("usage: cross_table write FILE | cross_table compare FILE LIMIT\n");
        return 2;
    }
    int32_t* pResults = static_cast<int32_t*>(malloc(sizeof(int32_t) * 2 * kPoints));
    POINT* pInputs = static_cast<POINT*>(malloc(sizeof(POINT) * kPoints));
    SConfig* pConfigs = static_cast<SConfig*>(malloc(sizeof(SConfig) * kConfigs));
    int nStatus = 1;
    if (pResults == NULL || pInputs == NULL || pConfigs == NULL)
        printf("cross_table: out of memory\n");
    else if (Compute(pResults, pInputs, pConfigs))
        nStatus = bWrite ? Write(argv[2], pResults) : Compare(argv[2], ParseCount(argv[3]), pResults, pInputs, pConfigs);
    free(pConfigs);
    free(pInputs);
    free(pResults);
    fflush(stdout);
    return nStatus;
}
