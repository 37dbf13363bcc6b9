// What the reader's sources share and hosts never see: the number syntax of
// values, and the encoding helpers (detection of UTF-8, decoding of UTF-16,
// conversion to GBK).
//
// The reader is built where no C++ standard library exists, so these sources
// use the C headers only, and new and delete.
#ifndef ORVANE_PRIVATE_H
#define ORVANE_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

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

inline bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

// GBK: a lead byte and the byte after it are one character when that byte is
// in the trail range; a trail byte can look like '[', ']', '\' or a letter.
inline bool IsGbkLead(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

inline bool IsGbkTrail(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE;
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

// The length of the valid UTF-8 sequence at pText (1 to 4), or 0 when the
// bytes there do not start one.
size_t Utf8SequenceLength(const unsigned char* pText, size_t nLength);

} // namespace orvane

#endif
