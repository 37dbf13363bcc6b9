/*
 * Turns raw bytes and floats into the forms the rest of the program compares, prints or measures.
 * The GBK routines step by GbkCharLength and the UTF-8 routines by Utf8SequenceLength, directly or
 * through DecodeUtf8, so a character is not cut in the middle. FloatText prints with rising
 * precision through PrintedText and stops at the first text that parses back to the same float.
 * The functions keep no state between calls: results go to the caller's buffer, whose size is not
 * checked here, and the returned length tells how much was written.
 */
#include "OrvaneText.h"

#include "OrvanePrivate.h"

#include <stdio.h>
#include <string.h>

// The output keeps the length and offsets of the input, which FoldsTo relies on. The bytes 0x81
// 0x41 are copied as they are although 0x41 alone is 'A'; lowering the trail would turn the
// character into another one.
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

// Folds while comparing, so no buffer is needed. Reading pFolded[i + 1] stays within nLength
// because a length of 2 is given only with two bytes left.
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

namespace
{

// The length test rejects the empty text of a failed print. A NaN is unequal to itself, so it
// never passes.
bool ReadsBackAs(const char* pszText, size_t nLength, float fValue)
{
    float fBack = 0.0f;
    return nLength > 0 && orvane::ParseFloat(pszText, nLength, fBack) && fBack == fValue;
}

} // namespace

// printf's text of the value, with the locale's decimal separator (if the
// host has set one) put back to '.'. The callers' formats fit: "%.*f" with at
// most 12 decimals below 1e15 takes at most 29 bytes, "%.*g" with at most 9
// digits at most 16. (sprintf, as the runtime of the MSVC-ABI build has no
// snprintf.)
size_t orvane::PrintedText(const char* pszFormat, int nPrecision, double dValue, char* pOut)
{
    const int nPrinted = sprintf(pOut, pszFormat, nPrecision, dValue);
    if (nPrinted < 0)
    {
        pOut[0] = 0;
        return 0;
    }
    for (int i = 0; i < nPrinted; ++i)
        if (pOut[i] == ',')
            pOut[i] = '.';
    return static_cast<size_t>(nPrinted);
}

size_t orvane::FloatText(float fValue, char* pOut)
{
    const double dValue = static_cast<double>(fValue);
    const double dMagnitude = dValue < 0.0 ? -dValue : dValue;
    // Twelve decimals are enough down to 1e-4: the first significant digit is then the fourth
    // decimal and the ninth is the twelfth. A NaN fails these comparisons and goes on to the
    // second loop.
    if (dMagnitude == 0.0 || (dMagnitude >= 1e-4 && dMagnitude < 1e15))
    {
        for (int nDecimals = 0; nDecimals <= 12; ++nDecimals)
        {
            const size_t nLength = PrintedText("%.*f", nDecimals, dValue, pOut);
            if (ReadsBackAs(pOut, nLength, fValue))
                return nLength;
        }
    }
    size_t nLength = 0;
    // Nine significant digits tell any two floats apart. If no text reads back, as with a NaN, the
    // last one printed is returned.
    for (int nDigits = 1; nDigits <= 9; ++nDigits)
    {
        nLength = PrintedText("%.*g", nDigits, dValue, pOut);
        if (ReadsBackAs(pOut, nLength, fValue))
            break;
    }
    return nLength;
}

size_t orvane::DecodeUtf8(const unsigned char* pText, size_t nLeft, uint32_t& nCode)
{
    const size_t nLength = Utf8SequenceLength(pText, nLeft);
    if (nLength == 0)
        return 0;
    // Indexed by sequence length; entry 0 is not reached. For E4 B8 AD the mask 0x0F leaves 4, and
    // shifting in 0x38 and 0x2D gives 0x4E2D.
    static const unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t nValue = pText[0] & kLeadBits[nLength];
    for (size_t i = 1; i < nLength; ++i)
        nValue = (nValue << 6) | (pText[i] & 0x3F);
    nCode = nValue;
    return nLength;
}

namespace
{

const char kHexDigits[] = "0123456789ABCDEF";

size_t ByteEscape(unsigned char cByte, char* pOut)
{
    pOut[0] = '\\';
    pOut[1] = 'x';
    pOut[2] = kHexDigits[cByte >> 4];
    pOut[3] = kHexDigits[cByte & 0x0F];
    return 4;
}

// "\u" and four hexadecimal digits, in capitals or small letters.
size_t CodeEscape(uint32_t nCode, bool bSmall, char* pOut)
{
    static const char kSmallDigits[] = "0123456789abcdef";
    const char* pDigits = bSmall ? kSmallDigits : kHexDigits;
    pOut[0] = '\\';
    pOut[1] = 'u';
    for (int i = 0; i < 4; ++i)
        pOut[2 + i] = pDigits[(nCode >> (12 - 4 * i)) & 0x0F];
    return 6;
}

} // namespace

