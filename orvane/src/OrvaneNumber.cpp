// Value text to numbers: 32-bit integers, and decimal text rounded correctly
// to single precision without the C library's locale-dependent conversions.
#include "OrvanePrivate.h"

#include <string.h>

namespace orvane
{
namespace
{

// Binary layout of an IEEE single: the exponent field starts at bit 23; an
// integer significand q of 24 bits scaled by 2^k has the bits
// ((k + kMinScale) << 23) + q, which also covers subnormals (k = -149 with
// q < 2^23) and a carry of the rounding into the exponent.
const int kMantissaBits = 23;
const int kMinScale = 149;               // 2^-149 is the smallest subnormal
const uint32_t kInfinityBits = 0x7F800000u;
const uint32_t kSignBit = 0x80000000u;

// Every halfway point between two floats has at most 113 significant decimal
// digits (5^150 times a 25-bit odd number). Keeping more digits than that
// and one sticky digit for the rest rounds exactly like the whole text.
const int kKeptDigits = 120;

// Decimal exponents beyond these (of the leading digit) round to infinity or
// to zero whatever the digits: 10^39 is above the largest float plus half a
// unit, 10^-46 below half the smallest subnormal.
const int kMaxLeadExponent = 38;
const int kMinLeadExponent = -46;

// An exponent written with more digits than this is already far outside the
// range; saturating it keeps the arithmetic in range.
const int64_t kExponentCap = 100000000;

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// After a number: nothing, blanks, or blanks and then a comment.
bool IsNumberTail(const unsigned char* pTail, size_t nLength)
{
    if (nLength == 0)
        return true;
    if (!IsBlank(pTail[0]))
        return false;
    size_t i = 0;
    while (i < nLength && IsBlank(pTail[i]))
        ++i;
    return i == nLength || pTail[i] == ';' || pTail[i] == '#';
}

// A non-negative integer of fixed capacity, large enough for every value the
// conversion forms (about 1000 bits at most). An operation that would not fit
// sets m_bOverflow instead of writing past the end; the conversion then
// refuses the text.
class CBigInt
{
public:
    explicit CBigInt(uint32_t nValue = 0) : m_nUsed(0), m_bOverflow(false)
    {
        memset(m_nLimb, 0, sizeof m_nLimb);
        if (nValue != 0)
        {
            m_nLimb[0] = nValue;
            m_nUsed = 1;
        }
    }

    bool HasOverflowed() const { return m_bOverflow; }

    void MultiplyAdd(uint32_t nFactor, uint32_t nAddend)
    {
        uint64_t nCarry = nAddend;
        for (int i = 0; i < m_nUsed; ++i)
        {
            const uint64_t nProduct = static_cast<uint64_t>(m_nLimb[i]) * nFactor + nCarry;
            m_nLimb[i] = static_cast<uint32_t>(nProduct);
            nCarry = nProduct >> 32;
        }
        if (nCarry != 0)
            Append(static_cast<uint32_t>(nCarry));
    }

    void ShiftLeft(int nBits)
    {
        if (m_nUsed == 0 || nBits == 0)
            return;
        const int nLimbs = nBits / 32;
        const int nRest = nBits % 32;
        if (m_nUsed + nLimbs + 1 > kLimbCount)
        {
            m_bOverflow = true;
            return;
        }
        uint32_t nLimbOut[kLimbCount];
        memset(nLimbOut, 0, sizeof nLimbOut);
        for (int i = 0; i < m_nUsed; ++i)
        {
            const uint64_t nWide = static_cast<uint64_t>(m_nLimb[i]) << nRest;
            nLimbOut[i + nLimbs] |= static_cast<uint32_t>(nWide);
            nLimbOut[i + nLimbs + 1] |= static_cast<uint32_t>(nWide >> 32);
        }
        m_nUsed += nLimbs + 1;
        memcpy(m_nLimb, nLimbOut, sizeof(uint32_t) * static_cast<size_t>(m_nUsed));
        Trim();
    }

