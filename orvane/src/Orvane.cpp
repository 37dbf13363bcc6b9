// COrvane: reads the parameter file once, in pieces, splits it into lines and
// keeps only the sections and keys that it finds, in a name table
// (OrvaneTable.h); the queries answer from that.
#if defined(_WIN32) && !defined(_CRT_SECURE_NO_WARNINGS)
#  define _CRT_SECURE_NO_WARNINGS // fopen is the portable call here
#endif

#include "Orvane.h"
#include "OrvanePrivate.h"
#include "OrvaneTable.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>

namespace
{

using orvane::CountUp;
using orvane::CTable;
using orvane::kMaxLineBytes;
using orvane::NoteCase;
using orvane::SEntry;
using orvane::SReadingCounts;
using orvane::Trim;

// The file is read in pieces of this size, so that its size does not matter.
const size_t kReadChunk = 65536;

// The bytes that stand for characters with no GBK form after conversion: a
// name cannot hold a NUL byte otherwise (a NUL in the file ends the line, and
// callers give zero-ended names), so such a name matches nothing; in a value
// the character shows as '?'.
const unsigned char kNameSubstitute = 0;
const unsigned char kValueSubstitute = '?';

const unsigned char kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};

// The index of the first c in the line, stepping over GBK double-byte
// characters when bGbk is set (in UTF-8 no byte of a multi-byte character
// is ASCII); nLength when there is none.
size_t FindChar(const unsigned char* pLine, size_t nLength, unsigned char c, bool bGbk)
{
    size_t i = 0;
    while (i < nLength)
    {
        if (pLine[i] == c)
            return i;
        i += bGbk ? orvane::GbkCharLength(pLine + i, nLength - i) : 1;
    }
    return nLength;
}

enum ELineKind
{
    kLineIgnored, // blank, comment, or neither section nor key
    kLineSection,
    kLineKey
};

struct SLine
{
    ELineKind eKind;
    bool bNameComplete; // a section line has its ']'
    const unsigned char* pName;
    size_t nName;
    const unsigned char* pValue;
    size_t nValue;
};

SLine SplitLine(const unsigned char* pText, size_t nLength, bool bGbk)
{
    SLine line = {kLineIgnored, false, nullptr, 0, nullptr, 0};
    Trim(pText, nLength);
    if (nLength == 0 || pText[0] == ';' || pText[0] == '#')
        return line;

    if (pText[0] == '[')
    {
        // The name ends at its first ']' (not counting GBK trail bytes), and
        // the rest of the line is not looked at: a comment after the header
        // may hold ']' of its own, and no section name the library or a
        // user needs holds one. The Windows profile API ends it at the last
        // ']' instead; docs/reader.md lists the difference.
        line.eKind = kLineSection;
        const size_t nClose = FindChar(pText + 1, nLength - 1, ']', bGbk);
        line.bNameComplete = nClose < nLength - 1;
        line.pName = pText + 1;
        line.nName = nClose;
        Trim(line.pName, line.nName);
        return line;
    }

    const size_t nEquals = FindChar(pText, nLength, '=', bGbk);
    if (nEquals == nLength)
        return line;
    line.pName = pText;
    line.nName = nEquals;
    Trim(line.pName, line.nName);
    if (line.nName == 0)
        return line;
    line.eKind = kLineKey;
    line.pValue = pText + nEquals + 1;
    line.nValue = nLength - nEquals - 1;
    Trim(line.pValue, line.nValue);
    // Quote bytes are below 0x40, so the last byte is a quote only when it is
    // a character of its own.
    if (line.nValue >= 2 && (line.pValue[0] == '"' || line.pValue[0] == '\'') &&
        line.pValue[line.nValue - 1] == line.pValue[0])
    {
        ++line.pValue;
        line.nValue -= 2;
    }
    return line;
}

