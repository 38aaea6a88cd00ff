#pragma once

// Text in a fixed array, for code that runs inside a signal handler: appending never allocates, and the
// text remembers whether anything had to be cut off, so that a truncated path is never used.

#include <cstddef>
#include <cstring>

namespace QSP
{
template <size_t capacity>
class FixedText
{
public:
    void clear() noexcept
    {
        length = 0;
        truncated = false;
        data[0] = 0;
    }

    void append (const char* text, size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
        {
            if (length + 1 >= capacity)
            {
                truncated = true;
                break;
            }

            data[length++] = text[i];
        }

        data[length] = 0;
    }

    void append (const char* text) noexcept { append (text, std::strlen (text)); }

    template <size_t otherCapacity>
    void append (const FixedText<otherCapacity>& other) noexcept
    {
        append (other.text(), other.size());
        truncated = truncated || ! other.isComplete();
    }

    /** Appends a decimal number, padded with leading zeros to at least minDigits digits. */
    void appendNumber (unsigned long value, int minDigits = 1) noexcept
    {
        char digits[24];
        int count = 0;

        do
        {
            digits[count++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value > 0);

        while (count < minDigits && count < (int) sizeof (digits))
            digits[count++] = '0';

        while (count > 0)
            append (&digits[--count], 1);
    }

    /** Appends a number as lower-case hexadecimal digits, without a prefix. */
    void appendHex (unsigned long value) noexcept
    {
        char digits[24];
        int count = 0;

        do
        {
            digits[count++] = "0123456789abcdef"[value % 16];
            value /= 16;
        } while (value > 0);

        while (count > 0)
            append (&digits[--count], 1);
    }

    const char* text() const noexcept { return data; }
    char* editableText() noexcept { return data; }
    size_t size() const noexcept { return length; }
    bool isComplete() const noexcept { return ! truncated; }

private:
    char data[capacity] {};
    size_t length = 0;
    bool truncated = false;
};
} // namespace QSP
