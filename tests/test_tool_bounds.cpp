// The tool on hostile input and careless use: every input has a bound and a
// clear refusal beyond it (JSON depth and size, pairs, endless devices and
// pipes, memory that runs out), JSON names are matched exactly, written
// files follow symbolic links and keep their mode, a killed write leaves
// nothing behind for long, and invert shows its progress on a terminal.
#include "TestSupport.h"
#include "ToolRunner.h"

#include <velmarc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

extern char** environ;

namespace
{

// The sanitizers reserve far more address space than the limits of the
// memory tests: those tests exist only in the builds without them.
#if defined(__SANITIZE_ADDRESS__)
#  define VELMAR_ADDRESS_LIMITS 0
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define VELMAR_ADDRESS_LIMITS 0
#  endif
#endif
#ifndef VELMAR_ADDRESS_LIMITS
#  define VELMAR_ADDRESS_LIMITS 1
#endif

#if VELMAR_ADDRESS_LIMITS
// RunTool with the address space of the tool limited to nBytes (the limit
// is set in this process for the spawn only, and inherited).
SToolResult RunToolWithin(rlim_t nBytes, const std::vector<std::string>& vecArgs, const char* pszStdin = nullptr)
{
    struct rlimit saved;
    getrlimit(RLIMIT_AS, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = nBytes;
    // The test's own allocations wait until the limit is lifted again.
    std::vector<std::string> vecCopy = vecArgs;
    std::string strInput;
    strInput.reserve(1);
    EXPECT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    SToolResult result = RunTool(vecCopy, strInput, nullptr, pszStdin);
    setrlimit(RLIMIT_AS, &saved);
    return result;
}
#endif

// The fifteen values through the C interface, as a host loads the file.
struct SValues
{
    bool bLoaded = false;
    velmar_parameters params = velmar_parameters();
};

SValues LoadValues(const std::string& strPath)
{
    SValues values;
    velmar_handle* pHandle = nullptr;
    if (velmar_create(&pHandle) != VELMAR_OK)
        return values;
    values.params.struct_size = sizeof values.params;
    values.bLoaded = velmar_load(pHandle, strPath.c_str(), 0) == VELMAR_OK &&
                     velmar_get_parameters(pHandle, &values.params) == VELMAR_OK;
    velmar_destroy(pHandle);
    return values;
}

bool IsTemporaryName(const std::string& strName)
{
    return strName.rfind(".velmar-", 0) == 0 && strName.size() > 12 &&
           strName.compare(strName.size() - 4, 4, ".tmp") == 0;
}

std::vector<std::string> Temporaries(const std::string& strFolder)
{
    std::vector<std::string> vecNames;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder))
        if (IsTemporaryName(entry.path().filename().string()))
            vecNames.push_back(entry.path().filename().string());
    return vecNames;
}

// Sets a file's times back by nSeconds.
void Age(const std::string& strPath, long nSeconds)
{
    struct utimbuf times;
    times.actime = times.modtime = std::time(nullptr) - nSeconds;
    ASSERT_EQ(utime(strPath.c_str(), &times), 0) << strPath;
}

// A deep JSON text: nDepth arrays inside the member "x" of the top object.
std::string DeepJson(std::size_t nDepth)
{
    return "{\"x\": " + std::string(nDepth, '[') + std::string(nDepth, ']') + "}";
}

TEST(ToolBounds, DeepAndLargeJsonIsRefusedAtItsBounds)
{
    CScratchFolder folder;
    folder.Write("old.ini", "old bytes");
    // 64 levels in all are read (the extra member of a whole check --json
    // output is ignored), 65 are not.
    folder.Write("d64.json", "{\"parameters\": {\"width\": 64, \"height\": 48}, \"x\": " + std::string(63, '[') +
                                 std::string(63, ']') + "}");
    folder.Write("d65.json", "{\"parameters\": {\"width\": 64, \"height\": 48}, \"x\": " + std::string(64, '[') +
                                 std::string(64, ']') + "}");
    folder.Write("deep.json", DeepJson(100000));
    // One byte beyond 16 MiB, and a file that is just within but holds no
    // parameters: refused for its content.
    folder.Write("big.json", "{\"width\": 1, \"height\": 1}" + std::string(16u * 1024u * 1024u, ' '));
    const SToolResult ok = RunTool({"write", "--out", "d64.ini", "--from-json", "d64.json"});
    EXPECT_EQ(ok.nExitCode, 0) << ok;
    EXPECT_EQ(LoadValues("d64.ini").params.width, 64);

    struct SCase
    {
        const char* pszJson;
        const char* pszMessage;
    };
    const SCase cases[] = {
        {"d65.json", "\"d65.json\": nested deeper than 64 levels"},
        {"deep.json", "\"deep.json\": nested deeper than 64 levels"},
        {"big.json", "\"big.json\": cannot be read: larger than 16 MiB"},
        {"/dev/zero", "\"/dev/zero\": cannot be read: more than 16 MiB"},
    };
    for (const SCase& test : cases)
    {
        const SToolResult result = RunTool({"write", "--out", "old.ini", "--force", "--from-json", test.pszJson});
        EXPECT_EQ(result.nExitCode, 2) << test.pszJson << "\n" << result;
        EXPECT_NE(result.strErr.find(test.pszMessage), std::string::npos) << result;
        EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result;
        EXPECT_EQ(ReadFileBytes("old.ini"), "old bytes");
    }
}

