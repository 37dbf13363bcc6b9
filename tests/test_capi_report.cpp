// velmar_check_report: the report of a clean file, worked out column by
// column from the layout (the widest name sets each column; a Chinese
// character takes two columns), its JSON, the file name as the report shows
// it, and the call's contract: the length asked first, a buffer one byte
// short, null arguments, flags and the name's bound.
#include "TestSupport.h"

#include "velmarc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace
{

// The expected reports spell the names in UTF-8, while CleanFile writes the library's own
// constants into the file. A match therefore also shows that the report converted the name. These
// four characters are 12 bytes but 8 columns, and the gaps below count columns, not bytes.
const char kAcq[] = "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0"; // 采集参数, 8 columns
const char kCor[] = "\xE6\xA0\xA1\xE6\xAD\xA3\xE5\x8F\x82\xE6\x95\xB0"; // 校正参数

// The values of the clean file, in read order: 640 x 480, no rotation, no
// sphere, projection distance 1000, the keystone points at three corners of
// the image (on the circle of its half diagonal, 400: the plane is flat at
// height 0), shear 0 and scale 1.
const char* const kValues[15] = {"640", "480", "0", "0", "1000", "-320", "-240", "320",
                                 "-240", "-320", "240", "0", "0", "1", "1"};

// The file: the acquisition section on line 1, its keys on lines 2 and 3,
// the correction section on line 4, its keys from line 5 on.
std::string CleanFile()
{
    std::string strText = std::string("[") + velmar::kszAcquisition + "]\n";
    for (int i = 0; i < 15; ++i)
    {
        // The second section header goes in just before key 2, so keys 0 and 1 belong to the first
        // section. LineOf and the `i < 2` choices in both expected reports rest on this same split
        // and must change with it.
        if (i == 2)
            strText += std::string("[") + velmar::kszCorrection + "]\n";
        strText += std::string(velmar::kParamNames[i].pszKey) + "=" + kValues[i] + "\n";
    }
    return strText;
}

int LineOf(int nKey)
{
    return nKey < 2 ? nKey + 2 : nKey + 3;
}

// n must not be negative: the cast would turn it into a huge size and the string's constructor
// would throw.
std::string Gap(int n)
{
    return std::string(static_cast<std::size_t>(n), ' ');
}

// The fifteen keys in UTF-8.
std::string KeyUtf8(int i)
{
    // Indexed by parameter number, 0 to 14. The six empty entries hold the places of the keystone
    // points, so that the keys after them keep their indices.
    static const char* const kKeys[15] = {
        "\xE5\x9B\xBE\xE5\x83\x8F\xE5\xAE\xBD\xE5\xBA\xA6", // 图像宽度
        "\xE5\x9B\xBE\xE5\x83\x8F\xE9\xAB\x98\xE5\xBA\xA6", // 图像高度
        "\xE6\x97\x8B\xE8\xBD\xAC\xE8\xA7\x92\xE5\xBA\xA6", // 旋转角度
        "\xE5\x8F\x98\xE5\xBD\xA2\xE7\x90\x83\xE9\x9D\xA2\xE5\x8D\x8A\xE5\xBE\x84", // 变形球面半径
        "\xE6\x8A\x95\xE5\xBD\xB1\xE7\x82\xB9\xE5\x88\xB0\xE6\x8A\x95\xE5\xBD\xB1\xE5\xB9\xB3\xE9\x9D\xA2"
        "\xE8\xB7\x9D\xE7\xA6\xBB", // 投影点到投影平面距离
        "", "", "", "", "", "",
        "X\xE6\x96\xB9\xE5\x90\x91\xE5\x88\x87\xE5\x8F\x98\xE7\xB3\xBB\xE6\x95\xB0", // X方向切变系数
        "Y\xE6\x96\xB9\xE5\x90\x91\xE5\x88\x87\xE5\x8F\x98\xE7\xB3\xBB\xE6\x95\xB0",
        "X\xE6\x96\xB9\xE5\x90\x91\xE7\xBC\xA9\xE6\x94\xBE\xE7\xB3\xBB\xE6\x95\xB0", // X方向缩放系数
        "Y\xE6\x96\xB9\xE5\x90\x91\xE7\xBC\xA9\xE6\x94\xBE\xE7\xB3\xBB\xE6\x95\xB0",
    };
    static const char* const kPoints[6] = {"Ax", "Ay", "Bx", "By", "Cx", "Cy"};
    // Must come before the table lookup, which holds only empty strings for these six. The suffix
    // comes from the offset: key 7 takes kPoints[2], giving the common stem and "Bx".
    if (i >= 5 && i <= 10)
        return std::string("\xE6\xA2\xAF\xE5\xBD\xA2\xE6\xA0\xA1\xE6\xAD\xA3\xE5\xB9\xB3\xE9\x9D\xA2\xE7\x82\xB9") +
               kPoints[i - 5]; // 梯形校正平面点, 14 columns
    return kKeys[i];
}

// The text report of the clean file, by hand. Columns: section 8 (the
// names), key 20 (投影点到投影平面距离), value 5 (the header), unit 15
// ("pixels, centred"), two spaces between them.
std::string ExpectedText(const std::string& strQuotedName)
{
    // One table row's padding, counted by hand and not computed from the strings, so a wrong width
    // in the report cannot be repeated here. Each gap fills its column to the full width and adds
    // the two separating spaces.
    struct SRow
    {
        int nKeyGap;   // spaces after the key: 20 - its columns + 2
        int nValueGap; // 5 - the value's columns + 2
        const char* pszUnit;
        int nUnitGap;  // 15 - the unit's columns + 2
        const char* pszMeaning;
    };
    // Row 0: the key has four wide characters, 8 columns, so 20 - 8 + 2 = 14; "640" gives 5 - 3 +
    // 2 = 4; "pixels" gives 15 - 6 + 2 = 11. Row 5: the key is 14 + 2 = 16 columns, so 6; "-320"
    // gives 3; its unit fills the column, leaving 2. Row 4 has the widest key and so the smallest
    // key gap.
    const SRow kRows[15] = {
        {14, 4, "pixels", 11, "image width"},
        {14, 4, "pixels", 11, "image height"},
        {14, 6, "degrees", 10, "rotation angle"},
        {10, 6, "pixels", 11, "radius of the distortion sphere"},
        {2, 3, "pixels", 11, "distance from the projection point to the projection plane"},
        {6, 3, "pixels, centred", 2, "keystone plane point A, x"},
        {6, 3, "pixels, centred", 2, "keystone plane point A, y"},
        {6, 4, "pixels, centred", 2, "keystone plane point B, x"},
        {6, 3, "pixels, centred", 2, "keystone plane point B, y"},
        {6, 3, "pixels, centred", 2, "keystone plane point C, x"},
        {6, 4, "pixels, centred", 2, "keystone plane point C, y"},
        {9, 6, "coefficient", 6, "shear coefficient, X direction (stored, no effect)"},
        {9, 6, "coefficient", 6, "shear coefficient, Y direction (stored, no effect)"},
        {9, 6, "coefficient", 6, "scale coefficient, X direction (stored, no effect)"},
        {9, 6, "coefficient", 6, "scale coefficient, Y direction (stored, no effect)"},
    };
    // The name goes in exactly as passed, so the caller supplies the quotes and the escapes. It
    // appears twice, here and in the closing line.
    std::string strText = "File: " + strQuotedName + "\nEncoding: GBK\n\n";
    strText += "Parameters, in the order the library reads them:\n";
    // The headings are padded by the same rule as the rows: "key" takes 20 - 3 + 2 = 19 spaces,
    // "unit" 15 - 4 + 2 = 13, and "section" the three written out, 8 - 7 + 2.
    strText += "   #  section   key" + Gap(19) + "value  unit" + Gap(13) + "meaning\n";
    for (int i = 0; i < 15; ++i)
    {
        const SRow& row = kRows[i];
        // Numbers are right-aligned in four columns, hence one space less from 10 on. Both section
        // names are exactly 8 columns wide, so two spaces are enough after them. The meaning is
        // the last column and gets no padding.
        strText += (i < 9 ? "   " : "  ") + std::to_string(i + 1) + "  " + (i < 2 ? kAcq : kCor) + "  " +
                   KeyUtf8(i) + Gap(row.nKeyGap) + kValues[i] + Gap(row.nValueGap) + row.pszUnit +
                   Gap(row.nUnitGap) + row.pszMeaning + "\n";
    }
    // The half diagonal is sqrt(320² + 240²) = sqrt(160000) = 400. Each keystone point, such as
    // (-320, -240), lies at that same distance from the centre. The stage is therefore listed as
    // on although it moves nothing.
    strText += "\nWhat the library does with them:\n"
               "  image         640 x 480, centre (320, 240), half diagonal 400\n"
               "  rotation      off (angle 0)\n"
               "  spherical     off (radius 0)\n"
               "  keystone      on: A, B and C at height 0, every point stays where it is\n"
               "  shear, scale  read and kept; no stage uses them\n\n";
    strText += "velmar check: " + strQuotedName + ": all 15 parameters read, no warnings\n";
    return strText;
}

// strJsonName must already be a complete JSON string with its quotes and escapes, since it is
// inserted unchanged.
std::string ExpectedJson(const std::string& strJsonName)
{
    std::string strJson = "{\n  \"file\": " + strJsonName + ",\n  \"encoding\": \"GBK\",\n";
    // The values are the numbers of kValues, with the six keystone entries grouped as [x, y] pairs
    // for A, B and C. The "keys" list below gives the same values again as quoted text, the way
    // they stand in the file.
    strJson += "  \"parameters\": {\"width\": 640, \"height\": 480, \"rotation\": 0, \"sphere_radius\": 0, "
               "\"projection_distance\": 1000, \"keystone\": [[-320, -240], [320, -240], [-320, 240]], "
               "\"shear\": [0, 0], \"scale\": [1, 1]},\n";
    strJson += "  \"keys\": [";
    // The separator is written before each entry, a bare line break for the first and a comma with
    // a line break for the others, so no comma follows the last.
    for (int i = 0; i < 15; ++i)
        strJson += std::string(i > 0 ? ",\n" : "\n") + "    {\"section\": \"" + (i < 2 ? kAcq : kCor) +
                   "\", \"key\": \"" + KeyUtf8(i) + "\", \"status\": \"read\", \"text\": \"" + kValues[i] +
                   "\", \"line\": " + std::to_string(LineOf(i)) + "}";
    strJson += "\n  ],\n  \"duplicates\": [],\n  \"unknown_keys\": [],\n";
    // Keystone is true here for the same reason the text report says "on": the stage runs even
    // when every point stays in place.
    strJson += "  \"stages\": {\"rotation\": false, \"spherical\": false, \"keystone\": true},\n";
    strJson += "  \"warnings\": []\n}\n";
    return strJson;
}

// A handle with the given bytes loaded as its parameter file. The folder is declared before the
// handle, so it exists before the load, and the destructor's body releases the handle before the
// folder goes.
class CLoaded
{
public:
    explicit CLoaded(const std::string& strBytes)
    {
        m_folder.WriteParams(strBytes);
        // EXPECT and not ASSERT: GoogleTest's fatal checks return from the function and cannot be
        // used in a constructor. A failure here is recorded and the test goes on.
        EXPECT_EQ(velmar_create(&m_pHandle), VELMAR_OK);
        EXPECT_EQ(velmar_load(m_pHandle, "CorrectPara.ini", 0), VELMAR_OK);
    }
    ~CLoaded() { velmar_destroy(m_pHandle); }
    // A copy would hold the same handle, and both destructors would destroy it.
    CLoaded(const CLoaded&) = delete;
    CLoaded& operator=(const CLoaded&) = delete;
    // Lends the handle. It stays owned by this object and must not be used after it.
    velmar_handle* Get() const { return m_pHandle; }

private:
    CScratchFolder m_folder;
    velmar_handle* m_pHandle = nullptr;
};

// The report, its length asked first; "" with the status on failure.
std::string Report(const velmar_handle* pHandle, const char* pszName, uint32_t nFlags, int32_t* pStatus = nullptr)
{
    size_t nLength = 0;
    int32_t nStatus = velmar_check_report(pHandle, pszName, nFlags, nullptr, 0, &nLength);
    std::string strReport;
    // Asking with no buffer is expected to end in this status, with nLength set to the bytes
    // needed without the terminating zero. Any other status skips the second call and is handed on
    // as it is.
    if (nStatus == VELMAR_ERROR_BUFFER_TOO_SMALL)
    {
        // One more byte for the terminating zero, which the resize below cuts off again so that
        // the result compares equal to a plain string.
        strReport.assign(nLength + 1, '\0');
        nStatus = velmar_check_report(pHandle, pszName, nFlags, &strReport[0], strReport.size(), &nLength);
        strReport.resize(nStatus == VELMAR_OK ? nLength : 0);
    }
    if (pStatus != nullptr)
        *pStatus = nStatus;
    return strReport;
}

} // namespace

