// The reader's decimal conversion against std::from_chars<float> (correctly
// rounded in the C++ library): random floats printed at every precision,
// exact halfway points and their nearest neighbours, long digit strings,
// random decimal text, and the limits of the float range. The integer syntax
// is checked against std::from_chars<int> the same way.
#include "OrvanePrivate.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{

uint32_t BitsOf(float fValue)
{
    uint32_t nBits;
    std::memcpy(&nBits, &fValue, sizeof nBits);
    return nBits;
}

float FloatOf(uint32_t nBits)
{
    float fValue;
    std::memcpy(&fValue, &nBits, sizeof fValue);
    return fValue;
}

std::string Printed(const char* pszFormat, int nPrecision, double dValue)
{
    char szText[1024];
    std::snprintf(szText, sizeof szText, pszFormat, nPrecision, dValue);
    return szText;
}

// Compares the reader's conversion of strText with the reference; reports
// the first 20 mismatches by their text, and then ends the test.
class CComparison
{
public:
    void Check(const std::string& strText)
    {
        float fOurs = -123.0f;
        const bool bOurs = orvane::ParseFloat(strText.data(), strText.size(), fOurs);

        // from_chars takes no '+'; it refuses values that round to zero or
        // to infinity, which the reader gives as zero or refuses.
        const char* pBegin = strText.data();
        const char* pEnd = pBegin + strText.size();
        const bool bPlus = pBegin != pEnd && *pBegin == '+';
        float fReference = 0.0f;
        const std::from_chars_result result = std::from_chars(pBegin + (bPlus ? 1 : 0), pEnd, fReference);
        ASSERT_EQ(result.ptr, pEnd) << "the test produced text that is no number: " << strText;
        bool bMatch;
        if (result.ec == std::errc())
        {
            bMatch = bOurs && BitsOf(fOurs) == BitsOf(fReference);
            EXPECT_TRUE(bMatch) << strText << ": " << (bOurs ? "" : "refused, ") << "bits " << std::hex
                                << BitsOf(fOurs) << " instead of " << BitsOf(fReference);
        }
        else
        {
            ASSERT_EQ(result.ec, std::errc::result_out_of_range) << strText;
            // strtod (in the C locale of this program) tells which way.
            const double dReference = std::strtod(strText.c_str(), nullptr);
            const bool bNegative = strText[0] == '-';
            if (std::fabs(dReference) < 1.0)
            {
                bMatch = bOurs && BitsOf(fOurs) == (bNegative ? 0x80000000u : 0u);
                EXPECT_TRUE(bMatch) << strText << " rounds to zero";
            }
            else
            {
                bMatch = !bOurs;
                EXPECT_TRUE(bMatch) << strText << " rounds to infinity";
            }
        }
        // Mismatches are counted, not checks.
        if (!bMatch && ++m_nFailures >= 20)
            FAIL() << "too many mismatches";
    }

private:
    int m_nFailures = 0;
};

// A finite float of any exponent, from random bits.
float RandomFloat(std::mt19937_64& random)
{
    for (;;)
    {
        const float fValue = FloatOf(static_cast<uint32_t>(random()));
        if (std::isfinite(fValue))
            return fValue;
    }
}

TEST(OrvaneFloatTest, PrintedFloatsAtEveryPrecision)
{
    std::mt19937_64 random(1);
    CComparison comparison;
    for (int i = 0; i < 60000 && !::testing::Test::HasFatalFailure(); ++i)
    {
        const double dValue = RandomFloat(random);
        comparison.Check(Printed("%.*e", static_cast<int>(random() % 12), dValue));
        comparison.Check(Printed("%.*g", 6 + static_cast<int>(random() % 4), dValue));
    }
}

// The exact decimal text of the midpoint between two neighbouring floats (a
// double holds it exactly), of the doubles next to it, and the midpoint with
// a non-zero digit far beyond its end: ties, and the digits that decide them.
TEST(OrvaneFloatTest, HalfwayPointsAndTheirNeighbours)
{
    std::mt19937_64 random(2);
    CComparison comparison;
    for (int i = 0; i < 30000 && !::testing::Test::HasFatalFailure(); ++i)
    {
        const float fLow = std::fabs(RandomFloat(random));
        const float fHigh = std::nextafter(fLow, INFINITY);
        const double dMid = (static_cast<double>(fLow) + static_cast<double>(fHigh)) / 2.0;
        const std::string strMid = Printed("%.*e", 250, dMid);
        comparison.Check(strMid);
        comparison.Check(Printed("%.*e", 250, std::nextafter(dMid, 0.0)));
        comparison.Check(Printed("%.*e", 250, std::nextafter(dMid, INFINITY)));
        const std::size_t nExponent = strMid.find('e');
        const std::string strAbove = strMid.substr(0, nExponent) +
                                     std::string(random() % 400, '0') + "1" + strMid.substr(nExponent);
        comparison.Check(strAbove);
        comparison.Check("-" + strAbove);
    }
}