#if VELMAR_ADDRESS_LIMITS
// The reader keeps nothing per value: 8 million numbers in 16 MiB read
// within a quarter of a gigabyte of address space (a path kept for each
// would take several times that).
TEST(ToolBounds, LargeJsonReadsInMemoryInProportionToItsSize)
{
    CScratchFolder folder;
    std::string strJson = "{\"parameters\": {\"width\": 64, \"height\": 48}, \"x\": [0";
    strJson.reserve(16u * 1024u * 1024u);
    while (strJson.size() < 16u * 1024u * 1024u - 16)
        strJson += ",0";
    strJson += "]}";
    folder.Write("flat.json", strJson);
    const SToolResult result = RunToolWithin(256u << 20, {"write", "--out", "flat.ini", "--from-json", "flat.json"});
    EXPECT_EQ(result.nExitCode, 0) << result;
    EXPECT_EQ(LoadValues("flat.ini").params.height, 48);
}
#endif

TEST(ToolBounds, JsonNamesAndShapesAreExactlyTheDocumentedOnes)
{
    CScratchFolder folder;
    folder.Write("old.ini", "old bytes");
    struct SCase
    {
        const char* pszJson;
        const char* pszMessage;
    };
    const SCase cases[] = {
        // A dotted name is no alias of a place inside an array.
        {R"({"width": 1, "height": 1, "keystone.0.0": -5})", "unknown parameter \"keystone.0.0\""},
        {R"({"width": 1, "height": 1, "keystone.2": [1, 2]})", "unknown parameter \"keystone.2\""},
        {R"({"width": 1, "height": 1, "shear.1": 0.5})", "unknown parameter \"shear.1\""},
        {R"({"parameters": {"width": 1, "height": 1, "scale.0": 2}})", "unknown parameter \"parameters.scale.0\""},
        // Arrays and points of the wrong length.
        {R"({"width": 1, "height": 1, "keystone": [[1, 2], [3, 4]]})", "\"keystone\" must hold 3 points, not 2"},
        {R"({"width": 1, "height": 1, "keystone": [[1, 2], [3, 4], [5]]})", "\"keystone.2\" must hold 2 numbers, not 1"},
        {R"({"width": 1, "height": 1, "keystone": [[1, 2], [3, 4], [5, 6, 7]]})",
         "\"keystone.2\" must hold 2 numbers, not more"},
        {R"({"width": 1, "height": 1, "shear": [1]})", "\"shear\" must hold 2 numbers, not 1"},
        {R"({"width": 1, "height": 1, "scale": []})", "\"scale\" must hold 2 numbers, not 0"},
        {R"({"width": 1, "height": 1, "scale": [1, 1, 1]})", "\"scale\" must hold 2 numbers, not more"},
        // Integers: whole numbers only, however written.
        {R"({"width": 640.5, "height": 1})", "\"width\" must be a whole number in the 32-bit range, not 640.5"},
        {R"({"width": 6.405e2, "height": 1})", "not 6.405e2"},
        {R"({"width": 64e-1, "height": 1})", "not 64e-1"},
        {R"({"width": 2147483648.0, "height": 1})", "not 2147483648.0"},
        {R"({"width": 1e12, "height": 1})", "not 1e12"},
        {R"({"width": 1e-999999, "height": 1})", "not 1e-999999"},
        {R"({"width": 1, "height": 1, "sphere_radius": 1.0000000001})", "not 1.0000000001"},
    };
    for (const SCase& test : cases)
    {
        folder.Write("case.json", test.pszJson);
        const SToolResult result = RunTool({"write", "--out", "old.ini", "--force", "--from-json", "case.json"});
        EXPECT_EQ(result.nExitCode, 2) << test.pszJson << "\n" << result;
        EXPECT_NE(result.strErr.find(test.pszMessage), std::string::npos) << test.pszJson << "\n" << result;
        EXPECT_EQ(ReadFileBytes("old.ini"), "old bytes");
    }

    // A whole number with a fraction of zeros or an exponent is that number.
    folder.Write("whole.json", R"({"width": 640.0, "height": 4.8e2, "sphere_radius": 90000e-2,
        "projection_distance": 2147483647.0, "keystone": [[-3.2E+2, -240.000], [0.32e3, -2.4e2], [-0e5, 2.4e2]]})");
    const SToolResult result = RunTool({"write", "--out", "whole.ini", "--from-json", "whole.json"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    const SValues values = LoadValues("whole.ini");
    ASSERT_TRUE(values.bLoaded);
    EXPECT_EQ(values.params.width, 640);
    EXPECT_EQ(values.params.height, 480);
    EXPECT_EQ(values.params.sphere_radius, 900);
    EXPECT_EQ(values.params.projection_distance, 2147483647);
    const int nKeystone[6] = {-320, -240, 320, -240, 0, 240};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values.params.keystone[i], nKeystone[i]) << i;
}

