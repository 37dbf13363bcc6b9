// A host of "Velmar.dll" and "Orvane.dll" that needs no C++ standard library,
// for the MSVC-ABI build (no GoogleTest there); every other build runs it as
// well, so that all builds are held to the same tables and the same results.
//
// Usage: test_host [GROUP]   runs one group of cases (all when none given)
//        test_host --digests prints the digests of the sweep and reader groups,
//                            and what the reader gives for the fixed numbers
//
// Each group writes its parameter files as "CorrectPara.ini" into the current
// folder. The last line is "test_host: N passed, M failed"; the exit code is
// 0 only when nothing failed.
#include "Orvane.h"
#include "StageCases.h"
#include "Velmar.h"
#include "VelmarParameters.h"
#include "test_host_env.h"

#include <new>

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The friend that CVelmar declares: its private stages, frames and fields,
// reached here through the DLL's exports and the host's own view of the
// layout.
class CVelmarTestAccess
{
public:
    static POINT RotateOp(CVelmar& v, POINT pt) { return v.RotateOp(pt); }
    static POINT SphericalCorrection(CVelmar& v, POINT pt) { return v.SphericalCorrection(pt); }
    static POINT Keystone(CVelmar& v, POINT pt) { return v.Keystone(pt); }
    static POINT ScreenToDescartes(CVelmar& v, const POINT& pt) { return v.ScreenToDescartes(pt); }
    static POINT DescartesToScreen(CVelmar& v, const POINT& pt) { return v.DescartesToScreen(pt); }

    static COrvane* Reader(CVelmar& v) { return v.m_pParaReader; }
    static int* KeystonePts(CVelmar& v) { return v.m_pKeystonePts; }
    static int SphereRadius(CVelmar& v) { return v.m_nSphereRadius; }
    static int ProjDistance(CVelmar& v) { return v.m_nProjDistance; }
    static int ImageWidth(CVelmar& v) { return v.m_nImageWidth; }
    static int ImageHeight(CVelmar& v) { return v.m_nImageHeight; }
    static float& RotateAngle(CVelmar& v) { return v.m_fRotateAngle; }
    static float ShearX(CVelmar& v) { return v.m_fShearX; }
    static float ShearY(CVelmar& v) { return v.m_fShearY; }
    static float ScaleX(CVelmar& v) { return v.m_fScaleX; }
    static float ScaleY(CVelmar& v) { return v.m_fScaleY; }
    static double HalfDiagonal(CVelmar& v) { return v.m_dHalfDiagonal; }
    static const CVector3* PlanePts(CVelmar& v) { return v.m_v3PlanePts; }
    static const CVector3& PlaneNormal(CVelmar& v) { return v.m_v3PlaneNormal; }

    static size_t OffsetOfHalfDiagonal() { return offsetof(CVelmar, m_dHalfDiagonal); }
    static size_t OffsetOfPlaneNormal() { return offsetof(CVelmar, m_v3PlaneNormal); }
};

namespace
{

typedef CVelmarTestAccess Access;

int g_nPassed = 0;
int g_nFailed = 0;

void Check(bool bOk, const char* pszGroup, const char* pszCase, const char* pszWhat)
{
    if (bOk)
    {
        ++g_nPassed;
        return;
    }
    ++g_nFailed;
    printf("FAIL %s / %s: %s\n", pszGroup, pszCase, pszWhat);
}

POINT Pt(int x, int y)
{
    POINT pt;
    pt.x = x;
    pt.y = y;
    return pt;
}

bool Equal(const POINT& a, const POINT& b)
{
    return a.x == b.x && a.y == b.y;
}

// Float fields compare by their bits: -0 and NaN included.
bool SameBits(float fA, float fB)
{
    return memcmp(&fA, &fB, sizeof fA) == 0;
}

void CheckPoint(const char* pszGroup, const char* pszCase, POINT ptGot, POINT ptExpected)
{
    char szWhat[128];
    sprintf(szWhat, "(%d, %d) expected, got (%d, %d)", static_cast<int>(ptExpected.x),
             static_cast<int>(ptExpected.y), static_cast<int>(ptGot.x), static_cast<int>(ptGot.y));
    Check(Equal(ptGot, ptExpected), pszGroup, pszCase, szWhat);
}

typedef SCaseConfig SConfig;

// Writes config as "CorrectPara.ini" in GBK with CRLF line ends. Floats are
// written with nine significant digits, which the reader rounds back to the
// same float.
bool WriteParams(const SConfig& config)
{
    FILE* pFile = fopen("CorrectPara.ini", "wb");
    if (pFile == nullptr)
        return false;
    const float afValues[velmar::kParamCount] = {0.0f, 0.0f, config.fAngle, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                 0.0f, 0.0f, 0.0f, config.fShearX, config.fShearY,
                                                 config.fScaleX, config.fScaleY};
    const int anValues[velmar::kParamCount] = {config.nWidth,         config.nHeight,        0,
                                               config.nRadius,        config.nDistance,      config.anKeystone[0],
                                               config.anKeystone[1],  config.anKeystone[2],  config.anKeystone[3],
                                               config.anKeystone[4],  config.anKeystone[5],  0,
                                               0,                     0,                     0};
    const char* pszSection = nullptr;
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        if (pszSection == nullptr || strcmp(pszSection, name.pszSection) != 0)
        {
            pszSection = name.pszSection;
            fprintf(pFile, "[%s]\r\n", pszSection);
        }
        if (name.eType == velmar::kParamInt)
            fprintf(pFile, "%s=%d\r\n", name.pszKey, anValues[i]);
        else
            fprintf(pFile, "%s=%.9g\r\n", name.pszKey, static_cast<double>(afValues[i]));
    }
    return fclose(pFile) == 0;
}

