// COrvane: the reader of INI parameter files.
//
// The constructor reads and parses the file once; the queries answer from
// what was parsed and never touch the file again. docs/reader.md describes
// the file format in full.
//
// - Lines: "[section]" and "key=value"; blanks (space, tab, CR, vertical tab,
//   form feed) around names and values are trimmed; blank lines and lines
//   whose first non-blank character is ';' or '#' are ignored; LF and CRLF
//   line ends; a NUL byte ends a line's content. A section name ends at its
//   first ']'. One pair of matching quotes (" or ') around a whole value is
//   removed.
// - Names are matched as GBK bytes, a caller's trimmed as the file's. ASCII letters outside GBK double-byte
//   characters match without regard to case. The first occurrence of a
//   section and, within it, of a key wins; a later section of the same name
//   is ignored with its keys. Keys before the first section are ignored.
// - Encodings: GBK, UTF-8 (with or without a byte-order mark), UTF-16 with a
//   byte-order mark, and UTF-16 without one when the file starts with ASCII
//   text. Names and values of a file that is not GBK are converted to GBK
//   when the file is read, so callers always give and get GBK text; a name
//   with a character that has no GBK form matches nothing.
// - Limits: a line keeps at most 4096 bytes after its leading blanks; a
//   longer one is skipped (if it opens a section, that section matches
//   nothing). At most 65536 sections and keys, and 1 MiB of their names and
//   values, are kept; from the first one that does not fit on, all later
//   ones are ignored; so is a name that would be the 17th in one chain of
//   the name table at its largest (names are hashed under a key of each
//   reader's own, so no file can aim at a chain). Any bytes are accepted,
//   and loading takes time linear in the file's size whatever it holds.
//
// A query that finds nothing, or a value that does not parse, returns false
// and leaves the receiving variable untouched; so does every query with a
// null name, and every query on a reader whose file was not loaded.
//
// The header compiles as C++98 and later.
#ifndef ORVANE_H
#define ORVANE_H

// ORVANE_STATIC: no import or export declarations, for the sources compiled
// into another module, which exports nothing of them. The library's own
// build compiles them so on Windows too: Orvane.dll exports the names that its
// module-definition file lists.
#if defined(ORVANE_STATIC)
#  define ORVANE_API
#elif defined(_WIN32)
#  if defined(ORVANE_BUILDING_DLL)
#    define ORVANE_API __declspec(dllexport)
#  else
#    define ORVANE_API __declspec(dllimport)
#  endif
#else
#  define ORVANE_API __attribute__((visibility("default")))
#endif

#include <stddef.h>
#include <stdint.h>

// The layout of the structs below, which the library fills in a host's
// objects, does not depend on the host's packing (#pragma pack, /Zp,
// -fpack-struct): this header sets the packing the library is built with, as
// the Windows SDK's headers do. GCC's -fpack-struct overrides every #pragma
// pack, but not an alignment given to a member itself: the members that
// follow a bool carry their own.
#pragma pack(push, 8)
#if defined(__GNUC__) || defined(__clang__)
#  define ORVANE_UINT32_ALIGNMENT __attribute__((aligned(4)))
#  define ORVANE_POINTER_ALIGNMENT __attribute__((aligned(sizeof(const char*))))
#else
#  define ORVANE_UINT32_ALIGNMENT
#  define ORVANE_POINTER_ALIGNMENT
#endif

class COrvaneData;

// The encoding in which a parameter file was found to be saved.
enum EOrvaneEncoding
{
    kEncodingGbk = 0,   // no mark and not valid UTF-8 (plain ASCII counts as GBK)
    kEncodingUtf8,      // valid UTF-8 with at least one multi-byte sequence, no mark
    kEncodingUtf8Bom,   // UTF-8 with a byte-order mark
    kEncodingUtf16Le,   // UTF-16 little-endian, with a byte-order mark
    kEncodingUtf16Be,   // UTF-16 big-endian, with a byte-order mark
    kEncodingUtf16LeNoMark, // UTF-16 little-endian without a mark, told by its first character
    kEncodingUtf16BeNoMark  // UTF-16 big-endian without a mark, told by its first character
};

// Why a file could not be read; kLoadOk when IsLoaded().
enum EOrvaneLoadStatus
{
    kLoadOk = 0,
    kLoadNoName,     // a null file name
    kLoadMissing,    // no such file (or a folder on its path is missing)
    kLoadFolder,     // the name is a folder's
    kLoadDenied,     // the file may not be read
    kLoadReadError,  // opened, but reading failed part way
    kLoadOtherError, // opening failed for another reason
    kLoadTooLong     // not a regular file (a pipe, a device), and it did not end
                     // within kOrvaneMaxStreamBytes
};

// The most bytes read from a file that is not a regular file: a pipe or a
// device may never end. A parameter file is a few hundred bytes.
const size_t kOrvaneMaxStreamBytes = 16u * 1024u * 1024u;

// The most first bytes that GetFirstBytes gives.
const size_t kOrvaneFirstBytes = 512;

// One section or key as the reader kept it (see GetEntry).
struct SOrvaneEntry
{
    bool bSection;          // a section line, else a key
    uint32_t nSection ORVANE_UINT32_ALIGNMENT; // keys: the entry index of their section; sections:
                                               // their own index
    const char* pszName ORVANE_POINTER_ALIGNMENT; // the name as written (trimmed, case kept), GBK,
                                                  // zero-ended
    const char* pszValue;   // keys: the value as GetText gives it, or 0 when unusable (no value
                            // is: a NUL byte ends a line's content); sections: 0
    uint32_t nLine;         // 1-based line of the first occurrence
    uint32_t nRepeats;      // later occurrences that were ignored (a key again in its section;
                            // a section header again)
    uint32_t nRepeatLine;   // line of the first of them, 0 when none
    uint32_t nIgnoredKeys;  // sections: key lines under its repeated headers, all ignored; keys: 0
};