// Owns a FILE for the reading's duration.
class CFile
{
public:
    explicit CFile(FILE* pFile) : m_pFile(pFile) {}
    ~CFile()
    {
        if (m_pFile != nullptr)
            fclose(m_pFile);
    }
    FILE* Get() const { return m_pFile; }

private:
    CFile(const CFile&);
    CFile& operator=(const CFile&);

    FILE* m_pFile;
};

// Owns an array for the reading's duration.
template <typename T>
class CBuffer
{
public:
    explicit CBuffer(size_t nCount) : m_pItems(new T[nCount]) {}
    ~CBuffer() { delete[] m_pItems; }
    T* Get() const { return m_pItems; }

private:
    CBuffer(const CBuffer&);
    CBuffer& operator=(const CBuffer&);

    T* m_pItems;
};

// Splits the file's text into lines and enters them into the tables. For a
// file without a byte-order mark, whether it is UTF-8 is known only at its
// end, and the lines split differently in UTF-8 and in GBK (a GBK trail byte
// can be ']'): both readings are built side by side, and the UTF-8 one is
// dropped as soon as the file is not valid UTF-8.
class CParser
{
public:
    explicit CParser(const orvane::SHashKey& key)
        : m_key(key), m_pGbkTable(nullptr), m_pUtf8Table(nullptr), m_pConverter(nullptr), m_nLine(0),
          m_bOverlong(false), m_bLineStarted(false), m_bContentEnded(false), m_bUnmarked(false),
          m_nLineNumber(1), m_nLines(0), m_nOverlongLines(0), m_nFirstOverlongLine(0),
          m_pLine(new unsigned char[kMaxLineBytes + 1]), m_pScratch(nullptr)
    {
    }

    ~CParser()
    {
        delete m_pGbkTable;
        delete m_pUtf8Table;
        delete m_pConverter;
        delete[] m_pLine;
        delete[] m_pScratch;
    }

    // A file without a mark: GBK, or UTF-8 if it proves to be so.
    void StartUnmarked()
    {
        m_bUnmarked = true;
        m_pGbkTable = new CTable(m_key);
        StartUtf8();
    }

    // A file whose text is UTF-8 (a UTF-8 mark, or decoded UTF-16).
    void StartUtf8()
    {
        m_pUtf8Table = new CTable(m_key);
        m_pConverter = new orvane::CGbkConverter;
        m_pScratch = new unsigned char[kMaxLineBytes];
    }

    void Feed(const unsigned char* pText, size_t nLength)
    {
        if (m_bUnmarked && m_pUtf8Table != nullptr)
        {
            m_validator.Feed(pText, nLength);
            if (!m_validator.IsValid())
                DropUtf8();
        }
        size_t i = 0;
        while (i < nLength)
        {
            const void* pEnd = memchr(pText + i, '\n', nLength - i);
            const size_t nEnd =
                pEnd == nullptr ? nLength : static_cast<size_t>(static_cast<const unsigned char*>(pEnd) - pText);
            Collect(pText + i, nEnd - i);
            if (nEnd == nLength)
                break;
            EndLine();
            i = nEnd + 1;
        }
    }

    void Finish()
    {
        if (m_bLineStarted)
            EndLine();
        if (m_bUnmarked && m_pUtf8Table != nullptr)
        {
            m_validator.Finish();
            if (!m_validator.IsValid() || !m_validator.HasMultiByte())
                DropUtf8();
        }
    }

    bool IsUtf8() const { return m_pUtf8Table != nullptr; }

    // The counts of the lines, which both readings share, and those of the
    // reading that stands.
    void GetSummary(SOrvaneSummary& summary) const
    {
        const CTable* pTable = m_pUtf8Table != nullptr ? m_pUtf8Table : m_pGbkTable;
        const SReadingCounts& counts = pTable->Counts();
        summary.nLines = m_nLines;
        summary.nKeysBeforeSection = counts.nKeysBeforeSection;
        summary.nFirstKeyBeforeSectionLine = counts.nFirstKeyBeforeSectionLine;
        summary.nOverlongLines = m_nOverlongLines;
        summary.nFirstOverlongLine = m_nFirstOverlongLine;
        summary.nUnmatchableNames = counts.nUnmatchableNames;
        summary.nFirstUnmatchableLine = counts.nFirstUnmatchableLine;
        summary.bLimitReached = counts.bLimitReached;
        summary.nLimitLine = counts.nLimitLine;
    }

