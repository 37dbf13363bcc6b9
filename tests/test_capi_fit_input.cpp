// The fit's helpers for hosts that make parameter files: velmar_fit_check
// names the first problem of the pairs (and velmar_fit_with refuses exactly
// those), velmar_flat_keystone and velmar_identity_parameters give values
// that change no point, and VELMAR_FIT_NO_START fits from the fit's own
// starts alone.
#include "velmarc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

const uint32_t kAllStages = VELMAR_STAGE_ROTATION | VELMAR_STAGE_SPHERICAL | VELMAR_STAGE_KEYSTONE;

velmar_pair Pair(int32_t nX, int32_t nY, double dX, double dY)
{
    velmar_pair pair;
    pair.x = nX;
    pair.y = nY;
    pair.target_x = dX;
    pair.target_y = dY;
    return pair;
}

velmar_fit_input Check(int32_t nWidth, int32_t nHeight, const std::vector<velmar_pair>& vecPairs, uint32_t nStages)
{
    velmar_fit_input check;
    std::memset(&check, 0x5A, sizeof check);
    check.struct_size = sizeof check;
    EXPECT_EQ(velmar_fit_check(nWidth, nHeight, vecPairs.data(), vecPairs.size(), nStages, &check), VELMAR_OK);
    return check;
}

