#include "OrvaneText.h"

void orvane::FoldName(const unsigned char* pName, size_t nLength, unsigned char* pOut)
{
    size_t i = 0;
    while (i < nLength)
    {
        if (GbkCharLength(pName + i, nLength - i) == 2)
        {
            pOut[i] = pName[i];
            pOut[i + 1] = pName[i + 1];
            i += 2;
            continue;
        }
        pOut[i] = FoldedByte(pName[i]);
        ++i;
    }
}

bool orvane::FoldsTo(const unsigned char* pName, const unsigned char* pFolded, size_t nLength)
{
    size_t i = 0;
    while (i < nLength)
    {
        if (GbkCharLength(pName + i, nLength - i) == 2)
        {
            if (pFolded[i] != pName[i] || pFolded[i + 1] != pName[i + 1])
                return false;
            i += 2;
            continue;
        }
        if (pFolded[i] != FoldedByte(pName[i]))
            return false;
        ++i;
    }
    return true;
}