TEST(CapiCheckReport, ListsACleanFileColumnByColumn)
{
    const CLoaded file(CleanFile());
    EXPECT_EQ(Report(file.Get(), "CorrectPara.ini", 0), ExpectedText("\"CorrectPara.ini\""));
    // Strict: a file without a problem has no reason to add.
    EXPECT_EQ(Report(file.Get(), "CorrectPara.ini", VELMAR_REPORT_STRICT), ExpectedText("\"CorrectPara.ini\""));
    EXPECT_EQ(Report(file.Get(), "CorrectPara.ini", VELMAR_REPORT_JSON), ExpectedJson("\"CorrectPara.ini\""));
    int32_t nStatus = -1;
    // An empty string is also what Report returns on an error, so the status is needed to show
    // that a clean file really has an empty list of warnings.
    EXPECT_EQ(Report(file.Get(), "CorrectPara.ini", VELMAR_REPORT_WARNINGS, &nStatus), "");
    EXPECT_EQ(nStatus, VELMAR_OK);
}

TEST(CapiCheckReport, ShowsTheNameSafeForATerminalAndAsJson)
{
    const CLoaded file(CleanFile());
    // A control character, a quote, a byte that is not UTF-8, a byte-order
    // mark and a backslash.
    const char kszName[] = "a\x01\"\xFF\xEF\xBB\xBF\\b";
    EXPECT_EQ(Report(file.Get(), kszName, 0), ExpectedText("\"a\\x01\\\"\\xFF\\uFEFF\\\\b\""));
    EXPECT_EQ(Report(file.Get(), kszName, VELMAR_REPORT_JSON),
              ExpectedJson("\"a\\u0001\\\"\xEF\xBF\xBD\xEF\xBB\xBF\\\\b\""));
}

