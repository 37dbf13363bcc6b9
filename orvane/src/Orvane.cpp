// COrvane: reads the parameter file once, in pieces, and keeps only the
// sections and keys that it finds; the queries answer from those.
#if defined(_WIN32) && !defined(_CRT_SECURE_NO_WARNINGS)
#  define _CRT_SECURE_NO_WARNINGS // fopen is the portable call here
#endif

#include "Orvane.h"
#include "OrvanePrivate.h"

#include <stdio.h>
#include <string.h>

namespace
{

// The file is read in pieces of this size, so that its size does not matter.
const size_t kReadChunk = 65536;

// A line keeps at most this many bytes, not counting its end (UTF-8 bytes
// for a UTF-16 file); the rest of a longer line is skipped. Such a line is
// no key; if it starts a section, that section matches nothing, so that its
// keys are not taken for the previous section's.
const size_t kMaxLineBytes = 4096;

// What one reading keeps at most: sections and keys together, and the bytes
// of their names and values. A file beyond that is not a parameter file; the
// limits keep the memory of any file small.
const uint32_t kMaxEntries = 65536;
const size_t kMaxTextBytes = 1u << 20;

// Entries are sections (scope kSectionScope) or keys (scope: the index of
// their section's entry).
const uint32_t kSectionScope = 0xFFFFFFFEu;
const uint32_t kNone = 0xFFFFFFFFu;

// The bytes that stand for characters with no GBK form after conversion: a
// name cannot hold a NUL byte (callers give zero-ended names), so such a name
// matches nothing; in a value the character shows as '?'.
const unsigned char kNameSubstitute = 0;
const unsigned char kValueSubstitute = '?';

const unsigned char kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};

// A growing array of plain values (no constructors to run).
template <typename T>
class CPlainArray
{
public:
    CPlainArray() : m_pItems(nullptr), m_nSize(0), m_nCapacity(0) {}
    ~CPlainArray() { delete[] m_pItems; }

    size_t Size() const { return m_nSize; }
    T* Data() { return m_pItems; }
    const T* Data() const { return m_pItems; }
    T& operator[](size_t nIndex) { return m_pItems[nIndex]; }
    const T& operator[](size_t nIndex) const { return m_pItems[nIndex]; }

    void Append(const T* pItems, size_t nCount)
    {
        Reserve(m_nSize + nCount);
        if (nCount > 0)
            memcpy(m_pItems + m_nSize, pItems, nCount * sizeof(T));
        m_nSize += nCount;
    }

    void Append(const T& item) { Append(&item, 1); }

private:
    CPlainArray(const CPlainArray&);
    CPlainArray& operator=(const CPlainArray&);

    void Reserve(size_t nCapacity)
    {
        if (nCapacity <= m_nCapacity)
            return;
        size_t nNew = m_nCapacity < 16 ? 16 : m_nCapacity * 2;
        if (nNew < nCapacity)
            nNew = nCapacity;
        T* pNew = new T[nNew];
        if (m_nSize > 0)
            memcpy(pNew, m_pItems, m_nSize * sizeof(T));
        delete[] m_pItems;
        m_pItems = pNew;
        m_nCapacity = nNew;
    }

    T* m_pItems;
    size_t m_nSize;
    size_t m_nCapacity;
};

// Names are kept and compared folded: ASCII capitals become small letters,
// except a byte that is the trail of a GBK double-byte character. Folding
// keeps the split into characters, so two names match exactly when their
// folded forms are equal.
void FoldName(const unsigned char* pName, size_t nLength, unsigned char* pOut)
{
    size_t i = 0;
    while (i < nLength)
    {
        const unsigned char cByte = pName[i];
        if (orvane::IsGbkLead(cByte) && i + 1 < nLength && orvane::IsGbkTrail(pName[i + 1]))
        {
            pOut[i] = cByte;
            pOut[i + 1] = pName[i + 1];
            i += 2;
            continue;
        }
        pOut[i++] = (cByte >= 'A' && cByte <= 'Z') ? static_cast<unsigned char>(cByte - 'A' + 'a') : cByte;
    }
}

// FNV-1a over the scope and the folded name.
uint32_t HashName(uint32_t nScope, const unsigned char* pFolded, size_t nLength)
{
    uint32_t nHash = 2166136261u;
    for (int i = 0; i < 4; ++i)
    {
        nHash ^= (nScope >> (8 * i)) & 0xFFu;
        nHash *= 16777619u;
    }
    for (size_t i = 0; i < nLength; ++i)
    {
        nHash ^= pFolded[i];
        nHash *= 16777619u;
    }
    return nHash;
}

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
        if (bGbk && orvane::IsGbkLead(pLine[i]) && i + 1 < nLength && orvane::IsGbkTrail(pLine[i + 1]))
            i += 2;
        else
            ++i;
    }
    return nLength;
}