    // Hands over the reading that stands; the parser keeps nothing.
    CTable* ReleaseTable()
    {
        CTable* pTable = m_pUtf8Table != nullptr ? m_pUtf8Table : m_pGbkTable;
        if (pTable == m_pUtf8Table)
            m_pUtf8Table = nullptr;
        else
            m_pGbkTable = nullptr;
        return pTable;
    }

private:
    CParser(const CParser&);
    CParser& operator=(const CParser&);

    void DropUtf8()
    {
        delete m_pUtf8Table;
        m_pUtf8Table = nullptr;
    }

    void Collect(const unsigned char* pText, size_t nLength)
    {
        if (nLength > 0)
            m_bLineStarted = true;
        // A NUL byte ends the line's content, as it ends the line for the
        // Windows profile API: the rest up to the line end is no part of it,
        // so that a last line followed by zero bytes (a file preallocated, or
        // cut short by a crash) keeps its key.
        if (m_bContentEnded)
            return;
        const void* pNul = memchr(pText, 0, nLength);
        if (pNul != nullptr)
        {
            nLength = static_cast<size_t>(static_cast<const unsigned char*>(pNul) - pText);
            m_bContentEnded = true;
        }
        // Leading blanks are trimmed anyway; left out here, they cannot make
        // a long line look blank, so that an overlong section line is still
        // seen to start a section.
        if (m_nLine == 0)
        {
            while (nLength > 0 && orvane::IsBlank(*pText))
            {
                ++pText;
                --nLength;
            }
        }
        // One byte more than a line may have: it is either the CR of a CRLF
        // or the mark of a line that is too long.
        const size_t nRoom = kMaxLineBytes + 1 - m_nLine;
        if (nLength > nRoom)
        {
            m_bOverlong = true;
            nLength = nRoom;
        }
        memcpy(m_pLine + m_nLine, pText, nLength);
        m_nLine += nLength;
    }

    void EndLine()
    {
        size_t nLength = m_nLine;
        if (nLength > 0 && m_pLine[nLength - 1] == '\r')
            --nLength;
        if (nLength > kMaxLineBytes)
        {
            m_bOverlong = true;
            nLength = kMaxLineBytes;
        }
        if (m_bOverlong)
            NoteCase(m_nOverlongLines, m_nFirstOverlongLine, m_nLineNumber);
        if (m_pGbkTable != nullptr)
            EnterGbk(*m_pGbkTable, SplitLine(m_pLine, nLength, true));
        if (m_pUtf8Table != nullptr)
            EnterUtf8(*m_pUtf8Table, SplitLine(m_pLine, nLength, false));
        m_nLine = 0;
        m_bOverlong = false;
        m_bLineStarted = false;
        m_bContentEnded = false;
        CountUp(m_nLines);
        CountUp(m_nLineNumber);
    }

    void EnterGbk(CTable& table, const SLine& line)
    {
        if (line.eKind == kLineSection)
            table.BeginSection(line.pName, line.nName, line.bNameComplete && !m_bOverlong, m_nLineNumber);
        else if (line.eKind == kLineKey && !m_bOverlong)
            table.AddKey(line.pName, line.nName, line.pValue, line.nValue, m_nLineNumber);
    }

    // The names and the value in GBK, as if the file had been saved so; the
    // name and value together are no longer than the line, nor are their
    // GBK forms.
    void EnterUtf8(CTable& table, const SLine& line)
    {
        if (line.eKind == kLineSection)
        {
            const size_t nName = m_pConverter->Convert(line.pName, line.nName, m_pScratch, kNameSubstitute);
            table.BeginSection(m_pScratch, nName, line.bNameComplete && !m_bOverlong, m_nLineNumber);
        }
        else if (line.eKind == kLineKey && !m_bOverlong)
        {
            const size_t nName = m_pConverter->Convert(line.pName, line.nName, m_pScratch, kNameSubstitute);
            const size_t nValue =
                m_pConverter->Convert(line.pValue, line.nValue, m_pScratch + nName, kValueSubstitute);
            table.AddKey(m_pScratch, nName, m_pScratch + nName, nValue, m_nLineNumber);
        }
    }

