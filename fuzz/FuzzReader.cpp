// Fuzzing the reader: the input, as it stands, is the parameter file; the
// reader is asked for the fifteen real names and for names cut from the
// input, with GetInt, GetFloat and GetText, and for its entries and summary.
// Whatever the bytes, the answers keep the reader's documented promises, and
// a second reader of the same file gives the same answers.
#include "FuzzSupport.h"
#include "Orvane.h"
#include "VelmarParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using velmar_fuzz::Require;

namespace
{

const int kUntouchedInt = 0x5EED;
const float kUntouchedFloat = -7.25f;

bool SameBits(float fA, float fB)
{
    return std::memcmp(&fA, &fB, sizeof fA) == 0;
}

void Query(COrvane& reader, COrvane& again, const char* pszSection, const char* pszKey)
{
    // A query that finds nothing leaves the variable untouched.
    int nValue = kUntouchedInt;
    const bool bInt = reader.GetInt(pszSection, pszKey, nValue);
    if (!bInt)
        Require(nValue == kUntouchedInt);

    float fValue = kUntouchedFloat;
    const bool bFloat = reader.GetFloat(pszSection, pszKey, fValue);
    if (bFloat)
        Require(std::isfinite(fValue));
    else
        Require(SameBits(fValue, kUntouchedFloat));

    const char* pszValue = nullptr;
    const bool bText = reader.GetText(pszSection, pszKey, pszValue);
    if (bText)
        Require(pszValue != nullptr && std::strlen(pszValue) < (1u << 30));
    else
        Require(pszValue == nullptr);
    // A number is read from a value that is there.
    Require(bText || (!bInt && !bFloat));

    int nAgain = kUntouchedInt;
    Require(again.GetInt(pszSection, pszKey, nAgain) == bInt && nAgain == nValue);
    float fAgain = kUntouchedFloat;
    Require(again.GetFloat(pszSection, pszKey, fAgain) == bFloat && SameBits(fAgain, fValue));
    const char* pszAgain = nullptr;
    Require(again.GetText(pszSection, pszKey, pszAgain) == bText);
    if (bText)
        Require(std::strcmp(pszAgain, pszValue) == 0);
}

void QueryMissingFile()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    s_bDone = true;
    velmar_fuzz::RemoveParamFile();
    COrvane reader(velmar_fuzz::g_szParamFile);
    Require(!reader.IsLoaded());
    int nValue = kUntouchedInt;
    Require(!reader.GetInt(velmar::kszAcquisition, velmar::kParamNames[0].pszKey, nValue));
    Require(nValue == kUntouchedInt);
}

// Every entry is found again by its names and gives the value it lists;
// lines and counts agree with each other.
void CheckEntries(COrvane& reader)
{
    SOrvaneSummary summary;
    reader.GetSummary(summary);
    const uint32_t nCount = reader.GetEntryCount();
    Require(nCount <= 65536);
    uint32_t nPreviousLine = 0;
    const char* pszSection = nullptr;
    for (uint32_t i = 0; i < nCount; ++i)
    {
        SOrvaneEntry entry;
        Require(reader.GetEntry(i, entry));
        Require(entry.pszName != nullptr && std::strlen(entry.pszName) < 4096);
        Require(entry.nLine >= 1 && entry.nLine <= summary.nLines && entry.nLine >= nPreviousLine);
        nPreviousLine = entry.nLine;
        Require((entry.nRepeats == 0) == (entry.nRepeatLine == 0));
        Require(entry.nRepeats == 0 || (entry.nRepeatLine > entry.nLine && entry.nRepeatLine <= summary.nLines));
        if (entry.bSection)
        {
            Require(entry.nSection == i && entry.pszValue == nullptr);
            Require(entry.nIgnoredKeys == 0 || entry.nRepeats > 0);
            pszSection = entry.pszName;
            continue;
        }
        Require(entry.nIgnoredKeys == 0 && entry.nSection < i && entry.pszValue != nullptr);
        SOrvaneEntry section;
        Require(reader.GetEntry(entry.nSection, section) && section.bSection);
        Require(pszSection != nullptr && std::strcmp(pszSection, section.pszName) == 0);
        const char* pszValue = nullptr;
        Require(reader.GetText(section.pszName, entry.pszName, pszValue));
        Require(std::strcmp(pszValue, entry.pszValue) == 0);
    }
    SOrvaneEntry past;
    Require(!reader.GetEntry(nCount, past));
    Require(summary.nKeysBeforeSection == 0 || summary.nFirstKeyBeforeSectionLine >= 1);
    Require(summary.nOverlongLines == 0 || summary.nFirstOverlongLine >= 1);
    Require(summary.nUnmatchableNames == 0 || summary.nFirstUnmatchableLine >= 1);
    Require(!summary.bLimitReached || (summary.nLimitLine >= 1 && summary.nLimitLine <= summary.nLines));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    velmar_fuzz::EnterScratchFolder();
    QueryMissingFile();
    velmar_fuzz::WriteParamFile(pData, nSize);

    COrvane reader(velmar_fuzz::g_szParamFile);
    COrvane again(velmar_fuzz::g_szParamFile);
    // A file that was just written opens and reads, whatever it holds.
    Require(reader.IsLoaded() && again.IsLoaded());
    Require(reader.GetEncoding() == again.GetEncoding());
    Require(reader.GetLoadStatus() == kLoadOk);
    CheckEntries(reader);

    for (const velmar::SParamName& name : velmar::kParamNames)
        Query(reader, again, name.pszSection, name.pszKey);

    // Names cut from the input itself, where the tail chooses: they hit the
    // file's own sections and keys far more often than random names would.
    velmar_fuzz::CInputTail tail(pData, nSize);
    const unsigned nQueries = tail.Byte() % 8;
    for (unsigned i = 0; i < nQueries; ++i)
    {
        std::string strNames[2];
        for (std::string& strName : strNames)
        {
            const size_t nStart = nSize == 0 ? 0 : tail.Word() % nSize;
            const size_t nLength = std::min<size_t>(tail.Byte() % 40, nSize - nStart);
            strName.assign(reinterpret_cast<const char*>(pData) + nStart, nLength);
        }
        Query(reader, again, strNames[0].c_str(), strNames[1].c_str());
        Query(reader, again, velmar::kszCorrection, strNames[1].c_str());
    }
    return 0;
}
