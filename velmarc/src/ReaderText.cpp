// The reader's text rules for hosts: its number syntax and conversion, its
// UTF-8 rule and its GBK converter, called as they are (OrvaneText.h).
#include "velmarc.h"

#include "Orvane.h"
#include "OrvanePrivate.h"

#include <math.h>
#include <stdint.h>

static_assert(VELMAR_MAX_STREAM_BYTES == kOrvaneMaxStreamBytes, "the reader's cap for a stream");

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
    if (orvane::ParseFloat(text, nNumber, fValue))
        *value = fValue;
    else
        *value = text[0] == '-' ? -HUGE_VALF : HUGE_VALF;
    return nNumber;
}

size_t VELMAR_CALL velmar_utf8_length(const char* text, size_t length)
{
    if (text == nullptr)
        return 0;
    return orvane::Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text), length);
}

size_t VELMAR_CALL velmar_gbk_to_utf8(const char* text, size_t length, char* out, uint32_t flags)
{
    if (text == nullptr || out == nullptr || (flags & ~VELMAR_GBK_ESCAPE) != 0 || length > SIZE_MAX / 4)
        return 0;
    if (length == 0)
        return 0;
    return orvane::GbkToUtf8(reinterpret_cast<const unsigned char*>(text), length,
                             reinterpret_cast<unsigned char*>(out),
                             (flags & VELMAR_GBK_ESCAPE) != 0 ? orvane::kGbkUnreadableEscaped
                                                              : orvane::kGbkUnreadableReplaced);
}
