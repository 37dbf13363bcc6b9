/*
 * A host of the C interface written in C (C89), run by every build: each
 * function and each status (but VELMAR_ERROR_OUT_OF_MEMORY, which
 * test_capi_alloc_failure.cpp brings about), with parameter files that the
 * host writes into its current folder. Expected points are worked out by
 * hand from the documented formulas (see the comments at each table).
 * Prints one line per failure and a summary; exits with 1 when anything
 * failed.
 */
#include "velmarc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_nPassed = 0;
static int g_nFailed = 0;

static void Check(int bOk, const char* pszWhat, int nLine)
{
    if (bOk)
    {
        ++g_nPassed;
        return;
    }
    ++g_nFailed;
    printf("FAIL line %d: %s\n", nLine, pszWhat);
}

#define CHECK(expr) Check((expr) != 0, #expr, __LINE__)

/* The section and key names in GBK. */
#define ACQ "[\xB2\xC9\xBC\xAF\xB2\xCE\xCA\xFD]\n"
#define COR "[\xD0\xA3\xD5\xFD\xB2\xCE\xCA\xFD]\n"
#define WIDTH "\xCD\xBC\xCF\xF1\xBF\xED\xB6\xC8"
#define HEIGHT "\xCD\xBC\xCF\xF1\xB8\xDF\xB6\xC8"
#define ANGLE "\xD0\xFD\xD7\xAA\xBD\xC7\xB6\xC8"
#define RADIUS "\xB1\xE4\xD0\xCE\xC7\xF2\xC3\xE6\xB0\xEB\xBE\xB6"
#define DISTANCE "\xCD\xB6\xD3\xB0\xB5\xE3\xB5\xBD\xCD\xB6\xD3\xB0\xC6\xBD\xC3\xE6\xBE\xE0\xC0\xEB"
#define KEYSTONE "\xCC\xDD\xD0\xCE\xD0\xA3\xD5\xFD\xC6\xBD\xC3\xE6\xB5\xE3"
#define SHEAR_X "X\xB7\xBD\xCF\xF2\xC7\xD0\xB1\xE4\xCF\xB5\xCA\xFD"
#define SHEAR_Y "Y\xB7\xBD\xCF\xF2\xC7\xD0\xB1\xE4\xCF\xB5\xCA\xFD"
#define SCALE_X "X\xB7\xBD\xCF\xF2\xCB\xF5\xB7\xC5\xCF\xB5\xCA\xFD"
#define SCALE_Y "Y\xB7\xBD\xCF\xF2\xCB\xF5\xB7\xC5\xCF\xB5\xCA\xFD"
/* The same width key in UTF-8, as the diagnostics give it. */
#define WIDTH_UTF8 "\xE5\x9B\xBE\xE5\x83\x8F\xE5\xAE\xBD\xE5\xBA\xA6"

/* A 200 x 100 image (centre (100, 50), half diagonal sqrt(12500)), a
   quarter turn, no sphere, projection distance 0 and the keystone points at
   three corners: the keystone stage has depth 0 everywhere and leaves every
   point, so only the rotation acts. All fifteen keys given. */
static const char kszRotation[] =
    ACQ WIDTH "=200\n" HEIGHT "=100\n"
    COR ANGLE "=90\n" RADIUS "=0\n" DISTANCE "=0\n"
    KEYSTONE "Ax=-100\n" KEYSTONE "Ay=-50\n" KEYSTONE "Bx=100\n" KEYSTONE "By=-50\n"
    KEYSTONE "Cx=-100\n" KEYSTONE "Cy=50\n"
    SHEAR_X "=0\n" SHEAR_Y "=0\n" SCALE_X "=1\n" SCALE_Y "=1\n";

/* The same image with a sphere of radius 100 instead of the rotation; point
   B is missing, so B takes A's coordinates and A, B, C lie on one line; the
   width has text after its number. */
static const char kszSphere[] =
    ACQ WIDTH "=200 px\n" HEIGHT "=100\n"
    COR ANGLE "=0\n" RADIUS "=100\n" DISTANCE "=0\n"
    KEYSTONE "Ax=-100\n" KEYSTONE "Ay=-50\n"
    KEYSTONE "Cx=-100\n" KEYSTONE "Cy=50\n"
    SHEAR_X "=0\n" SHEAR_Y "=0\n" SCALE_X "=1\n" SCALE_Y "=1\n";

/* Repeats and unknown keys: the width twice (line 2 counts, line 3 is
   ignored), a width key short of its last character (line 4), the
   acquisition section again (line 5) with one key under it, and a height in
   the wrong section (line 8). */
static const char kszRepeats[] =
    ACQ WIDTH "=640\n" WIDTH "=1280\n" "\xCD\xBC\xCF\xF1\xBF\xED=5\n"
    ACQ HEIGHT "=1\n"
    COR HEIGHT "=480\n";

/* A file without a single problem: a 640 x 480 image, a quarter turn,
   projection distance 1000 and the keystone points at three image corners,
   all on the circle of the half diagonal 400, so that the plane is flat at
   height 0 and the keystone stage leaves every point. The screen point
   (420, 240) is (100, 0) from the centre (320, 240); the turn gives
   (0, 99.99...), truncated (0, 99): the screen point (320, 339). */
static const char kszClean[] =
    ACQ WIDTH "=640\n" HEIGHT "=480\n"
    COR ANGLE "=90\n" RADIUS "=0\n" DISTANCE "=1000\n"
    KEYSTONE "Ax=-320\n" KEYSTONE "Ay=-240\n" KEYSTONE "Bx=320\n" KEYSTONE "By=-240\n"
    KEYSTONE "Cx=-320\n" KEYSTONE "Cy=240\n"
    SHEAR_X "=0\n" SHEAR_Y "=0\n" SCALE_X "=1\n" SCALE_Y "=1\n";

static int WriteFile(const char* pszName, const char* pText, size_t nLength)
{
    FILE* pFile = fopen(pszName, "wb");
    if (pFile == NULL)
        return 0;
    if (fwrite(pText, 1, nLength, pFile) != nLength)
    {
        fclose(pFile);
        return 0;
    }
    return fclose(pFile) == 0;
}

static velmar_parameters RotationParameters(void)
{
    velmar_parameters params;
    memset(&params, 0, sizeof params);
    params.struct_size = sizeof params;
    params.width = 200;
    params.height = 100;
    params.rotation = 90.0f;
    params.keystone[0] = -100;
    params.keystone[1] = -50;
    params.keystone[2] = 100;
    params.keystone[3] = -50;
    params.keystone[4] = -100;
    params.keystone[5] = 50;
    params.scale_x = 1.0f;
    params.scale_y = 1.0f;
    return params;
}

static int HasWarning(const velmar_handle* pHandle, int32_t nCode, const char* pszName)
{
    velmar_load_info info;
    uint32_t i;
    info.struct_size = sizeof info;
    if (velmar_get_load_info(pHandle, &info) != VELMAR_OK)
        return 0;
    for (i = 0; i < info.warning_count; ++i)
    {
        velmar_warning warning;
        warning.struct_size = sizeof warning;
        if (velmar_get_warning(pHandle, i, &warning) != VELMAR_OK)
            return 0;
        if (warning.code == nCode)
            return strcmp(warning.name, pszName) == 0 && warning.message != NULL &&
                   warning.message[0] != '\0';
    }
    return 0;
}

static void TestVersionAndMessages(void)
{
    int32_t nStatus;
    CHECK(strcmp(velmar_version(), VELMAR_EXPECTED_VERSION) == 0);
    CHECK(strcmp(velmar_status_message(VELMAR_OK), "success") == 0);
    /* Every status has a text of its own. */
    for (nStatus = VELMAR_ERROR_NULL_ARGUMENT; nStatus <= VELMAR_ERROR_NO_FILE; ++nStatus)
    {
        CHECK(strcmp(velmar_status_message(nStatus), "unknown status") != 0);
        CHECK(strcmp(velmar_status_message(nStatus), velmar_status_message(nStatus - 1)) != 0);
    }
    CHECK(strcmp(velmar_status_message(-1), "unknown status") == 0);
    CHECK(strcmp(velmar_status_message(VELMAR_ERROR_NO_FILE + 1), "unknown status") == 0);
}

/* Points of the rotation file: a quarter turn about (100, 50) with the
   library's 2 pi of 6.2831852, so that the sine is just below 1 and the
   cosine just above 0: (x, y) -> (-y, x) truncated, 100 -> 99. */
