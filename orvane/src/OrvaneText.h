// The reader's text rules, in one place for the reader, the C interface and
// the tool: how GBK text splits into characters, how names fold for
// matching, and GBK to UTF-8 for messages and values. (UTF-8 and UTF-16
// decoding, and the conversion to GBK, are in OrvanePrivate.h.)
//
// The reader is built where no C++ standard library exists: C headers only.
#ifndef ORVANE_TEXT_H
#define ORVANE_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace orvane
{

// GBK: a lead byte and the byte after it are one character when that byte is
// in the trail range; a trail byte can look like '[', ']', '\' or a letter.
// The trail range is the one the reader has always taken, 0x40 to 0xFE with
// 0x7F: a lead byte before 0x7F takes it along, as the Windows profile API
// does when it steps through a name.
inline bool IsGbkLead(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

inline bool IsGbkTrail(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE;
}

// The length of the character at pText in GBK text with nLeft bytes left
// (nLeft > 0): 2 for a lead byte followed by a trail byte, else 1. Every walk
// through GBK text steps by it.
inline size_t GbkCharLength(const unsigned char* pText, size_t nLeft)
{
    return nLeft > 1 && IsGbkLead(pText[0]) && IsGbkTrail(pText[1]) ? 2 : 1;
}

// Names are compared folded: ASCII capitals become small letters, except a
// byte that is the trail of a GBK double-byte character. Folding keeps the
// split into characters, so two names match exactly when their folded forms
// are equal.
inline unsigned char FoldedByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The character of a name at pName (nLeft > 0 bytes left) as names are
// matched: a double-byte character as lead * 256 + trail, another byte
// folded. Returns the character's length, 1 or 2.
inline size_t FoldedNameChar(const unsigned char* pName, size_t nLeft, uint32_t& nChar)
{
    const size_t nLength = GbkCharLength(pName, nLeft);
    nChar = nLength == 2 ? (static_cast<uint32_t>(pName[0]) << 8) | pName[1] : FoldedByte(pName[0]);
    return nLength;
}

// The folded form of a name of nLength bytes; pOut has room for nLength bytes.
void FoldName(const unsigned char* pName, size_t nLength, unsigned char* pOut);

// Whether a name as written folds to pFolded (of the same length).
bool FoldsTo(const unsigned char* pName, const unsigned char* pFolded, size_t nLength);

// What GbkToUtf8 writes for a character or byte without a GBK reading.
enum EGbkUnreadable
{
    // U+FFFD for the character (one byte, or a lead byte with its trail):
    // for a value or name that a host shows as text.
    kGbkUnreadableReplaced,
    // "\xNN" for its first byte, converting on from the next one: for a
    // message, where the byte itself is what the reader needs to see.
    kGbkUnreadableEscaped
};

// Converts GBK text (code page 936) to UTF-8: iconv on Linux ("CP936", else
// "GBK"), the code page's own tables on Windows. ASCII passes unchanged; a
// lead byte and a trail byte are one character. pOut has room for
// 3 * nLength bytes (kGbkUnreadableReplaced) or 4 * nLength bytes
// (kGbkUnreadableEscaped): no character grows more. Returns the number of
// bytes written. (OrvaneEncoding.cpp, beside the converter to GBK.)
size_t GbkToUtf8(const unsigned char* pText, size_t nLength, unsigned char* pOut,
                 EGbkUnreadable eUnreadable = kGbkUnreadableReplaced);

// The UTF-8 character at pText (nLeft > 0 bytes left): its length, 1 to 4,
// with its code point in nCode; 0, nCode untouched, when the bytes there do
// not start a well-formed sequence (Utf8SequenceLength's rule: no overlong
// forms, no surrogates, nothing beyond U+10FFFF).
size_t DecodeUtf8(const unsigned char* pText, size_t nLeft, uint32_t& nCode);

// Characters that reorder or break the text around them on a terminal or in
// a picture without being seen: the bidirectional embeddings, overrides,
// isolates and marks, the line and paragraph separators, and the byte-order
// mark, which is not seen at all.
inline bool IsInvisibleFormat(uint32_t nCode)
{
    return nCode == 0x061C || nCode == 0x200E || nCode == 0x200F ||
           (nCode >= 0x2028 && nCode <= 0x202E) || (nCode >= 0x2066 && nCode <= 0x2069) ||
           nCode == 0xFEFF;
}

// Text that cannot steer a terminal, for every message and report that
// quotes a file name or a file's text: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 become "\xNN", the invisible characters above
// "\uNNNN", a backslash "\\"; the rest passes. pOut has room for
// kTerminalSafeGrowth * nLength bytes (no character grows more); returns the
// number of bytes written. No terminating zero.
const size_t kTerminalSafeGrowth = 4;
size_t TerminalSafe(const unsigned char* pText, size_t nLength, char* pOut);

// Text as the inside of a JSON string: '"' and '\\' escaped with a
// backslash, control characters (C0 and DEL) as "\u00nn", each byte that
// starts no valid UTF-8 sequence as U+FFFD. pOut has room for
// kJsonTextGrowth * nLength bytes; returns the number written. No quotes
// around it, no terminating zero.
const size_t kJsonTextGrowth = 6;
size_t JsonText(const unsigned char* pText, size_t nLength, char* pOut);

// Columns that UTF-8 text takes on a terminal: East Asian wide characters
// count 2, combining marks and zero-width characters 0, every other
// character (and every byte that is not UTF-8) 1.
size_t DisplayWidth(const unsigned char* pText, size_t nLength);

// Float to text, for every place that shows a parameter's value (the load
// messages and check report, the tool's output and the files it writes): the
// fewest decimals, without an exponent, that read back (ParseFloat) as the
// same float, for zero and magnitudes from 1e-4 to below 1e15 ("30", not the
// equally short "3e+01"; "0.0001", "-0"); for the rest the fewest significant
// digits with an exponent ("1e-05", "3.40282347e+38"); "inf", "-inf" and
// "nan" for the values without a number. The point is '.' whatever the
// locale. Writes the text, zero-terminated, to pOut (kFloatTextSize bytes)
// and returns its length.
const size_t kFloatTextSize = 32;

// printf's text of a double with the format's one precision ("%.*f",
// "%.*g"), its decimal separator '.' whatever the host's locale; the caller's
// buffer holds what the format can print. Returns the bytes written (without
// the terminating zero), 0 if printf fails.
size_t PrintedText(const char* pszFormat, int nPrecision, double dValue, char* pOut);
size_t FloatText(float fValue, char* pOut);

} // namespace orvane

#endif