TEST(CapiCheckReport, NamesWhatAStrictLoadRefusesAndCountsTheWarnings)
{
    // An unknown key on line 2 and the width again on line 4 (the first counts).
    std::string strFile = CleanFile();
    const std::size_t nLine2 = strFile.find('\n') + 1;
    const std::size_t nLine4 = strFile.find('\n', strFile.find('\n', nLine2) + 1) + 1;
    strFile.insert(nLine4, std::string(velmar::kParamNames[0].pszKey) + "=1\n");
    strFile.insert(nLine2, "Bogus=1\n");
    const CLoaded file(strFile);
    const std::string strWidth = KeyUtf8(0);
    const std::string strWarnings = std::string("[") + kAcq + "] " + strWidth +
                                    " is given twice: line 3 counts, and line 5 is ignored\n[" + kAcq +
                                    "] Bogus on line 2 is not a key the library reads\n";
    EXPECT_EQ(Report(file.Get(), "f", VELMAR_REPORT_WARNINGS), strWarnings);
    const std::string strText = Report(file.Get(), "f", 0);
    const std::string strStrict = Report(file.Get(), "f", VELMAR_REPORT_STRICT);
    const std::string strClosing = "velmar check: \"f\": all 15 parameters read, 2 warnings\n";
    EXPECT_NE(strText.find("\n\nvelmar check: \"f\": warning: [" + std::string(kAcq) + "] " + strWidth +
                           " is given twice"),
              std::string::npos)
        << strText;
    // Fatal on purpose: with a shorter text the subtraction below would wrap round and substr
    // would throw.
    ASSERT_GE(strText.size(), strClosing.size());
    EXPECT_EQ(strText.substr(strText.size() - strClosing.size()), strClosing);
    // The strict form adds one line: the earliest problem, the unknown key.
    EXPECT_EQ(strStrict, strText + "velmar check: \"f\": strict loading refuses it: [" + kAcq +
                             "] Bogus on line 2 is not a key the library reads\n");
}

