// What the reader tells besides values: every section and key it kept, in
// the order of the file, with their lines and the repeats it ignored; the
// counts of what it met on the way; why a file could not be read.
#include "Orvane.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <cstdio>
#else
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

using namespace std::string_literals;

namespace
{

std::unique_ptr<COrvane> ReaderOf(const CScratchFolder& folder, const std::string& strBytes)
{
    folder.Write("reader.ini", strBytes);
    char szName[] = "reader.ini";
    return std::unique_ptr<COrvane>(new COrvane(szName));
}

// An entry with its texts copied, for comparing whole lists.
struct SEntryView
{
    bool bSection;
    uint32_t nSection;
    std::string strName;
    const char* pszValue; // "(none)" for a null value
    uint32_t nLine;
    uint32_t nRepeats;
    uint32_t nRepeatLine;
    uint32_t nIgnoredKeys;
};

bool operator==(const SEntryView& a, const SEntryView& b)
{
    return a.bSection == b.bSection && a.nSection == b.nSection && a.strName == b.strName &&
           std::strcmp(a.pszValue, b.pszValue) == 0 && a.nLine == b.nLine && a.nRepeats == b.nRepeats &&
           a.nRepeatLine == b.nRepeatLine && a.nIgnoredKeys == b.nIgnoredKeys;
}

std::ostream& operator<<(std::ostream& os, const SEntryView& e)
{
    return os << (e.bSection ? "section " : "key ") << e.nSection << " '" << e.strName << "' = '"
              << e.pszValue << "' line " << e.nLine << ", " << e.nRepeats << " repeats from line "
              << e.nRepeatLine << ", " << e.nIgnoredKeys << " ignored keys";
}

std::vector<SEntryView> EntriesOf(COrvane& reader)
{
    std::vector<SEntryView> entries;
    for (uint32_t i = 0; i < reader.GetEntryCount(); ++i)
    {
        SOrvaneEntry entry;
        EXPECT_TRUE(reader.GetEntry(i, entry));
        entries.push_back({entry.bSection, entry.nSection, entry.pszName,
                           entry.pszValue != nullptr ? entry.pszValue : "(none)", entry.nLine,
                           entry.nRepeats, entry.nRepeatLine, entry.nIgnoredKeys});
    }
    return entries;
}

TEST(OrvaneEntriesTest, EntriesInTheOrderOfTheFile)
{
    CScratchFolder folder;
    const std::string strFile =
        "; a comment\n"        // 1
        "orphan=0\n"           // 2
        "[Size]\n"             // 3
        "  Width = 640 ; px\n" // 4
        "height=\"480\"\n"     // 5
        "WIDTH=1\n"            // 6
        "[other]\n"            // 7
        "k=\n"                 // 8
        "[size]\n"             // 9: the first section again
        "width=2\n"            // 10
        "new=3\n"              // 11
        "[SIZE]\n"             // 12
        "x=4\n"                // 13
        "[other]\n"            // 14
        "width=5";             // 15, no line end; ignored with its section
    std::unique_ptr<COrvane> pReader = ReaderOf(folder, strFile);
    ASSERT_TRUE(pReader->IsLoaded());
    const std::vector<SEntryView> expected = {
        {true, 0, "Size", "(none)", 3, 2, 9, 3},
        {false, 0, "Width", "640 ; px", 4, 1, 6, 0},
        {false, 0, "height", "480", 5, 0, 0, 0},
        {true, 3, "other", "(none)", 7, 1, 14, 1},
        {false, 3, "k", "", 8, 0, 0, 0},
    };
    EXPECT_EQ(EntriesOf(*pReader), expected);

    SOrvaneSummary summary;
    std::memset(&summary, 0xA5, sizeof summary);
    pReader->GetSummary(summary);
    EXPECT_EQ(summary.nLines, 15u);
    EXPECT_EQ(summary.nKeysBeforeSection, 1u);
    EXPECT_EQ(summary.nFirstKeyBeforeSectionLine, 2u);
    EXPECT_EQ(summary.nOverlongLines, 0u);
    EXPECT_EQ(summary.nFirstOverlongLine, 0u);
    EXPECT_EQ(summary.nUnmatchableNames, 0u);
    EXPECT_EQ(summary.nFirstUnmatchableLine, 0u);
    EXPECT_FALSE(summary.bLimitReached);
    EXPECT_EQ(summary.nLimitLine, 0u);

    // Past the last entry: false, and the entry as it was.
    SOrvaneEntry entry;
    std::memset(&entry, 0x5A, sizeof entry);
    const SOrvaneEntry before = entry;
    EXPECT_FALSE(pReader->GetEntry(5, entry));
    EXPECT_FALSE(pReader->GetEntry(0xFFFFFFFFu, entry));
    EXPECT_EQ(std::memcmp(&entry, &before, sizeof entry), 0);
}

// Lines that the reader skips or cannot keep are counted, with the first
// line of each kind.
TEST(OrvaneEntriesTest, SummaryOfWhatWasSkipped)
{
    const std::string strLong(5000, 'v');
    // U+1F600 has no GBK form; in a UTF-8 file it makes its name unmatchable.
    const std::string strSmiley = "\xF0\x9F\x98\x80";
    struct SCase
    {
        const char* pszName;
        std::string strFile;
        uint32_t nLines;
        uint32_t nOverlong, nFirstOverlong;
        uint32_t nUnmatchable, nFirstUnmatchable;
        uint32_t nEntries;
    } const cases[] = {
        {"empty", "", 0, 0, 0, 0, 0, 0},
        {"one line end", "\n", 1, 0, 0, 0, 0, 0},
        {"a last line of blanks", "[s]\n  ", 2, 0, 0, 0, 0, 1},
        {"CRLF", "[s]\r\nk=1\r\n", 2, 0, 0, 0, 0, 2},
        {"overlong lines", "[s]\nk=" + strLong + "\nm=1\n[" + strLong + "]\n", 4, 2, 2, 0, 0, 2},
        {"a NUL byte ends a line before the limit", "[s]\nk=1\0"s + strLong + "\n\0\0"s, 3, 0, 0, 0, 0, 2},
        {"unmatchable names", "[s]\nk" + strSmiley + "=1\n[" + strSmiley + "]\nk=1\n[t\xC3\xA9]\n", 5, 0, 0, 2, 2, 2},
    };
    CScratchFolder folder;
    for (const SCase& c : cases)
    {
        std::unique_ptr<COrvane> pReader = ReaderOf(folder, c.strFile);
        ASSERT_TRUE(pReader->IsLoaded()) << c.pszName;
        SOrvaneSummary summary;
        pReader->GetSummary(summary);
        EXPECT_EQ(summary.nLines, c.nLines) << c.pszName;
        EXPECT_EQ(summary.nOverlongLines, c.nOverlong) << c.pszName;
        EXPECT_EQ(summary.nFirstOverlongLine, c.nFirstOverlong) << c.pszName;
        EXPECT_EQ(summary.nUnmatchableNames, c.nUnmatchable) << c.pszName;
        EXPECT_EQ(summary.nFirstUnmatchableLine, c.nFirstUnmatchable) << c.pszName;
        EXPECT_EQ(pReader->GetEntryCount(), c.nEntries) << c.pszName;
    }
}

// The first entry that does not fit is named by its line; repeats of what
// was kept are still counted on the kept entries, and cost no memory.
TEST(OrvaneEntriesTest, LimitReached)
{
    std::string strFile = "[s]\n";
    for (int i = 0; i < 70000; ++i)
        strFile += "k" + std::to_string(i) + "=1\n";
    strFile += "k0=2\n[s]\nk=3\n";
    CScratchFolder folder;
    std::unique_ptr<COrvane> pReader = ReaderOf(folder, strFile);
    ASSERT_EQ(pReader->GetEntryCount(), 65536u);
    SOrvaneSummary summary;
    pReader->GetSummary(summary);
    EXPECT_TRUE(summary.bLimitReached);
    // Line 1 is the section, key kN is on line N + 2: k65535 did not fit.
    EXPECT_EQ(summary.nLimitLine, 65535u + 2);
    EXPECT_EQ(summary.nLines, 70000u + 4);
    const std::vector<SEntryView> entries = EntriesOf(*pReader);
    EXPECT_EQ(entries[0], (SEntryView{true, 0, "s", "(none)", 1, 1, 70003, 1}));
    EXPECT_EQ(entries[1], (SEntryView{false, 0, "k0", "1", 2, 1, 70002, 0}));
    EXPECT_EQ(entries[65535].strName, "k65534");
}

TEST(OrvaneEntriesTest, WhyAFileWasNotLoaded)
{
    CScratchFolder folder;
    folder.MakeFolder("folder.ini");
    folder.Write("empty.ini", "");
    struct SCase
    {
        const char* pszName;
        EOrvaneLoadStatus eStatus;
    } const cases[] = {
        {"empty.ini", kLoadOk},
        {"missing.ini", kLoadMissing},
        {"no-folder/missing.ini", kLoadMissing},
        {"folder.ini", kLoadFolder},
    };
    for (const SCase& c : cases)
    {
        std::string strName = c.pszName;
        COrvane reader(&strName[0]);
        EXPECT_EQ(reader.GetLoadStatus(), c.eStatus) << c.pszName;
        EXPECT_EQ(reader.IsLoaded(), c.eStatus == kLoadOk) << c.pszName;
        EXPECT_EQ(reader.GetEntryCount(), 0u) << c.pszName;
        SOrvaneSummary summary;
        std::memset(&summary, 0xA5, sizeof summary);
        reader.GetSummary(summary);
        EXPECT_EQ(summary.nLines, 0u) << c.pszName;
        EXPECT_FALSE(summary.bLimitReached) << c.pszName;
    }
    COrvane none(static_cast<char*>(nullptr));
    EXPECT_EQ(none.GetLoadStatus(), kLoadNoName);
    EXPECT_FALSE(none.IsLoaded());
}

#if !defined(_WIN32)
// A file that may not be read; root may read anything, so the case needs
// another user.
TEST(OrvaneEntriesTest, DeniedFile)
{
    CScratchFolder folder;
    folder.Write("denied.ini", "[s]\nk=1\n");
    ASSERT_EQ(chmod("denied.ini", 0), 0);
    // Root reads a file without read permission, so as root the reader runs in
    // a child that has given up root for an unprivileged user (nobody); either
    // way it must meet the permission it lacks.
    const pid_t nChild = fork();
    ASSERT_NE(nChild, -1);
    if (nChild == 0)
    {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        char szName[] = "denied.ini";
        COrvane reader(szName);
        _exit(reader.GetLoadStatus() == kLoadDenied ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "1: another status than kLoadDenied; 3: could not give up root";
    chmod("denied.ini", 0600);
}
#endif

#if defined(_WIN32)
// A name that no ANSI code page spells: 中文.ini, in UTF-16.
TEST(OrvaneEntriesTest, WideFileName)
{
    CScratchFolder folder;
    const wchar_t kszName[] = L"\x4E2D\x6587.ini";
    FILE* pFile = _wfopen(kszName, L"wb");
    ASSERT_NE(pFile, nullptr);
    const char szText[] = "[s]\r\nk=42\r\n";
    ASSERT_EQ(std::fwrite(szText, 1, sizeof szText - 1, pFile), sizeof szText - 1);
    std::fclose(pFile);

    COrvane reader(kszName);
    ASSERT_EQ(reader.GetLoadStatus(), kLoadOk);
    int nValue = 0;
    EXPECT_TRUE(reader.GetInt("s", "k", nValue));
    EXPECT_EQ(nValue, 42);

    folder.MakeFolder("folder.ini");
    EXPECT_EQ(COrvane(L"folder.ini").GetLoadStatus(), kLoadFolder);
    EXPECT_EQ(COrvane(L"missing.ini").GetLoadStatus(), kLoadMissing);
    EXPECT_EQ(COrvane(static_cast<const wchar_t*>(nullptr)).GetLoadStatus(), kLoadNoName);
    _wremove(kszName);
}
#endif

} // namespace