// What else the reading met, as counts and the line of the first case (0
// when none). Counts stop at 0xFFFFFFFF; lines past that are numbered
// 0xFFFFFFFF.
struct SOrvaneSummary
{
    uint32_t nLines;                // lines in the file (a last line without a line end counts)
    uint32_t nKeysBeforeSection;    // key lines before the first section line
    uint32_t nFirstKeyBeforeSectionLine;
    uint32_t nOverlongLines;        // lines over 4096 bytes, skipped
    uint32_t nFirstOverlongLine;
    uint32_t nUnmatchableNames;     // names with a character that has no GBK form (files not in GBK)
    uint32_t nFirstUnmatchableLine;
    bool bLimitReached;             // an entry did not fit the limits: it and all later ones are lost
    uint32_t nLimitLine ORVANE_UINT32_ALIGNMENT; // the line of that entry
};

class ORVANE_API COrvane
{
public:
    // Opens pszFileName (as given: relative to the current folder unless it
    // holds a path), reads it to its end and parses it; a file that is not a
    // regular file (a pipe, a device) must end within kOrvaneMaxStreamBytes
    // (kLoadTooLong). The name is only
    // read. A null name, a file that cannot be opened, a folder, or a read
    // error part way give a reader that answers every query with false (see
    // IsLoaded). Throws std::bad_alloc when memory runs out, after freeing
    // what it took.
    explicit COrvane(char* pszFileName);
#ifdef _WIN32
    // The same for a UTF-16 file name, opened with _wfopen: for a path that
    // the ANSI code page cannot spell. (A bare nullptr or NULL is ambiguous
    // between the two constructors here; a null char* is not.)
    explicit COrvane(const wchar_t* pszFileName);
#endif
    ~COrvane();

    // True when the file was opened and read to its end without error (an
    // empty file counts); false otherwise.
    bool IsLoaded();

    // Why the file was not loaded: kLoadOk when IsLoaded() is true.
    EOrvaneLoadStatus GetLoadStatus();

    // Copies the file's first bytes as they were read (at most nCapacity and
    // kOrvaneFirstBytes) to pBytes and returns their number: what shows a
    // file's encoding where the reader could not tell it, taken from the one
    // reading, so that a pipe is not opened again and a file replaced
    // meanwhile is not mistaken for this one. 0 when nothing was read.
    size_t GetFirstBytes(unsigned char* pBytes, size_t nCapacity);

    // The encoding the file was found in, decided once from the whole file:
    // a UTF-8 or UTF-16 byte-order mark; without one, UTF-16 when the file
    // starts with an ASCII character (printable, or a blank, CR or LF) in
    // UTF-16 followed by a character that is not NUL; else UTF-8 when the
    // whole file is valid UTF-8 with at least one multi-byte sequence; else
    // GBK. kEncodingGbk when the file was not loaded.
    EOrvaneEncoding GetEncoding();

    // Reads an integer: an optional sign and decimal digits, within the 32-bit
    // signed range; after the digits only a comment may follow, separated by
    // blanks (" ; text" or " # text"). Stores it in nValue and returns true;
    // otherwise (no such key, empty value, any other text, out of range)
    // returns false and leaves nValue untouched.
    bool GetInt(const char* pszSection, const char* pszKey, int& nValue);

    // Reads a decimal floating-point number: an optional sign, digits with an
    // optional '.' and fraction (at least one digit), an optional exponent
    // ('e' or 'E', optional sign, digits); a comment may follow as for GetInt.
    // Rounded to the nearest float (ties to even) for any number of digits,
    // whatever the C locale. A value that rounds to infinity, "nan", "inf",
    // hexadecimal text and a decimal comma are refused: false, and fValue
    // untouched. A value too small for a float gives a zero of its sign.
    bool GetFloat(const char* pszSection, const char* pszKey, float& fValue);

    // The value text of a key as stored: trimmed, quotes removed, comment
    // kept, in GBK; zero-ended and valid while the reader lives. An empty
    // value gives "" and true; so does a value that GetInt or GetFloat
    // refuses ("640 px"), which is how a caller can tell it from a missing
    // key. False, and pszValue untouched, when the key is missing.
    bool GetText(const char* pszSection, const char* pszKey, const char*& pszValue);

    // The number of sections and keys kept, which GetEntry numbers from 0 in
    // the order of their first appearance in the file. 0 when the file was
    // not loaded.
    uint32_t GetEntryCount();

    // Fills entry with the kept section or key nIndex and returns true; its
    // texts stay valid while the reader lives. False, and entry untouched,
    // for an index from GetEntryCount() on. Sections and keys that matched
    // nothing (an unmatchable name, a section line without ']' or over the
    // length limit, keys under such a section) are no entries.
    bool GetEntry(uint32_t nIndex, SOrvaneEntry& entry);

    // What the reading met besides the entries; all zero when the file was
    // not loaded.
    void GetSummary(SOrvaneSummary& summary);

private:
    COrvane(const COrvane&);
    COrvane& operator=(const COrvane&);

    COrvaneData* m_pData;
};

#undef ORVANE_POINTER_ALIGNMENT
#undef ORVANE_UINT32_ALIGNMENT
#pragma pack(pop)

#endif