bool Load(CVelmar& velmar, const SConfig& config)
{
    return WriteParams(config) && velmar.ReadInitPara();
}

POINT Apply(CVelmar& velmar, EStageCall eStage, POINT pt)
{
    switch (eStage)
    {
    case kChain:
        return velmar.CoordCorrect(pt);
    case kRotate:
        return Access::RotateOp(velmar, pt);
    case kSpherical:
        return Access::SphericalCorrection(velmar, pt);
    case kKeystone:
        return Access::Keystone(velmar, pt);
    case kToDescartes:
        return Access::ScreenToDescartes(velmar, pt);
    case kToScreen:
        return Access::DescartesToScreen(velmar, pt);
    }
    return pt;
}

void RunPointCases(const char* pszGroup, const SStageCase* pCases, size_t nCount)
{
    for (size_t i = 0; i < nCount; ++i)
    {
        const SStageCase& c = pCases[i];
        CVelmar velmar;
        if (!Load(velmar, c.config))
        {
            Check(false, pszGroup, c.pszName, "the parameter file did not load");
            continue;
        }
        CheckPoint(pszGroup, c.pszName, Apply(velmar, c.eCall, c.ptIn), c.ptExpected);
    }
}

void RunWorked()
{
    RunPointCases("worked", kWorkedCases, sizeof kWorkedCases / sizeof kWorkedCases[0]);
}

void RunLimits()
{
    RunPointCases("limits", kLimitCases, sizeof kLimitCases / sizeof kLimitCases[0]);
}

void RunInPlace()
{
    RunPointCases("in place", kInPlaceCases, sizeof kInPlaceCases / sizeof kInPlaceCases[0]);

    // Cases that no parameter file can give.
    const POINT aptPoints[] = {{420, 240}, {0, 0}, {-7, 999}};
    for (size_t i = 0; i < sizeof aptPoints / sizeof aptPoints[0]; ++i)
    {
        const POINT pt = aptPoints[i];

        // A fresh object has every stage off.
        CVelmar fresh;
        CheckPoint("in place", "fresh object, chain", fresh.CoordCorrect(pt), pt);

        // An angle that is not finite has no sine.
        const float afAngles[] = {INFINITY, -INFINITY, NAN};
        const char* const apszAngles[] = {"rotation by +inf", "rotation by -inf", "rotation by NaN"};
        for (size_t j = 0; j < 3; ++j)
        {
            CVelmar velmar;
            const SConfig config = {640, 480, 0.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE};
            if (!Load(velmar, config))
            {
                Check(false, "in place", apszAngles[j], "the parameter file did not load");
                continue;
            }
            Access::RotateAngle(velmar) = afAngles[j];
            CheckPoint("in place", apszAngles[j], velmar.CoordCorrect(pt), pt);
        }
    }

    // A load that finds no file creates the point array all the same, and
    // the keystone stage, now on, gives (0, 0) for the 0 x 0 image of
    // construction: the point no longer stays.
    remove("CorrectPara.ini");
    CVelmar unloaded;
    Check(!unloaded.ReadInitPara(), "in place", "failed load", "ReadInitPara without a file returned true");
    Check(Access::KeystonePts(unloaded) != nullptr, "in place", "failed load", "no point array after the load");
    CheckPoint("in place", "failed load switches the keystone stage on", unloaded.CoordCorrect(Pt(420, 240)),
               Pt(0, 0));
}

