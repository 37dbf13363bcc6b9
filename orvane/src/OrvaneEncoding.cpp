// The encodings a parameter file may be saved in: checking for UTF-8,
// decoding UTF-16, and converting UTF-8 names and values to GBK with the
// platform's own converter, so that they compare with the GBK names that
// callers ask for.
#include "OrvanePrivate.h"

#include <string.h>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <iconv.h>
#endif

namespace orvane
{
namespace
{

// 0xFF occurs in no well-formed UTF-8 sequence. Written in place of an unpaired surrogate, it is
// refused later by Utf8SequenceLength, so Convert puts its substitute there.
const unsigned char kInvalidUtf8Byte = 0xFF;
const uint32_t kReplacementMark = 0xFFFFFFFFu; // an unpaired surrogate
const uint32_t kHighSurrogateFirst = 0xD800;
const uint32_t kLowSurrogateFirst = 0xDC00;
const uint32_t kSurrogateEnd = 0xE000;

// The continuation count of a lead byte and the range of the byte after it
// (RFC 3629, table of well-formed sequences); false for a byte that cannot
// start a sequence.
bool Utf8Lead(unsigned char c, int& nFollowing, unsigned char& cLower, unsigned char& cUpper)
{
    // This is the range of an ordinary continuation byte; only the leads E0, ED, F0 and F4 narrow
    // it below. The limits are set even when the function returns false.
    cLower = 0x80;
    cUpper = 0xBF;
    // C0 and C1 are left out because they could only spell characters below 0x80 in two bytes.
    // They end in the false branch, as do stray continuation bytes 80 to BF.
    if (c >= 0xC2 && c <= 0xDF)
        nFollowing = 1;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        nFollowing = 2;
        if (c == 0xE0)
            cLower = 0xA0; // shortest form
        else if (c == 0xED)
            cUpper = 0x9F; // no surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        nFollowing = 3;
        if (c == 0xF0)
            cLower = 0x90; // shortest form
        else if (c == 0xF4)
            cUpper = 0x8F; // nothing beyond U+10FFFF
    }
    else
        return false;
    return true;
}

} // namespace

// Returns 1 to 4 for a well-formed character at pText, and 0 for empty text, a malformed sequence
// or one cut off by nLength. A caller that walks the text must step forward by itself on 0.
size_t Utf8SequenceLength(const unsigned char* pText, size_t nLength)
{
    if (nLength == 0)
        return 0;
    if (pText[0] < 0x80)
        return 1;
    int nFollowing = 0;
    unsigned char cLower = 0;
    unsigned char cUpper = 0;
    if (!Utf8Lead(pText[0], nFollowing, cLower, cUpper))
        return 0;
    // This must come before the trailing bytes are read. A lead of E4 gives nFollowing 2, so at
    // least 3 bytes have to be there.
    if (nLength <= static_cast<size_t>(nFollowing))
        return 0;
    if (pText[1] < cLower || pText[1] > cUpper)
        return 0;
    // Only the second byte has a range that depends on the lead; the later ones are checked
    // against the plain 80 to BF.
    for (int i = 2; i <= nFollowing; ++i)
        if (pText[i] < 0x80 || pText[i] > 0xBF)
            return 0;
    return static_cast<size_t>(nFollowing) + 1;
}

CUtf8Validator::CUtf8Validator()
    : m_bValid(true), m_bMultiByte(false), m_nPending(0), m_cLower(0x80), m_cUpper(0xBF)
{
}

