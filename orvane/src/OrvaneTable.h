// The name table of one reading of the parameter file: the sections and keys
// it keeps, in GBK, in a hash table of chains whose length is bounded (see
// kMaxChainLength in OrvanePrivate.h), with the lookup that the queries use.
// The parser (Orvane.cpp) fills it line by line.
//
// Like the rest of the reader, it uses the C headers only.
#ifndef ORVANE_TABLE_H
#define ORVANE_TABLE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "Orvane.h"
#include "OrvanePrivate.h"

namespace orvane
{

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

const uint32_t kNone = 0xFFFFFFFFu;

const uint32_t kCountLimit = 0xFFFFFFFFu;

// Counts and line numbers stop at their largest value rather than wrap.
inline void CountUp(uint32_t& nCount)
{
    if (nCount != kCountLimit)
        ++nCount;
}

// The first case of something: its line, and a count of all of them.
inline void NoteCase(uint32_t& nCount, uint32_t& nFirstLine, uint32_t nLine)
{
    if (nCount == 0)
        nFirstLine = nLine;
    CountUp(nCount);
}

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

// Blanks are ASCII below 0x40, never a GBK trail byte, so trimming from the
// end needs no scanning. CR is among them, so that a line ended by CR CR LF
// (CRLF text written once more through a text-mode stream) keeps its value.
inline void Trim(const unsigned char*& pText, size_t& nLength)
{
    while (nLength > 0 && IsBlank(pText[0]))
    {
        ++pText;
        --nLength;
    }
    while (nLength > 0 && IsBlank(pText[nLength - 1]))
        --nLength;
}

struct SEntry
{
    uint64_t nHash;
    uint32_t nScope; // kSectionScope for a section, else the section's index
    uint32_t nNext;  // the next entry of the same chain, kNone at its end
    uint32_t nName;  // offset of the zero-ended name as written in the text
    uint32_t nNameLength;
    uint32_t nValue; // keys: offset of the zero-ended value in the text
    uint32_t nValueLength;
    uint32_t nLine;
    uint32_t nRepeats;
    uint32_t nRepeatLine;
    uint32_t nIgnoredKeys;
};

// What a reading met besides its entries.
struct SReadingCounts
{
    uint32_t nKeysBeforeSection;
    uint32_t nFirstKeyBeforeSectionLine;
    uint32_t nUnmatchableNames;
    uint32_t nFirstUnmatchableLine;
    bool bLimitReached;
    uint32_t nLimitLine;
};

// A name folded, behind the 4 bytes of its scope, and their hash.
struct SHashedName
{
    unsigned char szBytes[4 + kMaxLineBytes];
    size_t nLength; // of the name
    uint32_t nScope;
    uint64_t nHash;
    const unsigned char* Folded() const { return szBytes + 4; }
};

// The sections and keys of one reading of the file, in GBK, in a hash table
// of chains (see kMaxChainLength in OrvanePrivate.h for its bounds).
class CTable
{
public:
    explicit CTable(const SHashKey& key);
    ~CTable() { delete[] m_pChains; }

    // A section line. A later section of a name already seen does not reopen
    // it: its keys are ignored, as the Windows reader never looks past the
    // first one; they are counted on the first. bMatchable is false for a
    // name that is cut short (an overlong line, no ']'): the keys that follow
    // belong to no section and are not kept.
    void BeginSection(const unsigned char* pName, size_t nLength, bool bMatchable, uint32_t nLine);

    // A key line of the current section; the first occurrence of a key wins.
    void AddKey(const unsigned char* pName, size_t nLength, const unsigned char* pValue, size_t nValue,
                uint32_t nLine);

    // The key of that section, or null. A caller's names are trimmed as the
    // file's are: a host asking for "Width " finds Width, as it would through
    // the Windows profile API.
    const SEntry* Find(const char* pszSection, const char* pszKey) const;

    const char* ValueText(const SEntry& entry) const
    {
        return reinterpret_cast<const char*>(m_arrText.Data() + entry.nValue);
    }

    uint32_t EntryCount() const { return static_cast<uint32_t>(m_arrEntries.Size()); }

    // nIndex is below EntryCount().
    void GetEntry(uint32_t nIndex, SOrvaneEntry& entry) const;

    const SReadingCounts& Counts() const { return m_counts; }

private:
    CTable(const CTable&);
    CTable& operator=(const CTable&);

    static void NoteRepeat(SEntry& entry, uint32_t nLine);
    void Hash(uint32_t nScope, const unsigned char* pName, size_t nLength, SHashedName& name) const;
    uint32_t ChainOf(uint64_t nHash) const
    {
        return static_cast<uint32_t>(nHash) & (m_nChainCount - 1);
    }
    uint32_t Lookup(const SHashedName& name) const;
    uint32_t ChainLength(uint32_t nChain) const;
    uint32_t Insert(const SHashedName& name, const unsigned char* pName, const unsigned char* pValue,
                    size_t nValue, uint32_t nLine);
    void Grow();

    const SHashKey m_key;
    CPlainArray<unsigned char> m_arrText;
    CPlainArray<SEntry> m_arrEntries;
    uint32_t* m_pChains;    // the first entry of each chain, kNone for none; a power of two
    uint32_t m_nChainCount; // 0 until the first entry
    uint32_t m_nSection;    // the current section's entry, kNone for none
    uint32_t m_nRepeatedSection; // the entry whose header was repeated last, kNone for none
    bool m_bAnySection;     // a section line was seen
    SReadingCounts m_counts;
};

} // namespace orvane

#endif