// Blanks are ASCII below 0x40, never a GBK trail byte, so trimming from the
// end needs no scanning.
void Trim(const unsigned char*& pText, size_t& nLength)
{
    while (nLength > 0 && orvane::IsBlank(pText[0]))
    {
        ++pText;
        --nLength;
    }
    while (nLength > 0 && orvane::IsBlank(pText[nLength - 1]))
        --nLength;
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
        // What follows the ']' is not looked at, as in the Windows reader.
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

struct SEntry
{
    uint32_t nScope;
    uint32_t nHash;
    uint32_t nName; // offset of the folded name in the text
    uint32_t nNameLength;
    uint32_t nValue; // offset of the zero-ended value in the text
    uint32_t nValueLength;
    bool bValueUsable; // false when the value holds a NUL byte
};

// The sections and keys of one reading of the file, in GBK.
class CTable
{
public:
    CTable() : m_pSlots(nullptr), m_nSlotCount(0), m_nSection(kNone), m_bFull(false) {}
    ~CTable() { delete[] m_pSlots; }

    // A section line. A later section of a name already seen does not reopen
    // it: its keys are ignored, as the Windows reader never looks past the
    // first one.
    void BeginSection(const unsigned char* pName, size_t nLength, bool bMatchable)
    {
        m_nSection = kNone;
        if (!bMatchable || memchr(pName, 0, nLength) != nullptr)
            return;
        unsigned char szFolded[kMaxLineBytes];
        FoldName(pName, nLength, szFolded);
        const uint32_t nHash = HashName(kSectionScope, szFolded, nLength);
        if (Lookup(kSectionScope, szFolded, nLength, nHash) != kNone)
            return;
        m_nSection = Insert(kSectionScope, nHash, szFolded, nLength, szFolded, 0);
    }

    // A key line of the current section; the first occurrence of a key wins.
    void AddKey(const unsigned char* pName, size_t nLength, const unsigned char* pValue, size_t nValue)
    {
        if (m_nSection == kNone || memchr(pName, 0, nLength) != nullptr)
            return;
        unsigned char szFolded[kMaxLineBytes];
        FoldName(pName, nLength, szFolded);
        const uint32_t nHash = HashName(m_nSection, szFolded, nLength);
        if (Lookup(m_nSection, szFolded, nLength, nHash) != kNone)
            return;
        Insert(m_nSection, nHash, szFolded, nLength, pValue, nValue);
    }

    const SEntry* Find(const char* pszSection, const char* pszKey) const
    {
        unsigned char szFolded[kMaxLineBytes];
        const size_t nSection = strlen(pszSection);
        if (nSection >= kMaxLineBytes)
            return nullptr;
        FoldName(reinterpret_cast<const unsigned char*>(pszSection), nSection, szFolded);
        const uint32_t nSectionIndex = Lookup(kSectionScope, szFolded, nSection,
                                              HashName(kSectionScope, szFolded, nSection));
        if (nSectionIndex == kNone)
            return nullptr;
        const size_t nKey = strlen(pszKey);
        if (nKey >= kMaxLineBytes)
            return nullptr;
        FoldName(reinterpret_cast<const unsigned char*>(pszKey), nKey, szFolded);
        const uint32_t nKeyIndex =
            Lookup(nSectionIndex, szFolded, nKey, HashName(nSectionIndex, szFolded, nKey));
        return nKeyIndex == kNone ? nullptr : &m_arrEntries[nKeyIndex];
    }

    const char* ValueText(const SEntry& entry) const
    {
        return reinterpret_cast<const char*>(m_arrText.Data() + entry.nValue);
    }

private:
    CTable(const CTable&);
    CTable& operator=(const CTable&);

    uint32_t Lookup(uint32_t nScope, const unsigned char* pFolded, size_t nLength, uint32_t nHash) const
    {
        if (m_nSlotCount == 0)
            return kNone;
        const uint32_t nMask = m_nSlotCount - 1;
        for (uint32_t nSlot = nHash & nMask;; nSlot = (nSlot + 1) & nMask)
        {
            const uint32_t nIndex = m_pSlots[nSlot];
            if (nIndex == kNone)
                return kNone;
            const SEntry& entry = m_arrEntries[nIndex];
            if (entry.nHash == nHash && entry.nScope == nScope && entry.nNameLength == nLength &&
                memcmp(m_arrText.Data() + entry.nName, pFolded, nLength) == 0)
                return nIndex;
        }
    }

    // Keeps the entry when the limits allow; returns its index or kNone. Once
    // one entry has not fitted, no later one is kept either, so that a later
    // occurrence of a name can never stand in for a first one that was lost.
    uint32_t Insert(uint32_t nScope, uint32_t nHash, const unsigned char* pFolded, size_t nLength,
                    const unsigned char* pValue, size_t nValue)
    {
        if (m_bFull)
            return kNone;
        if (m_arrEntries.Size() >= kMaxEntries ||
            m_arrText.Size() + nLength + nValue + 1 > kMaxTextBytes)
        {
            m_bFull = true;
            return kNone;
        }
        if ((m_arrEntries.Size() + 1) * 2 > m_nSlotCount)
            Grow();

        SEntry entry;
        entry.nScope = nScope;
        entry.nHash = nHash;
        entry.nName = static_cast<uint32_t>(m_arrText.Size());
        entry.nNameLength = static_cast<uint32_t>(nLength);
        m_arrText.Append(pFolded, nLength);
        entry.nValue = static_cast<uint32_t>(m_arrText.Size());
        entry.nValueLength = static_cast<uint32_t>(nValue);
        entry.bValueUsable = memchr(pValue, 0, nValue) == nullptr;
        m_arrText.Append(pValue, nValue);
        m_arrText.Append(static_cast<unsigned char>(0));

        const uint32_t nIndex = static_cast<uint32_t>(m_arrEntries.Size());
        m_arrEntries.Append(entry);
        Place(nIndex);
        return nIndex;
    }

    void Place(uint32_t nIndex)
    {
        const uint32_t nMask = m_nSlotCount - 1;
        uint32_t nSlot = m_arrEntries[nIndex].nHash & nMask;
        while (m_pSlots[nSlot] != kNone)
            nSlot = (nSlot + 1) & nMask;
        m_pSlots[nSlot] = nIndex;
    }

    void Grow()
    {
        const uint32_t nCount = m_nSlotCount == 0 ? 64 : m_nSlotCount * 2;
        uint32_t* pSlots = new uint32_t[nCount];
        for (uint32_t i = 0; i < nCount; ++i)
            pSlots[i] = kNone;
        delete[] m_pSlots;
        m_pSlots = pSlots;
        m_nSlotCount = nCount;
        for (size_t i = 0; i < m_arrEntries.Size(); ++i)
            Place(static_cast<uint32_t>(i));
    }

    CPlainArray<unsigned char> m_arrText;
    CPlainArray<SEntry> m_arrEntries;
    uint32_t* m_pSlots;     // entry indices, kNone where free; a power of two
    uint32_t m_nSlotCount;
    uint32_t m_nSection;    // the current section's entry, kNone for none
    bool m_bFull;           // an entry did not fit: nothing more is kept
};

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
    CParser()
        : m_pGbkTable(nullptr), m_pUtf8Table(nullptr), m_pConverter(nullptr), m_nLine(0),
          m_bOverlong(false), m_bUnmarked(false), m_pLine(new unsigned char[kMaxLineBytes + 1]),
          m_pScratch(nullptr)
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
        m_pGbkTable = new CTable;
        StartUtf8();
    }

    // A file whose text is UTF-8 (a UTF-8 mark, or decoded UTF-16).
    void StartUtf8()
    {
        m_pUtf8Table = new CTable;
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
        if (m_nLine > 0 || m_bOverlong)
            EndLine();
        if (m_bUnmarked && m_pUtf8Table != nullptr)
        {
            m_validator.Finish();
            if (!m_validator.IsValid() || !m_validator.HasMultiByte())
                DropUtf8();
        }
    }

    bool IsUtf8() const { return m_pUtf8Table != nullptr; }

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
        // Leading blanks are trimmed anyway; left out here, they cannot make
        // a long line look blank, so that an overlong section line is still
        // seen to start a section.
        if (m_nLine == 0)
        {
            while (nLength > 0 && (*pText == ' ' || *pText == '\t'))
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
        if (m_pGbkTable != nullptr)
            EnterGbk(*m_pGbkTable, SplitLine(m_pLine, nLength, true));
        if (m_pUtf8Table != nullptr)
            EnterUtf8(*m_pUtf8Table, SplitLine(m_pLine, nLength, false));
        m_nLine = 0;
        m_bOverlong = false;
    }

    void EnterGbk(CTable& table, const SLine& line)
    {
        if (line.eKind == kLineSection)
            table.BeginSection(line.pName, line.nName, line.bNameComplete && !m_bOverlong);
        else if (line.eKind == kLineKey && !m_bOverlong)
            table.AddKey(line.pName, line.nName, line.pValue, line.nValue);
    }

    // The names and the value in GBK, as if the file had been saved so; the
    // name and value together are no longer than the line, nor are their
    // GBK forms.
    void EnterUtf8(CTable& table, const SLine& line)
    {
        if (line.eKind == kLineSection)
        {
            const size_t nName = m_pConverter->Convert(line.pName, line.nName, m_pScratch, kNameSubstitute);
            table.BeginSection(m_pScratch, nName, line.bNameComplete && !m_bOverlong);
        }
        else if (line.eKind == kLineKey && !m_bOverlong)
        {
            const size_t nName = m_pConverter->Convert(line.pName, line.nName, m_pScratch, kNameSubstitute);
            const size_t nValue =
                m_pConverter->Convert(line.pValue, line.nValue, m_pScratch + nName, kValueSubstitute);
            table.AddKey(m_pScratch, nName, m_pScratch + nName, nValue);
        }
    }

    CTable* m_pGbkTable;
    CTable* m_pUtf8Table;
    orvane::CGbkConverter* m_pConverter;
    orvane::CUtf8Validator m_validator;
    size_t m_nLine;
    bool m_bOverlong;
    bool m_bUnmarked;
    unsigned char* m_pLine;
    unsigned char* m_pScratch;
};

} // namespace

