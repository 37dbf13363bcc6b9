// The library in the floating-point environments that hosts leave behind.
//
// A host may call the library with SSE rounding toward zero (the legacy
// _controlfp(_RC_CHOP, _MCW_RC)), upward or downward, with flush to zero or
// denormals are zero, with exceptions unmasked, and on 32-bit x86 with the
// x87 unit at 24-bit precision (Direct3D 9's default) or chopping. ReadInitPara
// and CoordCorrect must give the results of round to nearest all the same,
// and hand the host its settings back.
//
// The environments are set here with the processor's own instructions, not
// with the library's guard, so that a fault of the guard cannot hide itself.
// Everything the host does itself (writing the parameter file, formatting,
// comparing) happens in the default environment; between switching and
// switching back only the library computes.
#include "test_host_env.h"

#include "Velmar.h"
#include "VelmarFloatEnv.h"
#include "VelmarParameters.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <xmmintrin.h>

namespace
{

const char* const kpszGroup = "environment";

// MXCSR without its flags: exceptions masked (bits 7-12), rounding control
// (bits 13-14), flush to zero (bit 15), denormals are zero (bit 6).
const unsigned kMxcsrDefault = 0x1F80u;
const unsigned kMxcsrTowardZero = 0x1F80u | 0x6000u;
const unsigned kMxcsrUpward = 0x1F80u | 0x4000u;
const unsigned kMxcsrDownward = 0x1F80u | 0x2000u;
const unsigned kMxcsrFlushToZero = 0x1F80u | 0x8000u;
const unsigned kMxcsrDenormalsAreZero = 0x1F80u | 0x0040u;
const unsigned kMxcsrUnmasked = 0x0000u;
// The sticky flag of inexact results.
const unsigned kMxcsrInexact = 0x0020u;

unsigned ReadMxcsr()
{
    return _mm_getcsr() & 0xFFC0u;
}

// x87 control words as Windows sets them (bit 6 reads as 1): all exceptions
// masked, precision in bits 8-9, rounding in bits 10-11.
const unsigned short kX87Single = 0x007F;     // 24 bits, nearest: Direct3D 9
const unsigned short kX87Chop = 0x0E7F;       // 53 bits, toward zero
const unsigned short kX87SingleChop = 0x0C7F; // 24 bits, toward zero

#if defined(__i386__) || defined(_M_IX86)
#  define TEST_HOST_X87 1

unsigned short ReadX87()
{
    unsigned short nWord = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(nWord) : : "memory");
    return nWord;
}

void WriteX87(unsigned short nWord)
{
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(nWord) : "memory");
}
#endif

struct SHostEnv
{
    const char* pszName;
    unsigned nMxcsr;
    unsigned short nX87; // 0: the x87 unit as the program started
};

const SHostEnv kHostEnvs[] = {
    {"SSE toward zero", kMxcsrTowardZero, 0},
    {"SSE upward", kMxcsrUpward, 0},
    {"SSE downward", kMxcsrDownward, 0},
    {"SSE flush to zero", kMxcsrFlushToZero, 0},
    {"SSE denormals are zero", kMxcsrDenormalsAreZero, 0},
    {"SSE exceptions unmasked", kMxcsrUnmasked, 0},
    {"x87 24-bit precision", kMxcsrDefault, kX87Single},
    {"x87 chop", kMxcsrDefault, kX87Chop},
    {"SSE toward zero, FTZ, DAZ; x87 24 bits, chop", kMxcsrTowardZero | 0x8000u | 0x0040u, kX87SingleChop},
};

// The state of the program before the group; the default environment of the
// host's own work.
unsigned g_nStartMxcsr = 0;
unsigned short g_nStartX87 = 0;

void SwitchTo(const SHostEnv& env)
{
    _mm_setcsr(env.nMxcsr);
#if defined(TEST_HOST_X87)
    if (env.nX87 != 0)
        WriteX87(env.nX87);
#endif
}

