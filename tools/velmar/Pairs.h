// The point pairs that fit reads: one a line, "X Y X' Y'".
#ifndef VELMAR_TOOL_PAIRS_H
#define VELMAR_TOOL_PAIRS_H

#include <velmarc.h>

#include <cstddef>
#include <string>
#include <vector>

namespace velmar
{
namespace tool
{

struct SPairsInput
{
    std::vector<velmar_pair> vecPairs;
    std::vector<std::size_t> vecLines; // the line of each pair
};

// Reads the pairs of strText into input: X and Y 32-bit integers, X' and Y'
// decimals in the 32-bit range, separated by blanks or commas; "#" starts a
// comment; blank lines, a CR before the newline and a UTF-8 byte-order mark
// before the first line are fine. Reports every bad line with its number
// on standard error (velmar fit: strName: line N: ...; the first 20, then
// their count) and returns false when there was one. Work is linear in the
// text.
bool ParsePairs(const std::string& strText, const std::string& strName, SPairsInput& input);

} // namespace tool
} // namespace velmar

#endif