    void ShiftRightOne()
    {
        for (int i = 0; i < m_nUsed; ++i)
        {
            uint32_t nHigh = i + 1 < m_nUsed ? m_nLimb[i + 1] : 0;
            m_nLimb[i] = (m_nLimb[i] >> 1) | (nHigh << 31);
        }
        Trim();
    }

    // The caller ensures that other is not greater than this.
    void Subtract(const CBigInt& other)
    {
        int64_t nBorrow = 0;
        for (int i = 0; i < m_nUsed; ++i)
        {
            int64_t nDiff = static_cast<int64_t>(m_nLimb[i]) - nBorrow -
                            (i < other.m_nUsed ? static_cast<int64_t>(other.m_nLimb[i]) : 0);
            nBorrow = nDiff < 0 ? 1 : 0;
            if (nDiff < 0)
                nDiff += static_cast<int64_t>(1) << 32;
            m_nLimb[i] = static_cast<uint32_t>(nDiff);
        }
        Trim();
    }

    int Compare(const CBigInt& other) const
    {
        if (m_nUsed != other.m_nUsed)
            return m_nUsed < other.m_nUsed ? -1 : 1;
        for (int i = m_nUsed - 1; i >= 0; --i)
            if (m_nLimb[i] != other.m_nLimb[i])
                return m_nLimb[i] < other.m_nLimb[i] ? -1 : 1;
        return 0;
    }

    int BitLength() const
    {
        if (m_nUsed == 0)
            return 0;
        int nBits = (m_nUsed - 1) * 32;
        for (uint32_t nTop = m_nLimb[m_nUsed - 1]; nTop != 0; nTop >>= 1)
            ++nBits;
        return nBits;
    }

private:
    static const int kLimbCount = 64;

    void Append(uint32_t nLimb)
    {
        if (m_nUsed == kLimbCount)
        {
            m_bOverflow = true;
            return;
        }
        m_nLimb[m_nUsed++] = nLimb;
    }

    void Trim()
    {
        while (m_nUsed > 0 && m_nLimb[m_nUsed - 1] == 0)
            --m_nUsed;
    }