// The fields as the DLL wrote them, read back at the host's offsets: host and
// DLL agree on the whole layout only if every value is where it belongs.
void RunLayout()
{
    const char* const pszGroup = "layout";
#if defined(_WIN32) && !defined(_WIN64)
    char szWhat[96];
    sprintf(szWhat, "sizeof(CVelmar) is %u", static_cast<unsigned>(sizeof(CVelmar)));
    Check(sizeof(CVelmar) == 104, pszGroup, "size 104", szWhat);
    sprintf(szWhat, "m_dHalfDiagonal at %u", static_cast<unsigned>(Access::OffsetOfHalfDiagonal()));
    Check(Access::OffsetOfHalfDiagonal() == 48, pszGroup, "double at 48", szWhat);
    sprintf(szWhat, "m_v3PlaneNormal at %u", static_cast<unsigned>(Access::OffsetOfPlaneNormal()));
    Check(Access::OffsetOfPlaneNormal() == 92, pszGroup, "normal at 92", szWhat);
#else
    printf("layout: the 32-bit Windows layout is not checked on this build\n");
#endif

    const SConfig config = {640, 480, 12.5f, -300, 1000, VELMAR_TILTED_640, 0.25f, -0.5f, 1.5f, 2.5f};
    CVelmar velmar;
    if (!Load(velmar, config))
    {
        Check(false, pszGroup, "load", "the parameter file did not load");
        return;
    }
    Check(Access::Reader(velmar) != nullptr, pszGroup, "reader", "no reader after the load");
    Check(Access::SphereRadius(velmar) == -300, pszGroup, "sphere radius", "not -300");
    Check(Access::ProjDistance(velmar) == 1000, pszGroup, "projection distance", "not 1000");
    Check(Access::ImageWidth(velmar) == 640, pszGroup, "width", "not 640");
    Check(Access::ImageHeight(velmar) == 480, pszGroup, "height", "not 480");
    Check(SameBits(Access::RotateAngle(velmar), 12.5f), pszGroup, "rotation angle", "not 12.5");
    Check(SameBits(Access::ShearX(velmar), 0.25f), pszGroup, "shear x", "not 0.25");
    Check(SameBits(Access::ShearY(velmar), -0.5f), pszGroup, "shear y", "not -0.5");
    Check(SameBits(Access::ScaleX(velmar), 1.5f), pszGroup, "scale x", "not 1.5");
    Check(SameBits(Access::ScaleY(velmar), 2.5f), pszGroup, "scale y", "not 2.5");
    const int* pPts = Access::KeystonePts(velmar);
    const int anTilted[6] = VELMAR_TILTED_640;
    Check(pPts != nullptr && memcmp(pPts, anTilted, sizeof anTilted) == 0, pszGroup, "keystone points",
          "not Ax, Ay, Bx, By, Cx, Cy of the file");
    Check(Access::HalfDiagonal(velmar) == 400.0, pszGroup, "half diagonal", "not 400");

    // A and B on the circle of the half diagonal stay at height 0, C halfway
    // to the centre rises to 500; N = (C - A) x (B - A).
    const CVector3* pv3Pts = Access::PlanePts(velmar);
    const float afPlane[9] = {-320.0f, -240.0f, 0.0f, 320.0f, -240.0f, 0.0f, -160.0f, 120.0f, 500.0f};
    bool bPlane = true;
    for (int i = 0; i < 3; ++i)
    {
        bPlane = bPlane && SameBits(pv3Pts[i].x, afPlane[3 * i]) && SameBits(pv3Pts[i].y, afPlane[3 * i + 1]) &&
                 SameBits(pv3Pts[i].z, afPlane[3 * i + 2]);
    }
    Check(bPlane, pszGroup, "plane points", "not A, B, C lifted onto the cone");
    const CVector3& v3Normal = Access::PlaneNormal(velmar);
    // Up to its sign, which no corrected point depends on.
    const float fSign = v3Normal.z < 0.0f ? 1.0f : -1.0f;
    Check(v3Normal.x == 0.0f && v3Normal.y * fSign == 320000.0f && v3Normal.z * fSign == -230400.0f, pszGroup,
          "plane normal", "not (0, 320000, -230400) up to its sign");

    // Copies are made by the DLL into storage the host allocated.
    CVelmar copy(velmar);
    Check(Access::Reader(copy) == nullptr, pszGroup, "copy", "the copy holds a reader");
    Check(Access::KeystonePts(copy) != nullptr && Access::KeystonePts(copy) != pPts &&
              memcmp(Access::KeystonePts(copy), anTilted, sizeof anTilted) == 0,
          pszGroup, "copy", "the copy does not hold its own array with the same points");
    Check(Access::HalfDiagonal(copy) == 400.0 && SameBits(Access::PlaneNormal(copy).z, v3Normal.z), pszGroup,
          "copy", "the copy's derived values differ");
    CVelmar assigned;
    CVelmar& result = (assigned = velmar);
    Check(&result == &assigned, pszGroup, "assignment", "operator= does not return its target");
    CheckPoint(pszGroup, "assigned object corrects as its source", assigned.CoordCorrect(Pt(439, 6)),
               velmar.CoordCorrect(Pt(439, 6)));
}