void SwitchBack()
{
    _mm_setcsr(g_nStartMxcsr);
#if defined(TEST_HOST_X87)
    WriteX87(g_nStartX87);
#endif
}

// Whether the environment is still the one the host set: MXCSR without its
// flags, and the whole x87 control word.
bool IsStill(const SHostEnv& env)
{
    bool bSame = ReadMxcsr() == env.nMxcsr;
#if defined(TEST_HOST_X87)
    bSame = bSame && ReadX87() == (env.nX87 != 0 ? env.nX87 : g_nStartX87);
#endif
    return bSame;
}

struct SParams
{
    int nWidth;
    int nHeight;
    float fAngle;
    int nRadius;
    int nDistance;
    int anKeystone[6];
};

// Writes params as "CorrectPara.ini"; shear 0 and scale 1. Nine significant
// digits give every float back.
bool WriteParams(const SParams& params)
{
    FILE* pFile = fopen("CorrectPara.ini", "wb");
    if (pFile == NULL)
        return false;
    const int anInts[velmar::kParamCount] = {params.nWidth, params.nHeight, 0, params.nRadius,
                                             params.nDistance, params.anKeystone[0], params.anKeystone[1],
                                             params.anKeystone[2], params.anKeystone[3],
                                             params.anKeystone[4], params.anKeystone[5], 0, 0, 0, 0};
    const float afFloats[velmar::kParamCount] = {0.0f, 0.0f, params.fAngle, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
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
            fprintf(pFile, "%s=%d\r\n", name.pszKey, anInts[i]);
        else
            fprintf(pFile, "%s=%.9g\r\n", name.pszKey, static_cast<double>(afFloats[i]));
    }
    return fclose(pFile) == 0;
}

#define CORNERS {-320, -240, 320, -240, -320, 240}
#define TILTED {-320, -240, 320, -240, -160, 120}

struct SWorkedCase
{
    const char* pszName;
    SParams params;
    POINT ptIn;
    POINT ptExpected;
};

// The documented examples, through CoordCorrect at 640 x 480 (centre
// (320, 240)). The flat plane of three image corners leaves the keystone
// stage without effect.
const SWorkedCase kWorkedCases[] = {
    {"rotation 90", {640, 480, 90.0f, 0, 1000, CORNERS}, {420, 240}, {320, 339}},
    {"rotation 90, tilted plane", {640, 480, 90.0f, 0, 1000, TILTED}, {420, 240}, {320, 427}},
    {"rotation 30", {640, 480, 30.0f, 0, 1000, CORNERS}, {420, 240}, {406, 289}},
    {"rotation 180", {640, 480, 180.0f, 0, 1000, CORNERS}, {420, 240}, {221, 240}},
    {"rotation 360", {640, 480, 360.0f, 0, 1000, CORNERS}, {420, 240}, {419, 240}},
    {"rotation 0.001", {640, 480, 0.001f, 0, 1000, CORNERS}, {420, 240}, {419, 240}},
    {"spherical 300", {640, 480, 0.0f, 300, 1000, CORNERS}, {440, 400}, {451, 415}},
    {"spherical 300 past the rim", {640, 480, 0.0f, 300, 1000, CORNERS}, {500, 480}, {602, 616}},
    {"rotation 30, spherical 300", {640, 480, 30.0f, 300, 1000, CORNERS}, {420, 240}, {407, 289}},
    {"keystone tilted", {640, 480, 0.0f, 0, 1000, TILTED}, {600, 400}, {950, 600}},
    {"keystone single-precision factor", {640, 480, 0.0f, 0, 1000, TILTED}, {439, 6}, {439, 5}},
    {"keystone negative factor", {640, 480, 0.0f, 0, 1000, {-320, -240, 320, -240, 0, 0}}, {420, 340},
     {80, 0}},
};

