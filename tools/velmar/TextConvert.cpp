/*
 * Works through text one character at a time and builds a new string, keeping no state between
 * calls. The UTF-8 functions rest on DecodeUtf8, which either steps past a well-formed character
 * or leaves the position where it was; the caller then gives up or deals with that one byte and
 * steps over it itself, so a loop cannot stall. GbkToUtf8 follows the same pattern with the
 * platform's converter in place of the decoder. Text in a native encoding has to pass NativeToUtf8
 * before TerminalSafe, which would otherwise escape its non-ASCII bytes; DisplayName keeps that
 * order.
 */
#include "TextConvert.h"

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <iconv.h>
#endif

namespace velmar
{
namespace tool
{

namespace
{

// XmlEscape writes this for whatever may not stand in its output. It is itself a character that
// XML allows, so the result stays legal.
const std::uint32_t kReplacementCharacter = 0xFFFD;

// 0x80 and 0xFF start no pair, so GbkToUtf8 hands them to the converter as single bytes and leaves
// the decision to it.
bool IsGbkLead(unsigned char cByte)
{
    return cByte >= 0x81 && cByte <= 0xFE;
}

// The range overlaps ASCII: 0x5C, the backslash, can be the second half of a pair. GbkToUtf8 may
// therefore test for ASCII only at the start of a character, never in the middle of one.
bool IsGbkTrail(unsigned char cByte)
{
    return cByte >= 0x40 && cByte <= 0xFE && cByte != 0x7F;
}

// The escape is four characters, such as "\x1B", and a terminator, which fits the buffer. The
// argument has to be unsigned: a negative char would be promoted to int and print as eight digits.
void AppendByteEscape(std::string& strOut, unsigned char cByte)
{
    char szEscape[8];
    std::snprintf(szEscape, sizeof szEscape, "\\x%02X", cByte);
    strOut += szEscape;
}

// Characters that reorder or break the text around them on a terminal or in
// a picture without being seen: the bidirectional embeddings, overrides,
// isolates and marks, and the line and paragraph separators; and the
// byte-order mark, which is not seen at all (a point line that starts with
// one, as concatenated files give, would look like a good point).
bool IsInvisibleFormat(std::uint32_t nCode)
{
    return nCode == 0x061C || nCode == 0x200E || nCode == 0x200F ||
           (nCode >= 0x2028 && nCode <= 0x202E) || (nCode >= 0x2066 && nCode <= 0x2069) ||
           nCode == 0xFEFF;
}

// The one caller passes codes that IsInvisibleFormat accepts, all of them at most 0xFFFF, so the
// result has exactly four digits. The buffer would hold eight.
void AppendCodeEscape(std::string& strOut, std::uint32_t nCode)
{
    char szEscape[12];
    std::snprintf(szEscape, sizeof szEscape, "\\u%04X", static_cast<unsigned>(nCode));
    strOut += szEscape;
}

// Encodes without checking, so nCode must be a valid code point; XmlEscape passes decoded
// characters or U+FFFD. For example U+4E2D takes the three-byte branch: 0xE0 | 4, 0x80 | 0x38 and
// 0x80 | 0x2D give E4 B8 AD.
void AppendUtf8(std::string& strOut, std::uint32_t nCode)
{
    if (nCode < 0x80)
    {
        strOut += static_cast<char>(nCode);
    }
    else if (nCode < 0x800)
    {
        strOut += static_cast<char>(0xC0 | (nCode >> 6));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else if (nCode < 0x10000)
    {
        strOut += static_cast<char>(0xE0 | (nCode >> 12));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else
    {
        strOut += static_cast<char>(0xF0 | (nCode >> 18));
        strOut += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

// Decodes the character at nPos and advances past it. Returns false, leaving
// nPos unchanged, when the bytes there are not well-formed UTF-8.
bool DecodeUtf8(const std::string& strText, std::size_t& nPos, std::uint32_t& nCode)
{
    const std::size_t nSize = strText.size();
    // nPos must be less than the size of the text, which the callers' loop conditions ensure.
    // After a false return nCode may hold a partial value and must not be used.
    const unsigned char cFirst = static_cast<unsigned char>(strText[nPos]);
    std::size_t nLength;
    std::uint32_t nMin;
    if (cFirst < 0x80)
    {
        nCode = cFirst;
        ++nPos;
        return true;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. nMin is the
    // smallest code that needs the length chosen here.
    if (cFirst >= 0xC2 && cFirst <= 0xDF)
    {
        nLength = 2;
        nCode = cFirst & 0x1F;
        nMin = 0x80;
    }
    else if (cFirst >= 0xE0 && cFirst <= 0xEF)
    {
        nLength = 3;
        nCode = cFirst & 0x0F;
        nMin = 0x800;
    }
    else if (cFirst >= 0xF0 && cFirst <= 0xF4)
    {
        nLength = 4;
        nCode = cFirst & 0x07;
        nMin = 0x10000;
    }
    else
    {
        return false;
    }
    // Written as a subtraction from the size, this refuses a sequence cut off by the end of the
    // text before the loop below could read past it.
    if (nSize - nPos < nLength)
        return false;
    for (std::size_t i = 1; i < nLength; ++i)
    {
        const unsigned char cNext = static_cast<unsigned char>(strText[nPos + i]);
        if ((cNext & 0xC0) != 0x80)
            return false;
        nCode = (nCode << 6) | (cNext & 0x3F);
    }
    // The lead byte does not rule out every bad form. E0 80 AF decodes to 0x2F, below the 0x800 of
    // three bytes; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF))
        return false;
    nPos += nLength;
    return true;
}

#ifdef _WIN32

const unsigned kCodePageGbk = 936;

// One GBK character (one or two bytes) as UTF-8, through UTF-16.
bool ConvertGbkCharacter(const char* pBytes, int nLength, std::string& strOut)
{
    wchar_t szWide[4];
    // MB_ERR_INVALID_CHARS makes bad bytes fail here; without it they would be converted to some
    // substitute and GbkToUtf8 would not get to escape them.
    const int nWide = MultiByteToWideChar(kCodePageGbk, MB_ERR_INVALID_CHARS, pBytes, nLength,
                                          szWide, 4);
    if (nWide <= 0)
        return false;
    char szUtf8[16];
    const int nUtf8 = WideCharToMultiByte(CP_UTF8, 0, szWide, nWide, szUtf8, sizeof szUtf8,
                                          nullptr, nullptr);
    if (nUtf8 <= 0)
        return false;
    // Appended only once both steps have succeeded, so a failure leaves strOut as it was and the
    // caller can add its escape.
    strOut.append(szUtf8, static_cast<std::size_t>(nUtf8));
    return true;
}

#else

// The converter is opened once per conversion of a text; GBK has no shift
// state, so one descriptor serves every character.
class CGbkConverter
{
public:
    // iconv_open may fail, for instance where the system has no GBK table. The object is still
    // usable: Convert then returns false each time, and GbkToUtf8 escapes each non-ASCII byte.
    CGbkConverter() : m_hConverter(iconv_open("UTF-8", "GBK")) {}
    ~CGbkConverter()
    {
        if (IsOpen())
            iconv_close(m_hConverter);
    }
    // The destructor closes the descriptor, so a copy would close it a second time.
    CGbkConverter(const CGbkConverter&) = delete;
    CGbkConverter& operator=(const CGbkConverter&) = delete;

    bool IsOpen() const { return m_hConverter != reinterpret_cast<iconv_t>(-1); }

    bool Convert(const char* pBytes, int nLength, std::string& strOut)
    {
        if (!IsOpen())
            return false;
        // iconv takes a pointer to non-const input and moves it, so it works on a copy. nLength
        // must be 1 or 2.
        char szIn[2] = {pBytes[0], nLength > 1 ? pBytes[1] : '\0'};
        char szUtf8[16];
        char* pIn = szIn;
        char* pOut = szUtf8;
        std::size_t nInLeft = static_cast<std::size_t>(nLength);
        std::size_t nOutLeft = sizeof szUtf8;
        if (iconv(m_hConverter, &pIn, &nInLeft, &pOut, &nOutLeft) == static_cast<std::size_t>(-1) ||
            nInLeft != 0)
        {
            // A call without buffers puts the descriptor back in its initial state, so that a
            // rejected character cannot affect the next one.
            iconv(m_hConverter, nullptr, nullptr, nullptr, nullptr);
            return false;
        }
        // iconv has moved pOut past what it wrote, so the difference is the length of the result.
        strOut.append(szUtf8, static_cast<std::size_t>(pOut - szUtf8));
        return true;
    }

private:
    iconv_t m_hConverter;
};

#endif

} // namespace

std::string GbkToUtf8(const std::string& strGbk)
{
#ifndef _WIN32
    CGbkConverter converter;
#endif
    std::string strOut;
    std::size_t nPos = 0;
    while (nPos < strGbk.size())
    {
        const unsigned char cByte = static_cast<unsigned char>(strGbk[nPos]);
        if (cByte < 0x80)
        {
            strOut += static_cast<char>(cByte);
            ++nPos;
            continue;
        }
        // The character is split here rather than by the converter, so that
        // a byte it rejects costs one escape and not the rest of the text.
        int nLength = 1;
        // A lead byte at the end of the text or before a byte that is no trail goes to the
        // converter alone. With D6 31, D6 is tried by itself; if refused it becomes "\xD6", and
        // the 31 is then read as the digit 1.
        if (IsGbkLead(cByte) && nPos + 1 < strGbk.size() &&
            IsGbkTrail(static_cast<unsigned char>(strGbk[nPos + 1])))
            nLength = 2;
#ifdef _WIN32
        const bool bOk = ConvertGbkCharacter(strGbk.data() + nPos, nLength, strOut);
#else
        const bool bOk = converter.Convert(strGbk.data() + nPos, nLength, strOut);
#endif
        if (bOk)
        {
            nPos += static_cast<std::size_t>(nLength);
        }
        else
        {
            // Only the first byte is given up, even when a pair was refused. The second is looked
            // at again, as it may be ASCII or start a character of its own.
            AppendByteEscape(strOut, cByte);
            ++nPos;
        }
    }
    return strOut;
}

// Stops at the first malformed sequence; empty text counts as valid.
bool IsValidUtf8(const std::string& strText)
{
    std::size_t nPos = 0;
    std::uint32_t nCode;
    while (nPos < strText.size())
    {
        if (!DecodeUtf8(strText, nPos, nCode))
            return false;
    }
    return true;
}

std::string TerminalSafe(const std::string& strText)
{
    std::string strOut;
    std::size_t nPos = 0;
    while (nPos < strText.size())
    {
        // DecodeUtf8 moves nPos past the character, so its start is kept for copying or escaping
        // its original bytes.
        const std::size_t nStart = nPos;
        std::uint32_t nCode;
        if (!DecodeUtf8(strText, nPos, nCode))
        {
            AppendByteEscape(strOut, static_cast<unsigned char>(strText[nPos]));
            ++nPos;
            continue;
        }
        // Tab and newline are escaped too, which keeps the result on one line. A C1 control has
        // two bytes in UTF-8 and both are shown: U+0085 becomes "\xC2\x85". Doubling the backslash
        // keeps a name that really contains the text "\x1B" distinct from one that contains the
        // escape character.
        if (nCode < 0x20 || nCode == 0x7F)
            AppendByteEscape(strOut, static_cast<unsigned char>(nCode));
        else if (nCode >= 0x80 && nCode <= 0x9F)
            for (std::size_t i = nStart; i < nPos; ++i)
                AppendByteEscape(strOut, static_cast<unsigned char>(strText[i]));
        else if (IsInvisibleFormat(nCode))
            AppendCodeEscape(strOut, nCode);
        else if (nCode == '\\')
            strOut += "\\\\";
        else
            strOut.append(strText, nStart, nPos - nStart);
    }
    return strOut;
}

std::string XmlEscape(const std::string& strText)
{
    std::string strOut;
    std::size_t nPos = 0;
    while (nPos < strText.size())
    {
        std::uint32_t nCode;
        if (!DecodeUtf8(strText, nPos, nCode))
        {
            // One replacement for each bad byte, so two stray bytes give two U+FFFD.
            AppendUtf8(strOut, kReplacementCharacter);
            ++nPos;
            continue;
        }
        switch (nCode)
        {
        case '&': strOut += "&amp;"; break;
        case '<': strOut += "&lt;"; break;
        case '>': strOut += "&gt;"; break;
        case '"': strOut += "&quot;"; break;
        case '\'': strOut += "&apos;"; break;
        default:
        {
            // Surrogates need no test because DecodeUtf8 has refused them already.
            const bool bAllowed = (nCode == 0x09 || nCode == 0x0A || nCode == 0x0D ||
                                   (nCode >= 0x20 && nCode != 0xFFFE && nCode != 0xFFFF)) &&
                                  !IsInvisibleFormat(nCode);
            AppendUtf8(strOut, bAllowed ? nCode : kReplacementCharacter);
        }
        }
    }
    return strOut;
}

// Follows the decoding loop of the other functions, so malformed text still gets a width. U+4E2D
// followed by "a" counts 2 + 1 = 3.
std::size_t DisplayWidth(const std::string& strUtf8)
{
    std::size_t nWidth = 0;
    std::size_t nPos = 0;
    while (nPos < strUtf8.size())
    {
        std::uint32_t nCode;
        if (!DecodeUtf8(strUtf8, nPos, nCode))
        {
            ++nPos;
            ++nWidth;
            continue;
        }
        // Combining marks and zero-width characters take no column of their own.
        const bool bZero = (nCode >= 0x0300 && nCode <= 0x036F) ||
                           (nCode >= 0x200B && nCode <= 0x200F) ||
                           (nCode >= 0x20D0 && nCode <= 0x20FF) ||
                           (nCode >= 0xFE00 && nCode <= 0xFE0F) ||
                           (nCode >= 0xFE20 && nCode <= 0xFE2F) || nCode == 0xFEFF;
        if (bZero)
            continue;
        const bool bWide = (nCode >= 0x1100 && nCode <= 0x115F) ||
                           (nCode >= 0x2E80 && nCode <= 0xA4CF) ||
                           (nCode >= 0xAC00 && nCode <= 0xD7A3) ||
                           (nCode >= 0xF900 && nCode <= 0xFAFF) ||
                           (nCode >= 0xFE30 && nCode <= 0xFE4F) ||
                           (nCode >= 0xFF00 && nCode <= 0xFF60) ||
                           (nCode >= 0xFFE0 && nCode <= 0xFFE6) ||
                           (nCode >= 0x20000 && nCode <= 0x3FFFD);
        nWidth += bWide ? 2 : 1;
    }
    return nWidth;
}

std::string NativeToUtf8(const std::string& strNative)
{
#ifdef _WIN32
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is returned before the
    // call.
    if (strNative.empty())
        return strNative;
    // Each conversion is called twice, first without a buffer to learn the size and then to fill
    // it. As the length is passed explicitly, no terminator is counted or written. If a size
    // cannot be had, the name comes back unconverted.
    const int nWide = MultiByteToWideChar(CP_ACP, 0, strNative.data(),
                                          static_cast<int>(strNative.size()), nullptr, 0);
    if (nWide <= 0)
        return strNative;
    std::wstring strWide(static_cast<std::size_t>(nWide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, strNative.data(), static_cast<int>(strNative.size()),
                        &strWide[0], nWide);
    const int nUtf8 = WideCharToMultiByte(CP_UTF8, 0, strWide.data(), nWide, nullptr, 0, nullptr,
                                          nullptr);
    if (nUtf8 <= 0)
        return strNative;
    std::string strUtf8(static_cast<std::size_t>(nUtf8), '\0');
    WideCharToMultiByte(CP_UTF8, 0, strWide.data(), nWide, &strUtf8[0], nUtf8, nullptr, nullptr);
    return strUtf8;
#else
    return strNative;
#endif
}

// If NativeToUtf8 had to return the name unconverted, bytes that are not UTF-8 are still escaped
// by TerminalSafe.
std::string DisplayName(const std::string& strNative)
{
    return TerminalSafe(NativeToUtf8(strNative));
}

} // namespace tool
} // namespace velmar