// FNV-1a over the results, coordinate by coordinate, low byte first.
struct SDigest
{
    uint64_t nValue;

    SDigest() : nValue(0xcbf29ce484222325ull) {}

    void Add(int32_t nCoordinate)
    {
        const uint32_t nBits = static_cast<uint32_t>(nCoordinate);
        for (int i = 0; i < 4; ++i)
        {
            nValue ^= (nBits >> (8 * i)) & 0xFFu;
            nValue *= 0x100000001b3ull;
        }
    }
};

struct SSweep
{
    const char* pszName;
    SConfig config;
    EStageCall eStage;
    uint64_t nDigest;
};

// Results over a grid around the image and over points at the limits of
// the 32-bit range, where every saturation and guard is reached. The digests
// are recorded from the Linux build, not derived: they only compare the
// builds with each other (every build must give the same bits), and a fault
// that every build shares passes them. The derived expectations are the
// tables of StageCases.h.
const SSweep kSweeps[] = {
    {"rotation 30", {640, 480, 30.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kRotate, 0x88dac2eaaed57388ull},
    {"rotation -123.456", {640, 480, -123.456f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kRotate, 0x49ca7d975863f500ull},
    {"rotation 0.001", {640, 480, 0.001f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kRotate, 0xfe7682c835782490ull},
    {"rotation 90 at 641x481", {641, 481, 90.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kRotate, 0x4f602628057742eeull},
    {"rotation 7777.7", {640, 480, 7777.7f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kRotate, 0x9eda98d78eea29e3ull},
    {"spherical 300", {640, 480, 0.0f, 300, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kSpherical, 0x76f8436f9a7ff41dull},
    {"spherical -300", {640, 480, 0.0f, -300, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kSpherical, 0x76f8436f9a7ff41dull},
    {"spherical 57 (mostly past the rim)", {640, 480, 0.0f, 57, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE},
     kSpherical, 0xa80ae8aa55c5be3full},
    {"keystone tilted", {640, 480, 0.0f, 0, 1000, VELMAR_TILTED_640, VELMAR_NO_SHEAR_OR_SCALE},
     kKeystone, 0xb2db368e8dde64aaull},
    {"keystone tilted D 7", {640, 480, 0.0f, 0, 7, VELMAR_TILTED_640, VELMAR_NO_SHEAR_OR_SCALE},
     kKeystone, 0xecb168bc6a6d126dull},
    {"keystone negative factor", {640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, 0, 0}, VELMAR_NO_SHEAR_OR_SCALE},
     kKeystone, 0xc9be67ae821e5088ull},
    {"keystone skewed 800x600", {800, 600, 0.0f, 0, 850, {-300, -200, 310, -180, -50, 230}, VELMAR_NO_SHEAR_OR_SCALE},
     kKeystone, 0x0a306be548d253ffull},
    {"chain 640x480", {640, 480, 17.25f, 420, 1200, {-300, -200, 310, -180, -50, 230}, VELMAR_NO_SHEAR_OR_SCALE},
     kChain, 0x452e7a22c167ce3eull},
    {"chain 1024x768", {1024, 768, -7.5f, -900, 600, {-512, -384, 512, -384, -256, 192}, VELMAR_NO_SHEAR_OR_SCALE},
     kChain, 0xad1b3a92cfeb10e3ull},
};

const POINT kaptLimits[] = {
    {-2147483647 - 1, -2147483647 - 1}, {2147483647, 2147483647}, {-2147483647 - 1, 2147483647},
    {2147483647, 0},                    {0, -2147483647 - 1},     {46340 + 320, 240},
    {46341 + 320, 240},                 {-46341, -46341},         {16777217, 16777217},
    {-16777537, 240},                   {1073741824, -1073741824}, {33000, 33000},
};

uint64_t SweepDigest(CVelmar& velmar, EStageCall eStage)
{
    SDigest digest;
    for (int y = -48; y < 528; y += 3)
    {
        for (int x = -64; x < 704; x += 3)
        {
            const POINT pt = Apply(velmar, eStage, Pt(x, y));
            digest.Add(static_cast<int32_t>(pt.x));
            digest.Add(static_cast<int32_t>(pt.y));
        }
    }
    for (size_t i = 0; i < sizeof kaptLimits / sizeof kaptLimits[0]; ++i)
    {
        const POINT pt = Apply(velmar, eStage, kaptLimits[i]);
        digest.Add(static_cast<int32_t>(pt.x));
        digest.Add(static_cast<int32_t>(pt.y));
    }
    return digest.nValue;
}

void RunSweep(bool bPrint)
{
    for (size_t i = 0; i < sizeof kSweeps / sizeof kSweeps[0]; ++i)
    {
        const SSweep& sweep = kSweeps[i];
        CVelmar velmar;
        if (!Load(velmar, sweep.config))
        {
            Check(false, "sweep", sweep.pszName, "the parameter file did not load");
            continue;
        }
        const uint64_t nDigest = SweepDigest(velmar, sweep.eStage);
        char szWhat[96];
        sprintf(szWhat, "digest 0x%08lx%08lx, expected 0x%08lx%08lx",
                 static_cast<unsigned long>(nDigest >> 32), static_cast<unsigned long>(nDigest & 0xFFFFFFFFu),
                 static_cast<unsigned long>(sweep.nDigest >> 32),
                 static_cast<unsigned long>(sweep.nDigest & 0xFFFFFFFFu));
        if (bPrint)
            printf("%-40s %s\n", sweep.pszName, szWhat);
        else
            Check(nDigest == sweep.nDigest, "sweep", sweep.pszName, szWhat);
    }
}

// The reader's number syntax over values that are made up here digit by
// digit, so that no runtime's printf shapes them: the bits that GetFloat and
// GetInt give, and whether they accept the text, must be those of the Linux
// build on every build. The digest below is recorded from the Linux build:
// it compares builds and derives nothing; the reader's own tests hold the
// derived expectations.
const char* const kapszFixedNumbers[] = {
    "0", "-0", "+0.000", "1", "-1", "16777217", "16777219", "33554435", "0.1", "-2.5e-3", "1e38",
    "3.4028235e38", "3.40282357e38", "3.4028236e38", "1e39", "1.17549435e-38", "1.4e-45",
    "7.0064923216240862e-46", "7.006492321624085e-46", "1e-46", "2147483647", "-2147483648",
    "2147483648", "-2147483649", "00000000000000000000000000012", "1.000000059604644775390625",
    "1.0000000596046447753906250000001", "1.00000005960464477539062499999", "",
    " ", "1e", ".", "-", "1.5x", "0x1p3", "inf", "nan", "1,5", "1 ;comment", "  42  ", "1e+", "e5", "--1",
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

void AppendDigits(SRandom& random, char*& psz, uint32_t nCount)
{
    for (uint32_t i = 0; i < nCount; ++i)
        *psz++ = static_cast<char>('0' + random.Next(10));
}

// A decimal number: sign, digits, fraction, exponent, each part chosen at
// random; integers get sign and digits only.
void MakeNumber(SRandom& random, bool bFloat, char* pszOut)
{
    char* psz = pszOut;
    const uint32_t nSign = random.Next(8);
    if (nSign < 2)
        *psz++ = '-';
    else if (nSign == 2)
        *psz++ = '+';
    if (!bFloat)
    {
        AppendDigits(random, psz, 1 + random.Next(11));
        *psz = '\0';
        return;
    }
    const uint32_t nInteger = random.Next(21);
    AppendDigits(random, psz, nInteger);
    if (nInteger == 0 || random.Next(2) == 0)
    {
        *psz++ = '.';
        AppendDigits(random, psz, (nInteger == 0 ? 1 : 0) + random.Next(21));
    }
    if (random.Next(2) == 0)
    {
        *psz++ = random.Next(2) == 0 ? 'e' : 'E';
        const uint32_t nExponentSign = random.Next(3);
        if (nExponentSign == 0)
            *psz++ = '-';
        else if (nExponentSign == 1)
            *psz++ = '+';
        AppendDigits(random, psz, 1 + random.Next(2));
    }
    *psz = '\0';
}

const int kRandomFloats = 4000;
const int kRandomInts = 1000;
const uint64_t kReaderDigest = 0x9042b9d0d2132125ull;

uint64_t ReaderDigest(bool bPrint)
{
    const size_t nFixed = sizeof kapszFixedNumbers / sizeof kapszFixedNumbers[0];
    FILE* pFile = fopen("Numbers.ini", "wb");
    if (pFile == nullptr)
        return 0;
    fprintf(pFile, "[numbers]\r\n");
    for (size_t i = 0; i < nFixed; ++i)
        fprintf(pFile, "fixed%u=%s\r\n", static_cast<unsigned>(i), kapszFixedNumbers[i]);
    SRandom random = {12345u};
    char szNumber[64];
    for (int i = 0; i < kRandomFloats + kRandomInts; ++i)
    {
        MakeNumber(random, i < kRandomFloats, szNumber);
        fprintf(pFile, "random%d=%s\r\n", i, szNumber);
    }
    if (fclose(pFile) != 0)
        return 0;

    char szFileName[] = "Numbers.ini";
    COrvane reader(szFileName);
    SDigest digest;
    char szKey[32];
    for (size_t i = 0; i < nFixed + kRandomFloats + kRandomInts; ++i)
    {
        if (i < nFixed)
            sprintf(szKey, "fixed%u", static_cast<unsigned>(i));
        else
            sprintf(szKey, "random%d", static_cast<int>(i - nFixed));
        const bool bBoth = i < nFixed;
        if (bBoth || i < nFixed + kRandomFloats)
        {
            float fValue = -1234.5f;
            const bool bOk = reader.GetFloat("numbers", szKey, fValue);
            uint32_t nBits = 0;
            memcpy(&nBits, &fValue, sizeof nBits);
            digest.Add(bOk ? 1 : 0);
            digest.Add(static_cast<int32_t>(nBits));
            if (bPrint && bBoth)
                printf("%-12s float %d %08lx\n", szKey, bOk ? 1 : 0, static_cast<unsigned long>(nBits));
        }
        if (bBoth || i >= nFixed + kRandomFloats)
        {
            int nValue = -77;
            const bool bOk = reader.GetInt("numbers", szKey, nValue);
            digest.Add(bOk ? 1 : 0);
            digest.Add(nValue);
            if (bPrint && bBoth)
                printf("%-12s int   %d %d\n", szKey, bOk ? 1 : 0, nValue);
        }
    }
    return digest.nValue;
}

// The reader's entries, summary and load status through the DLL's
// interface: the structures as the host's compiler lays them out.
void RunReaderEntries()
{
    const char* const pszGroup = "reader";
    FILE* pFile = fopen("Entries.ini", "wb");
    if (pFile == nullptr)
    {
        Check(false, pszGroup, "entries", "cannot write Entries.ini");
        return;
    }
    fprintf(pFile, "orphan=1\r\n[Size]\r\nWidth = 640 px\r\nwidth=2\r\n[size]\r\nk=3\r\n");
    fclose(pFile);

    char szName[] = "Entries.ini";
    COrvane reader(szName);
    Check(reader.GetLoadStatus() == kLoadOk, pszGroup, "load status", "not kLoadOk");
    Check(reader.GetEntryCount() == 2, pszGroup, "entry count", "not 2");
    SOrvaneEntry section;
    SOrvaneEntry key;
    const bool bSection = reader.GetEntry(0, section);
    const bool bKey = reader.GetEntry(1, key);
    Check(bSection && section.bSection && section.nSection == 0 && strcmp(section.pszName, "Size") == 0 &&
              section.pszValue == nullptr && section.nLine == 2 && section.nRepeats == 1 &&
              section.nRepeatLine == 5 && section.nIgnoredKeys == 1,
          pszGroup, "section entry", "not Size, line 2, repeated on line 5 with one key");
    Check(bKey && !key.bSection && key.nSection == 0 && strcmp(key.pszName, "Width") == 0 &&
              key.pszValue != nullptr && strcmp(key.pszValue, "640 px") == 0 && key.nLine == 3 &&
              key.nRepeats == 1 && key.nRepeatLine == 4 && key.nIgnoredKeys == 0,
          pszGroup, "key entry", "not Width = 640 px, line 3, repeated on line 4");
    SOrvaneEntry past = section;
    Check(!reader.GetEntry(2, past) && past.nLine == section.nLine, pszGroup, "past the last entry",
          "an entry beyond the count");
    SOrvaneSummary summary;
    reader.GetSummary(summary);
    Check(summary.nLines == 6 && summary.nKeysBeforeSection == 1 && summary.nFirstKeyBeforeSectionLine == 1 &&
              summary.nOverlongLines == 0 && summary.nUnmatchableNames == 0 && !summary.bLimitReached,
          pszGroup, "summary", "not 6 lines with one key before any section");
    const char* pszValue = nullptr;
    Check(reader.GetText(" size ", "WIDTH\t", pszValue) && strcmp(pszValue, "640 px") == 0, pszGroup,
          "trimmed query names", "' size ' / 'WIDTH\\t' not found");

    char szMissing[] = "Missing.ini";
    Check(COrvane(szMissing).GetLoadStatus() == kLoadMissing, pszGroup, "missing file", "not kLoadMissing");
    char szFolder[] = ".";
    Check(COrvane(szFolder).GetLoadStatus() == kLoadFolder, pszGroup, "folder", "not kLoadFolder");
#if defined(_WIN32)
    COrvane wide(L"Entries.ini");
    Check(wide.GetLoadStatus() == kLoadOk && wide.GetEntryCount() == 2, pszGroup, "wide file name",
          "Entries.ini not read through COrvane(const wchar_t*)");
#endif
    remove("Entries.ini");
}

void RunReader()
{
    const uint64_t nDigest = ReaderDigest(false);
    char szWhat[96];
    sprintf(szWhat, "digest 0x%08lx%08lx, expected 0x%08lx%08lx", static_cast<unsigned long>(nDigest >> 32),
            static_cast<unsigned long>(nDigest & 0xFFFFFFFFu), static_cast<unsigned long>(kReaderDigest >> 32),
            static_cast<unsigned long>(kReaderDigest & 0xFFFFFFFFu));
    Check(nDigest == kReaderDigest, "reader", "numbers of the Linux build", szWhat);
    RunReaderEntries();
}

// Static objects of the host, constructed before main and destroyed after it
// by the program's runtime.
class CStartupProbe
{
public:
    CStartupProbe() : m_nValue(kConstructed) {}
    ~CStartupProbe() { printf("startup probe destroyed at exit\n"); }

    static const int kConstructed = 0x5eed;
    int m_nValue;
};

CStartupProbe g_probe;


#if defined(_WIN32) && !defined(_WIN64)
char* volatile g_pAllocation = nullptr;
volatile size_t g_nHalfAddressSpace = static_cast<size_t>(-1) / 2;
#endif

void RunRuntime()
{
    Check(g_probe.m_nValue == CStartupProbe::kConstructed, "runtime", "static constructor",
          "the host's static object was not constructed before main");

#if defined(_WIN32) && !defined(_WIN64)
    // Half the address space cannot be had in one piece by a 32-bit process:
    // the allocation fails, and the failure reaches the host as a
    // std::bad_alloc with a message.
    bool bCaught = false;
    try
    {
        // Size and result are volatile so that the compiler can neither
        // refuse the size nor drop the allocation.
        g_pAllocation = new char[g_nHalfAddressSpace];
        delete[] g_pAllocation;
    }
    catch (const std::bad_alloc& e)
    {
        bCaught = e.what() != nullptr && e.what()[0] != '\0';
    }
    Check(bCaught, "runtime", "operator new throws std::bad_alloc", "no std::bad_alloc with a message caught");
#endif
}

#if defined(_WIN32) && !defined(_WIN64)

// Memory taken from the process to make the reader's allocations fail.
const int kMaxBlocks = 1 << 16;
void* g_apBlocks[kMaxBlocks];
int g_nBlocks = 0;

void TakeBlocks(size_t nSize)
{
    while (g_nBlocks < kMaxBlocks)
    {
        void* p = malloc(nSize);
        if (p == nullptr)
            return;
        g_apBlocks[g_nBlocks++] = p;
    }
}

void ReleaseBlocks()
{
    while (g_nBlocks > 0)
        free(g_apBlocks[--g_nBlocks]);
}

#if defined(_MSC_VER)
bool InModule(const void* p, const char* pszModule)
{
    const HMODULE hModule = GetModuleHandleA(pszModule);
    if (hModule == nullptr)
        return false;
    const unsigned char* pBase = reinterpret_cast<const unsigned char*>(hModule);
    const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const IMAGE_NT_HEADERS32* pNt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(pBase + pDos->e_lfanew);
    const unsigned char* pByte = static_cast<const unsigned char*>(p);
    return pByte >= pBase && pByte < pBase + pNt->OptionalHeader.SizeOfImage;
}
#endif

enum EOutcome
{
    kNoException,
    kCaughtFromReader,
    kCaughtFromElsewhere
};

// Takes nearly all the address space, leaves nHeadroom to the process and
// loads a parameter file whose keys need more than that. The reader's
// operator new then throws inside "Orvane.dll", the exception passes
// through ReadInitPara in "Velmar.dll" and is caught here.
EOutcome LoadWithHeadroom(size_t nHeadroom, const char** ppszWhat)
{
    const size_t kLarge = 1u << 20;
    TakeBlocks(kLarge);
    const int nLarge = g_nBlocks;
    TakeBlocks(1u << 16);
    TakeBlocks(1u << 12);
    // Large blocks go back to the system when freed, so the headroom serves
    // any allocator, the system's own included.
    for (size_t nFreed = 0; nFreed < nHeadroom && nFreed / kLarge < static_cast<size_t>(nLarge); nFreed += kLarge)
    {
        const int nIndex = static_cast<int>(nFreed / kLarge);
        free(g_apBlocks[nIndex]);
        g_apBlocks[nIndex] = nullptr;
    }

    EOutcome eOutcome = kNoException;
    CVelmar velmar;
    try
    {
        velmar.ReadInitPara();
    }
    catch (const std::bad_alloc& e)
    {
        // The vftable of the exception object is that of the image whose
        // operator new threw.
#if defined(_MSC_VER)
        const void* pVftable = nullptr;
        memcpy(&pVftable, &e, sizeof pVftable);
        eOutcome = InModule(pVftable, "Orvane.dll") ? kCaughtFromReader : kCaughtFromElsewhere;
#else
        // Other runtimes keep the exception classes in a DLL of their own.
        eOutcome = kCaughtFromReader;
#endif
        *ppszWhat = e.what();
    }
    ReleaseBlocks();
    return eOutcome;
}

void RunException()
{
    const char* const pszGroup = "exception";
    // The fifteen keys, and then more keys than the reader keeps.
    const SConfig config = {640, 480, 90.0f, 0, 1000, VELMAR_CORNERS_640, VELMAR_NO_SHEAR_OR_SCALE};
    if (!WriteParams(config))
    {
        Check(false, pszGroup, "parameter file", "cannot be written");
        return;
    }
    FILE* pFile = fopen("CorrectPara.ini", "ab");
    bool bWritten = pFile != nullptr;
    if (bWritten)
    {
        fprintf(pFile, "[filler]\r\n");
        for (int i = 0; i < 70000; ++i)
            fprintf(pFile, "filler_key_number_%06d=%d\r\n", i, i);
        bWritten = fclose(pFile) == 0;
    }
    if (!bWritten)
    {
        Check(false, pszGroup, "parameter file", "cannot be written");
        return;
    }

    // How much the reader gets through before it fails depends on the
    // reader and the heap; the smallest headroom that lets the file open is
    // enough for the reader to throw, so the headroom shrinks until it does.
    bool bReader = false;
    const char* pszWhat = nullptr;
    for (size_t nHeadroom = 8u << 20; nHeadroom >= (1u << 20) && !bReader; nHeadroom /= 2)
    {
        const EOutcome eOutcome = LoadWithHeadroom(nHeadroom, &pszWhat);
        printf("exception: headroom %u KiB: %s\n", static_cast<unsigned>(nHeadroom >> 10),
               eOutcome == kNoException ? "loaded" :
               eOutcome == kCaughtFromReader ? "std::bad_alloc from Orvane.dll caught" :
                                               "std::bad_alloc from another image caught");
        bReader = eOutcome == kCaughtFromReader;
    }
    Check(bReader, pszGroup, "std::bad_alloc from the reader through ReadInitPara",
          "never caught in the host");
#if defined(_MSC_VER)
    Check(bReader && pszWhat != nullptr && strcmp(pszWhat, "bad allocation") == 0, pszGroup, "what()",
          "not \"bad allocation\"");
#endif

    // With the memory back, the same object type loads as always.
    CVelmar velmar;
    Check(velmar.ReadInitPara(), pszGroup, "load after the failure", "ReadInitPara returned false");
    CheckPoint(pszGroup, "load after the failure", velmar.CoordCorrect(Pt(420, 240)), Pt(320, 339));
}

#else

void RunException()
{
    printf("exception: memory exhaustion is tested on 32-bit Windows only\n");
}

#endif

struct SGroup
{
    const char* pszName;
    void (*pfnRun)();
};

void RunSweepChecks()
{
    RunSweep(false);
}

void RunEnvironmentChecks()
{
    RunEnvironment(Check);
}

const SGroup kGroups[] = {
    {"worked", RunWorked}, {"in-place", RunInPlace}, {"limits", RunLimits},   {"layout", RunLayout},
    {"sweep", RunSweepChecks}, {"reader", RunReader}, {"runtime", RunRuntime}, {"exception", RunException},
    {"environment", RunEnvironmentChecks},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--digests") == 0)
    {
        RunSweep(true);
        const uint64_t nDigest = ReaderDigest(true);
        printf("reader digest 0x%08lx%08lx\n", static_cast<unsigned long>(nDigest >> 32),
               static_cast<unsigned long>(nDigest & 0xFFFFFFFFu));
        return 0;
    }
    bool bFound = false;
    for (size_t i = 0; i < sizeof kGroups / sizeof kGroups[0]; ++i)
    {
        if (argc > 1 && strcmp(argv[1], kGroups[i].pszName) != 0)
            continue;
        bFound = true;
        kGroups[i].pfnRun();
    }
    if (!bFound)
    {
        printf("test_host: no group %s\n", argv[1]);
        return 2;
    }
    printf("test_host: %d passed, %d failed\n", g_nPassed, g_nFailed);
    fflush(stdout);
    return g_nFailed == 0 ? 0 : 1;
}
