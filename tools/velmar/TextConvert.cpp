/*
 * Converts and escapes text by handing most of the work to the velmar C interface, with strings
 * sized here for its raw output buffers. The GBK and terminal conversions allocate for the worst
 * case, let the library fill the buffer and cut it to the length returned. Validation and XML
 * escaping instead walk the text one character at a time through a shared decoder, which moves the
 * position on only on success. No state is kept between calls.
 */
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

// Picks the sequence length from the size of nCode and puts six bits in each continuation byte:
// 0xFFFD gives EF BF BD. Surrogates and values beyond U+10FFFF are not checked, so the caller must
// pass a valid code point.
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
// reader's rule).
bool DecodeUtf8(const std::string& strText, std::size_t& nPos, std::uint32_t& nCode)
{
    // A length of 0 marks malformed input, so adding it leaves nPos where it was.
    const std::size_t nLength = velmar_decode_utf8(strText.data() + nPos, strText.size() - nPos, &nCode);
    nPos += nLength;
    return nLength != 0;
}

} // namespace

std::string GbkToUtf8(const std::string& strGbk)
{
    // Four bytes of room for each input byte, since one byte that cannot be converted grows to the
    // four characters of "\xNN".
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
    std::string strOut(4 * strText.size(), '\0');
    if (strText.empty())
        return strOut;
    strOut.resize(velmar_escape_text(strText.data(), strText.size(), VELMAR_ESCAPE_TERMINAL, &strOut[0]));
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
            // Skipping a single byte keeps the loop moving and lets decoding resume at the next
            // one: the bytes 61 FF 3C become "a", U+FFFD and "&lt;".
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
            // Tab, line feed and carriage return are the only characters below 0x20 that pass.
            // Surrogates need no test because the decoder has already refused them.
            const bool bAllowed = (nCode == 0x09 || nCode == 0x0A || nCode == 0x0D ||
                                   (nCode >= 0x20 && nCode != 0xFFFE && nCode != 0xFFFF)) &&
                                  velmar_is_invisible_format(nCode) == 0;
            AppendUtf8(strOut, bAllowed ? nCode : kReplacementCharacter);
        }
        }
    }
    return strOut;
}

std::size_t DisplayWidth(const std::string& strUtf8)
{
    return velmar_display_width(strUtf8.data(), strUtf8.size());
}

std::string NativeToUtf8(const std::string& strNative)
{
#ifdef _WIN32
    if (strNative.empty())
        return strNative;
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string gets exactly nWide units.
    const int nWide = MultiByteToWideChar(CP_ACP, 0, strNative.data(),
                                          static_cast<int>(strNative.size()), nullptr, 0);
    if (nWide <= 0)
        return strNative;
    std::wstring strWide(static_cast<std::size_t>(nWide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, strNative.data(), static_cast<int>(strNative.size()),
                        &strWide[0], nWide);
    const int nUtf8 = WideCharToMultiByte(CP_UTF8, 0, strWide.data(), nWide, nullptr, 0, nullptr,
                                          nullptr);
    // When a conversion fails the name comes back in its original bytes, which need not be UTF-8.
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
    // The conversion has to come first: TerminalSafe reads UTF-8 and would turn bytes of another
    // code page into "\xNN".
    return TerminalSafe(NativeToUtf8(strNative));
}

} // namespace tool
} // namespace velmar
