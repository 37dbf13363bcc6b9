// What the reader's sources share and hosts never see: the number syntax of
// values, the encoding helpers (detection of UTF-8, decoding of UTF-16,
// conversion to GBK) and, through OrvaneText.h, the text rules.
//
// The reader is built where no C++ standard library exists, so these sources
// use the C headers only, and new and delete.
#ifndef ORVANE_PRIVATE_H
#define ORVANE_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

#include "OrvaneText.h"

namespace orvane
{

// Value text to numbers. The text is nLength bytes that may hold any byte,
// NUL included. After the number only blanks may follow, or blanks and then a
// comment starting with ';' or '#'. On success the number is stored and true
// returned; otherwise the variable is left as it was.
//
// ParseInt: an optional sign and decimal digits, within the 32-bit signed
// range.
bool ParseInt(const char* pText, size_t nLength, int& nValue);

// ParseFloat: an optional sign, digits with an optional '.' and fraction (at
// least one digit in all), an optional exponent 'e' or 'E' with an optional
// sign and digits. Rounded to nearest single precision, ties to even, for
// any number of digits; a value that rounds to infinity is refused, one that
// rounds to zero gives a zero of its sign. No locale is consulted.
bool ParseFloat(const char* pText, size_t nLength, float& fValue);

// The reader's number syntax, which ParseInt and ParseFloat check first: the
// length of the number at the start of the text (nLength bytes), or 0 when
// none starts there. An integer is an optional sign and decimal digits; a
// real number adds an optional '.' and fraction (at least one digit in all)
// and an optional exponent ('e' or 'E', an optional sign, digits), which is
// not part of the number when no digit follows it. Whatever follows the
// number is the caller's to judge.
size_t NumberLength(const char* pText, size_t nLength, bool bInteger);

// The blanks that are trimmed around names and values and may separate a
// number from its comment: space, tab, CR, vertical tab and form feed, as
// the Windows profile API trims them.
inline bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Checks that a stream of bytes, fed in pieces of any size, is UTF-8 as
// RFC 3629 defines it (shortest forms only, no surrogates, nothing beyond
// U+10FFFF), and notes whether it holds any multi-byte sequence.
class CUtf8Validator
{
public:
    CUtf8Validator();
    void Feed(const unsigned char* pBytes, size_t nLength);
    // The stream has ended: a sequence left open makes it invalid.
    void Finish();
    bool IsValid() const { return m_bValid; }
    bool HasMultiByte() const { return m_bMultiByte; }

private:
    bool m_bValid;
    bool m_bMultiByte;
    int m_nPending;         // continuation bytes still expected
    unsigned char m_cLower; // range of the next continuation byte
    unsigned char m_cUpper;
};

// Turns UTF-16 bytes, fed in pieces of any size, into UTF-8. An unpaired
// surrogate becomes the byte 0xFF, which no UTF-8 text holds, so that the
// conversion to GBK finds no form for it. A final odd byte is dropped.
class CUtf16Decoder
{
public:
    explicit CUtf16Decoder(bool bBigEndian);
    // Writes at most 3 * nLength / 2 + 4 bytes to pOut; returns their count.
    size_t Feed(const unsigned char* pBytes, size_t nLength, unsigned char* pOut);
    // Flushes a high surrogate left open at the end; writes at most 1 byte.
    size_t Finish(unsigned char* pOut);

private:
    size_t EmitCodePoint(uint32_t nCodePoint, unsigned char* pOut);

    bool m_bBigEndian;
    bool m_bHaveByte;
    unsigned char m_cByte;
    uint32_t m_nHighSurrogate; // 0 when none is open
};

// Converts UTF-8 text to GBK with the platform's converter (iconv on Linux,
// code page 936 on Windows). Each byte that starts no valid sequence, and
// each character that has no GBK form, becomes the single byte cSubstitute.
class CGbkConverter
{
public:
    CGbkConverter();
    ~CGbkConverter();
    // pOut has room for nLength bytes: no character is longer in GBK than in
    // UTF-8. Returns the number of bytes written.
    size_t Convert(const unsigned char* pText, size_t nLength, unsigned char* pOut,
                   unsigned char cSubstitute);

private:
    CGbkConverter(const CGbkConverter&);
    CGbkConverter& operator=(const CGbkConverter&);

    // The GBK form of one character of nLength UTF-8 bytes (a valid sequence
    // of 2 to 4 bytes); 0 when it has none, else 1 or 2.
    size_t ConvertOne(const unsigned char* pChar, size_t nLength, unsigned char* pOut);

    void* m_pHandle; // the iconv descriptor on Linux; unused on Windows
};

// The name table's hash (OrvaneHash.cpp): SipHash-2-4 (Aumasson and
// Bernstein, 2012) under a 128-bit key.
struct SHashKey
{
    uint64_t n0; // the key's first 8 bytes, little-endian
    uint64_t n1;
};

uint64_t SipHash24(const SHashKey& key, const unsigned char* pData, size_t nLength);

// A key of the reader's own, which no file can be written against: from the
// reader's address, the stack's and the code's (all moved by address space
// layout randomisation) and the processor's cycle counter. Needs no call
// that can fail.
SHashKey MakeHashKey(const void* pReader);

// For tests and benchmarks, which link the reader's sources: every reader
// made from now on hashes with *pKey, so that a file can be crafted against
// the table; a null pKey goes back to keys of their own. Not to be called
// while another thread makes a reader. No module exports it, so no host can
// reach it, and nothing in the reader or the library calls it.
void SetFixedHashKey(const SHashKey* pKey);

// How the name table of a reading hashes and stores names (Orvane.cpp). An
// entry's hash is SipHash24 of its scope (4 bytes, little-endian: the
// section's entry index for a key, kSectionScope for a section) followed by
// its folded name; its chain is the hash's low bits, as many as the table
// has chains (a power of two from kMinChains to kMaxChains). A chain holds
// at most kMaxChainLength entries: where one would grow longer the table
// doubles, and once it has kMaxChains an entry that would go there is not
// kept, like one beyond the limits. So no lookup looks at more than
// kMaxChainLength entries, whatever the file.
const uint32_t kSectionScope = 0xFFFFFFFEu;
const uint32_t kMinChains = 64;
const uint32_t kMaxChains = 1u << 17;
const uint32_t kMaxChainLength = 16;

// The length of the valid UTF-8 sequence at pText (1 to 4), or 0 when the
// bytes there do not start one.
size_t Utf8SequenceLength(const unsigned char* pText, size_t nLength);

} // namespace orvane

#endif