TEST(ToolBounds, PairsFromAnEndlessSourceAreRefused)
{
    CScratchFolder folder;
    // A sparse regular file beyond the cap is refused by its size.
    {
        std::ofstream big("big.txt");
    }
    ASSERT_EQ(truncate("big.txt", 65 * 1024 * 1024), 0);
    struct SCase
    {
        std::vector<std::string> vecArgs;
        const char* pszStdin;
        const char* pszMessage;
    };
    const SCase cases[] = {
        {{"fit", "--size", "640x480", "--out", "f.ini", "/dev/zero"}, nullptr,
         "\"/dev/zero\": cannot be read: more than 64 MiB"},
        {{"fit", "--size", "640x480", "--out", "f.ini", "-"}, "/dev/zero",
         "standard input: cannot be read: more than 64 MiB"},
        {{"fit", "--size", "640x480", "--out", "f.ini", "big.txt"}, nullptr,
         "\"big.txt\": cannot be read: larger than 64 MiB"},
    };
    for (const SCase& test : cases)
    {
        const SToolResult result = RunTool(test.vecArgs, "", nullptr, test.pszStdin);
        EXPECT_EQ(result.nExitCode, 2) << result;
        EXPECT_NE(result.strErr.find(test.pszMessage), std::string::npos) << result;
        EXPECT_FALSE(std::filesystem::exists("f.ini"));
    }
}

#if VELMAR_ADDRESS_LIMITS
TEST(ToolBounds, MemoryRunningOutEndsTheCommandWithOneLine)
{
    CScratchFolder folder;
    folder.Write("pairs.txt", std::string(60u * 1000u * 1000u, '1'));
    const SToolResult result =
        RunToolWithin(128u << 20, {"fit", "--size", "640x480", "--out", "f.ini", "-"}, "pairs.txt");
    EXPECT_EQ(result.nExitCode, 2) << result;
    EXPECT_EQ(result.strErr, "velmar fit: out of memory\n") << result;
    EXPECT_FALSE(std::filesystem::exists("f.ini"));
    EXPECT_TRUE(Temporaries(".").empty());
}
#endif

// A parameter file read from a pipe whose writer has finished. (A device
// that never ends, /dev/zero, is refused: a case of tests/cli/check.cases.)
TEST(ToolBounds, CheckReadsAPipeOnce)
{
    CScratchFolder folder;
    SConfig config;
    config.fAngle = 2.5f;
    const std::string strText = ParamFileText(config);
    ASSERT_EQ(mkfifo("pipe.ini", 0600), 0);
    std::thread writer([&strText] {
        std::ofstream pipe("pipe.ini", std::ios::binary);
        pipe << strText;
    });
    const SToolResult piped = RunTool({"check", "pipe.ini"});
    writer.join();
    EXPECT_EQ(piped.nExitCode, 0) << piped;
    EXPECT_NE(piped.strOut.find("2.5"), std::string::npos) << piped;
}