// The open sequence is kept in members, so a character may be split between two calls. Once a byte
// is refused the result stands, and later calls look at nothing.
void CUtf8Validator::Feed(const unsigned char* pBytes, size_t nLength)
{
    for (size_t i = 0; i < nLength && m_bValid; ++i)
    {
        const unsigned char c = pBytes[i];
        if (m_nPending > 0)
        {
            if (c < m_cLower || c > m_cUpper)
            {
                m_bValid = false;
                break;
            }
            // The narrowed range holds only for the byte right after the lead. Without the reset,
            // E0 A0 80 would be refused at its third byte, which is below A0.
            m_cLower = 0x80;
            m_cUpper = 0xBF;
            --m_nPending;
        }
        else if (c >= 0x80)
        {
            if (!Utf8Lead(c, m_nPending, m_cLower, m_cUpper))
            {
                m_bValid = false;
                break;
            }
            // Set at the lead byte, before the sequence is complete; validity is tracked
            // separately. Pure ASCII leaves it false.
            m_bMultiByte = true;
        }
    }
}

void CUtf8Validator::Finish()
{
    // Bytes still awaited at the end of the text mean that its last character was cut off.
    if (m_nPending > 0)
        m_bValid = false;
}

// m_cByte counts only while m_bHaveByte is set. A zero m_nHighSurrogate means that none is
// waiting, which is unambiguous because surrogates start at 0xD800.
CUtf16Decoder::CUtf16Decoder(bool bBigEndian)
    : m_bBigEndian(bBigEndian), m_bHaveByte(false), m_cByte(0), m_nHighSurrogate(0)
{
}

// Writes 1 to 4 bytes without a bounds check, so the caller provides the room. U+4E2D takes the
// three-byte branch and gives E4 B8 AD.
size_t CUtf16Decoder::EmitCodePoint(uint32_t nCodePoint, unsigned char* pOut)
{
    // Tested first, since the mark's value would otherwise fall through to the four-byte form.
    if (nCodePoint == kReplacementMark)
    {
        pOut[0] = kInvalidUtf8Byte;
        return 1;
    }
    if (nCodePoint < 0x80)
    {
        pOut[0] = static_cast<unsigned char>(nCodePoint);
        return 1;
    }
    if (nCodePoint < 0x800)
    {
        pOut[0] = static_cast<unsigned char>(0xC0 | (nCodePoint >> 6));
        pOut[1] = static_cast<unsigned char>(0x80 | (nCodePoint & 0x3F));
        return 2;
    }
    if (nCodePoint < 0x10000)
    {
        pOut[0] = static_cast<unsigned char>(0xE0 | (nCodePoint >> 12));
        pOut[1] = static_cast<unsigned char>(0x80 | ((nCodePoint >> 6) & 0x3F));
        pOut[2] = static_cast<unsigned char>(0x80 | (nCodePoint & 0x3F));
        return 3;
    }
    pOut[0] = static_cast<unsigned char>(0xF0 | (nCodePoint >> 18));
    pOut[1] = static_cast<unsigned char>(0x80 | ((nCodePoint >> 12) & 0x3F));
    pOut[2] = static_cast<unsigned char>(0x80 | ((nCodePoint >> 6) & 0x3F));
    pOut[3] = static_cast<unsigned char>(0x80 | (nCodePoint & 0x3F));
    return 4;
}

