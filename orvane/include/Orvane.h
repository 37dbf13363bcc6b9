// COrvane: the reader of INI parameter files.
//
// The constructor reads and parses the file once; the queries answer from
// what was parsed. Section and key names are matched as bytes (GBK text),
// with ASCII letters outside double-byte characters compared without regard
// to case. A query that finds nothing, or a value that does not parse,
// returns false and leaves the receiving variable untouched.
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
    // Opens pszFileName (relative to the current folder), reads and parses
    // it. The name is only read. A file that cannot be opened or read gives
    // a reader that answers every query with false (see IsLoaded). Throws
    // std::bad_alloc when memory runs out.
    explicit COrvane(char* pszFileName);
    ~COrvane();

    // True when the file was opened and read.
    bool IsLoaded();

    // The encoding the file was read in; kEncodingGbk when it was not loaded.
    EOrvaneEncoding GetEncoding();

    // Reads an integer: an optional sign and decimal digits, within the 32-bit
    // signed range.
    bool GetInt(const char* pszSection, const char* pszKey, int& nValue);

    // Reads a decimal floating-point number (sign, digits, fraction,
    // exponent), rounded correctly to single precision and independent of the
    // C locale; only finite values are accepted.
    bool GetFloat(const char* pszSection, const char* pszKey, float& fValue);

    // The value text of a key as stored (trimmed, quotes removed), zero-ended
    // and valid while the reader lives.
    bool GetText(const char* pszSection, const char* pszKey, const char*& pszValue);

private:
    COrvane(const COrvane&);
    COrvane& operator=(const COrvane&);

    COrvaneData* m_pData;
};

#endif