TEST(CapiCheckReport, WritesNumbersWithAPointInAnyLocale)
{
    // 200 x 100: half diagonal sqrt(50000) / 2 = 111.80339887..., ten digits
    // 111.8033989; a rotation of 22.5 degrees.
    std::string strFile = CleanFile();
    // Changes the first match only. ASSERT is allowed because the lambda returns nothing, but it
    // leaves only the lambda: the test itself goes on after a failed replacement.
    const auto Replace = [&](const std::string& strFrom, const std::string& strTo) {
        const std::size_t nAt = strFile.find(strFrom);
        ASSERT_NE(nAt, std::string::npos) << strFrom;
        strFile.replace(nAt, strFrom.size(), strTo);
    };
    Replace(std::string(velmar::kParamNames[0].pszKey) + "=640", std::string(velmar::kParamNames[0].pszKey) + "=200");
    Replace(std::string(velmar::kParamNames[1].pszKey) + "=480", std::string(velmar::kParamNames[1].pszKey) + "=100");
    Replace(std::string(velmar::kParamNames[2].pszKey) + "=0", std::string(velmar::kParamNames[2].pszKey) + "=22.5");
    const CLoaded file(strFile);
    const std::string strReport = Report(file.Get(), "n", 0);
    EXPECT_NE(strReport.find(", half diagonal 111.8033989\n"), std::string::npos) << strReport;
    EXPECT_NE(strReport.find("  rotation      on: 22.5 degrees about the centre, clockwise on the image\n"),
              std::string::npos)
        << strReport;

    const char* const pszLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                      "German_Germany.1252", "German"};
    // Copied into a string because later setlocale calls may overwrite the text the pointer refers
    // to.
    const std::string strPrevious = std::setlocale(LC_ALL, nullptr);
    const char* pszSet = nullptr;
    // A name that is not installed gives null and leaves the locale unchanged, so the loop stops
    // at the first one that takes effect. If none does, pszSet ends as null.
    for (const char* pszLocale : pszLocales)
        if ((pszSet = std::setlocale(LC_ALL, pszLocale)) != nullptr)
            break;
    const std::string strComma = Report(file.Get(), "n", 0);
    const std::string strCommaJson = Report(file.Get(), "n", VELMAR_REPORT_JSON);
    // Restored before any check, since the fatal one below would otherwise return with the comma
    // locale still set for the tests that follow.
    std::setlocale(LC_ALL, strPrevious.c_str());
    ASSERT_NE(pszSet, nullptr) << "no locale with a decimal comma is installed (LOCPATH?)";
    EXPECT_EQ(strComma, strReport);
    // strCommaJson was made under the comma locale; the report on the right is made now, after the
    // restore.
    EXPECT_EQ(strCommaJson, Report(file.Get(), "n", VELMAR_REPORT_JSON));
}