// Half a unit or a high surrogate may be left over from the previous call and is completed here.
// Each unit adds at most 3 bytes, and a surrogate carried in can add one more, so pOut needs three
// bytes per unit plus that one.
size_t CUtf16Decoder::Feed(const unsigned char* pBytes, size_t nLength, unsigned char* pOut)
{
    size_t nOut = 0;
    for (size_t i = 0; i < nLength; ++i)
    {
        if (!m_bHaveByte)
        {
            m_cByte = pBytes[i];
            m_bHaveByte = true;
            continue;
        }
        m_bHaveByte = false;
        // The held byte came first in the file, so it is the high half in big-endian order and the
        // low half otherwise: 2D 4E in little-endian is 0x4E2D.
        const uint32_t nUnit = m_bBigEndian ? (static_cast<uint32_t>(m_cByte) << 8) | pBytes[i]
                                            : (static_cast<uint32_t>(pBytes[i]) << 8) | m_cByte;
        const bool bHigh = nUnit >= kHighSurrogateFirst && nUnit < kLowSurrogateFirst;
        const bool bLow = nUnit >= kLowSurrogateFirst && nUnit < kSurrogateEnd;
        if (m_nHighSurrogate != 0)
        {
            if (bLow)
            {
                // Each surrogate carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                const uint32_t nCodePoint = 0x10000 + ((m_nHighSurrogate - kHighSurrogateFirst) << 10) +
                                            (nUnit - kLowSurrogateFirst);
                m_nHighSurrogate = 0;
                nOut += EmitCodePoint(nCodePoint, pOut + nOut);
                continue;
            }
            // The waiting surrogate has no partner, so it is marked as invalid. The current unit
            // is not used up by this and goes on to the tests below, where it may itself be a high
            // surrogate that starts to wait.
            m_nHighSurrogate = 0;
            nOut += EmitCodePoint(kReplacementMark, pOut + nOut);
        }
        if (bHigh)
            m_nHighSurrogate = nUnit;
        else if (bLow)
            nOut += EmitCodePoint(kReplacementMark, pOut + nOut);
        else
            nOut += EmitCodePoint(nUnit, pOut + nOut);
    }
    return nOut;
}

// Writes at most one byte, for a high surrogate still waiting at the end of the text. Half a unit
// left over is dropped without a mark.
size_t CUtf16Decoder::Finish(unsigned char* pOut)
{
    m_bHaveByte = false;
    if (m_nHighSurrogate == 0)
        return 0;
    m_nHighSurrogate = 0;
    return EmitCodePoint(kReplacementMark, pOut);
}

#if defined(_WIN32)

// The Windows calls need no open converter, so the handle stays null here.
CGbkConverter::CGbkConverter() : m_pHandle(nullptr) {}

CGbkConverter::~CGbkConverter() {}

// Expects one whole sequence of 2 to 4 bytes that Utf8SequenceLength has accepted, because the
// bits are taken out without further checks.
size_t CGbkConverter::ConvertOne(const unsigned char* pChar, size_t nLength, unsigned char* pOut)
{
    const unsigned kGbkCodePage = 936;
    // The mask keeps the lead's payload: 5, 4 or 3 bits. E4 B8 AD starts with 4, then becomes
    // 0x138 and finally 0x4E2D.
    uint32_t nCodePoint = pChar[0] & (nLength == 2 ? 0x1F : nLength == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < nLength; ++i)
        nCodePoint = (nCodePoint << 6) | (pChar[i] & 0x3F);
    WCHAR wUnits[2];
    int nUnits = 1;
    if (nCodePoint >= 0x10000)
    {
        // The reverse of the joining in CUtf16Decoder::Feed: 0x1F600 splits into D83D and DE00.
        wUnits[0] = static_cast<WCHAR>(kHighSurrogateFirst + ((nCodePoint - 0x10000) >> 10));
        wUnits[1] = static_cast<WCHAR>(kLowSurrogateFirst + ((nCodePoint - 0x10000) & 0x3FF));
        nUnits = 2;
    }
    else
        wUnits[0] = static_cast<WCHAR>(nCodePoint);
    // No best fit: a character without a GBK form of its own must not turn
    // into a look-alike that could match another name.
    char szOut[8];
    // The API reports through this flag that it wrote its default character. Without it, that
    // character would pass for a real conversion.
    BOOL bUsedDefault = FALSE;
    const int nOut = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wUnits, nUnits, szOut,
                                         sizeof szOut, nullptr, &bUsedDefault);
    if (nOut <= 0 || nOut > 2 || bUsedDefault)
        return 0;
    for (int i = 0; i < nOut; ++i)
        pOut[i] = static_cast<unsigned char>(szOut[i]);
    return static_cast<size_t>(nOut);
}

#else

