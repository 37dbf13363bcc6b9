/*
 * Turns what the reader found in a parameter file, or a bare set of values, into keys, duplicates,
 * unknown keys, warnings and one main message in UTF-8. BuildForFile first fills the keys in
 * library order, then walks the entries to give them lines and collect repeats and strangers, and
 * then writes warnings and offers line problems. Both builds end with AddValueWarnings and
 * ChooseMessage, in that order, because the message is picked from what was gathered before. Texts
 * are assembled in a CTextBuilder and copied by Keep, whose copies live as long as the report. The
 * builds append without clearing, so a report is built once.
 */
#include "LoadReport.h"

#include "Analysis.h"
#include "KeySuggestion.h"
#include "Orvane.h"
#include "OrvanePrivate.h"
#include "VelmarParameters.h"
#include "VelmarPrivate.h"

#include <stdio.h>
#include <string.h>

namespace
{

using velmar::CTextBuilder;

// The fifteen names in UTF-8, in the order of velmar::kParamNames (the
// sources stay ASCII, as there).
const char kszAcquisitionUtf8[] = "\xE9\x87\x87\xE9\x9B\x86\xE5\x8F\x82\xE6\x95\xB0"; // 采集参数
const char kszCorrectionUtf8[] = "\xE6\xA0\xA1\xE6\xAD\xA3\xE5\x8F\x82\xE6\x95\xB0";  // 校正参数
// A macro and not a constant, because only literals can be joined with the suffixes below. The
// suffix also has to stay a literal of its own: A, B and C are hex digits, and written directly
// after \xB9 they would be taken into that escape.
#define VELMARC_KEYSTONE_UTF8                                                                   \
    "\xE6\xA2\xAF\xE5\xBD\xA2\xE6\xA0\xA1\xE6\xAD\xA3\xE5\xB9\xB3\xE9\x9D\xA2\xE7\x82\xB9" // 梯形校正平面点
// Reports point straight at these literals for their own keys and suggestions, so such names need
// no Keep and stay valid after the report is gone. A new key needs its entry at the same index
// here as in kParamNames, or reports would show the wrong name.
const char* const kKeyNamesUtf8[velmar::kParamCount] = {
    "\xE5\x9B\xBE\xE5\x83\x8F\xE5\xAE\xBD\xE5\xBA\xA6",                 // 图像宽度
    "\xE5\x9B\xBE\xE5\x83\x8F\xE9\xAB\x98\xE5\xBA\xA6",                 // 图像高度
    "\xE6\x97\x8B\xE8\xBD\xAC\xE8\xA7\x92\xE5\xBA\xA6",                 // 旋转角度
    "\xE5\x8F\x98\xE5\xBD\xA2\xE7\x90\x83\xE9\x9D\xA2\xE5\x8D\x8A\xE5\xBE\x84", // 变形球面半径
    "\xE6\x8A\x95\xE5\xBD\xB1\xE7\x82\xB9\xE5\x88\xB0\xE6\x8A\x95\xE5\xBD\xB1\xE5\xB9\xB3\xE9\x9D\xA2"
    "\xE8\xB7\x9D\xE7\xA6\xBB", // 投影点到投影平面距离
    VELMARC_KEYSTONE_UTF8 "Ax",
    VELMARC_KEYSTONE_UTF8 "Ay",
    VELMARC_KEYSTONE_UTF8 "Bx",
    VELMARC_KEYSTONE_UTF8 "By",
    VELMARC_KEYSTONE_UTF8 "Cx",
    VELMARC_KEYSTONE_UTF8 "Cy",
    "X\xE6\x96\xB9\xE5\x90\x91\xE5\x88\x87\xE5\x8F\x98\xE7\xB3\xBB\xE6\x95\xB0", // X方向切变系数
    "Y\xE6\x96\xB9\xE5\x90\x91\xE5\x88\x87\xE5\x8F\x98\xE7\xB3\xBB\xE6\x95\xB0", // Y方向切变系数
    "X\xE6\x96\xB9\xE5\x90\x91\xE7\xBC\xA9\xE6\x94\xBE\xE7\xB3\xBB\xE6\x95\xB0", // X方向缩放系数
    "Y\xE6\x96\xB9\xE5\x90\x91\xE7\xBC\xA9\xE6\x94\xBE\xE7\xB3\xBB\xE6\x95\xB0", // Y方向缩放系数
};
#undef VELMARC_KEYSTONE_UTF8

const char* SectionUtf8(int nIndex)
{
    // Relies on the image width and height being the first keys: indices up to kImageHeight belong
    // to the acquisition section and the rest to the correction section. A key added to the first
    // section would have to move this bound.
    return nIndex <= velmar::kImageHeight ? kszAcquisitionUtf8 : kszCorrectionUtf8;
}

struct SWarningName
{
    int32_t nCode;
    const char* pszName;
};

// Searched by code, so the order is free. AddWarning takes the name of a warning from here; a code
// without a row would be reported with a null name.
const SWarningName kWarningNames[] = {
    {VELMAR_WARNING_NOT_GBK, "not-gbk"},
    {VELMAR_WARNING_UTF16_WITHOUT_MARK, "utf16-without-mark"},
    {VELMAR_WARNING_EMPTY_IMAGE, "empty-image"},
    {VELMAR_WARNING_NO_PIXELS, "no-pixels"},
    {VELMAR_WARNING_SIZE_BEYOND_RANGE, "size-beyond-range"},
    {VELMAR_WARNING_CORNER_BEYOND_SPHERE, "corner-beyond-sphere"},
    {VELMAR_WARNING_KEYSTONE_COLLINEAR, "keystone-collinear"},
    {VELMAR_WARNING_PROJECTION_DISTANCE_ZERO, "projection-distance-zero"},
    {VELMAR_WARNING_KEYSTONE_FOLDS, "keystone-folds"},
    {VELMAR_WARNING_KEYSTONE_FROM_PREVIOUS, "keystone-from-previous"},
    {VELMAR_WARNING_TRAILING_TEXT, "trailing-text"},
    {VELMAR_WARNING_KEYS_BEFORE_SECTION, "keys-before-section"},
    {VELMAR_WARNING_OVERLONG_LINE, "overlong-line"},
    {VELMAR_WARNING_UNMATCHABLE_NAME, "unmatchable-name"},
    {VELMAR_WARNING_LIMIT_REACHED, "limit-reached"},
    {VELMAR_WARNING_ROTATION_NOT_FINITE, "rotation-not-finite"},
};

// The length of the number at the start of pszText as a reader that takes a
// value's leading number sees it (the Windows profile API for an integer:
// an optional sign and digits; a decimal number for a real value), after
// leading blanks; 0 when there is none.
size_t LeadingNumberLength(const char* pszText, bool bInteger)
{
    return orvane::NumberLength(pszText, strlen(pszText), bInteger);
}

// The first bytes of a file that the reader took for GBK look like UTF-16
// saved without a byte-order mark: most pairs hold one NUL byte, always on
// the same side. Sets bBigEndian for the side.
bool LooksLikeUtf16WithoutMark(const unsigned char* pBytes, size_t nCount, bool& bBigEndian)
{
    size_t nLowNul = 0;
    size_t nHighNul = 0;
    // An odd last byte is left out of the pairs.
    const size_t nPairs = nCount / 2;
    for (size_t i = 0; i < nPairs; ++i)
    {
        // ASCII text in UTF-16LE has its NUL second in the pair, in UTF-16BE first. A pair of two
        // NULs or of none speaks for neither side, but still counts in nPairs.
        const bool bFirstNul = pBytes[2 * i] == 0;
        const bool bSecondNul = pBytes[2 * i + 1] == 0;
        if (bSecondNul && !bFirstNul)
            ++nLowNul;
        else if (bFirstNul && !bSecondNul)
            ++nHighNul;
    }
    // One pair is too little to judge by; bBigEndian is then left as the caller set it.
    if (nPairs < 2)
        return false;
    bBigEndian = nHighNul > nLowNul;
    const size_t nMost = bBigEndian ? nHighNul : nLowNul;
    // Half of the pairs on the stronger side is enough, which leaves room for characters that use
    // both bytes, such as Chinese ones. With 10 pairs, 5 that have only their second byte NUL give
    // 2 * 5 >= 10, so the text counts as little-endian.
    return 2 * nMost >= nPairs;
}

// GBK text as UTF-8; a byte without a GBK reading becomes U+FFFD.
void AppendGbkAsUtf8(CTextBuilder& text, const char* pszGbk)
{
    const size_t nLength = strlen(pszGbk);
    char aBuffer[256];
    // Converted in pieces that end on a character boundary.
    size_t nDone = 0;
    while (nDone < nLength)
    {
        size_t nPiece = 0;
        // Leaves room for three output bytes per input byte: 256 / 3 - 1 is 84, so a piece stops
        // growing at 84 bytes, and a two-byte character begun at 83 brings it to 85, which is at
        // most 255 bytes of UTF-8. Raising the bound without the buffer could overrun it.
        while (nDone + nPiece < nLength && nPiece < sizeof aBuffer / 3 - 1)
        {
            // Advancing by whole characters keeps a lead byte and its trail byte in the same
            // piece; split between two pieces, they would be converted as separate bytes.
            nPiece += orvane::GbkCharLength(reinterpret_cast<const unsigned char*>(pszGbk) + nDone + nPiece,
                                            nLength - nDone - nPiece);
        }
        const size_t nOut = orvane::GbkToUtf8(reinterpret_cast<const unsigned char*>(pszGbk + nDone),
                                              nPiece, reinterpret_cast<unsigned char*>(aBuffer));
        text.Append(aBuffer, nOut);
        nDone += nPiece;
    }
}

void AppendKeyName(CTextBuilder& text, int nIndex)
{
    // Indexes the name tables without a check, so nIndex must be from 0 to kParamCount - 1.
    text.Append("[").Append(SectionUtf8(nIndex)).Append("] ").Append(kKeyNamesUtf8[nIndex]);
}

int64_t Magnitude(int nValue)
{
    // Widened before the sign is changed, since -2147483648 has no positive counterpart in a
    // 32-bit int.
    return nValue < 0 ? -static_cast<int64_t>(nValue) : static_cast<int64_t>(nValue);
}

// "N things<where>, from line L<what>": how the reader's skipped lines are
// counted in a warning.
void AppendSkipped(CTextBuilder& message, uint32_t nCount, const char* pszOne, const char* pszMany,
                   const char* pszWhere, uint32_t nFirstLine, const char* pszWhatOne,
                   const char* pszWhatMany)
{
    message.AppendInt(nCount).Append(nCount == 1 ? pszOne : pszMany).Append(pszWhere)
        .Append(", from line ").AppendInt(nFirstLine).Append(nCount == 1 ? pszWhatOne : pszWhatMany);
}

} // namespace