// Decimal text as people and programs write it: random digits, leading
// zeros, a point anywhere or none, exponents around and beyond the range.
TEST(OrvaneFloatTest, RandomDecimalText)
{
    std::mt19937_64 random(3);
    CComparison comparison;
    for (int i = 0; i < 100000 && !::testing::Test::HasFatalFailure(); ++i)
    {
        std::string strText;
        const unsigned nSign = random() % 3;
        strText += nSign == 0 ? "" : nSign == 1 ? "-" : "+";
        const int nDigits = 1 + static_cast<int>(random() % (random() % 4 == 0 ? 200 : 20));
        const int nPoint = static_cast<int>(random() % (nDigits + 2)) - 1; // -1: no point
        const int nLeadingZeros = random() % 3 == 0 ? static_cast<int>(random() % 50) : 0;
        strText += std::string(nLeadingZeros, '0');
        for (int d = 0; d < nDigits; ++d)
        {
            if (d == nPoint)
                strText += '.';
            strText += static_cast<char>('0' + random() % 10);
        }
        if (nPoint == nDigits)
            strText += '.';
        if (random() % 4 != 0)
        {
            const int nExponent = static_cast<int>(random() % 120) - 70 - (nPoint > 0 ? 0 : nDigits / 2);
            strText += (random() % 2 ? "e" : "E") + std::to_string(nExponent);
        }
        comparison.Check(strText);
    }
}

TEST(OrvaneFloatTest, EdgesOfTheRange)
{
    CComparison comparison;
    const float fEdges[] = {FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 1.0f, 0.1f, 16777216.0f, 8388608.0f};
    for (float fEdge : fEdges)
    {
        for (int nStep = -3; nStep <= 3; ++nStep)
        {
            float fValue = fEdge;
            for (int n = 0; n < std::abs(nStep); ++n)
                fValue = std::nextafter(fValue, nStep < 0 ? 0.0f : INFINITY);
            if (!std::isfinite(fValue))
                continue;
            const double dHigh = std::isfinite(std::nextafter(fValue, INFINITY))
                                     ? static_cast<double>(std::nextafter(fValue, INFINITY))
                                     : std::ldexp(1.0, 128);
            const double dMid = (static_cast<double>(fValue) + dHigh) / 2.0;
            for (int nPrecision : {0, 5, 8, 9, 17, 120, 300})
            {
                comparison.Check(Printed("%.*e", nPrecision, fValue));
                comparison.Check(Printed("%.*e", nPrecision, dMid));
                comparison.Check(Printed("%.*e", nPrecision, std::nextafter(dMid, 0.0)));
                comparison.Check(Printed("%.*e", nPrecision, std::nextafter(dMid, INFINITY)));
            }
        }
    }
    const char* const pszTexts[] = {"1e38",  "1e39",   "1e-45", "1e-46",     "1e-400", "1e400",
                                    "0e400", "0.0e-9", "-0",    "000000.000", "3e38",  "3.5e38"};
    for (const char* pszText : pszTexts)
        comparison.Check(pszText);
}

TEST(OrvaneFloatTest, IntegersAgainstTheReference)
{
    std::mt19937_64 random(4);
    for (int i = 0; i < 50000; ++i)
    {
        std::string strText = random() % 2 ? "-" : "";
        const int nDigits = 1 + static_cast<int>(random() % 12);
        for (int d = 0; d < nDigits; ++d)
            strText += static_cast<char>('0' + random() % 10);
        int nOurs = 77;
        int nReference = 77;
        const bool bOurs = orvane::ParseInt(strText.data(), strText.size(), nOurs);
        const std::from_chars_result result =
            std::from_chars(strText.data(), strText.data() + strText.size(), nReference);
        const bool bReference = result.ec == std::errc() && result.ptr == strText.data() + strText.size();
        ASSERT_EQ(bOurs, bReference) << strText;
        ASSERT_EQ(nOurs, bReference ? nReference : 77) << strText;
    }
}

} // namespace