namespace
{

// One character of nLength bytes (at most 4) through hConverter; 0 when it
// does not convert whole or gives more than nMaxOut bytes.
size_t IconvOneChar(iconv_t hConverter, const unsigned char* pChar, size_t nLength, unsigned char* pOut,
                    size_t nMaxOut)
{
    char szIn[4];
    char szOut[8];
    for (size_t i = 0; i < nLength; ++i)
        szIn[i] = static_cast<char>(pChar[i]);
    char* pIn = szIn;
    size_t nInLeft = nLength;
    char* pOutNext = szOut;
    size_t nOutLeft = sizeof szOut;
    // iconv moves the pointers and lowers the counts as it goes, so what was read and written is
    // known from nInLeft and nOutLeft.
    const size_t nResult = iconv(hConverter, &pIn, &nInLeft, &pOutNext, &nOutLeft);
    // Back to the initial state whatever happened, so that a failure cannot
    // affect the next character.
    iconv(hConverter, nullptr, nullptr, nullptr, nullptr);
    const size_t nOut = sizeof szOut - nOutLeft;
    if (nResult == static_cast<size_t>(-1) || nInLeft != 0 || nOut == 0 || nOut > nMaxOut)
        return 0;
    for (size_t i = 0; i < nOut; ++i)
        pOut[i] = static_cast<unsigned char>(szOut[i]);
    return nOut;
}

} // namespace

CGbkConverter::CGbkConverter() : m_pHandle(nullptr)
{
    // CP936 is the name of the Windows code page; older C libraries know
    // only GBK, which differs from it in no name character.
    iconv_t hConverter = iconv_open("CP936", "UTF-8");
    if (hConverter == reinterpret_cast<iconv_t>(-1))
        hConverter = iconv_open("GBK", "UTF-8");
    // iconv_open reports failure as -1, not null. If both names fail the handle stays null,
    // ConvertOne returns 0, and Convert substitutes every character outside ASCII.
    if (hConverter != reinterpret_cast<iconv_t>(-1))
        m_pHandle = hConverter;
}

CGbkConverter::~CGbkConverter()
{
    if (m_pHandle != nullptr)
        iconv_close(static_cast<iconv_t>(m_pHandle));
}

size_t CGbkConverter::ConvertOne(const unsigned char* pChar, size_t nLength, unsigned char* pOut)
{
    if (m_pHandle == nullptr)
        return 0;
    return IconvOneChar(static_cast<iconv_t>(m_pHandle), pChar, nLength, pOut, 2);
}

#endif

// The output is never longer than the input: ASCII and malformed bytes give one byte each, and a
// sequence of 2 to 4 bytes gives at most 2. EnterUtf8 relies on this to put name and value into
// one scratch buffer. No ending zero is written.
size_t CGbkConverter::Convert(const unsigned char* pText, size_t nLength, unsigned char* pOut,
                              unsigned char cSubstitute)
{
    size_t nOut = 0;
    size_t i = 0;
    while (i < nLength)
    {
        if (pText[i] < 0x80)
        {
            pOut[nOut++] = pText[i++];
            continue;
        }
        const size_t nSequence = Utf8SequenceLength(pText + i, nLength - i);
        if (nSequence == 0)
        {
            // Only one byte is skipped, so reading resumes at the next possible character. E4 B8
            // followed by 'A' gives two substitutes and then the 'A'.
            pOut[nOut++] = cSubstitute;
            ++i;
            continue;
        }
        const size_t nGbk = ConvertOne(pText + i, nSequence, pOut + nOut);
        if (nGbk == 0)
            pOut[nOut++] = cSubstitute;
        else
            nOut += nGbk;
        i += nSequence;
    }
    return nOut;
}

