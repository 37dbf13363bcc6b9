// Text for people: GBK names shown on a UTF-8 terminal, file names and
// values made safe for a terminal or for XML.
#ifndef VELMAR_TOOL_TEXT_CONVERT_H
#define VELMAR_TOOL_TEXT_CONVERT_H

#include <cstddef>
#include <string>

namespace velmar
{
namespace tool
{

// GBK bytes (code page 936) as UTF-8, by the reader's rule (velmar_gbk_to_utf8).
// A byte that does not start a GBK character that the platform converts is
// shown as "\xNN" and the rest is converted on from the next byte; ASCII
// passes unchanged.
std::string GbkToUtf8(const std::string& strGbk);

// True when the bytes are well-formed UTF-8: no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(const std::string& strText);

// UTF-8 text that cannot steer a terminal: control characters (C0, DEL, C1)
// and bytes that are not UTF-8 become "\xNN"; the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), the line
// and paragraph separators (U+2028, U+2029) and the byte-order mark (U+FEFF)
// become "\uNNNN"; a backslash becomes "\\".
std::string TerminalSafe(const std::string& strText);

// Text for XML character data and attribute values: & < > " ' become
// entities; bytes that are not UTF-8, characters that XML 1.0 forbids and
// the invisible characters that TerminalSafe writes as "\uNNNN" (so that a
// file name cannot reorder the text of a picture) become U+FFFD.
std::string XmlEscape(const std::string& strText);

// Columns that UTF-8 text takes on a terminal: East Asian wide characters
// count 2, combining marks and zero-width characters 0, every other
// character (and every byte that is not UTF-8) 1.
std::size_t DisplayWidth(const std::string& strUtf8);

// A file name as the program received it, as UTF-8: unchanged on Linux, where
// names are bytes that are UTF-8 by convention; from the ANSI code page on
// Windows.
std::string NativeToUtf8(const std::string& strNative);

// A file name for a message on the terminal: NativeToUtf8, then TerminalSafe.
std::string DisplayName(const std::string& strNative);

} // namespace tool
} // namespace velmar

#endif
