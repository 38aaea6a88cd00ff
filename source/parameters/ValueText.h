#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>

namespace QSP
{
/** A number as the product shows it: fixed point, one decimal, ties rounded away from zero (1.25 gives
    "1.3", -37.25 gives "-37.3"). The C++ stream JUCE formats through would round exact ties to even, and
    costs a stream and a locale per number, which the readouts pay on every tick. */
inline juce::String oneDecimal (double value)
{
    char text[320]; // the longest double in fixed point, 1.8e308, has 309 digits
    const auto end = std::to_chars (text, text + sizeof (text), std::round (value * 10.0) / 10.0,
                                    std::chars_format::fixed, 1).ptr;
    return juce::String (text, (size_t) (end - text));
}
}