TEST(ToolBounds, WriteFollowsSymbolicLinksAndKeepsTheMode)
{
    CScratchFolder folder;
    folder.MakeFolder("data");
    ASSERT_EQ(RunTool({"write", "--out", "data/cam1.ini", "--width", "640", "--height", "480"}).nExitCode, 0);
    ASSERT_EQ(chmod("data/cam1.ini", 0600), 0);
    ASSERT_EQ(symlink("data/cam1.ini", "CorrectPara.ini"), 0);

    // Without --force the link's name is taken: nothing changes.
    const SToolResult refused = RunTool({"write", "--out", "CorrectPara.ini", "--width", "64", "--height", "48"});
    EXPECT_EQ(refused.nExitCode, 2) << refused;
    EXPECT_NE(refused.strErr.find("exists; give --force"), std::string::npos) << refused;

    const SToolResult written =
        RunTool({"write", "--out", "CorrectPara.ini", "--force", "--width", "64", "--height", "48", "--rotation", "1.5"});
    EXPECT_EQ(written.nExitCode, 0) << written;
    struct stat info;
    ASSERT_EQ(lstat("CorrectPara.ini", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is kept";
    ASSERT_EQ(stat("data/cam1.ini", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the target keeps its mode";
    const SValues values = LoadValues("data/cam1.ini");
    EXPECT_EQ(values.params.width, 64);
    EXPECT_EQ(values.params.rotation, 1.5f);
    EXPECT_TRUE(Temporaries("data").empty());
    EXPECT_TRUE(Temporaries(".").empty());

    // fit writes the same way.
    folder.Write("pairs.txt", "0 0 0 0\n63 0 63 0\n0 47 0 47\n63 47 63 47\n32 24 32 24\n");
    const SToolResult fitted =
        RunTool({"fit", "--size", "64x48", "--stages", "rotation", "--force", "--out", "CorrectPara.ini", "pairs.txt"});
    EXPECT_EQ(fitted.nExitCode, 0) << fitted;
    ASSERT_EQ(lstat("CorrectPara.ini", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat("data/cam1.ini", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_LT(std::fabs(LoadValues("data/cam1.ini").params.rotation), 0.5f) << "the fitted angle replaced 1.5";

    // A dangling link: its target is made where its folder exists, and
    // refused where it does not.
    ASSERT_EQ(symlink("data/new.ini", "new.ini"), 0);
    ASSERT_EQ(symlink("missing/new.ini", "lost.ini"), 0);
    const SToolResult made = RunTool({"write", "--out", "new.ini", "--force", "--width", "32", "--height", "24"});
    EXPECT_EQ(made.nExitCode, 0) << made;
    ASSERT_EQ(lstat("new.ini", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(LoadValues("data/new.ini").params.width, 32);
    const SToolResult lost = RunTool({"write", "--out", "lost.ini", "--force", "--width", "32", "--height", "24"});
    EXPECT_EQ(lost.nExitCode, 2) << lost;
    EXPECT_NE(lost.strErr.find("is a symbolic link to \"missing/new.ini\", whose folder does not exist"),
              std::string::npos)
        << lost;
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

// Writes killed at random moments, then one that runs to its end: none of
// the killed writes' temporaries is left once they are old enough to
// belong to no running write, and nothing else is touched.
TEST(ToolBounds, AKilledWriteLeavesNothingAfterTheNextOne)
{
    CScratchFolder folder;
    ASSERT_EQ(RunTool({"write", "--out", "cal.ini", "--width", "640", "--height", "480"}).nExitCode, 0);
    std::mt19937 random(22);
    std::uniform_int_distribution<int> delay(0, 4000);
    const char* const pszArgs[] = {VELMAR_TOOL_PATH, "write", "--out", "cal.ini", "--force",
                                   "--width", "640", "--height", "480", "--rotation", "0.5", nullptr};
    const int nDevNull = open("/dev/null", O_WRONLY);
    ASSERT_GE(nDevNull, 0);
    for (int i = 0; i < 60; ++i)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, nDevNull, 1);
        posix_spawn_file_actions_adddup2(&actions, nDevNull, 2);
        pid_t nPid = 0;
        ASSERT_EQ(posix_spawn(&nPid, VELMAR_TOOL_PATH, &actions, nullptr, const_cast<char**>(pszArgs), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(nPid, SIGKILL);
        int nStatus = 0;
        waitpid(nPid, &nStatus, 0);
    }
    close(nDevNull);
    // Whatever the kills left, and a planted one of each kind: a stale
    // temporary, a fresh one (a write that may still run), and a file whose
    // name only resembles a temporary's.
    folder.Write(".velmar-00000000000000aa.tmp", "stale");
    folder.Write(".velmar-00000000000000bb.tmp", "fresh");
    folder.Write(".velmar-not-one-of-ours.tmp", "other");
    for (const std::string& strName : Temporaries("."))
        if (strName != ".velmar-00000000000000bb.tmp")
            Age(strName, 3600);
    EXPECT_EQ(ReadFileBytes("cal.ini").substr(0, 2), "; ") << "never a truncated file";

    const SToolResult result =
        RunTool({"write", "--out", "cal.ini", "--force", "--width", "640", "--height", "480"});
    ASSERT_EQ(result.nExitCode, 0) << result;
    std::vector<std::string> vecLeft = Temporaries(".");
    std::sort(vecLeft.begin(), vecLeft.end());
    EXPECT_EQ(vecLeft, (std::vector<std::string>{".velmar-00000000000000bb.tmp", ".velmar-not-one-of-ours.tmp"}));
}

// One sign at most, in the pairs and in the options (the pairs fuzzer found
// "+-6" read as -6).
TEST(ToolBounds, AnIntegerHasOneSignAtMost)
{
    CScratchFolder folder;
    folder.Write("pairs.txt", "0 0 0 0\n63 0 63 0\n0 47 0 47\n5 +-6 5 6\n");
    const SToolResult pairs = RunTool({"fit", "--size", "64x48", "--out", "f.ini", "pairs.txt"});
    EXPECT_EQ(pairs.nExitCode, 1) << pairs;
    EXPECT_NE(pairs.strErr.find("line 4: X and Y must be 32-bit integers"), std::string::npos) << pairs;
    for (const char* pszValue : {"+-6", "-+6", "++6", "--6"})
    {
        const SToolResult option = RunTool({"write", "--out", "w.ini", "--width", pszValue, "--height", "48"});
        EXPECT_EQ(option.nExitCode, 2) << pszValue << "\n" << option;
        EXPECT_NE(option.strErr.find("needs a 32-bit integer"), std::string::npos) << option;
    }
    EXPECT_FALSE(std::filesystem::exists("w.ini"));
    EXPECT_EQ(RunTool({"write", "--out", "w.ini", "--width", "+64", "--height", "48"}).nExitCode, 0);
}

// An empty name is said to be empty, by every command that takes a file:
// cases of tests/cli/check.cases, fit.cases, remap.cases and write.cases.

TEST(ToolBounds, FailuresToOpenOrWriteNameTheSystemsReason)
{
    CScratchFolder folder;
    ASSERT_EQ(RunTool({"write", "--out", "cal.ini", "--width", "64", "--height", "48"}).nExitCode, 0);
    folder.Write("pairs.txt", "0 0 0 0\n63 0 63 0\n0 47 0 47\n63 47 63 47\n");
    struct SCase
    {
        std::vector<std::string> vecArgs;
        const char* pszMessage;
    };
    const SCase cases[] = {
        {{"warp", "--file", "cal.ini", "missing.png", "out.png"}, "\"missing.png\": cannot be opened: No such file or directory"},
        {{"remap", "--file", "cal.ini", "--out", "no/such/maps.npz"}, "\"no/such/maps.npz\": cannot be written: No such file or directory"},
        {{"remap", "--file", "cal.ini", "--out", "/dev/full"}, "\"/dev/full\": cannot be written: No space left on device"},
        {{"fit", "--size", "64x48", "--stages", "rotation", "--out", "f.ini", "--svg", "no/such/fit.svg", "pairs.txt"},
         "\"no/such/fit.svg\": cannot be written: No such file or directory"},
    };
    for (const SCase& test : cases)
    {
        const SToolResult result = RunTool(test.vecArgs);
        EXPECT_EQ(result.nExitCode, 2) << result;
        EXPECT_NE(result.strErr.find(test.pszMessage), std::string::npos) << result;
    }
}

// What check says of a file, write says after writing it, on standard
// error, and still succeeds.
TEST(ToolBounds, WriteGivesTheWarningsOfCheck)
{
    CScratchFolder folder;
    const SToolResult written =
        RunTool({"write", "--out", "cal.ini", "--width", "640", "--height", "480", "--sphere-radius", "100"});
    EXPECT_EQ(written.nExitCode, 0) << written;
    const SToolResult checked = RunTool({"check", "cal.ini"});
    const std::string strPrefix = "velmar check: \"cal.ini\": warning: ";
    std::string strExpected;
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = checked.strOut.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
    {
        const std::string strLine = checked.strOut.substr(nStart, nEnd - nStart);
        if (strLine.compare(0, strPrefix.size(), strPrefix) == 0)
            strExpected += "velmar write: \"cal.ini\": warning: " + strLine.substr(strPrefix.size()) + "\n";
    }
    // A sphere of radius 100 inside an image whose corners are 400 pixels
    // from the centre.
    EXPECT_NE(strExpected.find("farther than the sphere radius"), std::string::npos) << checked;
    EXPECT_EQ(written.strErr, strExpected);

    const SToolResult plain = RunTool({"write", "--out", "plain.ini", "--width", "640", "--height", "480"});
    EXPECT_EQ(plain.nExitCode, 0) << plain;
    EXPECT_EQ(plain.strErr, "");
}

// A file whose keystone plane shrinks the image strongly: many raw points
// correct to each point.
std::vector<std::string> InvertArguments(int nCount)
{
    std::vector<std::string> vecArgs = {"invert", "--file", "cal.ini"};
    for (int i = 0; i < nCount; ++i)
        // Away from the edges, so that every raw point lies inside the raw
        // image and invert has nothing to report.
        vecArgs.push_back(std::to_string(8 + i % 48) + "," + std::to_string(8 + i / 48));
    return vecArgs;
}

TEST(ToolBounds, InvertShowsProgressOnATerminalOnly)
{
    CScratchFolder folder;
    ASSERT_EQ(RunTool({"write", "--out", "cal.ini", "--width", "64", "--height", "48", "--rotation", "3"}).nExitCode, 0);
    const std::vector<std::string> vecArgs = InvertArguments(500);

    // Standard error a file: nothing but the command's own messages.
    unsetenv("VELMAR_PROGRESS");
    const SToolResult quiet = RunTool(vecArgs);
    EXPECT_EQ(quiet.nExitCode, 0) << quiet;
    EXPECT_EQ(quiet.strErr, "");

    // Forced on: the line is drawn and cleared again.
    setenv("VELMAR_PROGRESS", "1", 1);
    const SToolResult forced = RunTool(vecArgs);
    unsetenv("VELMAR_PROGRESS");
    EXPECT_EQ(forced.nExitCode, 0);
    EXPECT_EQ(forced.strOut, quiet.strOut);
    EXPECT_EQ(forced.strErr.rfind("\rvelmar invert: 0%\033[K", 0), 0u) << forced;
    EXPECT_EQ(forced.strErr.substr(forced.strErr.size() - 4), "\r\033[K") << forced;

    // Standard input a regular file: its lines are the total.
    std::string strPoints;
    for (std::size_t i = 3; i < vecArgs.size(); ++i)
        strPoints += vecArgs[i] + "\n";
    folder.Write("points.txt", strPoints);
    setenv("VELMAR_PROGRESS", "1", 1);
    const SToolResult input = RunTool({"invert", "--file", "cal.ini"}, "", nullptr, "points.txt");
    unsetenv("VELMAR_PROGRESS");
    EXPECT_EQ(input.strOut, quiet.strOut);
    EXPECT_NE(input.strErr.find("velmar invert: 0%"), std::string::npos) << input;

    // Standard error a pseudo-terminal, as in an interactive shell.
    int nMaster = -1;
    int nSlave = -1;
    ASSERT_EQ(openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr), 0);
    std::vector<char*> vecArgv;
    std::vector<std::string> vecAll = vecArgs;
    vecAll.insert(vecAll.begin(), VELMAR_TOOL_PATH);
    for (std::string& strArg : vecAll)
        vecArgv.push_back(&strArg[0]);
    vecArgv.push_back(nullptr);
    const int nDevNull = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nDevNull, 1);
    posix_spawn_file_actions_adddup2(&actions, nSlave, 2);
    posix_spawn_file_actions_addclose(&actions, nMaster);
    pid_t nPid = 0;
    ASSERT_EQ(posix_spawn(&nPid, VELMAR_TOOL_PATH, &actions, nullptr, vecArgv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(nSlave);
    close(nDevNull);
    std::string strTerminal;
    char szBuffer[4096];
    ssize_t nRead;
    // The master reads EIO once the tool, the slave's last holder, is gone.
    while ((nRead = read(nMaster, szBuffer, sizeof szBuffer)) > 0)
        strTerminal.append(szBuffer, static_cast<std::size_t>(nRead));
    close(nMaster);
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    EXPECT_NE(strTerminal.find("velmar invert: 0%"), std::string::npos) << strTerminal;
    EXPECT_NE(strTerminal.find("\r\033[K"), std::string::npos) << strTerminal;
}

} // namespace
