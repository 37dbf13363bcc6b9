// CTable: the sections and keys of one reading, hashed into bounded chains.
#include "OrvaneTable.h"

namespace orvane
{

// No chain array exists at first. Lookup answers kNone while the count is 0, and the first Insert
// makes the array through Grow.
CTable::CTable(const SHashKey& key)
    : m_key(key), m_pChains(nullptr), m_nChainCount(0), m_nSection(kNone), m_nRepeatedSection(kNone),
      m_bAnySection(false)
{
    memset(&m_counts, 0, sizeof m_counts);
}

void CTable::BeginSection(const unsigned char* pName, size_t nLength, bool bMatchable, uint32_t nLine)
{
    // Set before the name is judged, so that keys under a section whose name cannot be matched are
    // not counted as keys before any section.
    m_bAnySection = true;
    // Cleared first, so that the early returns below leave no section open and AddKey drops the
    // keys that follow.
    m_nSection = kNone;
    m_nRepeatedSection = kNone;
    if (!bMatchable)
        return;
    // Find takes its names as C strings, so a name holding a NUL could never be asked for.
    if (memchr(pName, 0, nLength) != nullptr)
    {
        NoteCase(m_counts.nUnmatchableNames, m_counts.nFirstUnmatchableLine, nLine);
        return;
    }
    SHashedName name;
    Hash(kSectionScope, pName, nLength, name);
    const uint32_t nFound = Lookup(name);
    if (nFound != kNone)
    {
        NoteRepeat(m_arrEntries[nFound], nLine);
        // m_nSection stays kNone here: the first occurrence keeps its keys, and those of the
        // repeat are only counted on its entry, not merged.
        m_nRepeatedSection = nFound;
        return;
    }
    m_nSection = Insert(name, pName, nullptr, 0, nLine);
}

void CTable::AddKey(const unsigned char* pName, size_t nLength, const unsigned char* pValue, size_t nValue,
                    uint32_t nLine)
{
    if (!m_bAnySection)
    {
        NoteCase(m_counts.nKeysBeforeSection, m_counts.nFirstKeyBeforeSectionLine, nLine);
        return;
    }
    // Tested before m_nSection, which is kNone in a repeated section too; in the other order the
    // ignored keys would go uncounted.
    if (m_nRepeatedSection != kNone)
    {
        CountUp(m_arrEntries[m_nRepeatedSection].nIgnoredKeys);
        return;
    }
    if (m_nSection == kNone)
        return;
    if (memchr(pName, 0, nLength) != nullptr)
    {
        NoteCase(m_counts.nUnmatchableNames, m_counts.nFirstUnmatchableLine, nLine);
        return;
    }
    SHashedName name;
    // The section's entry index is the scope, so the same key name in two sections makes two
    // separate entries.
    Hash(m_nSection, pName, nLength, name);
    const uint32_t nFound = Lookup(name);
    if (nFound != kNone)
    {
        NoteRepeat(m_arrEntries[nFound], nLine);
        return;
    }
    Insert(name, pName, pValue, nValue, nLine);
}

const SEntry* CTable::Find(const char* pszSection, const char* pszKey) const
{
    SHashedName name;
    const unsigned char* pSection = reinterpret_cast<const unsigned char*>(pszSection);
    size_t nSection = strlen(pszSection);
    Trim(pSection, nSection);
    // The host's string may have any length, while Hash requires one below kMaxLineBytes.
    if (nSection >= kMaxLineBytes)
        return nullptr;
    Hash(kSectionScope, pSection, nSection, name);
    const uint32_t nSectionIndex = Lookup(name);
    if (nSectionIndex == kNone)
        return nullptr;
    const unsigned char* pKey = reinterpret_cast<const unsigned char*>(pszKey);
    size_t nKey = strlen(pszKey);
    Trim(pKey, nKey);
    if (nKey >= kMaxLineBytes)
        return nullptr;
    Hash(nSectionIndex, pKey, nKey, name);
    const uint32_t nKeyIndex = Lookup(name);
    return nKeyIndex == kNone ? nullptr : &m_arrEntries[nKeyIndex];
}

void CTable::GetEntry(uint32_t nIndex, SOrvaneEntry& entry) const
{
    const SEntry& kept = m_arrEntries[nIndex];
    const char* pszText = reinterpret_cast<const char*>(m_arrText.Data());
    entry.bSection = kept.nScope == kSectionScope;
    // A key's scope is already the index of its section; a section reports its own index.
    entry.nSection = entry.bSection ? nIndex : kept.nScope;
    entry.pszName = pszText + kept.nName;
    entry.pszValue = entry.bSection ? nullptr : pszText + kept.nValue;
    entry.nLine = kept.nLine;
    entry.nRepeats = kept.nRepeats;
    entry.nRepeatLine = kept.nRepeatLine;
    entry.nIgnoredKeys = kept.nIgnoredKeys;
}

void CTable::NoteRepeat(SEntry& entry, uint32_t nLine)
{
    // Only the first repeat's line is kept, so the test must come before the count goes up.
    if (entry.nRepeats == 0)
        entry.nRepeatLine = nLine;
    CountUp(entry.nRepeats);
}

// nLength is below kMaxLineBytes.
void CTable::Hash(uint32_t nScope, const unsigned char* pName, size_t nLength, SHashedName& name) const
{
    // Shifts make the bytes the same on any processor: scope 258 gives 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        name.szBytes[i] = static_cast<unsigned char>(nScope >> (8 * i));
    FoldName(pName, nLength, name.szBytes + 4);
    name.nLength = nLength;
    name.nScope = nScope;
    name.nHash = SipHash24(m_key, name.szBytes, 4 + nLength);
}

// The entry of that name, or kNone; looks at no more entries than a
// chain holds, kMaxChainLength at most.
uint32_t CTable::Lookup(const SHashedName& name) const
{
    if (m_nChainCount == 0)
        return kNone;
    for (uint32_t nIndex = m_pChains[ChainOf(name.nHash)]; nIndex != kNone;
         nIndex = m_arrEntries[nIndex].nNext)
    {
        const SEntry& entry = m_arrEntries[nIndex];
        // An equal hash does not prove an equal name, so the text decides. The stored name is
        // unfolded, and FoldsTo gets a single length, which is why the lengths are compared first.
        if (entry.nHash == name.nHash && entry.nScope == name.nScope && entry.nNameLength == name.nLength &&
            FoldsTo(m_arrText.Data() + entry.nName, name.Folded(), name.nLength))
            return nIndex;
    }
    return kNone;
}

uint32_t CTable::ChainLength(uint32_t nChain) const
{
    uint32_t nLength = 0;
    for (uint32_t nIndex = m_pChains[nChain]; nIndex != kNone; nIndex = m_arrEntries[nIndex].nNext)
        ++nLength;
    return nLength;
}

// Keeps the entry when the limits and the chain's bound allow; returns
// its index or kNone. Once one entry has not fitted, no later one is kept
// either (and nothing is looked for to place it), so that a later
// occurrence of a name can never stand in for a first one that was lost.
// pValue is null for a section, which keeps no value.
uint32_t CTable::Insert(const SHashedName& name, const unsigned char* pName, const unsigned char* pValue,
                       size_t nValue, uint32_t nLine)
{
    if (m_counts.bLimitReached)
        return kNone;
    // Name and value each take one more byte for a closing NUL: a 4-byte name with a 2-byte value
    // needs 5 + 3 = 8.
    const size_t nText = name.nLength + 1 + (pValue != nullptr ? nValue + 1 : 0);
    bool bFits = m_arrEntries.Size() < kMaxEntries && m_arrText.Size() + nText <= kMaxTextBytes;
    if (bFits)
    {
        // At most one entry per chain on average, and no chain beyond its
        // bound; doubling the table only ever splits chains.
        if (m_arrEntries.Size() >= m_nChainCount)
            Grow();
        // The chain is worked out anew on each pass, since Grow changes the count it depends on.
        // One doubling may not split a full chain, but from kMinChains to kMaxChains there are
        // only 11.
        while (bFits && ChainLength(ChainOf(name.nHash)) >= kMaxChainLength)
        {
            if (m_nChainCount < kMaxChains)
                Grow();
            else
                bFits = false;
        }
    }
    if (!bFits)
    {
        // Later calls return at the top, so nLimitLine stays the line of the first entry lost.
        m_counts.bLimitReached = true;
        m_counts.nLimitLine = nLine;
        return kNone;
    }

    SEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.nHash = name.nHash;
    entry.nScope = name.nScope;
    entry.nLine = nLine;
    entry.nName = static_cast<uint32_t>(m_arrText.Size());
    entry.nNameLength = static_cast<uint32_t>(name.nLength);
    m_arrText.Append(pName, name.nLength);
    m_arrText.Append(static_cast<unsigned char>(0));
    // 0 is a valid offset into the text, so a section is marked with kNone instead.
    entry.nValue = kNone;
    if (pValue != nullptr)
    {
        entry.nValue = static_cast<uint32_t>(m_arrText.Size());
        entry.nValueLength = static_cast<uint32_t>(nValue);
        m_arrText.Append(pValue, nValue);
        m_arrText.Append(static_cast<unsigned char>(0));
    }
    const uint32_t nChain = ChainOf(name.nHash);
    entry.nNext = m_pChains[nChain];

    // The size before Append is the new entry's index. It becomes the head of its chain, in front
    // of the older entries.
    const uint32_t nIndex = static_cast<uint32_t>(m_arrEntries.Size());
    m_arrEntries.Append(entry);
    m_pChains[nChain] = nIndex;
    return nIndex;
}

void CTable::Grow()
{
    const uint32_t nCount = m_nChainCount == 0 ? kMinChains : m_nChainCount * 2;
    uint32_t* pChains = new uint32_t[nCount];
    for (uint32_t i = 0; i < nCount; ++i)
        pChains[i] = kNone;
    delete[] m_pChains;
    m_pChains = pChains;
    m_nChainCount = nCount;
    // Links are rebuilt from the stored hashes, without hashing names again. Entries keep their
    // indexes, which m_nSection and the keys' scopes rely on. Going from 64 to 128 chains, an
    // entry with hash 69 moves from chain 5 to chain 69, while one with hash 5 stays.
    for (size_t i = 0; i < m_arrEntries.Size(); ++i)
    {
        SEntry& entry = m_arrEntries[i];
        const uint32_t nChain = ChainOf(entry.nHash);
        entry.nNext = m_pChains[nChain];
        m_pChains[nChain] = static_cast<uint32_t>(i);
    }
}

} // namespace orvane