namespace velmar
{

const char* WarningName(int32_t nCode)
{
    for (size_t i = 0; i < sizeof kWarningNames / sizeof kWarningNames[0]; ++i)
        if (kWarningNames[i].nCode == nCode)
            return kWarningNames[i].pszName;
    // Null for a code that has no row, so a caller with a code from outside has to test the
    // result.
    return nullptr;
}

const char* EncodingName(int32_t nEncoding)
{
    // The results are literals that need no freeing. They are worded to follow "saved as" in the
    // encoding warning, and Info hands out the same text.
    switch (nEncoding)
    {
    case VELMAR_ENCODING_GBK: return "GBK";
    case VELMAR_ENCODING_UTF8: return "UTF-8";
    case VELMAR_ENCODING_UTF8_BOM: return "UTF-8 with a byte-order mark";
    case VELMAR_ENCODING_UTF16LE: return "UTF-16LE with a byte-order mark";
    case VELMAR_ENCODING_UTF16BE: return "UTF-16BE with a byte-order mark";
    case VELMAR_ENCODING_UTF16LE_NO_MARK: return "UTF-16LE without a byte-order mark";
    case VELMAR_ENCODING_UTF16BE_NO_MARK: return "UTF-16BE without a byte-order mark";
    default: return "none";
    }
}

CTextBuilder::CTextBuilder() : m_pText(nullptr), m_nLength(0), m_nCapacity(0)
{
}

CTextBuilder::~CTextBuilder()
{
    delete[] m_pText;
}

// Adds nLength bytes and keeps the text NUL-terminated, growing the buffer when needed. pText must
// not point into this builder's own text, because growth frees the old buffer before the new bytes
// are copied.
CTextBuilder& CTextBuilder::Append(const char* pText, size_t nLength)
{
    // The extra 1 is for the terminator, which m_nLength does not count.
    if (m_nLength + nLength + 1 > m_nCapacity)
    {
        // Doubling keeps the copying small over many short appends. With 120 characters in 128
        // bytes, adding 10 needs 131 and leads to 256; the loop goes on doubling for a piece
        // larger than that.
        size_t nCapacity = m_nCapacity == 0 ? 128 : 2 * m_nCapacity;
        while (nCapacity < m_nLength + nLength + 1)
            nCapacity *= 2;
        // Allocated before the old buffer is released, so if new throws the builder still holds
        // its earlier text.
        char* pNew = new char[nCapacity];
        // Before the first append m_pText is null, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (m_nLength > 0)
            memcpy(pNew, m_pText, m_nLength);
        delete[] m_pText;
        m_pText = pNew;
        m_nCapacity = nCapacity;
    }
    if (nLength > 0)
        memcpy(m_pText + m_nLength, pText, nLength);
    m_nLength += nLength;
    m_pText[m_nLength] = '\0';
    return *this;
}

CTextBuilder& CTextBuilder::Append(const char* pszText)
{
    return Append(pszText, strlen(pszText));
}

CTextBuilder& CTextBuilder::AppendInt(int64_t nValue)
{
    // Every integer of a message is below 2^53 in magnitude, so the double
    // holds it exactly; not every C runtime's printf knows a 64-bit format.
    char szText[32];
    sprintf(szText, "%.0f", static_cast<double>(nValue));
    return Append(szText);
}

CTextBuilder& CTextBuilder::AppendDouble(double dValue, int nDigits)
{
    // The digits are significant digits, not decimals: 1234.5678 with 6 digits prints as 1234.57.
    char szText[64];
    orvane::PrintedText("%.*g", nDigits, dValue, szText);
    return Append(szText);
}

CTextBuilder& CTextBuilder::AppendFloat(float fValue)
{
    char szText[orvane::kFloatTextSize];
    orvane::FloatText(fValue, szText);
    return Append(szText);
}

// Starts with an empty message instead of a null one, and with no encoding; BuildForValues leaves
// the encoding that way, as there is no file behind bare values.
CLoadReport::CLoadReport()
    : m_nEncoding(VELMAR_ENCODING_NONE), m_pszMessage(""), m_pszEncodingProblem(nullptr),
      m_pszLineProblem(nullptr), m_nLineProblemLine(0)
{
}

void AppendDuplicateSentence(CTextBuilder& text, const velmar_duplicate& duplicate)
{
    // Uses the names stored in the record; the longer overload lets a caller pass the same names
    // in another form.
    AppendDuplicateSentence(text, duplicate, duplicate.section, duplicate.key);
}

void AppendDuplicateSentence(CTextBuilder& text, const velmar_duplicate& duplicate, const char* pszSection,
                             const char* pszKey)
{
    // The record's own key decides whether this is a repeated section, not pszKey, which is then
    // unused and may be null.
    const bool bSection = duplicate.key == nullptr;
    if (bSection)
        text.Append("section [").Append(pszSection).Append("]");
    else
        text.Append("[").Append(pszSection).Append("] ").Append(pszKey);
    text.Append(" is given ");
    if (duplicate.count == 2)
        text.Append("twice");
    else
        text.AppendInt(duplicate.count).Append(" times");
    text.Append(": line ").AppendInt(duplicate.first_line).Append(" counts, and line ")
        .AppendInt(duplicate.repeat_line);
    const int64_t nLater = static_cast<int64_t>(duplicate.count) - 2;
    if (nLater > 0)
        text.Append(" and ").AppendInt(nLater).Append(nLater == 1 ? " later one are" : " later ones are");
    else
        text.Append(" is");
    text.Append(" ignored");
    // Keys under a repeated section are lost along with it, so their number is told. "Them" or
    // "it" follows the number of ignored sections.
    if (bSection)
        text.Append(", with the ").AppendInt(duplicate.ignored_keys)
            .Append(duplicate.ignored_keys == 1 ? " key" : " keys")
            .Append(nLater > 0 ? " under them" : " under it");
}

void AppendUnknownKeySentence(CTextBuilder& text, const velmar_unknown_key& unknown, const char* pszSection,
                              const char* pszKey)
{
    text.Append("[").Append(pszSection).Append("] ").Append(pszKey)
        .Append(" on line ").AppendInt(unknown.line).Append(" is not a key the library reads");
    if (unknown.suggestion != nullptr)
    {
        text.Append("; did you mean ");
        // The suggested section is named only when it differs from the one the key stands in, that
        // is when the key may have been put in the wrong section. Both texts are UTF-8 here, so a
        // plain comparison will do.
        if (strcmp(unknown.suggestion_section, unknown.section) != 0)
            text.Append("[").Append(unknown.suggestion_section).Append("] ");
        text.Append(unknown.suggestion).Append("?");
    }
}

void CLoadReport::OfferLineProblem(uint32_t nLine, const CTextBuilder& message)
{
    // On the same line the earlier offer wins, so the order of the calls in BuildForFile decides:
    // values that do not parse, then duplicates, then unknown keys, then what the reader skipped.
    if (m_pszLineProblem != nullptr && nLine >= m_nLineProblemLine)
        return;
    // A text replaced here is not freed at once; it stays in m_arrTexts until the report is
    // destroyed.
    m_pszLineProblem = Keep(message.Text(), message.Length());
    m_nLineProblemLine = nLine;
}

// Picks the one message to show, by rank: the encoding, which can make the other findings mere
// consequences, then the earliest line problem, then missing keys, then the first warning. Run it
// last, after the warnings and problems are in.
void CLoadReport::ChooseMessage()
{
    if (m_pszEncodingProblem != nullptr)
    {
        m_pszMessage = m_pszEncodingProblem;
        return;
    }
    if (m_pszLineProblem != nullptr)
    {
        m_pszMessage = m_pszLineProblem;
        return;
    }
    size_t nMissing = 0;
    size_t nFirstMissing = 0;
    // The increment is reached only for a missing key, so nMissing counts them while the
    // comparison with 0 holds for the first alone. A report on bare values has no keys and passes
    // through with 0.
    for (size_t i = 0; i < m_arrKeys.Size(); ++i)
        if (m_arrKeys[i].status == VELMAR_KEY_MISSING && nMissing++ == 0)
            nFirstMissing = i;
    if (nMissing > 0)
    {
        CTextBuilder message;
        if (nMissing == m_arrKeys.Size())
        {
            message.Append("the file gives none of the library's ").AppendInt(static_cast<int64_t>(nMissing))
                .Append(" keys (the first it reads is [");
            message.Append(m_arrKeys[nFirstMissing].section).Append("] ").Append(m_arrKeys[nFirstMissing].key)
                .Append(")");
        }
        else
        {
            message.Append("[").Append(m_arrKeys[nFirstMissing].section).Append("] ")
                .Append(m_arrKeys[nFirstMissing].key).Append(" is missing");
            // The first missing key is named and the others are only counted: three missing keys
            // end in "and 2 other keys are too".
            if (nMissing > 1)
                message.Append(", and ").AppendInt(static_cast<int64_t>(nMissing - 1))
                    .Append(nMissing == 2 ? " other key is too" : " other keys are too");
        }
        m_pszMessage = Keep(message.Text(), message.Length());
        return;
    }
    for (size_t i = 0; i < m_arrWarnings.Size(); ++i)
    {
        // A coordinate taken from the previous point follows a missing or
        // unparsable key, which comes first.
        if (m_arrWarnings[i].code == VELMAR_WARNING_KEYSTONE_FROM_PREVIOUS)
            continue;
        // Shares the warning's text, which m_arrTexts owns, so no further copy is needed.
        m_pszMessage = m_arrWarnings[i].message;
        return;
    }
    m_pszMessage = "";
}

// Frees the kept copies only; the names from the tables and the literal messages are not in
// m_arrTexts and must not be put there.
CLoadReport::~CLoadReport()
{
    for (size_t i = 0; i < m_arrTexts.Size(); ++i)
        delete[] m_arrTexts[i];
}

// Copies the text and makes the report its owner. The array holds pointers, so the address
// returned stays valid when the array grows.
const char* CLoadReport::Keep(const char* pText, size_t nLength)
{
    char* pCopy = new char[nLength + 1];
    memcpy(pCopy, pText, nLength);
    pCopy[nLength] = '\0';
    try
    {
        // Until the array has taken the pointer nothing else owns the copy, so it is freed here if
        // the append throws.
        m_arrTexts.Append(pCopy);
    }
    catch (...)
    {
        delete[] pCopy;
        throw;
    }
    return pCopy;
}

const char* CLoadReport::Keep(const char* pszText)
{
    return Keep(pszText, strlen(pszText));
}

const char* CLoadReport::KeepGbkAsUtf8(const char* pszGbk)
{
    CTextBuilder text;
    AppendGbkAsUtf8(text, pszGbk);
    return Keep(text.Text(), text.Length());
}

void CLoadReport::AddWarning(int32_t nCode, const CTextBuilder& message)
{
    velmar_warning warning;
    warning.struct_size = sizeof warning;
    warning.code = nCode;
    warning.name = WarningName(nCode);
    warning.message = Keep(message.Text(), message.Length());
    m_arrWarnings.Append(warning);
}

// Encoding problems and skipped lines need no test of their own, since each of them is also added
// as a warning.
bool CLoadReport::HasProblems() const
{
    for (size_t i = 0; i < m_arrKeys.Size(); ++i)
        if (m_arrKeys[i].status != VELMAR_KEY_READ)
            return true;
    return m_arrDuplicates.Size() > 0 || m_arrUnknownKeys.Size() > 0 || m_arrWarnings.Size() > 0;
}

// Fills the counts and the encoding but not struct_size, which stays as the caller set it.
void CLoadReport::Info(velmar_load_info& info) const
{
    info.encoding = m_nEncoding;
    info.key_count = static_cast<uint32_t>(m_arrKeys.Size());
    info.duplicate_count = static_cast<uint32_t>(m_arrDuplicates.Size());
    info.unknown_key_count = static_cast<uint32_t>(m_arrUnknownKeys.Size());
    info.warning_count = static_cast<uint32_t>(m_arrWarnings.Size());
    info.encoding_name = EncodingName(m_nEncoding);
}

void CLoadReport::BuildForValues(const SParameters& params)
{
    AddValueWarnings(params);
    ChooseMessage();
}

// Needs a reader that has already parsed the file, and the params that came out of loading it,
// since several messages quote the value the library kept. pFirstBytes are the raw bytes from the
// start of the file, used only for the UTF-16 check.
void CLoadReport::BuildForFile(COrvane& reader, const unsigned char* pFirstBytes, size_t nFirstCount,
                               const SParameters& params)
{
    // The cast relies on the reader's encoding values being the same numbers as the
    // VELMAR_ENCODING constants.
    m_nEncoding = static_cast<int32_t>(reader.GetEncoding());

    // The entries of the file, each key with the index of its library key
    // (-1 for none).
    const uint32_t nEntries = reader.GetEntryCount();

    // The keys, each as the library's read of it turned out.
    for (int i = 0; i < kParamCount; ++i)
    {
        const SParamName& name = kParamNames[i];
        velmar_key key;
        key.struct_size = sizeof key;
        // 0 stands for no line found yet; the walk over the entries below fills it in.
        key.line = 0;
        key.is_integer = name.eType == kParamInt ? 1 : 0;
        key.section = SectionUtf8(i);
        key.key = kKeyNamesUtf8[i];
        key.text = nullptr;
        const char* pszText = nullptr;
        // Text that exists but does not convert must be told apart from a key that is absent, so
        // the text is asked for first and the conversion tried only when there is one.
        if (!reader.GetText(name.pszSection, name.pszKey, pszText))
        {
            key.status = VELMAR_KEY_MISSING;
        }
        else
        {
            // The converted values are thrown away; only the success of the reader's own
            // conversion matters, so the status agrees with what the reader accepts.
            int nScratch = 0;
            float fScratch = 0.0f;
            const bool bRead = name.eType == kParamInt
                                   ? reader.GetInt(name.pszSection, name.pszKey, nScratch)
                                   : reader.GetFloat(name.pszSection, name.pszKey, fScratch);
            key.status = bRead ? VELMAR_KEY_READ : VELMAR_KEY_UNPARSABLE;
            key.text = KeepGbkAsUtf8(pszText);
        }
        // Appended for each library key, found or not, so that an index into m_arrKeys is also an
        // index into kParamNames. The code below depends on this.
        m_arrKeys.Append(key);
    }

    // Lines, repeats and unknown keys, from the entries in file order. The
    // first section of a name is the one the reader matches.
    for (uint32_t e = 0; e < nEntries; ++e)
    {
        SOrvaneEntry entry;
        if (!reader.GetEntry(e, entry))
            break;
        // For a section entry this copy is already the section itself; for a key it is replaced by
        // the entry that nSection points to. Either way section.pszName is the section's name from
        // here on.
        SOrvaneEntry section = entry;
        if (!entry.bSection && !reader.GetEntry(entry.nSection, section))
            continue;
        if (entry.nRepeats > 0)
        {
            velmar_duplicate duplicate;
            duplicate.struct_size = sizeof duplicate;
            duplicate.first_line = static_cast<int32_t>(entry.nLine);
            duplicate.repeat_line = static_cast<int32_t>(entry.nRepeatLine);
            // nRepeats leaves out the first occurrence, so the count is one more: 1 repeat is a
            // count of 2. The limit is tested before adding, so the result stays within a signed
            // 32-bit value.
            duplicate.count = entry.nRepeats >= 0x7FFFFFFFu ? 0x7FFFFFFF
                                                            : static_cast<int32_t>(entry.nRepeats + 1);
            duplicate.section = KeepGbkAsUtf8(section.pszName);
            duplicate.key = entry.bSection ? nullptr : KeepGbkAsUtf8(entry.pszName);
            duplicate.ignored_keys = entry.bSection ? static_cast<int32_t>(entry.nIgnoredKeys & 0x7FFFFFFFu) : 0;
            m_arrDuplicates.Append(duplicate);
        }
        // A section can only be reported as a duplicate; the matching below is for keys.
        if (entry.bSection)
            continue;
        int nKnown = -1;
        // Key and section must both match, so a library key placed in the wrong section is treated
        // as unknown and goes on to SuggestKey, which finds it by name.
        for (int i = 0; i < kParamCount && nKnown < 0; ++i)
            if (velmar::NamesMatch(entry.pszName, kParamNames[i].pszKey) &&
                velmar::NamesMatch(section.pszName, kParamNames[i].pszSection))
                nKnown = i;
        if (nKnown >= 0)
        {
            // Only the first section of its name is read; a key of the same
            // name elsewhere is no line of the library's key.
            if (m_arrKeys[nKnown].line == 0)
                m_arrKeys[nKnown].line = static_cast<int32_t>(entry.nLine);
            continue;
        }
        velmar_unknown_key unknown;
        unknown.struct_size = sizeof unknown;
        unknown.line = static_cast<int32_t>(entry.nLine);
        unknown.section = KeepGbkAsUtf8(section.pszName);
        unknown.key = KeepGbkAsUtf8(entry.pszName);
        // Takes the entry's GBK names, not the UTF-8 copies made above, because the comparison is
        // with the GBK names of kParamNames.
        const int nSuggestion = velmar::SuggestKey(section.pszName, entry.pszName);
        unknown.suggestion = nSuggestion >= 0 ? kKeyNamesUtf8[nSuggestion] : nullptr;
        unknown.suggestion_section = nSuggestion >= 0 ? SectionUtf8(nSuggestion) : nullptr;
        m_arrUnknownKeys.Append(unknown);
    }

    if (m_nEncoding != VELMAR_ENCODING_GBK)
    {
        CTextBuilder message;
        message.Append("saved as ").Append(EncodingName(m_nEncoding))
            .Append(", not GBK: other readers of this file may not accept it; save it as GBK "
                    "(code page 936)");
        AddWarning(VELMAR_WARNING_NOT_GBK, message);
        CTextBuilder problem;
        // The warning's text begins with "saved as", so it becomes a full sentence here without
        // being written twice.
        problem.Append("the file is ").Append(message.Text());
        m_pszEncodingProblem = Keep(problem.Text(), problem.Length());
    }
    bool bBigEndian = false;
    if (m_nEncoding == VELMAR_ENCODING_GBK && LooksLikeUtf16WithoutMark(pFirstBytes, nFirstCount, bBigEndian))
    {
        CTextBuilder message;
        message.Append("the file looks like UTF-16")
            .Append(bBigEndian ? "BE" : "LE")
            .Append(" saved without a byte-order mark, which the library reads as GBK (so its "
                    "keys are not found): save it as GBK (code page 936), or as UTF-16 with a "
                    "byte-order mark");
        AddWarning(VELMAR_WARNING_UTF16_WITHOUT_MARK, message);
        // The warning just added is the last one, and its kept text serves as the problem too. The
        // pointer is to the text and not to the array element, so later warnings do not disturb
        // it.
        m_pszEncodingProblem = m_arrWarnings[m_arrWarnings.Size() - 1].message;
    }

    // Runs after the walk over the entries because the message and its rank need key.line.
    for (size_t i = 0; i < m_arrKeys.Size(); ++i)
    {
        const velmar_key& key = m_arrKeys[i];
        if (key.status != VELMAR_KEY_UNPARSABLE)
            continue;
        CTextBuilder message;
        message.Append("line ").AppendInt(key.line).Append(": ");
        AppendKeyName(message, static_cast<int>(i));
        message.Append(" = \"").Append(key.text).Append("\" does not parse as ")
            .Append(key.is_integer != 0 ? "an integer" : "a number");
        OfferLineProblem(static_cast<uint32_t>(key.line), message);
    }
    for (size_t i = 0; i < m_arrDuplicates.Size(); ++i)
    {
        CTextBuilder message;
        AppendDuplicateSentence(message, m_arrDuplicates[i]);
        // Ranked by the line of the repeat, the one that is ignored, and not by the first line,
        // which counts.
        OfferLineProblem(static_cast<uint32_t>(m_arrDuplicates[i].repeat_line), message);
    }
    for (size_t i = 0; i < m_arrUnknownKeys.Size(); ++i)
    {
        const velmar_unknown_key& unknown = m_arrUnknownKeys[i];
        CTextBuilder message;
        AppendUnknownKeySentence(message, unknown, unknown.section, unknown.key);
        OfferLineProblem(static_cast<uint32_t>(unknown.line), message);
    }

    // A value that only its leading number would make readable.
    for (size_t i = 0; i < m_arrKeys.Size(); ++i)
    {
        const velmar_key& key = m_arrKeys[i];
        if (key.status != VELMAR_KEY_UNPARSABLE)
            continue;
        // For an integer key whose text 640px did not parse, the length is 3 and the warning
        // quotes 640 as the number the profile API would read. No line problem is offered, as the
        // loop above already did so for this key.
        const size_t nLength = LeadingNumberLength(key.text, key.is_integer != 0);
        if (nLength == 0)
            continue;
        CTextBuilder message;
        AppendKeyName(message, static_cast<int>(i));
        message.Append(" = \"").Append(key.text).Append("\" has text after its number: the "
                                                        "library does not read it and keeps ");
        const int nIndex = static_cast<int>(i);
        if (key.is_integer != 0)
        {
            // Integer keys without a branch of their own are taken as keystone coordinates,
            // counted from kKeystoneAx. A new integer key needs its own branch here, or it would
            // index nKeystonePts with a wrong slot; likewise a new real key below would be shown
            // with the value of fScaleY.
            const int nKept = nIndex == kImageWidth    ? params.nImageWidth
                              : nIndex == kImageHeight ? params.nImageHeight
                              : nIndex == kSphereRadius ? params.nSphereRadius
                              : nIndex == kProjDistance ? params.nProjDistance
                                                        : params.nKeystonePts[nIndex - kKeystoneAx];
            message.AppendInt(nKept);
        }
        else
        {
            const float fKept = nIndex == kRotateAngle ? params.fRotateAngle
                                : nIndex == kShearX    ? params.fShearX
                                : nIndex == kShearY    ? params.fShearY
                                : nIndex == kScaleX    ? params.fScaleX
                                                       : params.fScaleY;
            message.AppendFloat(fKept);
        }
        message.Append(", while the Windows profile API would read its leading number ")
            .Append(key.text, nLength);
        AddWarning(VELMAR_WARNING_TRAILING_TEXT, message);
    }

    // What the reader skipped.
    SOrvaneSummary summary;
    // Each finding in the summary becomes a warning and is also offered with its first line, so it
    // can become the main message if nothing comes earlier in the file.
    reader.GetSummary(summary);
    if (summary.nKeysBeforeSection > 0)
    {
        CTextBuilder message;
        AppendSkipped(message, summary.nKeysBeforeSection, " key line", " key lines",
                      " before the first section", summary.nFirstKeyBeforeSectionLine, ", is ignored",
                      ", are ignored");
        AddWarning(VELMAR_WARNING_KEYS_BEFORE_SECTION, message);
        OfferLineProblem(summary.nFirstKeyBeforeSectionLine, message);
    }
    if (summary.nOverlongLines > 0)
    {
        CTextBuilder message;
        AppendSkipped(message, summary.nOverlongLines, " line", " lines", " over 4096 bytes",
                      summary.nFirstOverlongLine, ", skipped", ", skipped");
        AddWarning(VELMAR_WARNING_OVERLONG_LINE, message);
        OfferLineProblem(summary.nFirstOverlongLine, message);
    }
    if (summary.nUnmatchableNames > 0)
    {
        CTextBuilder message;
        AppendSkipped(message, summary.nUnmatchableNames, " name", " names", "",
                      summary.nFirstUnmatchableLine,
                      ", holds a NUL byte or a character without a GBK form and matches no key",
                      ", hold a NUL byte or a character without a GBK form and match no key");
        AddWarning(VELMAR_WARNING_UNMATCHABLE_NAME, message);
        OfferLineProblem(summary.nFirstUnmatchableLine, message);
    }
    if (summary.bLimitReached)
    {
        CTextBuilder message;
        message.Append("the reader's limits (65536 sections and keys, 1 MiB of text) are reached at "
                       "line ")
            .AppendInt(summary.nLimitLine).Append(": it and all later lines are ignored");
        AddWarning(VELMAR_WARNING_LIMIT_REACHED, message);
        OfferLineProblem(summary.nLimitLine, message);
    }

    // Loading carries the keystone points in one pair of variables, so a
    // coordinate of B or C that the file does not give is the previous
    // point's.
    for (int i = kKeystoneBx; i <= kKeystoneCy; ++i)
    {
        if (m_arrKeys[i].status == VELMAR_KEY_READ)
            continue;
        // The slot runs from 2 for Bx to 5 for Cy, and the previous point's coordinate is two
        // slots back. Cy has slot 5, which is not below 4 and is odd, hence "point B's y". The
        // value shown is read from the slot itself, where loading has already put the carried one.
        // Point A has no point before it and is left out of the loop.
        const int nSlot = i - kKeystoneAx;
        CTextBuilder message;
        AppendKeyName(message, i);
        message.Append(m_arrKeys[i].status == VELMAR_KEY_MISSING ? " is missing"
                                                                 : " does not parse")
            .Append(": the library takes point ")
            .Append(nSlot < 4 ? "A" : "B")
            .Append("'s ")
            .Append(nSlot % 2 == 0 ? "x" : "y")
            .Append(", ")
            .AppendInt(params.nKeystonePts[nSlot]);
        AddWarning(VELMAR_WARNING_KEYSTONE_FROM_PREVIOUS, message);
    }

    AddValueWarnings(params);
    ChooseMessage();
}

// Warnings that depend on the values alone, whether or not they came from a file. Their order
// matters: with no encoding, line or missing-key problem, ChooseMessage shows the first of them.
void CLoadReport::AddValueWarnings(const SParameters& params)
{
    SAnalysis analysis;
    Analyse(params, analysis);

    CTextBuilder size;
    size.AppendInt(params.nImageWidth).Append(" x ").AppendInt(params.nImageHeight);
    if (analysis.bEmptyImage)
    {
        CTextBuilder message;
        message.Append("the image is 0 x 0: every point is corrected to (0, 0)");
        AddWarning(VELMAR_WARNING_EMPTY_IMAGE, message);
    }
    if (analysis.bNoPixels)
    {
        CTextBuilder message;
        message.Append("the image is ").Append(size.Text()).Append(" and has no pixels");
        AddWarning(VELMAR_WARNING_NO_PIXELS, message);
    }
    if (analysis.bSizeBeyondRange)
    {
        CTextBuilder message;
        message.Append("the image ").Append(size.Text())
            .Append(" is beyond the supported range (width^2 + height^2 above 2147483647)");
        // For example, 40000 x 30000 gives 2500000000, which is more than a signed 32-bit integer
        // holds.
        AddWarning(VELMAR_WARNING_SIZE_BEYOND_RANGE, message);
    }
    if (analysis.bCornerBeyondSphere)
    {
        CTextBuilder message;
        message.Append("image corners lie up to ").AppendDouble(analysis.dCornerDistance, 6)
            .Append(" pixels from the centre, farther than the sphere radius ")
            .AppendInt(Magnitude(params.nSphereRadius))
            .Append(" pixels: beyond the sphere's radius the spherical mapping continues past "
                    "the rim with slope 1");
        AddWarning(VELMAR_WARNING_CORNER_BEYOND_SPHERE, message);
    }
    // On an empty image every point goes to (0, 0) anyway, as the warning above says, so remarks
    // about the keystone stage would only distract; the same holds for the zero distance below.
    if (!analysis.bEmptyImage && analysis.bCollinear)
    {
        CTextBuilder message;
        message.Append("the keystone points A, B and C lie on one line: there is no keystone "
                       "plane, and the keystone stage leaves every point where it is");
        AddWarning(VELMAR_WARNING_KEYSTONE_COLLINEAR, message);
    }
    if (!analysis.bEmptyImage && analysis.bZeroDistance)
    {
        CTextBuilder message;
        message.Append("the projection distance is 0: the keystone stage leaves every point "
                       "where it is");
        AddWarning(VELMAR_WARNING_PROJECTION_DISTANCE_ZERO, message);
    }
    if (!IsFinite(params.fRotateAngle))
    {
        CTextBuilder message;
        message.Append("the rotation angle is ")
            .Append(params.fRotateAngle != params.fRotateAngle ? "not a number"
                    : params.fRotateAngle > 0.0f               ? "infinite"
                                                               : "minus infinite")
            .Append(": the rotation stage leaves every point where it is");
        AddWarning(VELMAR_WARNING_ROTATION_NOT_FINITE, message);
    }
    // The ratio is the plane's height measured in projection distances, given to four significant
    // digits, so 1.23456 is shown as 1.235, together with the image corner where Analyse found it.
    if (analysis.bFolds)
    {
        CTextBuilder message;
        message.Append("the keystone plane reaches the projection point inside the image (its "
                       "height comes to ")
            .AppendDouble(analysis.dMaxHeightRatio, 4)
            .Append(" x the projection distance at (")
            .AppendInt(analysis.nFoldCornerX).Append(", ").AppendInt(analysis.nFoldCornerY)
            .Append(")): where it does (depth 0) the keystone stage leaves points where they "
                    "are, and beyond it points fold through the centre");
        AddWarning(VELMAR_WARNING_KEYSTONE_FOLDS, message);
    }
}

} // namespace velmar