size_t orvane::TerminalSafe(const unsigned char* pText, size_t nLength, char* pOut)
{
    size_t nOut = 0;
    size_t i = 0;
    while (i < nLength)
    {
        uint32_t nCode = 0;
        const size_t nChar = DecodeUtf8(pText + i, nLength - i, nCode);
        if (nChar == 0)
        {
            // Only one byte is consumed, so a valid character right after a bad byte is still
            // recognised.
            nOut += ByteEscape(pText[i], pOut + nOut);
            ++i;
            continue;
        }
        // C1 controls take two bytes in UTF-8 and both are escaped: U+0085 becomes \xC2\x85, eight
        // bytes from two, the full growth allowed.
        if (nCode < 0x20 || nCode == 0x7F)
            nOut += ByteEscape(static_cast<unsigned char>(nCode), pOut + nOut);
        else if (nCode >= 0x80 && nCode <= 0x9F)
            for (size_t n = 0; n < nChar; ++n)
                nOut += ByteEscape(pText[i + n], pOut + nOut);
        else if (IsInvisibleFormat(nCode))
            nOut += CodeEscape(nCode, false, pOut + nOut);
        else if (nCode == '\\')
        {
            // Doubled so that a backslash sequence already in the text cannot be mistaken for an
            // escape written here.
            pOut[nOut++] = '\\';
            pOut[nOut++] = '\\';
        }
        else
        {
            memcpy(pOut + nOut, pText + i, nChar);
            nOut += nChar;
        }
        i += nChar;
    }
    return nOut;
}

size_t orvane::JsonText(const unsigned char* pText, size_t nLength, char* pOut)
{
    size_t nOut = 0;
    size_t i = 0;
    while (i < nLength)
    {
        const size_t nChar = Utf8SequenceLength(pText + i, nLength - i);
        if (nChar == 0)
        {
            pOut[nOut++] = '\xEF';
            pOut[nOut++] = '\xBF';
            pOut[nOut++] = '\xBD';
            ++i;
            continue;
        }
        // The first byte decides: a multi-byte sequence starts at 0x80 or above, so these tests
        // match ASCII characters only.
        const unsigned char c = pText[i];
        if (c == '"' || c == '\\')
        {
            pOut[nOut++] = '\\';
            pOut[nOut++] = static_cast<char>(c);
        }
        else if (c < 0x20 || c == 0x7F)
            nOut += CodeEscape(c, true, pOut + nOut);
        else
        {
            memcpy(pOut + nOut, pText + i, nChar);
            nOut += nChar;
        }
        i += nChar;
    }
    return nOut;
}

size_t orvane::DisplayWidth(const unsigned char* pText, size_t nLength)
{
    size_t nWidth = 0;
    size_t i = 0;
    while (i < nLength)
    {
        uint32_t nCode = 0;
        const size_t nChar = DecodeUtf8(pText + i, nLength - i, nCode);
        if (nChar == 0)
        {
            ++i;
            ++nWidth;
            continue;
        }
        // Advanced before the width tests, since the continue for zero-width characters would
        // otherwise repeat the same one forever.
        i += nChar;
        // Combining marks and zero-width characters take no column of their own.
        const bool bZero = (nCode >= 0x0300 && nCode <= 0x036F) || (nCode >= 0x200B && nCode <= 0x200F) ||
                           (nCode >= 0x20D0 && nCode <= 0x20FF) || (nCode >= 0xFE00 && nCode <= 0xFE0F) ||
                           (nCode >= 0xFE20 && nCode <= 0xFE2F) || nCode == 0xFEFF;
        if (bZero)
            continue;
        // The full-width forms end at U+FF60, so half-width katakana from U+FF61 count 1.
        const bool bWide = (nCode >= 0x1100 && nCode <= 0x115F) || (nCode >= 0x2E80 && nCode <= 0xA4CF) ||
                           (nCode >= 0xAC00 && nCode <= 0xD7A3) || (nCode >= 0xF900 && nCode <= 0xFAFF) ||
                           (nCode >= 0xFE30 && nCode <= 0xFE4F) || (nCode >= 0xFF00 && nCode <= 0xFF60) ||
                           (nCode >= 0xFFE0 && nCode <= 0xFFE6) || (nCode >= 0x20000 && nCode <= 0x3FFFD);
        nWidth += bWide ? 2 : 1;
    }
    return nWidth;
}