TEST(CapiCheckReport, KeepsItsContract)
{
    const CLoaded file(CleanFile());
    const std::string strExpected = ExpectedText("\"n\"");
    // A value no call here should leave behind, so the checks show that the length was really
    // written.
    size_t nLength = 99;
    EXPECT_EQ(velmar_check_report(file.Get(), "n", 0, nullptr, 0, &nLength), VELMAR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(nLength, strExpected.size());
    // One byte short of the terminating zero: refused, the buffer untouched.
    std::string strBuffer(strExpected.size(), 'x');
    // The buffer holds the text exactly but not its terminating zero, so the call must refuse it
    // and not cut the text short.
    EXPECT_EQ(velmar_check_report(file.Get(), "n", 0, &strBuffer[0], strBuffer.size(), &nLength),
              VELMAR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(strBuffer, std::string(strExpected.size(), 'x'));
    strBuffer.assign(strExpected.size() + 1, 'x');
    EXPECT_EQ(velmar_check_report(file.Get(), "n", 0, &strBuffer[0], strBuffer.size(), &nLength), VELMAR_OK);
    // The appended zero makes this compare the whole buffer, terminator included.
    EXPECT_EQ(strBuffer, strExpected + '\0');

    // Each row breaks one rule and keeps the other arguments valid. A null buffer is refused here
    // because its capacity is 8; with capacity 0 it is the question for the length. Each pair of
    // the three flags is refused, as are bits outside them.
    struct
    {
        const char* pszWhat;
        const velmar_handle* pHandle;
        const char* pszName;
        uint32_t nFlags;
        bool bBuffer;
        size_t nCapacity;
        int32_t nStatus;
    } const kCases[] = {
        {"no handle", nullptr, "n", 0, true, 8, VELMAR_ERROR_NULL_ARGUMENT},
        {"no name", file.Get(), nullptr, 0, true, 8, VELMAR_ERROR_NULL_ARGUMENT},
        {"no buffer with a capacity", file.Get(), "n", 0, false, 8, VELMAR_ERROR_NULL_ARGUMENT},
        {"an unknown flag", file.Get(), "n", 8, true, 8, VELMAR_ERROR_FLAGS},
        {"the top flag", file.Get(), "n", 0x80000000u, true, 8, VELMAR_ERROR_FLAGS},
        {"JSON and strict", file.Get(), "n", VELMAR_REPORT_JSON | VELMAR_REPORT_STRICT, true, 8,
         VELMAR_ERROR_FLAGS},
        {"JSON and warnings", file.Get(), "n", VELMAR_REPORT_JSON | VELMAR_REPORT_WARNINGS, true, 8,
         VELMAR_ERROR_FLAGS},
        {"warnings and strict", file.Get(), "n", VELMAR_REPORT_WARNINGS | VELMAR_REPORT_STRICT, true, 8,
         VELMAR_ERROR_FLAGS},
    };
    for (const auto& c : kCases)
    {
        // Seven x and the zero fill the 8 bytes that the rows give as capacity, so the comparison
        // below notices a write to the text.
        char szBuffer[8] = "xxxxxxx";
        nLength = 99;
        EXPECT_EQ(velmar_check_report(c.pHandle, c.pszName, c.nFlags, c.bBuffer ? szBuffer : nullptr, c.nCapacity,
                                      &nLength),
                  c.nStatus)
            << c.pszWhat;
        // These refusals set the length to 0, while a buffer that is too small reports the length
        // needed.
        EXPECT_EQ(nLength, 0u) << c.pszWhat;
        EXPECT_STREQ(szBuffer, "xxxxxxx") << c.pszWhat;
    }
    // The length pointer is required even when only the length is asked.
    EXPECT_EQ(velmar_check_report(file.Get(), "n", 0, nullptr, 0, nullptr), VELMAR_ERROR_NULL_ARGUMENT);

    // The name's bound: VELMAR_REPORT_MAX_NAME bytes are taken, one more is not.
    const std::string strLongest(VELMAR_REPORT_MAX_NAME, 'n');
    int32_t nStatus = -1;
    const std::string strLong = Report(file.Get(), strLongest.c_str(), VELMAR_REPORT_JSON, &nStatus);
    EXPECT_EQ(nStatus, VELMAR_OK);
    // 13 is the length of what precedes the name: the brace and line break, two spaces, "file"
    // with its quotes, the colon, a space and the opening quote (2 + 2 + 6 + 1 + 1 + 1).
    EXPECT_EQ(strLong.compare(0, 13 + strLongest.size(), "{\n  \"file\": \"" + strLongest), 0);
    const std::string strTooLong(VELMAR_REPORT_MAX_NAME + 1, 'n');
    nLength = 99;
    EXPECT_EQ(velmar_check_report(file.Get(), strTooLong.c_str(), 0, nullptr, 0, &nLength),
              VELMAR_ERROR_INVALID_PATH);
    EXPECT_EQ(nLength, 0u);
}

// Follows one handle through its states: new, after a failed load, loaded, and with values set by
// hand. Only the loaded state has a report.
TEST(CapiCheckReport, NeedsAFileLoaded)
{
    velmar_handle* pHandle = nullptr;
    ASSERT_EQ(velmar_create(&pHandle), VELMAR_OK);
    size_t nLength = 99;
    EXPECT_EQ(velmar_check_report(pHandle, "n", 0, nullptr, 0, &nLength), VELMAR_ERROR_NO_FILE);
    EXPECT_EQ(nLength, 0u);
    // A load that cannot open its file leaves the handle as it was.
    {
        CScratchFolder folder;
        EXPECT_EQ(velmar_load(pHandle, "absent.ini", 0), VELMAR_ERROR_FILE_MISSING);
        EXPECT_EQ(velmar_check_report(pHandle, "n", VELMAR_REPORT_JSON, nullptr, 0, &nLength), VELMAR_ERROR_NO_FILE);
        folder.WriteParams(CleanFile());
        ASSERT_EQ(velmar_load(pHandle, "CorrectPara.ini", 0), VELMAR_OK);
        // "Too small" is the good answer here: with no buffer given, it means there is a report
        // and its length was found.
        EXPECT_EQ(velmar_check_report(pHandle, "n", 0, nullptr, 0, &nLength), VELMAR_ERROR_BUFFER_TOO_SMALL);
    }
    // Values set afterwards clear the file's diagnostics.
    velmar_parameters params = {};
    // The structure's size is filled in before it is passed to the library.
    params.struct_size = sizeof params;
    ASSERT_EQ(velmar_get_parameters(pHandle, &params), VELMAR_OK);
    // The values go back exactly as they were read, so it is the call itself that ends the report,
    // not a changed value.
    ASSERT_EQ(velmar_set_parameters(pHandle, &params), VELMAR_OK);
    EXPECT_EQ(velmar_check_report(pHandle, "n", 0, nullptr, 0, &nLength), VELMAR_ERROR_NO_FILE);
    velmar_destroy(pHandle);
}

TEST(CapiTerminalText, EscapesWhatCouldSteerATerminal)
{
    // Quotes are escaped only in the quoted form, which also adds the outer pair; the backslash is
    // doubled without it too. The literal with "abc" is split because a hex escape would otherwise
    // take in those letters as further digits.
    struct
    {
        const char* pszText;
        uint32_t nFlags;
        const char* pszExpected;
    } const kCases[] = {
        {"plain 640 x 480", 0, "plain 640 x 480"},
        {"\xE5\x9B\xBE\xE5\x83\x8F", 0, "\xE5\x9B\xBE\xE5\x83\x8F"},   // 图像 passes
        {"\x1B[31mred\x7F", 0, "\\x1B[31mred\\x7F"},                 // C0 and DEL
        {"\xC2\x85", 0, "\\xC2\\x85"},                                // U+0085, a C1 control: both bytes
        {"\xE2\x80\xAE" "abc", 0, "\\u202Eabc"},                      // right-to-left override
        {"\xD8\x9C\xE2\x80\xA8\xE2\x81\xA6\xEF\xBB\xBF", 0, "\\u061C\\u2028\\u2066\\uFEFF"},
        {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", 0,                   // overlong, surrogate, beyond U+10FFFF
         "\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80"},
        {"\xE5\x9B", 0, "\\xE5\\x9B"},                                // cut short
        {"a\\b", 0, "a\\\\b"},
        {"say \"hi\"", 0, "say \"hi\""},
        {"say \"hi\"", VELMAR_TEXT_QUOTED, "\"say \\\"hi\\\"\""},
        {"", VELMAR_TEXT_QUOTED, "\"\""},
    };
    for (const auto& c : kCases)
    {
        char szText[128];
        size_t nLength = 0;
        // Fatal because szText is not initialised: after a failed call there might be no text for
        // the comparison below to read.
        ASSERT_EQ(velmar_terminal_text(c.pszText, c.nFlags, szText, sizeof szText, &nLength), VELMAR_OK)
            << c.pszExpected;
        EXPECT_STREQ(szText, c.pszExpected);
        // The length leaves out the terminating zero, as in velmar_check_report.
        EXPECT_EQ(nLength, std::strlen(c.pszExpected)) << c.pszExpected;
    }
}

TEST(CapiTerminalText, KeepsItsContract)
{
    size_t nLength = 99;
    // The single byte 0x01 is written as the four characters \x01, so 4 is reported and 5 bytes
    // are needed: capacity 4 is refused with the buffer unchanged, and 5 succeeds.
    EXPECT_EQ(velmar_terminal_text("\x01", 0, nullptr, 0, &nLength), VELMAR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(nLength, 4u);
    char szText[5] = "yyyy";
    EXPECT_EQ(velmar_terminal_text("\x01", 0, szText, 4, &nLength), VELMAR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(szText, "yyyy");
    EXPECT_EQ(velmar_terminal_text("\x01", 0, szText, 5, &nLength), VELMAR_OK);
    EXPECT_STREQ(szText, "\\x01");
    EXPECT_EQ(velmar_terminal_text(nullptr, 0, szText, 5, &nLength), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(nLength, 0u);
    EXPECT_EQ(velmar_terminal_text("a", 0, nullptr, 5, &nLength), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_terminal_text("a", 0, szText, 5, nullptr), VELMAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(velmar_terminal_text("a", 2, szText, 5, &nLength), VELMAR_ERROR_FLAGS);
    // The bound, as for a file name; every byte of a long text escaped.
    const std::string strLongest(VELMAR_REPORT_MAX_NAME, '\x02');
    // The bound counts the bytes given, not those written: the longest text is accepted although
    // its escaped form is four times as long.
    EXPECT_EQ(velmar_terminal_text(strLongest.c_str(), 0, nullptr, 0, &nLength), VELMAR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(nLength, 4u * VELMAR_REPORT_MAX_NAME);
    const std::string strTooLong(VELMAR_REPORT_MAX_NAME + 1, 'a');
    EXPECT_EQ(velmar_terminal_text(strTooLong.c_str(), 0, nullptr, 0, &nLength), VELMAR_ERROR_INVALID_PATH);
    EXPECT_EQ(nLength, 0u);
}
