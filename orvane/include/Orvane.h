// COrvane: the reader of INI parameter files.
//
// The constructor reads and parses the file once; the queries answer from
// what was parsed and never touch the file again. docs/reader.md describes
// the file format in full.
//
// - Lines: "[section]" and "key=value"; spaces and tabs around names and
//   values are trimmed; blank lines and lines whose first non-blank character
//   is ';' or '#' are ignored; LF and CRLF line ends. One pair of matching
//   quotes (" or ') around a whole value is removed.
// - Names are matched as GBK bytes. ASCII letters outside GBK double-byte
//   characters match without regard to case. The first occurrence of a
//   section and, within it, of a key wins; a later section of the same name
//   is ignored with its keys. Keys before the first section are ignored.
// - Encodings: GBK, UTF-8 (with or without a byte-order mark) and UTF-16
//   with a byte-order mark. Names and values of a file that is not GBK are
//   converted to GBK when the file is read, so callers always give and get
//   GBK text; a name with a character that has no GBK form matches nothing.
// - Limits: a line keeps at most 4096 bytes after its leading blanks; a
//   longer one is skipped (if it opens a section, that section matches
//   nothing). At most 65536 sections and keys, and 1 MiB of their names and
//   values, are kept; from the first one that does not fit on, all later
//   ones are ignored. Any bytes are accepted; a NUL byte makes a name unmatchable and
//   a value unusable.
//
// A query that finds nothing, or a value that does not parse, returns false
// and leaves the receiving variable untouched; so does every query with a
// null name, and every query on a reader whose file was not loaded.
#ifndef ORVANE_H
#define ORVANE_H

#if defined(_WIN32)
#  if defined(ORVANE_STATIC)
#    define ORVANE_API
#  elif defined(ORVANE_BUILDING_DLL)
#    define ORVANE_API __declspec(dllexport)
#  else
#    define ORVANE_API __declspec(dllimport)
#  endif
#else
#  define ORVANE_API __attribute__((visibility("default")))
#endif

class COrvaneData;

// The encoding in which a parameter file was found to be saved.
enum EOrvaneEncoding
{
    kEncodingGbk = 0,   // no mark and not valid UTF-8 (plain ASCII counts as GBK)
    kEncodingUtf8,      // valid UTF-8 with at least one multi-byte sequence, no mark
    kEncodingUtf8Bom,   // UTF-8 with a byte-order mark
    kEncodingUtf16Le,   // UTF-16 little-endian, with a byte-order mark
    kEncodingUtf16Be    // UTF-16 big-endian, with a byte-order mark
};

class ORVANE_API COrvane
{
public:
    // Opens pszFileName (as given: relative to the current folder unless it
    // holds a path), reads it to its end and parses it. The name is only
    // read. A null name, a file that cannot be opened, a folder, or a read
    // error part way give a reader that answers every query with false (see
    // IsLoaded). Throws std::bad_alloc when memory runs out, after freeing
    // what it took.
    explicit COrvane(char* pszFileName);
    ~COrvane();

    // True when the file was opened and read to its end without error (an
    // empty file counts); false otherwise.
    bool IsLoaded();

    // The encoding the file was found in, decided once from the whole file:
    // a UTF-8 or UTF-16 byte-order mark; without one, UTF-8 when the whole
    // file is valid UTF-8 with at least one multi-byte sequence, else GBK.
    // kEncodingGbk when the file was not loaded.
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
    // value gives "" and true. False, and pszValue untouched, when the key is
    // missing or its value holds a NUL byte.
    bool GetText(const char* pszSection, const char* pszKey, const char*& pszValue);

private:
    COrvane(const COrvane&);
    COrvane& operator=(const COrvane&);

    COrvaneData* m_pData;
};

#endif
