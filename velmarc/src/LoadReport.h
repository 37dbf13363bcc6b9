// The diagnostics of one load, in the form the C interface hands them out:
// the fifteen keys, the duplicates, the unknown keys and the warnings, with
// the texts they point to owned here. The rules that produce them live in
// LoadReport.cpp, so that the C interface and the tool built on it always
// say the same thing about a file.
//
// C headers only (and new and delete): this is compiled into the C interface
// library, which is also built where no C++ standard library exists.
#ifndef VELMARC_LOAD_REPORT_H
#define VELMARC_LOAD_REPORT_H

#include "velmarc.h"
#include "VelmarCore.h"

#include <stddef.h>
#include <stdint.h>

class COrvane;


namespace velmar
{

// A growable array of plain values; Append throws std::bad_alloc, leaving the
// array as it was.
template <typename T>
class CArray
{
public:
    CArray() : m_pItems(nullptr), m_nSize(0), m_nCapacity(0) {}
    ~CArray() { delete[] m_pItems; }

    void Append(const T& item)
    {
        if (m_nSize == m_nCapacity)
        {
            const size_t nCapacity = m_nCapacity == 0 ? 8 : 2 * m_nCapacity;
            T* pItems = new T[nCapacity];
            for (size_t i = 0; i < m_nSize; ++i)
                pItems[i] = m_pItems[i];
            delete[] m_pItems;
            m_pItems = pItems;
            m_nCapacity = nCapacity;
        }
        m_pItems[m_nSize++] = item;
    }
    size_t Size() const { return m_nSize; }
    T& operator[](size_t i) { return m_pItems[i]; }
    const T& operator[](size_t i) const { return m_pItems[i]; }

private:
    CArray(const CArray&);
    CArray& operator=(const CArray&);

    T* m_pItems;
    size_t m_nSize;
    size_t m_nCapacity;
};

// Text put together piece by piece, for the messages. Append throws
// std::bad_alloc.
class CTextBuilder
{
public:
    CTextBuilder();
    ~CTextBuilder();
    CTextBuilder& Append(const char* pszText);
    CTextBuilder& Append(const char* pText, size_t nLength);
    CTextBuilder& AppendInt(int64_t nValue);
    // nDigits significant digits, the shortest form ("%.*g").
    CTextBuilder& AppendDouble(double dValue, int nDigits);
    // The float's shortest decimal form that reads back as the same float.
    CTextBuilder& AppendFloat(float fValue);
    const char* Text() const { return m_pText != nullptr ? m_pText : ""; }
    size_t Length() const { return m_nLength; }

private:
    CTextBuilder(const CTextBuilder&);
    CTextBuilder& operator=(const CTextBuilder&);

    char* m_pText;
    size_t m_nLength;
    size_t m_nCapacity;
};

class CLoadReport
{
public:
    CLoadReport();
    ~CLoadReport();

    // The diagnostics of a load through reader, which gave params; the
    // file's first nFirstCount bytes (up to kFirstBytes) show what the
    // reader could not recognise. Throws std::bad_alloc.
    void BuildForFile(COrvane& reader, const unsigned char* pFirstBytes, size_t nFirstCount,
                      const SParameters& params);
    static const size_t kFirstBytes = 512;
    // The warnings of a configuration from values (no file).
    void BuildForValues(const SParameters& params);

    // A strict load refuses the file.
    bool HasProblems() const;

    void Info(velmar_load_info& info) const;
    const velmar_key& Key(size_t i) const { return m_arrKeys[i]; }
    size_t KeyCount() const { return m_arrKeys.Size(); }
    const velmar_duplicate& Duplicate(size_t i) const { return m_arrDuplicates[i]; }
    size_t DuplicateCount() const { return m_arrDuplicates.Size(); }
    const velmar_unknown_key& UnknownKey(size_t i) const { return m_arrUnknownKeys[i]; }
    size_t UnknownKeyCount() const { return m_arrUnknownKeys.Size(); }
    const velmar_warning& Warning(size_t i) const { return m_arrWarnings[i]; }
    size_t WarningCount() const { return m_arrWarnings.Size(); }
    // One sentence naming the first problem (velmar_load_message), "" when
    // there is none.
    const char* Message() const { return m_pszMessage; }

private:
    CLoadReport(const CLoadReport&);
    CLoadReport& operator=(const CLoadReport&);

    // A copy owned by the report, valid while it lives.
    const char* Keep(const char* pText, size_t nLength);
    const char* Keep(const char* pszText);
    // GBK text as UTF-8, owned by the report.
    const char* KeepGbkAsUtf8(const char* pszGbk);
    void AddWarning(int32_t nCode, const CTextBuilder& message);
    void AddValueWarnings(const SParameters& params);
    // A problem of the file at nLine, for the message: the earliest one
    // offered is kept.
    void OfferLineProblem(uint32_t nLine, const CTextBuilder& message);
    // The message once the diagnostics are complete.
    void ChooseMessage();

    int32_t m_nEncoding;
    const char* m_pszMessage;     // never null
    const char* m_pszEncodingProblem; // null where there is none
    const char* m_pszLineProblem; // the earliest problem with a line, or null
    uint32_t m_nLineProblemLine;
    CArray<velmar_key> m_arrKeys;
    CArray<velmar_duplicate> m_arrDuplicates;
    CArray<velmar_unknown_key> m_arrUnknownKeys;
    CArray<velmar_warning> m_arrWarnings;
    CArray<char*> m_arrTexts;
};

// The sentence for a key or section given more than once: which line counts
// and which are ignored. The tool's check says the same.
void AppendDuplicateSentence(CTextBuilder& text, const velmar_duplicate& duplicate);
// The same with the names as the text shows them (pszKey null for a section).
void AppendDuplicateSentence(CTextBuilder& text, const velmar_duplicate& duplicate, const char* pszSection,
                             const char* pszKey);
// The sentence for a key the library does not read, with the key it is
// probably meant to be; pszSection and pszKey are its names as the text
// shows them.
void AppendUnknownKeySentence(CTextBuilder& text, const velmar_unknown_key& unknown, const char* pszSection,
                              const char* pszKey);

// The stable name of a warning code ("keystone-collinear"), or null.
const char* WarningName(int32_t nCode);
// The name of a VELMAR_ENCODING_ value.
const char* EncodingName(int32_t nEncoding);

} // namespace velmar

#endif