static const int32_t kRotationPoints[][4] = {
    {100, 50, 100, 50},   /* the centre */
    {200, 50, 100, 149},  /* (100, 0) -> (0, 99.99...) */
    {100, 0, 149, 50},    /* (0, -50) -> (49.99..., 0) */
    {0, 50, 100, -49},    /* (-100, 0) -> (0, -99.99...) */
};

static void CheckRotationPoints(const velmar_handle* pHandle)
{
    size_t i;
    for (i = 0; i < sizeof kRotationPoints / sizeof kRotationPoints[0]; ++i)
    {
        velmar_point result;
        CHECK(velmar_correct(pHandle, kRotationPoints[i][0], kRotationPoints[i][1], &result) == VELMAR_OK);
        CHECK(result.x == kRotationPoints[i][2] && result.y == kRotationPoints[i][3]);
    }
}

static void TestCreateAndValues(void)
{
    velmar_handle* pHandle = NULL;
    velmar_parameters params = RotationParameters();
    velmar_parameters back;
    velmar_derived derived;
    velmar_point result;

    /* A new handle changes no point. */
    CHECK(velmar_create(&pHandle) == VELMAR_OK && pHandle != NULL);
    CHECK(velmar_correct(pHandle, -7, 2147483647, &result) == VELMAR_OK);
    CHECK(result.x == -7 && result.y == 2147483647);
    derived.struct_size = sizeof derived;
    CHECK(velmar_get_derived(pHandle, &derived) == VELMAR_OK);
    CHECK(derived.stages == 0);
    back.struct_size = sizeof back;
    CHECK(velmar_get_parameters(pHandle, &back) == VELMAR_OK);
    CHECK(back.width == 0 && back.height == 0 && back.scale_x == 1.0f && back.scale_y == 1.0f);

    /* Configured from values, it is what the file with the same values is. */
    CHECK(velmar_set_parameters(pHandle, &params) == VELMAR_OK);
    CheckRotationPoints(pHandle);
    CHECK(velmar_get_parameters(pHandle, &back) == VELMAR_OK);
    CHECK(back.width == 200 && back.height == 100 && back.rotation == 90.0f &&
          back.keystone[2] == 100 && back.keystone[5] == 50);
    CHECK(velmar_get_derived(pHandle, &derived) == VELMAR_OK);
    CHECK(derived.stages == (VELMAR_STAGE_ROTATION | VELMAR_STAGE_KEYSTONE));
    CHECK(derived.centre_x == 100 && derived.centre_y == 50);
    /* sqrt(200^2 + 100^2) / 2 */
    CHECK(derived.half_diagonal > 111.8033 && derived.half_diagonal < 111.8034);
    /* Projection distance 0: every lifted point has height 0. */
    CHECK(derived.plane_points[1][0] == 100.0f && derived.plane_points[1][2] == 0.0f);
    /* (C - A) x (B - A) = (0, 100, 0) x (200, 0, 0) = (0, 0, -20000) */
    CHECK(derived.plane_normal[0] == 0.0f && derived.plane_normal[2] == -20000.0f);
    CHECK(derived.keystone_factor_min == 0.0 && derived.keystone_factor_max == 0.0);
    CHECK(HasWarning(pHandle, VELMAR_WARNING_PROJECTION_DISTANCE_ZERO, "projection-distance-zero"));
    velmar_destroy(pHandle);

    pHandle = NULL;
    CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK && pHandle != NULL);
    CheckRotationPoints(pHandle);
    velmar_destroy(pHandle);
    velmar_destroy(NULL);

    /* Bad calls. */
    pHandle = (velmar_handle*)&params; /* overwritten with null on failure */
    CHECK(velmar_create_from_parameters(NULL, &pHandle) == VELMAR_ERROR_NULL_ARGUMENT && pHandle == NULL);
    params.struct_size = sizeof params - 4;
    pHandle = (velmar_handle*)&params;
    CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_ERROR_STRUCT_SIZE && pHandle == NULL);
    CHECK(velmar_create(NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_create_from_parameters(&params, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_create(&pHandle) == VELMAR_OK);
    CHECK(velmar_set_parameters(pHandle, &params) == VELMAR_ERROR_STRUCT_SIZE);
    CHECK(velmar_set_parameters(pHandle, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    params.struct_size = sizeof params;
    CHECK(velmar_set_parameters(NULL, &params) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_parameters(NULL, &back) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_parameters(pHandle, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    back.struct_size = 0;
    CHECK(velmar_get_parameters(pHandle, &back) == VELMAR_ERROR_STRUCT_SIZE);
    CHECK(velmar_get_derived(NULL, &derived) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_derived(pHandle, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    derived.struct_size = sizeof derived + 8;
    CHECK(velmar_get_derived(pHandle, &derived) == VELMAR_ERROR_STRUCT_SIZE);
    CHECK(velmar_correct(NULL, 0, 0, &result) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_correct(pHandle, 0, 0, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    velmar_destroy(pHandle);
}

static void TestArrays(void)
{
    velmar_handle* pHandle = NULL;
    velmar_parameters params = RotationParameters();
    velmar_point aIn[4];
    velmar_point aOut[4];
    size_t i;
    params.sphere_radius = 150;
    CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK);
    for (i = 0; i < 4; ++i)
    {
        aIn[i].x = kRotationPoints[i][0] * 3 - 7;
        aIn[i].y = -kRotationPoints[i][1] + (int32_t)i;
    }
    aIn[3].x = -2147483647 - 1;
    aIn[3].y = 2147483647;
    /* Into another array and in place, each point as velmar_correct gives it. */
    CHECK(velmar_correct_array(pHandle, aIn, aOut, 4) == VELMAR_OK);
    for (i = 0; i < 4; ++i)
    {
        velmar_point single;
        CHECK(velmar_correct(pHandle, aIn[i].x, aIn[i].y, &single) == VELMAR_OK);
        CHECK(aOut[i].x == single.x && aOut[i].y == single.y);
    }
    CHECK(velmar_correct_array(pHandle, aIn, aIn, 4) == VELMAR_OK);
    CHECK(memcmp(aIn, aOut, sizeof aOut) == 0);

    CHECK(velmar_correct_array(pHandle, NULL, NULL, 0) == VELMAR_OK);
    CHECK(velmar_correct_array(NULL, aIn, aOut, 1) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_correct_array(pHandle, NULL, aOut, 1) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_correct_array(pHandle, aIn, NULL, 1) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_correct_array(pHandle, aIn, aOut, (size_t)-1) == VELMAR_ERROR_TOO_MANY_POINTS);
    CHECK(velmar_correct_array(pHandle, aIn, aOut, (size_t)-1 / sizeof(velmar_point) + 1) ==
          VELMAR_ERROR_TOO_MANY_POINTS);
    velmar_destroy(pHandle);
}

/* The saturation report, on points whose way is worked out by hand. A flat
   plane (all keystone points 0) has a zero normal, so the keystone stage
   leaves every point in place. */
static void TestTraced(void)
{
    /* image, radius, x, y; the result and whether a limit was met. */
    static const int32_t kCases[][7] = {
        /* Inside the range throughout. */
        {640, 0, 100, 200, 100, 200, 0},
        /* x - 320 passes -2^31 and saturates; + 320 brings it back inside. */
        {640, 0, -2147483647 - 1, 5, -2147483647 - 1 + 320, 5, 1},
        /* 2^31 - 1 - 320 and back: no limit met. */
        {640, 0, 2147483647, 2147483647, 2147483647, 2147483647, 0},
        /* Past the rim of a sphere of radius 100 the spherical stage adds
           100 (pi / 2 - 1) = 57.08 to the distance: 2^31 - 1 + 57 passes
           2^31 and saturates to 2^31 - 1, the result equal to the input. */
        {1, 100, 2147483647, 0, 2147483647, 0, 1},
        /* The same 57.08 added in the range. */
        {1, 100, 1000000, 0, 1000057, 0, 0}};
    size_t i;
    for (i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
    {
        velmar_handle* pHandle = NULL;
        velmar_parameters params;
        velmar_point result;
        velmar_point single;
        int32_t saturated = -1;
        memset(&params, 0, sizeof params);
        params.struct_size = sizeof params;
        params.width = kCases[i][0];
        params.height = kCases[i][0] == 1 ? 1 : 480;
        params.sphere_radius = kCases[i][1];
        params.projection_distance = 1000;
        params.scale_x = 1.0f;
        params.scale_y = 1.0f;
        CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK);
        CHECK(velmar_correct_traced(pHandle, kCases[i][2], kCases[i][3], &result, &saturated) ==
              VELMAR_OK);
        CHECK(result.x == kCases[i][4] && result.y == kCases[i][5]);
        CHECK(saturated == kCases[i][6]);
        CHECK(velmar_correct(pHandle, kCases[i][2], kCases[i][3], &single) == VELMAR_OK);
        CHECK(single.x == result.x && single.y == result.y);
        CHECK(velmar_correct_traced(NULL, 0, 0, &result, &saturated) == VELMAR_ERROR_NULL_ARGUMENT);
        CHECK(velmar_correct_traced(pHandle, 0, 0, NULL, &saturated) == VELMAR_ERROR_NULL_ARGUMENT);
        CHECK(velmar_correct_traced(pHandle, 0, 0, &result, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
        velmar_destroy(pHandle);
    }
}

static void TestLoading(void)
{
    velmar_handle* pHandle = NULL;
    velmar_load_info info;
    velmar_key key;
    velmar_point result;
    velmar_parameters params;

    CHECK(WriteFile("rotation.ini", kszRotation, sizeof kszRotation - 1));
    CHECK(WriteFile("sphere.ini", kszSphere, sizeof kszSphere - 1));
    CHECK(velmar_create(&pHandle) == VELMAR_OK);

    info.struct_size = sizeof info;
    CHECK(velmar_get_load_info(pHandle, &info) == VELMAR_OK);
    CHECK(info.encoding == VELMAR_ENCODING_NONE && info.key_count == 0);

    /* A clean file, strictly. */
    CHECK(velmar_load(pHandle, "rotation.ini", VELMAR_LOAD_STRICT) == VELMAR_ERROR_STRICT);
    /* ... refused for its projection distance of 0, which is a warning; the
       handle's correction is still the starting one. */
    CHECK(velmar_correct(pHandle, 200, 50, &result) == VELMAR_OK && result.x == 200 && result.y == 50);
    CHECK(HasWarning(pHandle, VELMAR_WARNING_PROJECTION_DISTANCE_ZERO, "projection-distance-zero"));
    CHECK(velmar_load(pHandle, "rotation.ini", 0) == VELMAR_OK);
    CheckRotationPoints(pHandle);
    CHECK(velmar_get_load_info(pHandle, &info) == VELMAR_OK);
    CHECK(info.encoding == VELMAR_ENCODING_GBK && strcmp(info.encoding_name, "GBK") == 0);
    CHECK(info.key_count == 15 && info.duplicate_count == 0 && info.unknown_key_count == 0);
    key.struct_size = sizeof key;
    CHECK(velmar_get_key(pHandle, 0, &key) == VELMAR_OK);
    CHECK(key.status == VELMAR_KEY_READ && key.is_integer == 1 && strcmp(key.key, WIDTH_UTF8) == 0 &&
          strcmp(key.text, "200") == 0);
    CHECK(velmar_get_key(pHandle, 2, &key) == VELMAR_OK && key.is_integer == 0 && strcmp(key.text, "90") == 0);
    CHECK(velmar_get_key(pHandle, 15, &key) == VELMAR_ERROR_INDEX);

    /* Missing, unparsable and substituted keys; what is kept. */
    CHECK(velmar_load(pHandle, "sphere.ini", 0) == VELMAR_OK);
    CHECK(velmar_get_key(pHandle, 0, &key) == VELMAR_OK);
    CHECK(key.status == VELMAR_KEY_UNPARSABLE && strcmp(key.text, "200 px") == 0);
    CHECK(velmar_get_key(pHandle, 7, &key) == VELMAR_OK);
    CHECK(key.status == VELMAR_KEY_MISSING && key.text == NULL && key.line == 0);
    CHECK(HasWarning(pHandle, VELMAR_WARNING_TRAILING_TEXT, "trailing-text"));
    CHECK(HasWarning(pHandle, VELMAR_WARNING_KEYSTONE_FROM_PREVIOUS, "keystone-from-previous"));
    CHECK(HasWarning(pHandle, VELMAR_WARNING_KEYSTONE_COLLINEAR, "keystone-collinear"));
    params.struct_size = sizeof params;
    CHECK(velmar_get_parameters(pHandle, &params) == VELMAR_OK);
    /* The width kept from the rotation file; B took A's coordinates. */
    CHECK(params.width == 200 && params.sphere_radius == 100 && params.rotation == 0.0f);
    CHECK(params.keystone[2] == -100 && params.keystone[3] == -50);
    /* r = 50 -> 100 asin(0.5) = 52.36; r = 200 -> 100 asin(1) + 100 = 257.08 */
    CHECK(velmar_correct(pHandle, 150, 50, &result) == VELMAR_OK && result.x == 152 && result.y == 50);
    CHECK(velmar_correct(pHandle, 300, 50, &result) == VELMAR_OK && result.x == 357 && result.y == 50);

    /* Files that cannot be opened leave the handle as it was. */
    CHECK(velmar_load(pHandle, "no-such-file.ini", 0) == VELMAR_ERROR_FILE_MISSING);
    CHECK(velmar_load(pHandle, "no-such-folder/rotation.ini", 0) == VELMAR_ERROR_FILE_MISSING);
    CHECK(velmar_load(pHandle, ".", 0) == VELMAR_ERROR_FILE_IS_FOLDER);
#if defined(__linux__)
    /* Opens, but reading fails at once. */
    CHECK(velmar_load(pHandle, "/proc/self/mem", 0) == VELMAR_ERROR_FILE_UNREADABLE);
    /* A name of 300 bytes, beyond the 255 of a name in Linux's file
       systems: refused by the system, neither missing nor a folder. */
    {
        char szLong[301];
        memset(szLong, 'a', 300);
        szLong[300] = '\0';
        CHECK(velmar_load(pHandle, szLong, 0) == VELMAR_ERROR_FILE_UNREADABLE);
    }
#endif
    CHECK(velmar_load(pHandle, "\xFF.ini", 0) == VELMAR_ERROR_INVALID_PATH);
    CHECK(velmar_load(pHandle, "\xC0\xAF.ini", 0) == VELMAR_ERROR_INVALID_PATH);
    CHECK(velmar_load(pHandle, "rotation.ini", 2) == VELMAR_ERROR_FLAGS);
    CHECK(velmar_correct(pHandle, 300, 50, &result) == VELMAR_OK && result.x == 357);
    CHECK(velmar_get_key(pHandle, 0, &key) == VELMAR_OK && key.status == VELMAR_KEY_UNPARSABLE);

    /* A name of any script: 校正.ini, made with the platform's own call
       for it (on Windows the wide one, since the ANSI code page need not
       spell it). */
#if defined(_WIN32)
    {
        FILE* pFile = _wfopen(L"\x6821\x6B63.ini", L"wb");
        CHECK(pFile != NULL);
        if (pFile != NULL)
        {
            CHECK(fwrite(kszRotation, 1, sizeof kszRotation - 1, pFile) == sizeof kszRotation - 1);
            fclose(pFile);
        }
        CHECK(velmar_load(pHandle, "sphere.ini", 0) == VELMAR_OK);
        CHECK(velmar_load_w(pHandle, L"\x6821\x6B63.ini", 0) == VELMAR_OK);
        CheckRotationPoints(pHandle);
    }
#else
    CHECK(WriteFile("\xE6\xA0\xA1\xE6\xAD\xA3.ini", kszRotation, sizeof kszRotation - 1));
#endif
    CHECK(velmar_load(pHandle, "sphere.ini", 0) == VELMAR_OK);
    CHECK(velmar_load(pHandle, "\xE6\xA0\xA1\xE6\xAD\xA3.ini", 0) == VELMAR_OK);
    CheckRotationPoints(pHandle);

    CHECK(velmar_load(NULL, "rotation.ini", 0) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_load(pHandle, NULL, 0) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_load_info(NULL, &info) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_load_info(pHandle, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    info.struct_size = 1;
    CHECK(velmar_get_load_info(pHandle, &info) == VELMAR_ERROR_STRUCT_SIZE);
    CHECK(velmar_get_key(NULL, 0, &key) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_key(pHandle, 0, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    key.struct_size = 0;
    CHECK(velmar_get_key(pHandle, 0, &key) == VELMAR_ERROR_STRUCT_SIZE);
    velmar_destroy(pHandle);
}

/* A clean file loads strictly; an empty file and one that is no parameter
   file at all (the first bytes of a PNG image) are refused, each key
   missing, and loaded without the flag keep the values the file does not
   give: all but the keystone points, whose coordinates are carried from
   one point to the next starting from 0, so that all six become 0 and the
   three points coincide. */
static void TestCleanAndBrokenFiles(void)
{
    static const char kszGarbage[] = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x02\x80\0\0\x01\xE0";
    static const char* const kaszBroken[] = {"empty.ini", "garbage.ini"};
    velmar_handle* pHandle = NULL;
    velmar_load_info info;
    velmar_key key;
    velmar_point result;
    velmar_parameters params;
    uint32_t i;
    size_t j;
    CHECK(WriteFile("clean.ini", kszClean, sizeof kszClean - 1));
    CHECK(WriteFile("empty.ini", "", 0));
    CHECK(WriteFile("garbage.ini", kszGarbage, sizeof kszGarbage - 1));
    CHECK(velmar_create(&pHandle) == VELMAR_OK);

    CHECK(velmar_load(pHandle, "clean.ini", VELMAR_LOAD_STRICT) == VELMAR_OK);
    info.struct_size = sizeof info;
    CHECK(velmar_get_load_info(pHandle, &info) == VELMAR_OK);
    CHECK(info.key_count == 15 && info.duplicate_count == 0 && info.unknown_key_count == 0 &&
          info.warning_count == 0);
    key.struct_size = sizeof key;
    /* Lines 2 and 3 under the first section, 5 to 17 under the second. */
    for (i = 0; i < 15; ++i)
        CHECK(velmar_get_key(pHandle, i, &key) == VELMAR_OK && key.status == VELMAR_KEY_READ &&
              key.line == (int32_t)(i < 2 ? i + 2 : i + 3));
    CHECK(velmar_correct(pHandle, 420, 240, &result) == VELMAR_OK && result.x == 320 && result.y == 339);

    for (j = 0; j < sizeof kaszBroken / sizeof kaszBroken[0]; ++j)
    {
        CHECK(velmar_load(pHandle, kaszBroken[j], VELMAR_LOAD_STRICT) == VELMAR_ERROR_STRICT);
        CHECK(velmar_get_load_info(pHandle, &info) == VELMAR_OK && info.key_count == 15);
        for (i = 0; i < 15; ++i)
            CHECK(velmar_get_key(pHandle, i, &key) == VELMAR_OK && key.status == VELMAR_KEY_MISSING &&
                  key.text == NULL && key.line == 0);
        CHECK(velmar_correct(pHandle, 420, 240, &result) == VELMAR_OK && result.x == 320 && result.y == 339);
    }

    CHECK(velmar_load(pHandle, "empty.ini", 0) == VELMAR_OK);
    params.struct_size = sizeof params;
    CHECK(velmar_get_parameters(pHandle, &params) == VELMAR_OK);
    CHECK(params.width == 640 && params.height == 480 && params.rotation == 90.0f &&
          params.projection_distance == 1000 && params.scale_x == 1.0f);
    for (i = 0; i < 6; ++i)
        CHECK(params.keystone[i] == 0);
    CHECK(HasWarning(pHandle, VELMAR_WARNING_KEYSTONE_COLLINEAR, "keystone-collinear"));
    /* No plane: the keystone stage leaves the turned point. */
    CHECK(velmar_correct(pHandle, 420, 240, &result) == VELMAR_OK && result.x == 320 && result.y == 339);
    velmar_destroy(pHandle);
}

/* A name with spaces, Chinese characters and one beyond the Basic
   Multilingual Plane: "校正 参数 𠮷.ini", U+20BB7 being the UTF-16 pair
   D842 DFB7. A name that differs from it only in that character (U+20BB8)
   is another file, which does not exist. */
#define SPACED_NAME_UTF8 "\xE6\xA0\xA1\xE6\xAD\xA3 \xE5\x8F\x82\xE6\x95\xB0 \xF0\xA0\xAE\xB7.ini"
#define SPACED_OTHER_UTF8 "\xE6\xA0\xA1\xE6\xAD\xA3 \xE5\x8F\x82\xE6\x95\xB0 \xF0\xA0\xAE\xB8.ini"

static void TestPathNames(void)
{
    velmar_handle* pHandle = NULL;
#if defined(_WIN32)
    static const wchar_t kszWide[] = L"\x6821\x6B63 \x53C2\x6570 \xD842\xDFB7.ini";
    static const wchar_t kszWideOther[] = L"\x6821\x6B63 \x53C2\x6570 \xD842\xDFB8.ini";
    FILE* pFile = _wfopen(kszWide, L"wb");
    CHECK(pFile != NULL);
    if (pFile != NULL)
    {
        CHECK(fwrite(kszRotation, 1, sizeof kszRotation - 1, pFile) == sizeof kszRotation - 1);
        fclose(pFile);
    }
#else
    CHECK(WriteFile(SPACED_NAME_UTF8, kszRotation, sizeof kszRotation - 1));
#endif
    CHECK(velmar_create(&pHandle) == VELMAR_OK);
    CHECK(velmar_load(pHandle, SPACED_NAME_UTF8, 0) == VELMAR_OK);
    CheckRotationPoints(pHandle);
    CHECK(velmar_load(pHandle, SPACED_OTHER_UTF8, 0) == VELMAR_ERROR_FILE_MISSING);
    CheckRotationPoints(pHandle);
#if defined(_WIN32)
    CHECK(velmar_load(pHandle, "sphere.ini", 0) == VELMAR_OK);
    CHECK(velmar_load_w(pHandle, kszWide, 0) == VELMAR_OK);
    CheckRotationPoints(pHandle);
    CHECK(velmar_load_w(pHandle, kszWideOther, 0) == VELMAR_ERROR_FILE_MISSING);
    CheckRotationPoints(pHandle);
#endif
    velmar_destroy(pHandle);
}

#if defined(_WIN32)
static void TestWidePaths(void)
{
    velmar_handle* pHandle = NULL;
    static const wchar_t kszUnpaired[] = {0xD800, L'.', L'i', 0};
    CHECK(velmar_create(&pHandle) == VELMAR_OK);
    CHECK(velmar_load_w(pHandle, L"rotation.ini", 0) == VELMAR_OK);
    CheckRotationPoints(pHandle);
    CHECK(velmar_load_w(pHandle, L"no-such-file.ini", 0) == VELMAR_ERROR_FILE_MISSING);
    CHECK(velmar_load_w(pHandle, L".", 0) == VELMAR_ERROR_FILE_IS_FOLDER);
    CHECK(velmar_load_w(pHandle, kszUnpaired, 0) == VELMAR_ERROR_INVALID_PATH);
    CHECK(velmar_load_w(pHandle, L"rotation.ini", 4) == VELMAR_ERROR_FLAGS);
    CHECK(velmar_load_w(NULL, L"rotation.ini", 0) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_load_w(pHandle, NULL, 0) == VELMAR_ERROR_NULL_ARGUMENT);
    velmar_destroy(pHandle);
}
#endif

static void TestRepeatsAndUnknownKeys(void)
{
    velmar_handle* pHandle = NULL;
    velmar_load_info info;
    velmar_duplicate duplicate;
    velmar_unknown_key unknown;
    velmar_key key;
    CHECK(WriteFile("repeats.ini", kszRepeats, sizeof kszRepeats - 1));
    CHECK(velmar_create(&pHandle) == VELMAR_OK);
    CHECK(velmar_load(pHandle, "repeats.ini", 0) == VELMAR_OK);
    info.struct_size = sizeof info;
    CHECK(velmar_get_load_info(pHandle, &info) == VELMAR_OK);
    CHECK(info.duplicate_count == 2 && info.unknown_key_count == 2);
    key.struct_size = sizeof key;
    CHECK(velmar_get_key(pHandle, 0, &key) == VELMAR_OK && key.line == 2 && strcmp(key.text, "640") == 0);
    CHECK(velmar_get_key(pHandle, 1, &key) == VELMAR_OK && key.status == VELMAR_KEY_MISSING);

    /* In file order: the section, then its key. */
    duplicate.struct_size = sizeof duplicate;
    CHECK(velmar_get_duplicate(pHandle, 0, &duplicate) == VELMAR_OK);
    CHECK(duplicate.key == NULL && duplicate.first_line == 1 && duplicate.repeat_line == 5 &&
          duplicate.count == 2 && duplicate.ignored_keys == 1 &&
          strcmp(duplicate.section, "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0") == 0);
    CHECK(velmar_get_duplicate(pHandle, 1, &duplicate) == VELMAR_OK);
    CHECK(duplicate.key != NULL && strcmp(duplicate.key, WIDTH_UTF8) == 0 && duplicate.first_line == 2 &&
          duplicate.repeat_line == 3 && duplicate.count == 2);
    CHECK(velmar_get_duplicate(pHandle, 2, &duplicate) == VELMAR_ERROR_INDEX);

    unknown.struct_size = sizeof unknown;
    CHECK(velmar_get_unknown_key(pHandle, 0, &unknown) == VELMAR_OK);
    CHECK(unknown.line == 4 && strcmp(unknown.key, "\xE5\x9B\xBE\xE5\x83\x8F\xE5\xAE\xBD") == 0 &&
          unknown.suggestion != NULL && strcmp(unknown.suggestion, WIDTH_UTF8) == 0);
    CHECK(velmar_get_unknown_key(pHandle, 1, &unknown) == VELMAR_OK);
    CHECK(unknown.line == 8 && unknown.suggestion != NULL &&
          strcmp(unknown.suggestion, "\xE5\x9B\xBE\xE5\x83\x8F\xE9\xAB\x98\xE5\xBA\xA6") == 0 &&
          strcmp(unknown.suggestion_section, "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0") == 0);
    CHECK(velmar_get_unknown_key(pHandle, 2, &unknown) == VELMAR_ERROR_INDEX);
    velmar_destroy(pHandle);
}

static void TestUtf16WithoutMark(void)
{
    /* "[a]\n" in UTF-16LE without a mark is told by its first character;
       one that starts with a non-ASCII character is not, and is named as
       the likely cause. */
    static const char kszTold[] = "[\0a\0]\0\n\0";
    static const char kszUntold[] = "\xB7\x56[\0a\0]\0\n\0";
    velmar_handle* pHandle = NULL;
    velmar_load_info info;
    CHECK(WriteFile("told.ini", kszTold, sizeof kszTold - 1));
    CHECK(WriteFile("untold.ini", kszUntold, sizeof kszUntold - 1));
    CHECK(velmar_create(&pHandle) == VELMAR_OK);
    info.struct_size = sizeof info;
    CHECK(velmar_load(pHandle, "told.ini", 0) == VELMAR_OK);
    CHECK(velmar_get_load_info(pHandle, &info) == VELMAR_OK && info.encoding == VELMAR_ENCODING_UTF16LE_NO_MARK);
    CHECK(!HasWarning(pHandle, VELMAR_WARNING_UTF16_WITHOUT_MARK, "utf16-without-mark"));
    CHECK(HasWarning(pHandle, VELMAR_WARNING_NOT_GBK, "not-gbk"));
    CHECK(velmar_load(pHandle, "untold.ini", 0) == VELMAR_OK);
    CHECK(velmar_get_load_info(pHandle, &info) == VELMAR_OK && info.encoding == VELMAR_ENCODING_GBK);
    CHECK(HasWarning(pHandle, VELMAR_WARNING_UTF16_WITHOUT_MARK, "utf16-without-mark"));
    velmar_destroy(pHandle);
}

static void TestDiagnosticLists(void)
{
    /* Lists of a handle configured from values are empty; their calls check
       their arguments like every other. */
    velmar_handle* pHandle = NULL;
    velmar_duplicate duplicate;
    velmar_unknown_key unknown;
    velmar_warning warning;
    CHECK(velmar_create(&pHandle) == VELMAR_OK);
    duplicate.struct_size = sizeof duplicate;
    unknown.struct_size = sizeof unknown;
    warning.struct_size = sizeof warning;
    CHECK(velmar_get_duplicate(pHandle, 0, &duplicate) == VELMAR_ERROR_INDEX);
    CHECK(velmar_get_unknown_key(pHandle, 0, &unknown) == VELMAR_ERROR_INDEX);
    /* A 0 x 0 image is a warning. */
    CHECK(velmar_get_warning(pHandle, 1, &warning) == VELMAR_ERROR_INDEX);
    CHECK(velmar_get_duplicate(NULL, 0, &duplicate) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_duplicate(pHandle, 0, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_unknown_key(NULL, 0, &unknown) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_unknown_key(pHandle, 0, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_warning(NULL, 0, &warning) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_get_warning(pHandle, 0, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    duplicate.struct_size = 0;
    unknown.struct_size = 0;
    warning.struct_size = 0;
    CHECK(velmar_get_duplicate(pHandle, 0, &duplicate) == VELMAR_ERROR_STRUCT_SIZE);
    CHECK(velmar_get_unknown_key(pHandle, 0, &unknown) == VELMAR_ERROR_STRUCT_SIZE);
    CHECK(velmar_get_warning(pHandle, 0, &warning) == VELMAR_ERROR_STRUCT_SIZE);
    velmar_destroy(pHandle);
}

static int Near(double dA, double dB)
{
    return dA - dB < 1e-5 && dB - dA < 1e-5;
}

/* The inverse calls on the rotation file's values and on a configuration
   whose stages all leave points in place (angle 0, radius 0, projection
   distance 0), where every inverse is the identity. */
static void TestInverse(void)
{
    velmar_handle* pHandle = NULL;
    velmar_handle* pIdentity = NULL;
    velmar_parameters params = RotationParameters();
    velmar_point found[8];
    velmar_point result;
    uint32_t nCount = 0;
    uint32_t i;
    size_t j;
    double dRawX = 0.0;
    double dRawY = 0.0;
    /* The angle in radians is 90 * 6.2831852 / 360 = 1.5707963, short of pi / 2
       by e = 2.67948966e-8: cos a = e and sin a = 1 - e^2 / 2, which is 1 to
       the precision that matters here. The chain without truncation turns
       (x, y) about (100, 50) by a, (dx, dy) -> (dx e - dy, dx + dy e); its
       inverse is (dx, dy) -> (dx e + dy, dy e - dx). */
    const double e = 2.67948966e-8;
    /* A quiet NaN, byte by byte in the little-endian order of every build
       here (a division by zero would stop the sanitizer build). */
    static const unsigned char kNanBytes[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
    double dNan;
    float fMapX[48];
    float fMapY[48];

    memcpy(&dNan, kNanBytes, sizeof dNan);
    CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK);
    /* Each point of the table is among the raw points of its result, and
       every raw point found corrects to that result. */
    for (j = 0; j < sizeof kRotationPoints / sizeof kRotationPoints[0]; ++j)
    {
        int bListed = 0;
        CHECK(velmar_invert_exact(pHandle, kRotationPoints[j][2], kRotationPoints[j][3], found, 8, &nCount) ==
              VELMAR_OK);
        CHECK(nCount >= 1 && nCount <= 8);
        for (i = 0; i < nCount && i < 8; ++i)
        {
            bListed |= found[i].x == kRotationPoints[j][0] && found[i].y == kRotationPoints[j][1];
            CHECK(velmar_correct(pHandle, found[i].x, found[i].y, &result) == VELMAR_OK);
            CHECK(result.x == kRotationPoints[j][2] && result.y == kRotationPoints[j][3]);
        }
        CHECK(bListed);
    }
    /* Only the count, without room for points. */
    nCount = 0;
    CHECK(velmar_invert_exact(pHandle, 100, 50, NULL, 0, &nCount) == VELMAR_OK && nCount >= 1);
    CHECK(velmar_invert_exact(pHandle, 100, 50, NULL, 1, &nCount) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_invert_exact(pHandle, 100, 50, found, 8, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_invert_exact(NULL, 100, 50, found, 8, &nCount) == VELMAR_ERROR_NULL_ARGUMENT);

    /* (130.5, 70.25) is (30.5, 20.25) from the centre. */
    CHECK(velmar_invert(pHandle, 130.5, 70.25, &dRawX, &dRawY) == VELMAR_OK);
    CHECK(Near(dRawX, 100.0 + 30.5 * e + 20.25) && Near(dRawY, 50.0 + 20.25 * e - 30.5));
    CHECK(velmar_invert(pHandle, dNan, 1.0, &dRawX, &dRawY) == VELMAR_ERROR_NO_INVERSE);
    CHECK(velmar_invert(pHandle, 1.0, 1.0, NULL, &dRawY) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_remap_maps(pHandle, fMapX, fMapY, 48) == VELMAR_ERROR_IMAGE_SIZE);
    /* A 0 x 0 image with a stage on maps every point to (0, 0). */
    params.width = 0;
    params.height = 0;
    CHECK(velmar_set_parameters(pHandle, &params) == VELMAR_OK);
    CHECK(velmar_invert(pHandle, 0.0, 0.0, &dRawX, &dRawY) == VELMAR_ERROR_NO_INVERSE);
    CHECK(velmar_remap_maps(pHandle, fMapX, fMapY, 0) == VELMAR_ERROR_IMAGE_SIZE);
    /* So (0, 0) has every raw point, far more than can be tried, and any
       other point none. */
    nCount = 7;
    CHECK(velmar_invert_exact(pHandle, 0, 0, found, 8, &nCount) == VELMAR_ERROR_SEARCH_TOO_LARGE &&
          nCount == 0);
    nCount = 7;
    CHECK(velmar_invert_exact(pHandle, 5, 5, found, 8, &nCount) == VELMAR_OK && nCount == 0);
    velmar_destroy(pHandle);

    /* Just inside the rim of a sphere of radius 300, at 300 pi / 2 from the
       centre, the arc sine is so steep (its slope is 1 / sqrt(2 e) at a
       distance e below the rim) that neighbouring doubles r map 1e-5 pixels
       apart: some targets there are met only within more than 1e-6 pixels,
       and the best point found is written. */
    params = RotationParameters();
    params.width = 640;
    params.height = 480;
    params.rotation = 0.0f;
    params.sphere_radius = 300;
    params.projection_distance = 1000;
    params.keystone[0] = -320;
    params.keystone[1] = -240;
    params.keystone[2] = 320;
    params.keystone[3] = -240;
    params.keystone[4] = -320;
    params.keystone[5] = 240;
    CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK);
    {
        const double dRim = 300.0 * 3.14159265358979323846 / 2.0;
        int nImprecise = 0;
        int k;
        for (k = 1; k <= 200; ++k)
        {
            int32_t nStatus;
            dRawX = -1.0;
            dRawY = -1.0;
            nStatus = velmar_invert(pHandle, 320.0 + dRim - k * 1e-7, 240.0, &dRawX, &dRawY);
            CHECK(nStatus == VELMAR_OK || nStatus == VELMAR_ERROR_IMPRECISE);
            /* At the rim, 300 from the centre, on the row of the centre. */
            CHECK(dRawX > 619.99 && dRawX < 620.01 && Near(dRawY, 240.0));
            nImprecise += nStatus == VELMAR_ERROR_IMPRECISE;
        }
        CHECK(nImprecise > 0);
    }
    velmar_destroy(pHandle);

    params = RotationParameters();
    params.width = 8;
    params.height = 6;
    params.rotation = 0.0f;
    CHECK(velmar_create_from_parameters(&params, &pIdentity) == VELMAR_OK);
    CHECK(velmar_invert_exact(pIdentity, 5, -7, found, 8, &nCount) == VELMAR_OK);
    CHECK(nCount == 1 && found[0].x == 5 && found[0].y == -7);
    CHECK(velmar_invert(pIdentity, 3.25, -1.5, &dRawX, &dRawY) == VELMAR_OK);
    CHECK(Near(dRawX, 3.25) && Near(dRawY, -1.5));
    CHECK(velmar_remap_maps(pIdentity, fMapX, fMapY, 47) == VELMAR_ERROR_IMAGE_SIZE);
    CHECK(velmar_remap_maps(pIdentity, NULL, fMapY, 48) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_remap_maps(pIdentity, fMapX, fMapY, 48) == VELMAR_OK);
    for (j = 0; j < 48; ++j)
        CHECK(fMapX[j] == (float)(j % 8) && fMapY[j] == (float)(j / 8));
    velmar_destroy(pIdentity);
}

/* The calls between points and images on the rotation file's values: the
   continuous forward and its array (the quarter turn of TestInverse,
   (dx, dy) -> (dx e - dy, dx + dy e) about (100, 50)), the array inverse,
   the exact maps; then the load message and the warning of a rotation that
   is not finite. */
static void TestPointsAndImages(void)
{
    velmar_handle* pHandle = NULL;
    velmar_parameters params = RotationParameters();
    const double e = 2.67948966e-8;
    static const unsigned char kNanBytes[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
    static const unsigned char kFloatNanBytes[4] = {0, 0, 0xC0, 0x7F};
    double dNan;
    double dX = 0.0;
    double dY = 0.0;
    double dPoints[6];
    double dRaw[6];
    int32_t nStatuses[3];
    float* pMapX;
    float* pMapY;
    size_t i;
    size_t nHoles = 0;
    int bAllCorrect = 1;
    const char* pszMessage;

    memcpy(&dNan, kNanBytes, sizeof dNan);
    CHECK(strcmp(velmar_status_message(VELMAR_ERROR_NO_VALUE), "unknown status") != 0);
    CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK);
    CHECK(velmar_correct_continuous(pHandle, 130.5, 70.25, &dX, &dY) == VELMAR_OK);
    CHECK(Near(dX, 100.0 + 30.5 * e - 20.25) && Near(dY, 50.0 + 30.5 + 20.25 * e));
    CHECK(velmar_correct_continuous(pHandle, dNan, 1.0, &dX, &dY) == VELMAR_ERROR_NO_VALUE);
    CHECK(velmar_correct_continuous(NULL, 1.0, 1.0, &dX, &dY) == VELMAR_ERROR_NULL_ARGUMENT);

    /* In place; the point without a value becomes NaN, NaN. */
    dPoints[0] = 130.5;
    dPoints[1] = 70.25;
    dPoints[2] = dNan;
    dPoints[3] = 0.0;
    dPoints[4] = 100.0;
    dPoints[5] = 50.0;
    CHECK(velmar_correct_continuous_array(pHandle, dPoints, dPoints, 3) == VELMAR_OK);
    CHECK(Near(dPoints[0], 100.0 + 30.5 * e - 20.25) && Near(dPoints[1], 50.0 + 30.5 + 20.25 * e));
    CHECK(dPoints[2] != dPoints[2] && dPoints[3] != dPoints[3]);
    CHECK(Near(dPoints[4], 100.0) && Near(dPoints[5], 50.0));
    CHECK(velmar_correct_continuous_array(pHandle, NULL, NULL, 0) == VELMAR_OK);
    CHECK(velmar_correct_continuous_array(pHandle, NULL, dPoints, 1) == VELMAR_ERROR_NULL_ARGUMENT);

    /* And back: the inverse of each, with its status. */
    dPoints[2] = dNan;
    CHECK(velmar_invert_array(pHandle, dPoints, dRaw, nStatuses, 3) == VELMAR_OK);
    CHECK(nStatuses[0] == VELMAR_OK && Near(dRaw[0], 130.5) && Near(dRaw[1], 70.25));
    CHECK(nStatuses[1] == VELMAR_ERROR_NO_INVERSE && dRaw[2] != dRaw[2] && dRaw[3] != dRaw[3]);
    CHECK(nStatuses[2] == VELMAR_OK && Near(dRaw[4], 100.0) && Near(dRaw[5], 50.0));
    CHECK(velmar_invert_array(pHandle, dPoints, dPoints, NULL, 3) == VELMAR_OK);
    CHECK(Near(dPoints[0], 130.5) && dPoints[2] != dPoints[2]);
    CHECK(velmar_invert_array(NULL, dPoints, dPoints, NULL, 1) == VELMAR_ERROR_NULL_ARGUMENT);

    /* A quarter turn of 200 x 100 takes the middle of the raw image onto
       the middle of the corrected one; the exact maps hold raw pixels that
       velmar_correct puts there, and -1 in the corners it leaves empty. */
    pMapX = (float*)malloc(200 * 100 * sizeof(float));
    pMapY = (float*)malloc(200 * 100 * sizeof(float));
    CHECK(pMapX != NULL && pMapY != NULL);
    if (pMapX != NULL && pMapY != NULL)
    {
        CHECK(velmar_remap_maps_exact(pHandle, pMapX, pMapY, 200 * 100) == VELMAR_OK);
        for (i = 0; i < 200 * 100; ++i)
        {
            velmar_point result;
            if (pMapX[i] == -1.0f && pMapY[i] == -1.0f)
            {
                ++nHoles;
                continue;
            }
            bAllCorrect &= pMapX[i] >= 0.0f && pMapX[i] < 200.0f && pMapY[i] >= 0.0f && pMapY[i] < 100.0f;
            bAllCorrect &= velmar_correct(pHandle, (int32_t)pMapX[i], (int32_t)pMapY[i], &result) == VELMAR_OK &&
                           result.x == (int32_t)(i % 200) && result.y == (int32_t)(i / 200);
        }
        CHECK(bAllCorrect);
        /* The turned image covers at most 100 of the 200 columns. */
        CHECK(nHoles >= 100 * 100);
        CHECK(velmar_remap_maps_exact(pHandle, pMapX, pMapY, 200 * 100 - 1) == VELMAR_ERROR_IMAGE_SIZE);
        CHECK(velmar_remap_maps_exact(pHandle, NULL, pMapY, 200 * 100) == VELMAR_ERROR_NULL_ARGUMENT);
    }
    free(pMapX);
    free(pMapY);

    /* The first problem of a file by line: the width given again on line 3,
       before the unknown key of line 4 and the repeated section of line 5. */
    CHECK(velmar_load_message(NULL)[0] == '\0');
    /* Projection distance 0 is a warning of the values: the message. */
    CHECK(strstr(velmar_load_message(pHandle), "projection distance is 0") != NULL);
    CHECK(WriteFile("repeats.ini", kszRepeats, sizeof kszRepeats - 1));
    CHECK(velmar_load(pHandle, "repeats.ini", VELMAR_LOAD_STRICT) == VELMAR_ERROR_STRICT);
    pszMessage = velmar_load_message(pHandle);
    CHECK(strstr(pszMessage, WIDTH_UTF8 " is given twice: line 2 counts, and line 3 is ignored") != NULL);
    CHECK(WriteFile("clean.ini", kszClean, sizeof kszClean - 1));
    CHECK(velmar_load(pHandle, "clean.ini", VELMAR_LOAD_STRICT) == VELMAR_OK);
    CHECK(velmar_load_message(pHandle)[0] == '\0');

    /* A rotation that is not a number leaves every point in place (and
       with distance 1000 the flat plane of the corners warns of nothing
       else). */
    memcpy(&params.rotation, kFloatNanBytes, sizeof params.rotation);
    params.projection_distance = 1000;
    CHECK(velmar_set_parameters(pHandle, &params) == VELMAR_OK);
    CHECK(HasWarning(pHandle, VELMAR_WARNING_ROTATION_NOT_FINITE, "rotation-not-finite"));
    CHECK(strstr(velmar_load_message(pHandle), "rotation") != NULL);
    velmar_destroy(pHandle);
}

/* Pairs made by a known rotation of 1.5 degrees on a 9 x 7 grid, fitted
   from a start without rotation: the fit finds the angle again. The
   MSVC-ABI build has no fitting and says so. */
static void TestFit(void)
{
    velmar_handle* pTruth = NULL;
    velmar_handle* pHandle = NULL;
    velmar_parameters params = RotationParameters();
    velmar_pair pairs[63];
    velmar_fit_result result;
    velmar_parameters fitted;
    velmar_point corrected;
    int32_t nStatus;
    int i;
    params.width = 640;
    params.height = 480;
    params.rotation = 1.5f;
    CHECK(velmar_create_from_parameters(&params, &pTruth) == VELMAR_OK);
    for (i = 0; i < 63; ++i)
    {
        pairs[i].x = 40 + 70 * (i % 9);
        pairs[i].y = 30 + 70 * (i / 9);
        CHECK(velmar_correct(pTruth, pairs[i].x, pairs[i].y, &corrected) == VELMAR_OK);
        pairs[i].target_x = corrected.x;
        pairs[i].target_y = corrected.y;
    }
    velmar_destroy(pTruth);

    params.rotation = 0.0f;
    CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK);
    result.struct_size = 0;
    CHECK(velmar_fit(pHandle, pairs, 63, VELMAR_STAGE_ROTATION, &result) == VELMAR_ERROR_STRUCT_SIZE);
    CHECK(velmar_fit(pHandle, NULL, 63, VELMAR_STAGE_ROTATION, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_fit(NULL, pairs, 63, VELMAR_STAGE_ROTATION, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    result.struct_size = sizeof result;
    nStatus = velmar_fit(pHandle, pairs, 63, VELMAR_STAGE_ROTATION, &result);
#if defined(_MSC_VER)
    CHECK(nStatus == VELMAR_ERROR_NOT_AVAILABLE);
#else
    CHECK(nStatus == VELMAR_OK);
    fitted.struct_size = sizeof fitted;
    CHECK(velmar_get_parameters(pHandle, &fitted) == VELMAR_OK);
    CHECK(fitted.rotation > 1.45f && fitted.rotation < 1.55f);
    CHECK(fitted.width == 640 && fitted.height == 480 && fitted.sphere_radius == 0);
    CHECK(result.rms < 0.5 && result.rms <= result.rms_before && result.max_before > 5.0);
    CHECK(result.evaluations > 0);
    /* No pairs, or no stage: no fit, and the handle keeps its values. */
    CHECK(velmar_fit(pHandle, pairs, 0, VELMAR_STAGE_ROTATION, NULL) == VELMAR_ERROR_FIT_INPUT);
    CHECK(velmar_fit(pHandle, pairs, 63, 0, NULL) == VELMAR_ERROR_FIT_INPUT);
    CHECK(velmar_get_parameters(pHandle, &params) == VELMAR_OK);
    CHECK(params.rotation == fitted.rotation);
#endif
    velmar_destroy(pHandle);
}

static int32_t VELMAR_CALL CancelAtOnce(void* pContext, uint64_t nDone, uint64_t nTotal)
{
    int* pnCalls = (int*)pContext;
    (void)nDone;
    (void)nTotal;
    ++*pnCalls;
    return 1;
}

/* velmar_fit_with: unknown bits refused; pairs on one row through the
   centre leave the keystone's tilt undetermined, so the fit is refused with
   the handle as it was and the result saying why, and allowed on request;
   a callback that cancels leaves the handle as it was; the first size of
   the result struct is still accepted. */
static void TestFitWith(void)
{
    velmar_handle* pTruth = NULL;
    velmar_handle* pHandle = NULL;
    velmar_parameters params = RotationParameters();
    velmar_parameters now;
    velmar_pair pairs[63];
    velmar_fit_options options;
    velmar_fit_result result;
    velmar_point corrected;
    size_t nOutliers[4];
    double dResiduals[63];
    int nCalls = 0;
    int i;
    params.width = 640;
    params.height = 480;
    params.rotation = 1.5f;
    CHECK(velmar_create_from_parameters(&params, &pTruth) == VELMAR_OK);
    for (i = 0; i < 63; ++i)
    {
        pairs[i].x = 40 + 70 * (i % 9);
        pairs[i].y = 30 + 70 * (i / 9);
        CHECK(velmar_correct(pTruth, pairs[i].x, pairs[i].y, &corrected) == VELMAR_OK);
        pairs[i].target_x = corrected.x;
        pairs[i].target_y = corrected.y;
    }
    /* One pair 30 px off. */
    pairs[40].target_x += 30.0;
    params.rotation = 0.0f;
    CHECK(velmar_create_from_parameters(&params, &pHandle) == VELMAR_OK);

    memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.stages = VELMAR_STAGE_ROTATION | 8u;
    memset(&result, 0, sizeof result);
    result.struct_size = sizeof result;
    CHECK(velmar_fit_with(pHandle, pairs, 63, &options, &result) == VELMAR_ERROR_FLAGS);
    CHECK(velmar_fit(pHandle, pairs, 63, VELMAR_STAGE_ROTATION | 8u, NULL) == VELMAR_ERROR_FLAGS);
    options.stages = VELMAR_STAGE_ROTATION;
    options.flags = 8u;
    CHECK(velmar_fit_with(pHandle, pairs, 63, &options, &result) == VELMAR_ERROR_FLAGS);
    options.flags = 0;
    CHECK(velmar_fit_with(pHandle, pairs, 63, NULL, &result) == VELMAR_ERROR_NULL_ARGUMENT);
    options.struct_size = 4;
    CHECK(velmar_fit_with(pHandle, pairs, 63, &options, &result) == VELMAR_ERROR_STRUCT_SIZE);
    options.struct_size = sizeof options;
#if defined(_MSC_VER)
    CHECK(velmar_fit_with(pHandle, pairs, 63, &options, &result) == VELMAR_ERROR_NOT_AVAILABLE);
#else
    /* Cancelled: the handle as it was. */
    options.progress = CancelAtOnce;
    options.progress_context = &nCalls;
    CHECK(velmar_fit_with(pHandle, pairs, 63, &options, &result) == VELMAR_ERROR_CANCELLED);
    CHECK(nCalls >= 1);
    now.struct_size = sizeof now;
    CHECK(velmar_get_parameters(pHandle, &now) == VELMAR_OK && now.rotation == 0.0f);
    options.progress = NULL;

    /* Robust: the wrong pair left out and named. */
    options.flags = VELMAR_FIT_ROBUST;
    options.outliers = nOutliers;
    options.outlier_capacity = 4;
    options.residuals = dResiduals;
    CHECK(velmar_fit_with(pHandle, pairs, 63, &options, &result) == VELMAR_OK);
    CHECK(result.outlier_count == 1 && nOutliers[0] == 40);
    CHECK(dResiduals[40] > 25.0 && result.rms < 0.5);
    CHECK((result.warnings & VELMAR_FIT_WARNING_OUTLIERS) != 0);
    CHECK((result.warnings & VELMAR_FIT_WARNING_UNCERTAIN) == 0 && result.message[0] == '\0');
    CHECK(result.std_angle > 0.0 && result.std_angle < 0.05 && result.std_radius != result.std_radius);
    CHECK(result.position_uncertainty_max > 0.0 && result.position_uncertainty_max < 2.0);
    CHECK(result.coverage > 0.76 && result.coverage < 0.77); /* 560 x 420 of 639 x 479 */
    CHECK(velmar_get_parameters(pHandle, &now) == VELMAR_OK && now.rotation > 1.45f && now.rotation < 1.55f);

    /* One row through the centre, all stages: uncertain, the handle as it
       was, the result filled. */
    for (i = 0; i < 9; ++i)
        pairs[i] = pairs[27 + i];
    options.stages = VELMAR_STAGE_ROTATION | VELMAR_STAGE_SPHERICAL | VELMAR_STAGE_KEYSTONE;
    options.flags = 0;
    CHECK(velmar_fit_with(pHandle, pairs, 9, &options, &result) == VELMAR_ERROR_FIT_UNCERTAIN);
    CHECK((result.warnings & VELMAR_FIT_WARNING_UNCERTAIN) != 0 && result.poorly_determined != 0);
    CHECK((result.warnings & VELMAR_FIT_WARNING_COVERAGE) != 0);
    CHECK(!(result.position_uncertainty_max <= 2.0) && strstr(result.message, "poorly determined") != NULL);
    CHECK(velmar_get_parameters(pHandle, &params) == VELMAR_OK && params.rotation == now.rotation &&
          params.sphere_radius == now.sphere_radius);
    options.flags = VELMAR_FIT_ALLOW_UNCERTAIN;
    CHECK(velmar_fit_with(pHandle, pairs, 9, &options, &result) == VELMAR_OK);
    CHECK((result.warnings & VELMAR_FIT_WARNING_UNCERTAIN) != 0);
    /* The first size of the result: still accepted, the rest untouched. */
    result.struct_size = (uint32_t)offsetof(velmar_fit_result, std_angle);
    result.std_angle = -1.0;
    CHECK(velmar_fit(pHandle, pairs + 10, 40, VELMAR_STAGE_ROTATION, &result) == VELMAR_OK);
    CHECK(result.std_angle == -1.0 && result.evaluations > 0);
    /* A point outside the image. */
    pairs[0].x = 640;
    CHECK(velmar_fit(pHandle, pairs, 9, VELMAR_STAGE_ROTATION, NULL) == VELMAR_ERROR_FIT_INPUT);
#endif
    velmar_destroy(pTruth);
    velmar_destroy(pHandle);
}

/* The check report of the repeats file: its warning lines as the sentences
   of the diagnostics above, the length asked first, a buffer one byte short
   refused and left as it was. */
static void TestCheckReport(void)
{
#define ACQ_UTF8 "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0"
#define COR_UTF8 "\xE6\xA0\xA1\xE6\xAD\xA3\xE5\x8F\x82\xE6\x95\xB0"
#define HEIGHT_UTF8 "\xE5\x9B\xBE\xE5\x83\x8F\xE9\xAB\x98\xE5\xBA\xA6"
    static const char kszWarnings[] =
        "section [" ACQ_UTF8 "] is given twice: line 1 counts, and line 5 is ignored, with the 1 key under it\n"
        "[" ACQ_UTF8 "] " WIDTH_UTF8 " is given twice: line 2 counts, and line 3 is ignored\n"
        "[" ACQ_UTF8 "] \xE5\x9B\xBE\xE5\x83\x8F\xE5\xAE\xBD on line 4 is not a key the library reads; "
        "did you mean " WIDTH_UTF8 "?\n"
        "[" COR_UTF8 "] " HEIGHT_UTF8 " on line 8 is not a key the library reads; "
        "did you mean [" ACQ_UTF8 "] " HEIGHT_UTF8 "?\n";
    static const char kszTextStart[] = "File: \"repeats.ini\"\nEncoding: GBK\n\n";
    static const char kszJsonStart[] = "{\n  \"file\": \"repeats.ini\",\n  \"encoding\": \"GBK\",\n";
    velmar_handle* pHandle = NULL;
    char szShort[16];
    char szReport[8192];
    size_t nLength = 99;
    CHECK(velmar_create(&pHandle) == VELMAR_OK);
    CHECK(velmar_check_report(pHandle, "repeats.ini", 0, szReport, sizeof szReport, &nLength) ==
          VELMAR_ERROR_NO_FILE && nLength == 0);
    CHECK(velmar_load(pHandle, "repeats.ini", 0) == VELMAR_OK);

    CHECK(velmar_check_report(pHandle, "repeats.ini", VELMAR_REPORT_WARNINGS, NULL, 0, &nLength) ==
          VELMAR_ERROR_BUFFER_TOO_SMALL);
    CHECK(nLength > sizeof kszWarnings - 1 && nLength < sizeof szReport);
    CHECK(velmar_check_report(pHandle, "repeats.ini", VELMAR_REPORT_WARNINGS, szReport, nLength + 1, &nLength) ==
          VELMAR_OK);
    CHECK(strncmp(szReport, kszWarnings, sizeof kszWarnings - 1) == 0 && strlen(szReport) == nLength &&
          szReport[nLength - 1] == '\n');
    memset(szShort, 'x', sizeof szShort);
    CHECK(velmar_check_report(pHandle, "repeats.ini", VELMAR_REPORT_WARNINGS, szShort, sizeof szShort,
                              &nLength) == VELMAR_ERROR_BUFFER_TOO_SMALL && szShort[0] == 'x');

    CHECK(velmar_check_report(pHandle, "repeats.ini", VELMAR_REPORT_STRICT, szReport, sizeof szReport,
                              &nLength) == VELMAR_OK);
    CHECK(strncmp(szReport, kszTextStart, sizeof kszTextStart - 1) == 0);
    CHECK(strstr(szReport, "velmar check: \"repeats.ini\": strict loading refuses it: ") != NULL);
    CHECK(velmar_check_report(pHandle, "repeats.ini", VELMAR_REPORT_JSON, szReport, sizeof szReport,
                              &nLength) == VELMAR_OK);
    CHECK(strncmp(szReport, kszJsonStart, sizeof kszJsonStart - 1) == 0 && nLength > 3 &&
          strcmp(szReport + nLength - 3, "\n}\n") == 0);

    CHECK(velmar_check_report(NULL, "a", 0, NULL, 0, &nLength) == VELMAR_ERROR_NULL_ARGUMENT && nLength == 0);
    CHECK(velmar_check_report(pHandle, NULL, 0, NULL, 0, &nLength) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_check_report(pHandle, "a", 0, NULL, 1, &nLength) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_check_report(pHandle, "a", 0, NULL, 0, NULL) == VELMAR_ERROR_NULL_ARGUMENT);
    CHECK(velmar_check_report(pHandle, "a", 8, NULL, 0, &nLength) == VELMAR_ERROR_FLAGS);
    CHECK(velmar_check_report(pHandle, "a", VELMAR_REPORT_JSON | VELMAR_REPORT_STRICT, NULL, 0, &nLength) ==
          VELMAR_ERROR_FLAGS);

    /* The rule alone: a control character, a quote, a backslash and a byte
       that is not UTF-8. */
    CHECK(velmar_terminal_text("a\x01\"\\\xFF", VELMAR_TEXT_QUOTED, szReport, sizeof szReport, &nLength) ==
          VELMAR_OK && strcmp(szReport, "\"a\\x01\\\"\\\\\\xFF\"") == 0 && nLength == strlen(szReport));
    CHECK(velmar_terminal_text("ab", 0, szShort, 2, &nLength) == VELMAR_ERROR_BUFFER_TOO_SMALL && nLength == 2);
    CHECK(velmar_terminal_text("ab", 2, szShort, sizeof szShort, &nLength) == VELMAR_ERROR_FLAGS);
    CHECK(velmar_terminal_text(NULL, 0, szShort, sizeof szShort, &nLength) == VELMAR_ERROR_NULL_ARGUMENT);
    velmar_destroy(pHandle);
#undef ACQ_UTF8
#undef COR_UTF8
#undef HEIGHT_UTF8
}

int main(void)
{
    TestVersionAndMessages();
    TestCreateAndValues();
    TestArrays();
    TestInverse();
    TestPointsAndImages();
    TestFit();
    TestFitWith();
    TestTraced();
    TestLoading();
    TestCleanAndBrokenFiles();
    TestPathNames();
#if defined(_WIN32)
    TestWidePaths();
#endif
    TestRepeatsAndUnknownKeys();
    TestCheckReport();
    TestUtf16WithoutMark();
    TestDiagnosticLists();
    printf("test_capi_host: %d passed, %d failed\n", g_nPassed, g_nFailed);
    return g_nFailed == 0 ? 0 : 1;
}