struct SCheckCase
{
    const char* pszName;
    int32_t nWidth;
    int32_t nHeight;
    uint32_t nStages;
    std::vector<velmar_pair> vecPairs;
    int32_t nProblem;
    size_t nPair;
    size_t nOther;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three distinct points with distinct targets: enough for all three stages,
// which need (1 + 1 + 3 + 1) / 2 = 3.
std::vector<velmar_pair> Three()
{
    return {Pair(10, 10, 10.5, 10.0), Pair(600, 20, 600.0, 21.0), Pair(300, 400, 301.0, 399.0)};
}

std::vector<velmar_pair> With(std::vector<velmar_pair> vecPairs, size_t nIndex, const velmar_pair& pair)
{
    vecPairs.insert(vecPairs.begin() + static_cast<std::ptrdiff_t>(nIndex), pair);
    return vecPairs;
}

const SCheckCase kCheckCases[] = {
    {"sound pairs", 640, 480, kAllStages, Three(), VELMAR_FIT_INPUT_OK, 0, 0},
    {"width 0", 0, 480, kAllStages, Three(), VELMAR_FIT_INPUT_BAD_SIZE, 0, 0},
    {"negative height", 640, -1, kAllStages, Three(), VELMAR_FIT_INPUT_BAD_SIZE, 0, 0},
    // 46341^2 = 2147488281 is above 2^31 - 1; 46340^2 + 1 = 2147395601 is not.
    {"diagonal beyond the range", 46341, 1, VELMAR_STAGE_ROTATION, {Pair(0, 0, 1.0, 0.0)},
     VELMAR_FIT_INPUT_BAD_SIZE, 0, 0},
    {"diagonal at the range", 46340, 1, VELMAR_STAGE_ROTATION, {Pair(0, 0, 1.0, 0.0)}, VELMAR_FIT_INPUT_OK, 0, 0},
    {"the size before the stages", 0, 0, 0, Three(), VELMAR_FIT_INPUT_BAD_SIZE, 0, 0},
    {"no stage", 640, 480, 0, Three(), VELMAR_FIT_INPUT_NO_STAGES, 0, 0},
    {"a target not a number", 640, 480, kAllStages, With(Three(), 2, Pair(5, 5, kNaN, 5.0)),
     VELMAR_FIT_INPUT_NOT_FINITE, 2, 0},
    {"a target beyond the 32-bit range", 640, 480, kAllStages, With(Three(), 1, Pair(5, 5, 5.0, 3e9)),
     VELMAR_FIT_INPUT_NOT_FINITE, 1, 0},
    {"a point right of the image", 640, 480, kAllStages, With(Three(), 3, Pair(640, 0, 639.0, 0.0)),
     VELMAR_FIT_INPUT_OUTSIDE_IMAGE, 3, 0},
    {"a point above the image", 640, 480, kAllStages, With(Three(), 0, Pair(0, -1, 0.0, 0.0)),
     VELMAR_FIT_INPUT_OUTSIDE_IMAGE, 0, 0},
    // The pairs in their order: the point outside comes first.
    {"the first problem by pair", 640, 480, kAllStages,
     With(With(Three(), 1, Pair(700, 0, 1.0, 1.0)), 3, Pair(1, 1, kNaN, 1.0)), VELMAR_FIT_INPUT_OUTSIDE_IMAGE, 1, 0},
    {"one point, two targets", 640, 480, kAllStages, With(Three(), 3, Pair(600, 20, 600.0, 22.0)),
     VELMAR_FIT_INPUT_CONFLICT, 3, 1},
    // The same pair twice is no conflict, but counts as one point: two
    // distinct points are too few for the three stages.
    {"a pair repeated", 640, 480, kAllStages,
     {Pair(10, 10, 11.0, 10.0), Pair(10, 10, 11.0, 10.0), Pair(20, 20, 21.0, 20.0)},
     VELMAR_FIT_INPUT_TOO_FEW_PAIRS, 0, 0},
    {"one pair for the rotation", 640, 480, VELMAR_STAGE_ROTATION, {Pair(10, 10, 11.0, 10.0)},
     VELMAR_FIT_INPUT_OK, 0, 0},
    // The keystone plane alone: three unknowns, two pairs.
    {"one pair for the keystone plane", 640, 480, VELMAR_STAGE_KEYSTONE, {Pair(10, 10, 11.0, 10.0)},
     VELMAR_FIT_INPUT_TOO_FEW_PAIRS, 0, 0},
    {"no pairs", 640, 480, VELMAR_STAGE_ROTATION, {}, VELMAR_FIT_INPUT_TOO_FEW_PAIRS, 0, 0},
    {"every target the same", 640, 480, kAllStages,
     {Pair(10, 10, 5.0, 5.0), Pair(600, 20, 5.0, 5.0), Pair(300, 400, 5.0, 5.0)}, VELMAR_FIT_INPUT_TARGETS_EQUAL, 0,
     0},
};

velmar_handle* HandleOfSize(int32_t nWidth, int32_t nHeight)
{
    velmar_parameters params;
    std::memset(&params, 0, sizeof params);
    params.struct_size = sizeof params;
    params.width = nWidth;
    params.height = nHeight;
    params.projection_distance = 1000;
    params.scale_x = 1.0f;
    params.scale_y = 1.0f;
    velmar_handle* pHandle = nullptr;
    EXPECT_EQ(velmar_create_from_parameters(&params, &pHandle), VELMAR_OK);
    return pHandle;
}

TEST(CapiFitCheck, NamesTheFirstProblemAndTheFitRefusesExactlyThose)
{
    for (const SCheckCase& test : kCheckCases)
    {
        SCOPED_TRACE(test.pszName);
        const velmar_fit_input check = Check(test.nWidth, test.nHeight, test.vecPairs, test.nStages);
        EXPECT_EQ(check.struct_size, sizeof check);
        EXPECT_EQ(check.problem, test.nProblem);
        EXPECT_EQ(check.pair, test.nPair);
        EXPECT_EQ(check.other, test.nOther);
        const size_t nMessage = strnlen(check.message, sizeof check.message);
        ASSERT_LT(nMessage, sizeof check.message);
        EXPECT_EQ(nMessage == 0, test.nProblem == VELMAR_FIT_INPUT_OK) << check.message;

        // The fit checks the same: it refuses what the check names, and
        // only that. (A handle cannot hold the sizes refused above as an
        // image the fit could use, so those are left out.)
        if (test.nProblem == VELMAR_FIT_INPUT_BAD_SIZE || test.nStages == 0 || test.nWidth > 10000)
            continue;
        velmar_handle* pHandle = HandleOfSize(test.nWidth, test.nHeight);
        velmar_fit_options options;
        std::memset(&options, 0, sizeof options);
        options.struct_size = sizeof options;
        options.stages = test.nStages;
        options.flags = VELMAR_FIT_ALLOW_UNCERTAIN;
        const int32_t nStatus = velmar_fit_with(pHandle, test.vecPairs.data(), test.vecPairs.size(), &options, nullptr);
        if (test.nProblem == VELMAR_FIT_INPUT_OK)
            EXPECT_EQ(nStatus, VELMAR_OK);
        else
            EXPECT_EQ(nStatus, VELMAR_ERROR_FIT_INPUT);
        velmar_destroy(pHandle);
    }
}

TEST(CapiFitCheck, MessagesNameThePointAndTheImage)
{
    const velmar_fit_input outside = Check(640, 480, With(Three(), 0, Pair(-3, 7, 0.0, 0.0)), kAllStages);
    EXPECT_STREQ(outside.message, "the point (-3, 7) is outside the image 640 x 480 (0 <= X < 640, 0 <= Y < 480)");
    const velmar_fit_input few = Check(640, 480, {Pair(10, 10, 11.0, 10.0)}, kAllStages);
    EXPECT_STREQ(few.message, "1 pair with distinct sources; the stages chosen need at least 3");
}

TEST(CapiFitCheck, RefusesBadArgumentsAndLeavesTheOutputAlone)
{
    const std::vector<velmar_pair> vecPairs = Three();
    velmar_fit_input check;
    std::memset(&check, 0x5A, sizeof check);
    check.struct_size = sizeof check;
    const velmar_fit_input before = check;
    EXPECT_EQ(velmar_fit_check(640, 480, vecPairs.data(), 3, kAllStages, nullptr), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_fit_check(640, 480, nullptr, 3, kAllStages, &check), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_fit_check(640, 480, vecPairs.data(), 3, kAllStages | 8u, &check), VELMAR_ERROR_FLAGS);
    check.struct_size = sizeof check - 1;
    EXPECT_EQ(velmar_fit_check(640, 480, vecPairs.data(), 3, kAllStages, &check), VELMAR_ERROR_STRUCT_SIZE);
    check.struct_size = sizeof check;
    EXPECT_EQ(std::memcmp(&check, &before, sizeof check), 0);
    // No pairs at all, with a null array.
    EXPECT_EQ(velmar_fit_check(640, 480, nullptr, 0, VELMAR_STAGE_ROTATION, &check), VELMAR_OK);
    EXPECT_EQ(check.problem, VELMAR_FIT_INPUT_TOO_FEW_PAIRS);
}

velmar_parameters Sentinel(int32_t nWidth, int32_t nHeight, int32_t nDistance)
{
    velmar_parameters params;
    std::memset(&params, 0, sizeof params);
    params.struct_size = sizeof params;
    params.width = nWidth;
    params.height = nHeight;
    params.rotation = 7.5f;
    params.sphere_radius = 123;
    params.projection_distance = nDistance;
    params.shear_x = 0.25f;
    params.shear_y = -0.25f;
    params.scale_x = 2.0f;
    params.scale_y = 3.0f;
    return params;
}

TEST(CapiFlatKeystone, TheCornersWhereTheyLieOnTheSphereOfTheHalfDiagonal)
{
    // 640 x 480: the corners (320, 240) lie at 400 px, the half diagonal
    // itself, so their lift is 0 and they are the plane.
    velmar_parameters params = Sentinel(640, 480, 0);
    ASSERT_EQ(velmar_flat_keystone(&params), VELMAR_OK);
    const int32_t nCorners[6] = {-320, -240, 320, -240, -320, 240};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(params.keystone[i], nCorners[i]) << i;
    EXPECT_EQ(params.projection_distance, 1000);
    // The rest as it was.
    EXPECT_EQ(params.rotation, 7.5f);
    EXPECT_EQ(params.sphere_radius, 123);
    EXPECT_EQ(params.shear_x, 0.25f);
    EXPECT_EQ(params.scale_y, 3.0f);

    velmar_parameters kept = Sentinel(640, 480, 700);
    ASSERT_EQ(velmar_flat_keystone(&kept), VELMAR_OK);
    EXPECT_EQ(kept.projection_distance, 700);
}

// Every pixel of the image stays where it is under the identity values, for
// sizes whose corners do (even sides) and do not lie on the sphere of the
// half diagonal.
TEST(CapiFlatKeystone, TheIdentityValuesLeaveEveryPixelInPlace)
{
    const int32_t nSizes[][2] = {{64, 48}, {65, 49}, {1, 1}, {7, 300}, {301, 2}};
    for (const auto& size : nSizes)
    {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        velmar_parameters params;
        params.struct_size = sizeof params;
        ASSERT_EQ(velmar_identity_parameters(size[0], size[1], &params), VELMAR_OK);
        EXPECT_EQ(params.width, size[0]);
        EXPECT_EQ(params.height, size[1]);
        EXPECT_EQ(params.rotation, 0.0f);
        EXPECT_EQ(params.sphere_radius, 0);
        EXPECT_EQ(params.projection_distance, 1000);
        EXPECT_EQ(params.shear_x, 0.0f);
        EXPECT_EQ(params.shear_y, 0.0f);
        EXPECT_EQ(params.scale_x, 1.0f);
        EXPECT_EQ(params.scale_y, 1.0f);
        // A level plane: A and B share y, A and C share x, B and C mirror A.
        EXPECT_EQ(params.keystone[1], params.keystone[3]);
        EXPECT_EQ(params.keystone[0], params.keystone[4]);
        EXPECT_EQ(params.keystone[2], -params.keystone[0]);
        EXPECT_EQ(params.keystone[5], -params.keystone[1]);

        velmar_handle* pHandle = nullptr;
        ASSERT_EQ(velmar_create_from_parameters(&params, &pHandle), VELMAR_OK);
        std::vector<velmar_point> vecIn;
        for (int32_t y = 0; y < size[1]; ++y)
            for (int32_t x = 0; x < size[0]; ++x)
                vecIn.push_back(velmar_point{x, y});
        std::vector<velmar_point> vecOut(vecIn.size());
        ASSERT_EQ(velmar_correct_array(pHandle, vecIn.data(), vecOut.data(), vecIn.size()), VELMAR_OK);
        size_t nMoved = 0;
        for (size_t i = 0; i < vecIn.size(); ++i)
            nMoved += vecOut[i].x != vecIn[i].x || vecOut[i].y != vecIn[i].y ? 1 : 0;
        EXPECT_EQ(nMoved, 0u);
        velmar_destroy(pHandle);
    }
}

TEST(CapiFlatKeystone, RefusesBadArguments)
{
    EXPECT_EQ(velmar_flat_keystone(nullptr), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_identity_parameters(640, 480, nullptr), VELMAR_ERROR_NULL_ARGUMENT);
    velmar_parameters params = Sentinel(640, 480, 0);
    params.struct_size = 8;
    EXPECT_EQ(velmar_flat_keystone(&params), VELMAR_ERROR_STRUCT_SIZE);
    EXPECT_EQ(velmar_identity_parameters(640, 480, &params), VELMAR_ERROR_STRUCT_SIZE);
    EXPECT_EQ(params.width, 640);
    EXPECT_EQ(params.keystone[0], 0);
}

// Pairs that the identity fits exactly: each point is its own target.
std::vector<velmar_pair> IdentityPairs()
{
    std::vector<velmar_pair> vecPairs;
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t i = 0; i < 6; ++i)
        {
            const int32_t nX = 639 * i / 5;
            const int32_t nY = 479 * j / 4;
            vecPairs.push_back(Pair(nX, nY, nX, nY));
        }
    return vecPairs;
}

