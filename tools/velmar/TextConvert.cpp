#include "TextConvert.h"

#include <velmarc.h>

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#endif

namespace velmar
{
namespace tool
{

namespace
{

const std::uint32_t kReplacementCharacter = 0xFFFD;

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

void AppendCodeEscape(std::string& strOut, std::uint32_t nCode)
{
    char szEscape[12];
    std::snprintf(szEscape, sizeof szEscape, "\\u%04X", static_cast<unsigned>(nCode));
    strOut += szEscape;
}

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
// nPos unchanged, when the bytes there are not well-formed UTF-8 (the
// reader's rule, velmar_utf8_length).
bool DecodeUtf8(const std::string& strText, std::size_t& nPos, std::uint32_t& nCode)
{
    const unsigned char* pText = reinterpret_cast<const unsigned char*>(strText.data()) + nPos;
    const std::size_t nLength = velmar_utf8_length(strText.data() + nPos, strText.size() - nPos);
    if (nLength == 0)
        return false;
    static const unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    nCode = pText[0] & kLeadBits[nLength];
    for (std::size_t i = 1; i < nLength; ++i)
        nCode = (nCode << 6) | (pText[i] & 0x3F);
    nPos += nLength;
    return true;
}

} // namespace

std::string GbkToUtf8(const std::string& strGbk)
{
    std::string strOut(4 * strGbk.size(), '\0');
    if (strGbk.empty())
        return strOut;
    const std::size_t nOut = velmar_gbk_to_utf8(strGbk.data(), strGbk.size(), &strOut[0], VELMAR_GBK_ESCAPE);
    strOut.resize(nOut);
    return strOut;
}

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
        const std::size_t nStart = nPos;
        std::uint32_t nCode;
        if (!DecodeUtf8(strText, nPos, nCode))
        {
            AppendByteEscape(strOut, static_cast<unsigned char>(strText[nPos]));
            ++nPos;
            continue;
        }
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
            const bool bAllowed = (nCode == 0x09 || nCode == 0x0A || nCode == 0x0D ||
                                   (nCode >= 0x20 && nCode != 0xFFFE && nCode != 0xFFFF)) &&
                                  !IsInvisibleFormat(nCode);
            AppendUtf8(strOut, bAllowed ? nCode : kReplacementCharacter);
        }
        }
    }
    return strOut;
}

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
    if (strNative.empty())
        return strNative;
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

std::string DisplayName(const std::string& strNative)
{
    return TerminalSafe(NativeToUtf8(strNative));
}

} // namespace tool
} // namespace velmar