// Configurations of the broad table, whose points in the default
// environment are the reference for every other.
const SParams kBroadParams[] = {
    {640, 480, 17.25f, 420, 1200, {-300, -200, 310, -180, -50, 230}},
    {1024, 768, -7.5f, -900, 600, {-512, -384, 512, -384, -256, 192}},
    {640, 480, -123.456f, 57, 850, {-320, -240, 320, -240, 0, 0}},
    {800, 600, 1e12f, 0, 1000, {-300, -200, 310, -180, -50, 230}},
    {641, 481, 7777.7f, -300, 7, TILTED},
};
const int kBroadConfigs = sizeof kBroadParams / sizeof kBroadParams[0];
const int kGridColumns = 96;
const int kGridRows = 72;
const int kGridPoints = kGridColumns * kGridRows;

POINT g_aptReference[kBroadConfigs][kGridPoints];
POINT g_aptResult[kGridPoints];

// Only integer work here: the host computes nothing while its environment is
// set.
void CorrectGrid(CVelmar& velmar, POINT* pResults)
{
    for (int i = 0; i < kGridPoints; ++i)
    {
        POINT pt;
        pt.x = -64 + 8 * (i % kGridColumns);
        pt.y = -48 + 8 * (i / kGridColumns);
        pResults[i] = velmar.CoordCorrect(pt);
    }
}

void CheckRestored(PfnCheck pfnCheck, const SHostEnv& env, bool bStill, const char* pszCase)
{
    char szCase[160];
    sprintf(szCase, "%s: %s", env.pszName, pszCase);
    pfnCheck(bStill, kpszGroup, szCase, "the host's settings are not back after the call");
}

void RunWorkedCases(PfnCheck pfnCheck, const SHostEnv& env)
{
    for (size_t i = 0; i < sizeof kWorkedCases / sizeof kWorkedCases[0]; ++i)
    {
        const SWorkedCase& c = kWorkedCases[i];
        char szCase[160];
        sprintf(szCase, "%s: %s", env.pszName, c.pszName);
        if (!WriteParams(c.params))
        {
            pfnCheck(false, kpszGroup, szCase, "the parameter file cannot be written");
            continue;
        }
        CVelmar velmar;
        SwitchTo(env);
        const bool bLoaded = velmar.ReadInitPara();
        const bool bAfterLoad = IsStill(env);
        const POINT pt = velmar.CoordCorrect(c.ptIn);
        const bool bAfterCorrect = IsStill(env);
        SwitchBack();

        char szWhat[128];
        sprintf(szWhat, "(%d, %d) expected, got (%d, %d)%s", static_cast<int>(c.ptExpected.x),
                static_cast<int>(c.ptExpected.y), static_cast<int>(pt.x), static_cast<int>(pt.y),
                bLoaded ? "" : ", not loaded");
        pfnCheck(bLoaded && pt.x == c.ptExpected.x && pt.y == c.ptExpected.y, kpszGroup, szCase, szWhat);
        pfnCheck(bAfterLoad, kpszGroup, szCase, "the host's settings are not back after ReadInitPara");
        pfnCheck(bAfterCorrect, kpszGroup, szCase, "the host's settings are not back after CoordCorrect");
    }
}