    uint32_t m_nLimb[kLimbCount];
    int m_nUsed;
    bool m_bOverflow;
};

void MultiplyByPowerOfTen(CBigInt& value, int nPower)
{
    const uint32_t kBillion = 1000000000u;
    for (; nPower >= 9; nPower -= 9)
        value.MultiplyAdd(kBillion, 0);
    for (; nPower > 0; --nPower)
        value.MultiplyAdd(10, 0);
}

// The quotient and the rounding direction of num / (den * 2^nScale), for a
// quotient below 2^25. bRoundUp follows round to nearest, ties to even.
struct SQuotient
{
    uint32_t nQuotient;
    bool bRoundUp;
    bool bOverflow;
};

SQuotient DivideAtScale(const CBigInt& num, const CBigInt& den, int nScale)
{
    CBigInt remainder = num;
    CBigInt divisor = den;
    if (nScale >= 0)
        divisor.ShiftLeft(nScale);
    else
        remainder.ShiftLeft(-nScale);

    SQuotient result = {0, false, false};
    CBigInt step = divisor;
    step.ShiftLeft(24);
    for (int nBit = 24; nBit >= 0; --nBit)
    {
        if (remainder.Compare(step) >= 0)
        {
            remainder.Subtract(step);
            result.nQuotient |= static_cast<uint32_t>(1) << nBit;
        }
        step.ShiftRightOne();
    }
    CBigInt twice = remainder;
    twice.ShiftLeft(1);
    const int nHalf = twice.Compare(divisor);
    result.bRoundUp = nHalf > 0 || (nHalf == 0 && (result.nQuotient & 1u) != 0);
    result.bOverflow = remainder.HasOverflowed() || divisor.HasOverflowed() ||
                       step.HasOverflowed() || twice.HasOverflowed();
    return result;
}

// The float nearest to digits * 10^nExponent (digits given most significant
// first, the first one not zero); false when it rounds to infinity.
bool DecimalToFloatBits(const unsigned char* pDigits, int nDigits, int64_t nExponent,
                        uint32_t& nBits)
{
    const int64_t nLead = nExponent + nDigits - 1;
    if (nLead > kMaxLeadExponent)
        return false;
    if (nLead < kMinLeadExponent)
    {
        nBits = 0;
        return true;
    }

    CBigInt num;
    for (int i = 0; i < nDigits; ++i)
        num.MultiplyAdd(10, pDigits[i]);
    CBigInt den(1);
    // nLead is within [-46, 38] and nDigits within [1, 121], so nExponent is
    // small here.
    if (nExponent >= 0)
        MultiplyByPowerOfTen(num, static_cast<int>(nExponent));
    else
        MultiplyByPowerOfTen(den, static_cast<int>(-nExponent));

    // With a and b the bit lengths of num and den, num / den lies in
    // (2^(a-b-1), 2^(a-b+1)), so at this scale the quotient lies in
    // [2^23, 2^25); one step up brings it below 2^24. Below the smallest
    // scale the quotient is a subnormal's, under 2^23.
    int nScale = num.BitLength() - den.BitLength() - (kMantissaBits + 1);
    if (nScale < -kMinScale)
        nScale = -kMinScale;
    SQuotient quotient = DivideAtScale(num, den, nScale);
    if (quotient.nQuotient >= (1u << (kMantissaBits + 1)))
    {
        ++nScale;
        quotient = DivideAtScale(num, den, nScale);
    }
    if (quotient.bOverflow || num.HasOverflowed() || den.HasOverflowed())
        return false;

    const uint64_t nResult = (static_cast<uint64_t>(nScale + kMinScale) << kMantissaBits) +
                             quotient.nQuotient + (quotient.bRoundUp ? 1u : 0u);
    if (nResult >= kInfinityBits)
        return false;
    nBits = static_cast<uint32_t>(nResult);
    return true;
}

} // namespace

size_t NumberLength(const char* pText, size_t nLength, bool bInteger)
{
    const unsigned char* pByte = reinterpret_cast<const unsigned char*>(pText);
    size_t i = 0;
    if (i < nLength && (pByte[i] == '+' || pByte[i] == '-'))
        ++i;
    size_t nDigits = 0;
    for (; i < nLength && IsDigit(pByte[i]); ++i)
        ++nDigits;
    if (bInteger)
        return nDigits > 0 ? i : 0;
    if (i < nLength && pByte[i] == '.')
        for (++i; i < nLength && IsDigit(pByte[i]); ++i)
            ++nDigits;
    if (nDigits == 0)
        return 0;
    if (i < nLength && (pByte[i] == 'e' || pByte[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < nLength && (pByte[j] == '+' || pByte[j] == '-'))
            ++j;
        if (j < nLength && IsDigit(pByte[j]))
        {
            while (j < nLength && IsDigit(pByte[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

bool ParseInt(const char* pText, size_t nLength, int& nValue)
{
    const unsigned char* pByte = reinterpret_cast<const unsigned char*>(pText);
    const size_t nNumber = NumberLength(pText, nLength, true);
    if (nNumber == 0 || !IsNumberTail(pByte + nNumber, nLength - nNumber))
        return false;
    size_t i = 0;
    bool bNegative = false;
    if (i < nLength && (pByte[i] == '+' || pByte[i] == '-'))
    {
        bNegative = pByte[i] == '-';
        ++i;
    }
    const size_t nStart = i;
    // Accumulated up to one past the limit; further digits only confirm that
    // the value is out of range.
    const int64_t nLimit = bNegative ? static_cast<int64_t>(INT32_MAX) + 1 : INT32_MAX;
    int64_t nMagnitude = 0;
    bool bOutOfRange = false;
    for (; i < nLength && IsDigit(pByte[i]); ++i)
    {
        if (bOutOfRange)
            continue;
        nMagnitude = nMagnitude * 10 + (pByte[i] - '0');
        if (nMagnitude > nLimit)
            bOutOfRange = true;
    }
    if (i == nStart || bOutOfRange || !IsNumberTail(pByte + i, nLength - i))
        return false;
    nValue = static_cast<int>(bNegative ? -nMagnitude : nMagnitude);
    return true;
}

bool ParseFloat(const char* pText, size_t nLength, float& fValue)
{
    const unsigned char* pByte = reinterpret_cast<const unsigned char*>(pText);
    // The syntax is NumberLength's; the digits are then taken as it found them.
    const size_t nNumber = NumberLength(pText, nLength, false);
    if (nNumber == 0 || !IsNumberTail(pByte + nNumber, nLength - nNumber))
        return false;
    size_t i = 0;
    bool bNegative = false;
    if (i < nLength && (pByte[i] == '+' || pByte[i] == '-'))
    {
        bNegative = pByte[i] == '-';
        ++i;
    }

    // The value is digits * 10^nExponent, with leading zeros dropped and at
    // most kKeptDigits digits kept; a sticky 1 stands for any non-zero digit
    // beyond them.
    unsigned char nDigit[kKeptDigits + 1];
    int nDigits = 0;
    bool bSticky = false;
    int64_t nExponent = 0;
    size_t nMantissaDigits = 0;
    for (; i < nLength && IsDigit(pByte[i]); ++i, ++nMantissaDigits)
    {
        const unsigned char nDigitValue = static_cast<unsigned char>(pByte[i] - '0');
        if (nDigits == 0 && nDigitValue == 0)
            continue;
        if (nDigits < kKeptDigits)
            nDigit[nDigits++] = nDigitValue;
        else
        {
            bSticky = bSticky || nDigitValue != 0;
            ++nExponent;
        }
    }
    if (i < nLength && pByte[i] == '.')
    {
        for (++i; i < nLength && IsDigit(pByte[i]); ++i, ++nMantissaDigits)
        {
            const unsigned char nDigitValue = static_cast<unsigned char>(pByte[i] - '0');
            if (nDigits == 0 && nDigitValue == 0)
                --nExponent;
            else if (nDigits < kKeptDigits)
            {
                nDigit[nDigits++] = nDigitValue;
                --nExponent;
            }
            else
                bSticky = bSticky || nDigitValue != 0;
        }
    }
    if (nMantissaDigits == 0)
        return false;

    if (i < nLength && (pByte[i] == 'e' || pByte[i] == 'E'))
    {
        ++i;
        bool bNegativeExponent = false;
        if (i < nLength && (pByte[i] == '+' || pByte[i] == '-'))
        {
            bNegativeExponent = pByte[i] == '-';
            ++i;
        }
        const size_t nStart = i;
        int64_t nWritten = 0;
        for (; i < nLength && IsDigit(pByte[i]); ++i)
        {
            nWritten = nWritten * 10 + (pByte[i] - '0');
            if (nWritten > kExponentCap)
                nWritten = kExponentCap;
        }
        if (i == nStart)
            return false;
        nExponent += bNegativeExponent ? -nWritten : nWritten;
    }
    if (!IsNumberTail(pByte + i, nLength - i))
        return false;

    uint32_t nBits = 0;
    if (nDigits > 0)
    {
        if (bSticky)
        {
            nDigit[nDigits++] = 1;
            --nExponent;
        }
        if (!DecimalToFloatBits(nDigit, nDigits, nExponent, nBits))
            return false;
    }
    if (bNegative)
        nBits |= kSignBit;
    float fResult;
    memcpy(&fResult, &nBits, sizeof fResult);
    fValue = fResult;
    return true;
}

} // namespace orvane