class COrvaneData
{
public:
    COrvaneData() : m_bLoaded(false), m_eEncoding(kEncodingGbk), m_pTable(nullptr) {}
    ~COrvaneData() { delete m_pTable; }

    void Load(const char* pszFileName);
    const SEntry* Find(const char* pszSection, const char* pszKey) const;
    const char* ValueText(const SEntry& entry) const { return m_pTable->ValueText(entry); }

    bool m_bLoaded;
    EOrvaneEncoding m_eEncoding;

private:
    COrvaneData(const COrvaneData&);
    COrvaneData& operator=(const COrvaneData&);

    CTable* m_pTable;
};

void COrvaneData::Load(const char* pszFileName)
{
    if (pszFileName == nullptr)
        return;
    CFile file(fopen(pszFileName, "rb"));
    if (file.Get() == nullptr)
        return;

    CBuffer<unsigned char> chunk(kReadChunk);
    size_t nRead = fread(chunk.Get(), 1, kReadChunk, file.Get());
    const unsigned char* pText = chunk.Get();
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
    pText += nMark;
    nRead -= nMark;

    CParser parser;
    if (eEncoding == kEncodingGbk)
        parser.StartUnmarked();
    else
        parser.StartUtf8();
    const bool bUtf16 = eEncoding == kEncodingUtf16Le || eEncoding == kEncodingUtf16Be;
    orvane::CUtf16Decoder decoder(eEncoding == kEncodingUtf16Be);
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
        pText = chunk.Get();
    }
    // A read error (a folder given as the file, a failing device) leaves the
    // reader empty rather than answering from part of the file.
    if (ferror(file.Get()))
        return;
    if (bUtf16)
        parser.Feed(decoded.Get(), decoder.Finish(decoded.Get()));
    parser.Finish();

    if (eEncoding == kEncodingGbk && parser.IsUtf8())
        eEncoding = kEncodingUtf8;
    m_pTable = parser.ReleaseTable();
    m_eEncoding = eEncoding;
    m_bLoaded = true;
}

const SEntry* COrvaneData::Find(const char* pszSection, const char* pszKey) const
{
    if (!m_bLoaded || pszSection == nullptr || pszKey == nullptr)
        return nullptr;
    const SEntry* pEntry = m_pTable->Find(pszSection, pszKey);
    return pEntry != nullptr && pEntry->bValueUsable ? pEntry : nullptr;
}

COrvane::COrvane(char* pszFileName) : m_pData(nullptr)
{
    // Held until loading is done, so that memory running out on the way
    // frees what was taken.
    struct SHolder
    {
        COrvaneData* pData;
        ~SHolder() { delete pData; }
    } holder = {new COrvaneData};
    holder.pData->Load(pszFileName);
    m_pData = holder.pData;
    holder.pData = nullptr;
}

COrvane::~COrvane()
{
    delete m_pData;
}

bool COrvane::IsLoaded()
{
    return m_pData->m_bLoaded;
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