TEST(CapiFitNoStart, MeasuresAgainstTheIdentityAndKeepsNothingOfTheHandle)
{
    // A handle whose values move points: rotated, with shear, scale and a
    // distance of its own.
    velmar_parameters start = Sentinel(640, 480, 700);
    start.sphere_radius = 0;
    start.rotation = 5.0f;
    start.keystone[0] = -320;
    start.keystone[1] = -240;
    start.keystone[2] = 320;
    start.keystone[3] = -240;
    start.keystone[4] = -320;
    start.keystone[5] = 240;
    const std::vector<velmar_pair> vecPairs = IdentityPairs();

    for (const bool bNoStart : {false, true})
    {
        SCOPED_TRACE(bNoStart ? "no start" : "from the handle");
        velmar_handle* pHandle = nullptr;
        ASSERT_EQ(velmar_create_from_parameters(&start, &pHandle), VELMAR_OK);
        velmar_fit_options options;
        std::memset(&options, 0, sizeof options);
        options.struct_size = sizeof options;
        options.stages = VELMAR_STAGE_ROTATION;
        options.flags = VELMAR_FIT_ALLOW_UNCERTAIN | (bNoStart ? VELMAR_FIT_NO_START : 0u);
        velmar_fit_result result;
        result.struct_size = sizeof result;
        ASSERT_EQ(velmar_fit_with(pHandle, vecPairs.data(), vecPairs.size(), &options, &result), VELMAR_OK);
        velmar_parameters fitted;
        fitted.struct_size = sizeof fitted;
        ASSERT_EQ(velmar_get_parameters(pHandle, &fitted), VELMAR_OK);
        // The pairs are the identity's: the fit ends on them exactly.
        EXPECT_EQ(result.rms, 0.0);
        if (bNoStart)
        {
            // Measured against the values that change no point.
            EXPECT_EQ(result.rms_before, 0.0);
            EXPECT_EQ(fitted.projection_distance, 1000);
            EXPECT_EQ(fitted.shear_x, 0.0f);
            EXPECT_EQ(fitted.scale_x, 1.0f);
            EXPECT_EQ(fitted.scale_y, 1.0f);
        }
        else
        {
            // The start's rotation of 5 degrees moves the corners by tens of
            // pixels: 400 px * 2 sin 2.5 deg = 34.9 px at most, and up to
            // sqrt(2) px more from the truncation.
            EXPECT_GT(result.rms_before, 10.0);
            EXPECT_LT(result.max_before, 34.9 + 1.415);
            EXPECT_EQ(fitted.projection_distance, 700);
            EXPECT_EQ(fitted.shear_x, 0.25f);
            EXPECT_EQ(fitted.scale_y, 3.0f);
        }
        velmar_destroy(pHandle);
    }
}

} // namespace
