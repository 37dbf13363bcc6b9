// The reader's text rules for hosts: its number syntax and conversion, its
// UTF-8 rule, its GBK converter and the report's escapes and widths, called as they are (OrvaneText.h).
#include "velmarc.h"

#include "Orvane.h"
#include "OrvanePrivate.h"
#include "OrvaneText.h"

#include <math.h>
#include <stdint.h>

// A host sizes a stream by the public constant and the reader enforces its own, so a change to one
// of them alone stops the build.
static_assert(VELMAR_MAX_STREAM_BYTES == kOrvaneMaxStreamBytes, "the reader's cap for a stream");
// A host sizes its output buffer by these factors: 10 bytes of input need room for 40 in the
// terminal form and 60 in the JSON form.
static_assert(orvane::kTerminalSafeGrowth == 4 && orvane::kJsonTextGrowth == 6,
              "the room velmar_escape_text documents");

// Returns the length of the number that text begins with, or 0 when there is none; value is then
// left as it was.
size_t VELMAR_CALL velmar_read_number(const char* text, size_t length, float* value)
{
    if (text == nullptr)
        return 0;
    const size_t nNumber = orvane::NumberLength(text, length, false);
    if (nNumber == 0 || value == nullptr)
        return nNumber;
    // The number alone is what the reader converts; it refuses only a value
    // that rounds to infinity.
    float fValue = 0.0f;
    // A number too large for a float still counts as read: "1e99" returns 4 and gives HUGE_VALF,
    // "-1e99" returns 5 and gives -HUGE_VALF.
    if (orvane::ParseFloat(text, nNumber, fValue))
        *value = fValue;
    else
        *value = text[0] == '-' ? -HUGE_VALF : HUGE_VALF;
    return nNumber;
}

size_t VELMAR_CALL velmar_decode_utf8(const char* text, size_t length, uint32_t* code)
{
    if (text == nullptr || length == 0)
        return 0;
    uint32_t nCode = 0;
    // The code goes to a local first, so that the caller's variable changes only when a character
    // was decoded.
    const size_t nLength = orvane::DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length, nCode);
    if (nLength != 0 && code != nullptr)
        *code = nCode;
    return nLength;
}

size_t VELMAR_CALL velmar_gbk_to_utf8(const char* text, size_t length, char* out, uint32_t flags)
{
    // The bound on length keeps four times the length within size_t.
    if (text == nullptr || out == nullptr || (flags & ~VELMAR_GBK_ESCAPE) != 0 || length > SIZE_MAX / 4)
        return 0;
    if (length == 0)
        return 0;
    return orvane::GbkToUtf8(reinterpret_cast<const unsigned char*>(text), length,
                             reinterpret_cast<unsigned char*>(out),
                             (flags & VELMAR_GBK_ESCAPE) != 0 ? orvane::kGbkUnreadableEscaped
                                                              : orvane::kGbkUnreadableReplaced);
}

size_t VELMAR_CALL velmar_escape_text(const char* text, size_t length, uint32_t form, char* out)
{
    // The larger growth, that of JSON, bounds the length for both forms.
    if (text == nullptr || out == nullptr || length > SIZE_MAX / 6 || length == 0)
        return 0;
    const unsigned char* pText = reinterpret_cast<const unsigned char*>(text);
    switch (form)
    {
    case VELMAR_ESCAPE_TERMINAL:
        return orvane::TerminalSafe(pText, length, out);
    case VELMAR_ESCAPE_JSON:
        return orvane::JsonText(pText, length, out);
    default:
        return 0;
    }
}

size_t VELMAR_CALL velmar_display_width(const char* text, size_t length)
{
    if (text == nullptr)
        return 0;
    return orvane::DisplayWidth(reinterpret_cast<const unsigned char*>(text), length);
}

int32_t VELMAR_CALL velmar_is_invisible_format(uint32_t code)
{
    return orvane::IsInvisibleFormat(code) ? 1 : 0;
}