void RunBroadTable(PfnCheck pfnCheck, const SHostEnv* pEnv)
{
    for (int n = 0; n < kBroadConfigs; ++n)
    {
        char szCase[160];
        sprintf(szCase, "%s: broad table %d", pEnv != NULL ? pEnv->pszName : "default", n);
        CVelmar velmar;
        if (!WriteParams(kBroadParams[n]))
        {
            pfnCheck(false, kpszGroup, szCase, "the parameter file cannot be written");
            continue;
        }
        if (pEnv == NULL)
        {
            pfnCheck(velmar.ReadInitPara(), kpszGroup, szCase, "not loaded");
            CorrectGrid(velmar, g_aptReference[n]);
            continue;
        }
        SwitchTo(*pEnv);
        const bool bLoaded = velmar.ReadInitPara();
        CorrectGrid(velmar, g_aptResult);
        // Every configuration rounds somewhere: the flag must reach the host.
        const bool bInexact = (_mm_getcsr() & kMxcsrInexact) != 0;
        const bool bStill = IsStill(*pEnv);
        SwitchBack();

        int nDiffering = 0;
        int nFirst = -1;
        for (int i = 0; i < kGridPoints; ++i)
        {
            if (g_aptResult[i].x != g_aptReference[n][i].x || g_aptResult[i].y != g_aptReference[n][i].y)
            {
                if (nFirst < 0)
                    nFirst = i;
                ++nDiffering;
            }
        }
        char szWhat[160];
        if (nFirst >= 0)
            sprintf(szWhat, "%d of %d points differ from the default environment's, first (%d, %d)", nDiffering,
                    kGridPoints, -64 + 8 * (nFirst % kGridColumns), -48 + 8 * (nFirst / kGridColumns));
        else
            sprintf(szWhat, "not loaded");
        pfnCheck(bLoaded && nDiffering == 0, kpszGroup, szCase, szWhat);
        CheckRestored(pfnCheck, *pEnv, bStill, szCase);
        pfnCheck(bInexact, kpszGroup, szCase, "the inexact flag raised in the call is not left to the host");
    }
}

struct SUnwind
{
    int nCode;
};

// Throws out of a guard's scope, whose destructor then runs while the
// exception unwinds this frame, as in the library's entry points. Reports
// whether the guard set the defined environment.
void ThrowInsideGuard(bool* pbDefinedInside)
{
    const velmar::CFloatEnvGuard guard;
    bool bDefined = ReadMxcsr() == kMxcsrDefault;
#if defined(TEST_HOST_X87)
    bDefined = bDefined && (ReadX87() & 0x0F3F) == 0x023F;
#endif
    *pbDefinedInside = bDefined;
    const SUnwind unwind = {1};
    throw unwind;
}

// Called through a pointer, so that the compiler keeps the frame of its own
// and the catch below stays apart from the guard's cleanup.
void (*volatile g_pfnThrowInsideGuard)(bool*) = ThrowInsideGuard;

// The guard itself: inside it the defined environment, after it the host's,
// also when an exception leaves the scope.
void RunGuardUnwinding(PfnCheck pfnCheck, const SHostEnv& env)
{
    char szCase[160];
    sprintf(szCase, "%s: guard left by an exception", env.pszName);
    bool bDefinedInside = false;
    bool bCaught = false;
    SwitchTo(env);
    try
    {
        g_pfnThrowInsideGuard(&bDefinedInside);
    }
    catch (const SUnwind& unwind)
    {
        bCaught = unwind.nCode == 1;
    }
    const bool bStill = IsStill(env);
    SwitchBack();
    pfnCheck(bDefinedInside, kpszGroup, szCase, "not round to nearest, no FTZ/DAZ, exceptions masked inside");
    pfnCheck(bCaught, kpszGroup, szCase, "the exception was not caught");
    CheckRestored(pfnCheck, env, bStill, szCase);
}

} // namespace

void RunEnvironment(PfnCheck pfnCheck)
{
    g_nStartMxcsr = _mm_getcsr();
#if defined(TEST_HOST_X87)
    g_nStartX87 = ReadX87();
#endif
    pfnCheck((g_nStartMxcsr & 0xFFC0u) == kMxcsrDefault, kpszGroup, "start",
             "the program did not start in round to nearest with all SSE exceptions masked");

    RunBroadTable(pfnCheck, NULL);
    for (size_t i = 0; i < sizeof kHostEnvs / sizeof kHostEnvs[0]; ++i)
    {
        const SHostEnv& env = kHostEnvs[i];
#if !defined(TEST_HOST_X87)
        // Without an x87 unit in use only the SSE part is left.
        if (env.nMxcsr == kMxcsrDefault)
        {
            printf("environment: %s: no x87 unit in use on this build\n", env.pszName);
            continue;
        }
#endif
        RunWorkedCases(pfnCheck, env);
        RunBroadTable(pfnCheck, &env);
        RunGuardUnwinding(pfnCheck, env);
    }
}