    const orvane::SHashKey m_key;
    CTable* m_pGbkTable;
    CTable* m_pUtf8Table;
    orvane::CGbkConverter* m_pConverter;
    orvane::CUtf8Validator m_validator;
    size_t m_nLine;         // bytes of the current line kept in m_pLine
    bool m_bOverlong;
    bool m_bLineStarted;    // the current line has a byte
    bool m_bContentEnded;   // a NUL byte ended the current line's content
    bool m_bUnmarked;
    uint32_t m_nLineNumber; // 1-based, of the current line
    uint32_t m_nLines;
    uint32_t m_nOverlongLines;
    uint32_t m_nFirstOverlongLine;
    unsigned char* m_pLine;
    unsigned char* m_pScratch;
};

// Whether a file without a mark starts as UTF-16 of the given order: its
// first character ASCII text (an INI file starts with a section line, a
// comment, a key or a blank), that is one byte of it NUL, and a second
// character that is not NUL. Text in GBK or UTF-8 has no NUL as its second
// byte, and a single character followed by zero bytes (a preallocated file)
// stays what it was.
bool LooksLikeUtf16(const unsigned char* pText, size_t nLength, bool bBigEndian)
{
    if (nLength < 4)
        return false;
    const unsigned char cHigh = pText[bBigEndian ? 0 : 1];
    const unsigned char cLow = pText[bBigEndian ? 1 : 0];
    const bool bText = (cLow >= 0x20 && cLow < 0x7F) || cLow == '\t' || cLow == '\n' || cLow == '\r' ||
                       cLow == '\v' || cLow == '\f';
    return cHigh == 0 && bText && (pText[2] != 0 || pText[3] != 0);
}

// Why fopen failed, from errno (and on Windows from the file's attributes,
// since opening a folder fails there as a denied access).
EOrvaneLoadStatus OpenFailure(int nError, bool bFolder)
{
    if (bFolder)
        return kLoadFolder;
    switch (nError)
    {
    case ENOENT:
    case ENOTDIR:
        return kLoadMissing;
    case EACCES:
    case EPERM:
        return kLoadDenied;
    case EISDIR:
        return kLoadFolder;
    default:
        return kLoadOtherError;
    }
}

} // namespace