namespace
{

// U+FFFD in UTF-8.
const unsigned char kReplacementUtf8[3] = {0xEF, 0xBF, 0xBD};

#if defined(_WIN32)

// The UTF-8 form of one GBK character of nLength bytes (1 or 2); 0 when it
// has no reading.
size_t GbkCharToUtf8(const unsigned char* pChar, size_t nLength, unsigned char* pOut)
{
    const unsigned kGbkCodePage = 936;
    WCHAR wUnits[2];
    // With this flag an invalid character makes the call fail instead of being replaced, so the
    // caller can choose how to show it.
    const int nUnits = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS,
                                           reinterpret_cast<const char*>(pChar),
                                           static_cast<int>(nLength), wUnits, 2);
    if (nUnits <= 0)
        return 0;
    char szOut[8];
    const int nOut = WideCharToMultiByte(CP_UTF8, 0, wUnits, nUnits, szOut, sizeof szOut, nullptr, nullptr);
    if (nOut <= 0 || nOut > 3)
        return 0;
    for (int i = 0; i < nOut; ++i)
        pOut[i] = static_cast<unsigned char>(szOut[i]);
    return static_cast<size_t>(nOut);
}

#else

// Owns an iconv descriptor from GBK to UTF-8 for one conversion.
class CGbkDecoder
{
public:
    CGbkDecoder() : m_hConverter(iconv_open("UTF-8", "CP936"))
    {
        if (m_hConverter == reinterpret_cast<iconv_t>(-1))
            m_hConverter = iconv_open("UTF-8", "GBK");
    }
    ~CGbkDecoder()
    {
        if (m_hConverter != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_hConverter);
    }

    // As GbkCharToUtf8 on Windows.
    size_t Convert(const unsigned char* pChar, size_t nLength, unsigned char* pOut)
    {
        if (m_hConverter == reinterpret_cast<iconv_t>(-1))
            return 0;
        return IconvOneChar(m_hConverter, pChar, nLength, pOut, 3);
    }

private:
    // Not copyable, since two owners would close the same descriptor twice.
    CGbkDecoder(const CGbkDecoder&);
    CGbkDecoder& operator=(const CGbkDecoder&);

    iconv_t m_hConverter;
};

#endif

} // namespace

// The caller must size pOut for the worst case: 4 bytes per input byte when unreadable bytes are
// escaped, 3 otherwise. The result has no ending zero.
size_t GbkToUtf8(const unsigned char* pText, size_t nLength, unsigned char* pOut, EGbkUnreadable eUnreadable)
{
#if !defined(_WIN32)
    CGbkDecoder decoder;
#endif
    size_t nOut = 0;
    size_t i = 0;
    while (i < nLength)
    {
        if (pText[i] < 0x80)
        {
            pOut[nOut++] = pText[i++];
            continue;
        }
        // The character is split here rather than by the converter, so that
        // a byte it rejects costs one replacement and not the rest of the text.
        const size_t nChar = GbkCharLength(pText + i, nLength - i);
#if defined(_WIN32)
        const size_t nUtf8 = GbkCharToUtf8(pText + i, nChar, pOut + nOut);
#else
        const size_t nUtf8 = decoder.Convert(pText + i, nChar, pOut + nOut);
#endif
        if (nUtf8 != 0)
        {
            nOut += nUtf8;
            i += nChar;
        }
        else if (eUnreadable == kGbkUnreadableEscaped)
        {
            static const char kszHex[] = "0123456789ABCDEF";
            // Only the first byte of the character is escaped, and the next one is then read
            // afresh. If a character starting with 0xA7 is refused, A7 is split into 10 and 7 and
            // gives \xA7.
            pOut[nOut++] = '\\';
            pOut[nOut++] = 'x';
            pOut[nOut++] = static_cast<unsigned char>(kszHex[pText[i] >> 4]);
            pOut[nOut++] = static_cast<unsigned char>(kszHex[pText[i] & 0x0F]);
            ++i;
        }
        else
        {
            // Here the whole refused character, one byte or two, becomes a single U+FFFD.
            memcpy(pOut + nOut, kReplacementUtf8, sizeof kReplacementUtf8);
            nOut += sizeof kReplacementUtf8;
            i += nChar;
        }
    }
    return nOut;
}

} // namespace orvane
