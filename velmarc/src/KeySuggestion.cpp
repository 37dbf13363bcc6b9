// The key suggestions of the load report: the library's key that an unknown
// key is probably meant to be, by the reader's name matching (folded names)
// and the edit distance of their characters.
#include "KeySuggestion.h"

#include "OrvanePrivate.h"
#include "VelmarParameters.h"

#include <string.h>

namespace
{

// The characters of a GBK name as the reader matches them: a lead byte with
// its trail byte is one, and ASCII letters outside them count in lower case.
// Returns the count written to pUnits (at most nCapacity); a longer name
// gives nCapacity + 1.
size_t NameUnits(const char* pszName, uint32_t* pUnits, size_t nCapacity)
{
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(pszName);
    const size_t nLength = strlen(pszName);
    size_t nCount = 0;
    size_t i = 0;
    while (i < nLength)
    {
        if (nCount == nCapacity)
            return nCapacity + 1;
        i += orvane::FoldedNameChar(pBytes + i, nLength - i, pUnits[nCount]);
        ++nCount;
    }
    return nCount;
}

const size_t kMaxNameUnits = 64;

} // namespace

bool velmar::NamesMatch(const char* pszA, const char* pszB)
{
    const size_t nLength = strlen(pszA);
    if (strlen(pszB) != nLength)
        return false;
    // Room for every name of kMaxNameUnits characters.
    unsigned char szA[2 * kMaxNameUnits];
    unsigned char szB[2 * kMaxNameUnits];
    if (nLength > sizeof szA)
        return strcmp(pszA, pszB) == 0;
    orvane::FoldName(reinterpret_cast<const unsigned char*>(pszA), nLength, szA);
    orvane::FoldName(reinterpret_cast<const unsigned char*>(pszB), nLength, szB);
    return memcmp(szA, szB, nLength) == 0;
}

namespace
{

// The edit distance (insertions, deletions, substitutions of characters) of
// two names, or a large value for names too long to compare.
size_t NameDistance(const char* pszA, const char* pszB)
{
    uint32_t aA[kMaxNameUnits];
    uint32_t aB[kMaxNameUnits];
    const size_t nA = NameUnits(pszA, aA, kMaxNameUnits);
    const size_t nB = NameUnits(pszB, aB, kMaxNameUnits);
    if (nA > kMaxNameUnits || nB > kMaxNameUnits)
        return static_cast<size_t>(-1);
    size_t aRow[kMaxNameUnits + 1];
    for (size_t j = 0; j <= nB; ++j)
        aRow[j] = j;
    for (size_t i = 1; i <= nA; ++i)
    {
        size_t nDiagonal = aRow[0];
        aRow[0] = i;
        for (size_t j = 1; j <= nB; ++j)
        {
            const size_t nAbove = aRow[j];
            size_t nBest = nDiagonal + (aA[i - 1] == aB[j - 1] ? 0 : 1);
            if (nAbove + 1 < nBest)
                nBest = nAbove + 1;
            if (aRow[j - 1] + 1 < nBest)
                nBest = aRow[j - 1] + 1;
            aRow[j] = nBest;
            nDiagonal = nAbove;
        }
    }
    return aRow[nB];
}

} // namespace

int velmar::SuggestKey(const char* pszSection, const char* pszKey)
{
    for (int i = 0; i < velmar::kParamCount; ++i)
        if (NamesMatch(pszKey, velmar::kParamNames[i].pszKey))
            return i;
    int nBest = -1;
    size_t nBestDistance = static_cast<size_t>(-1);
    for (int i = 0; i < velmar::kParamCount; ++i)
    {
        const velmar::SParamName& name = velmar::kParamNames[i];
        uint32_t aUnits[kMaxNameUnits];
        const size_t nUnits = NameUnits(name.pszKey, aUnits, kMaxNameUnits);
        size_t nLimit = nUnits / 3;
        if (nLimit < 1)
            nLimit = 1;
        size_t nDistance = NameDistance(pszKey, name.pszKey);
        // Within the same section a near name counts a little more.
        if (nDistance <= nLimit &&
            (nDistance < nBestDistance ||
             (nDistance == nBestDistance && NamesMatch(pszSection, name.pszSection))))
        {
            nBest = i;
            nBestDistance = nDistance;
        }
    }
    return nBest;
}