// Whether the open file is a regular file (not a pipe, a device, a socket).
bool IsRegularFile(FILE* pFile)
{
#if defined(_WIN32)
    struct _stat64 status;
    return _fstat64(_fileno(pFile), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status;
    return fstat(fileno(pFile), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

class COrvaneData
{
public:
    COrvaneData()
        : m_eStatus(kLoadNoName), m_eEncoding(kEncodingGbk), m_nFirstCount(0), m_pTable(nullptr)
    {
        memset(&m_summary, 0, sizeof m_summary);
    }
    ~COrvaneData() { delete m_pTable; }

    // Reads the opened file to its end; closes it.
    void Load(FILE* pFile);
    const SEntry* Find(const char* pszSection, const char* pszKey) const;
    const char* ValueText(const SEntry& entry) const { return m_pTable->ValueText(entry); }
    bool IsLoaded() const { return m_eStatus == kLoadOk; }
    CTable* Table() const { return m_pTable; }

    EOrvaneLoadStatus m_eStatus;
    EOrvaneEncoding m_eEncoding;
    SOrvaneSummary m_summary;
    unsigned char m_aFirstBytes[kOrvaneFirstBytes];
    size_t m_nFirstCount;

private:
    COrvaneData(const COrvaneData&);
    COrvaneData& operator=(const COrvaneData&);

    CTable* m_pTable;
};

void COrvaneData::Load(FILE* pFile)
{
    CFile file(pFile);
#if !defined(_WIN32)
    // A folder opens for reading here; only reading it fails.
    struct stat status;
    if (fstat(fileno(pFile), &status) == 0 && S_ISDIR(status.st_mode))
    {
        m_eStatus = kLoadFolder;
        return;
    }
#endif

    // A pipe or a device may never end (/dev/zero): it is read up to the
    // size that no parameter file reaches, and refused beyond it. A regular
    // file ends, and its size does not matter.
    const bool bStream = !IsRegularFile(pFile);
    size_t nTotal = 0;

    CBuffer<unsigned char> chunk(kReadChunk);
    size_t nRead = fread(chunk.Get(), 1, kReadChunk, file.Get());
    const unsigned char* pText = chunk.Get();
    nTotal += nRead;
    m_nFirstCount = nRead < kOrvaneFirstBytes ? nRead : kOrvaneFirstBytes;
    memcpy(m_aFirstBytes, pText, m_nFirstCount);
    size_t nMark = 0;
    EOrvaneEncoding eEncoding = kEncodingGbk;
    if (nRead >= 3 && memcmp(pText, kUtf8Mark, 3) == 0)
    {
        eEncoding = kEncodingUtf8Bom;
        nMark = 3;
    }
    else if (nRead >= 2 && pText[0] == 0xFF && pText[1] == 0xFE)
    {
        eEncoding = kEncodingUtf16Le;
        nMark = 2;
    }
    else if (nRead >= 2 && pText[0] == 0xFE && pText[1] == 0xFF)
    {
        eEncoding = kEncodingUtf16Be;
        nMark = 2;
    }
    else if (LooksLikeUtf16(pText, nRead, false))
        eEncoding = kEncodingUtf16LeNoMark;
    else if (LooksLikeUtf16(pText, nRead, true))
        eEncoding = kEncodingUtf16BeNoMark;
    pText += nMark;
    nRead -= nMark;

    CParser parser(orvane::MakeHashKey(this));
    if (eEncoding == kEncodingGbk)
        parser.StartUnmarked();
    else
        parser.StartUtf8();
    const bool bBigEndian = eEncoding == kEncodingUtf16Be || eEncoding == kEncodingUtf16BeNoMark;
    const bool bUtf16 = bBigEndian || eEncoding == kEncodingUtf16Le || eEncoding == kEncodingUtf16LeNoMark;
    orvane::CUtf16Decoder decoder(bBigEndian);
    // UTF-16 grows to at most 3 bytes of UTF-8 per 2 bytes, plus a surrogate
    // left open at the end of the previous piece.
    CBuffer<unsigned char> decoded(bUtf16 ? kReadChunk / 2 * 3 + 8 : 1);
    for (;;)
    {
        if (bUtf16)
            parser.Feed(decoded.Get(), decoder.Feed(pText, nRead, decoded.Get()));
        else
            parser.Feed(pText, nRead);
        nRead = fread(chunk.Get(), 1, kReadChunk, file.Get());
        if (nRead == 0)
            break;
        nTotal += nRead;
        if (bStream && nTotal > kOrvaneMaxStreamBytes)
        {
            m_eStatus = kLoadTooLong;
            return;
        }
        pText = chunk.Get();
    }
    // A read error (a folder given as the file, a failing device) leaves the
    // reader empty rather than answering from part of the file.
    if (ferror(file.Get()))
    {
        m_eStatus = errno == EISDIR ? kLoadFolder : kLoadReadError;
        return;
    }
    if (bUtf16)
        parser.Feed(decoded.Get(), decoder.Finish(decoded.Get()));
    parser.Finish();

    if (eEncoding == kEncodingGbk && parser.IsUtf8())
        eEncoding = kEncodingUtf8;
    parser.GetSummary(m_summary);
    m_pTable = parser.ReleaseTable();
    m_eEncoding = eEncoding;
    m_eStatus = kLoadOk;
}

const SEntry* COrvaneData::Find(const char* pszSection, const char* pszKey) const
{
    if (!IsLoaded() || pszSection == nullptr || pszKey == nullptr)
        return nullptr;
    return m_pTable->Find(pszSection, pszKey);
}

namespace
{

// Held until loading is done, so that memory running out on the way frees
// what was taken.
struct SDataHolder
{
    COrvaneData* pData;
    ~SDataHolder() { delete pData; }
};

} // namespace

COrvane::COrvane(char* pszFileName) : m_pData(nullptr)
{
    SDataHolder holder = {new COrvaneData};
    if (pszFileName != nullptr)
    {
        FILE* pFile = fopen(pszFileName, "rb");
        if (pFile != nullptr)
            holder.pData->Load(pFile);
        else
        {
            const int nError = errno;
#if defined(_WIN32)
            const DWORD nAttributes = GetFileAttributesA(pszFileName);
            const bool bFolder =
                nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
            const bool bFolder = false;
#endif
            holder.pData->m_eStatus = OpenFailure(nError, bFolder);
        }
    }
    m_pData = holder.pData;
    holder.pData = nullptr;
}

#if defined(_WIN32)
COrvane::COrvane(const wchar_t* pszFileName) : m_pData(nullptr)
{
    SDataHolder holder = {new COrvaneData};
    if (pszFileName != nullptr)
    {
        FILE* pFile = _wfopen(pszFileName, L"rb");
        if (pFile != nullptr)
            holder.pData->Load(pFile);
        else
        {
            const int nError = errno;
            const DWORD nAttributes = GetFileAttributesW(pszFileName);
            holder.pData->m_eStatus = OpenFailure(
                nError, nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        }
    }
    m_pData = holder.pData;
    holder.pData = nullptr;
}
#endif

COrvane::~COrvane()
{
    delete m_pData;
}

bool COrvane::IsLoaded()
{
    return m_pData->IsLoaded();
}

EOrvaneLoadStatus COrvane::GetLoadStatus()
{
    return m_pData->m_eStatus;
}

size_t COrvane::GetFirstBytes(unsigned char* pBytes, size_t nCapacity)
{
    const size_t nCount = nCapacity < m_pData->m_nFirstCount ? nCapacity : m_pData->m_nFirstCount;
    if (nCount > 0)
        memcpy(pBytes, m_pData->m_aFirstBytes, nCount);
    return nCount;
}

EOrvaneEncoding COrvane::GetEncoding()
{
    return m_pData->m_eEncoding;
}

bool COrvane::GetText(const char* pszSection, const char* pszKey, const char*& pszValue)
{
    const SEntry* pEntry = m_pData->Find(pszSection, pszKey);
    if (pEntry == nullptr)
        return false;
    pszValue = m_pData->ValueText(*pEntry);
    return true;
}

bool COrvane::GetInt(const char* pszSection, const char* pszKey, int& nValue)
{
    const SEntry* pEntry = m_pData->Find(pszSection, pszKey);
    return pEntry != nullptr &&
           orvane::ParseInt(m_pData->ValueText(*pEntry), pEntry->nValueLength, nValue);
}

bool COrvane::GetFloat(const char* pszSection, const char* pszKey, float& fValue)
{
    const SEntry* pEntry = m_pData->Find(pszSection, pszKey);
    return pEntry != nullptr &&
           orvane::ParseFloat(m_pData->ValueText(*pEntry), pEntry->nValueLength, fValue);
}

uint32_t COrvane::GetEntryCount()
{
    return m_pData->IsLoaded() ? m_pData->Table()->EntryCount() : 0;
}

bool COrvane::GetEntry(uint32_t nIndex, SOrvaneEntry& entry)
{
    if (nIndex >= GetEntryCount())
        return false;
    m_pData->Table()->GetEntry(nIndex, entry);
    return true;
}

void COrvane::GetSummary(SOrvaneSummary& summary)
{
    summary = m_pData->m_summary;
}
