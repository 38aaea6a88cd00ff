/*
 * Checks the values in a parsed PROPERTIES tree against per-attribute bounds before JUCE reads
 * them. areWithinBounds walks the VALUE children. valueWithin hands the audioSetup value to
 * audioSetupWithin, which checks the device setup whether it is stored as a child element or as
 * XML text, and checks the known plain values by Kind. Unknown names and absent attributes pass,
 * so only what JUCE would take is limited.
 */
#include "standalone/SettingsValues.h"
#include "state/UntrustedXml.h"

#include <cstdlib>
#include <string>

namespace QSP::SettingsValues
{
namespace
{
    enum class Kind
    {
        text,
        channelMask,
        bufferSize,
        sampleRate,
        flag,
        windowCoordinate
    };

    struct Bounded
    {
        const char* name;
        Kind kind;
    };

    // The attributes juce::AudioDeviceManager reads from its saved setup.
    constexpr Bounded deviceSetupAttributes[] {
        { "deviceType", Kind::text },
        { "audioDeviceName", Kind::text },
        { "audioInputDeviceName", Kind::text },
        { "audioOutputDeviceName", Kind::text },
        { "audioDeviceRate", Kind::sampleRate },
        { "audioDeviceBufferSize", Kind::bufferSize },
        { "audioDeviceInChans", Kind::channelMask },
        { "audioDeviceOutChans", Kind::channelMask },
        { "defaultMidiOutput", Kind::text },
        { "defaultMidiOutputDevice", Kind::text },
    };

    constexpr Bounded midiInputAttributes[] {
        { "name", Kind::text },
        { "identifier", Kind::text },
    };

    // The plain values juce::StandaloneFilterWindow and its plug-in holder read.
    constexpr Bounded plainValues[] {
        { "shouldMuteInput", Kind::flag },
        { "windowX", Kind::windowCoordinate },
        { "windowY", Kind::windowCoordinate },
        { "lastStateFile", Kind::text },
    };

    const juce::Identifier valueType { "VALUE" }, deviceSetupType { "DEVICESETUP" }, midiInputType { "MIDIINPUT" };
    const juce::Identifier nameProperty { "name" }, valueProperty { "val" };
    constexpr const char* audioSetupName = "audioSetup";

    // Accepts an optional leading minus, then one to ten digits, then a magnitude of at most
    // limit. Ten digits keep getLargeIntValue exact, so "12345678901" fails on length, and "-2"
    // fails as a flag (limit 1).
    bool isInteger (const juce::String& text, int limit)
    {
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
        return digits.isNotEmpty() && digits.length() <= 10 && digits.containsOnly ("0123456789")
               && std::abs (text.getLargeIntValue()) <= limit;
    }

    bool isWithin (const juce::String& text, Kind kind)
    {
        switch (kind)
        {
            case Kind::text:
                return text.length() <= maxTextLength;
            case Kind::channelMask:
                return text.length() <= maxChannelMaskDigits && text.containsOnly ("01");
            case Kind::bufferSize:
                // A buffer size refuses a sign, so "-0" fails even though isInteger alone would
                // take it.
                return ! text.startsWithChar ('-') && isInteger (text, maxBufferSize);
            case Kind::sampleRate:
                // Only digits and dots, up to 24 characters: no sign, exponent or space gets
                // through.
                return text.isNotEmpty() && text.length() <= 24 && text.containsOnly ("0123456789.")
                       && text.getDoubleValue() <= maxSampleRate;
            case Kind::flag:
                return isInteger (text, 1);
            case Kind::windowCoordinate:
                return isInteger (text, maxWindowCoordinate);
        }
        return false;
    }

    template <size_t size>
    bool attributesWithin (const juce::ValueTree& element, const Bounded (&bounds)[size])
    {
        // An absent attribute passes; only the attributes present must be within their Kind.
        for (const auto& bound : bounds)
            if (const auto* value = element.getPropertyPointer (bound.name); value != nullptr && ! isWithin (value->toString(), bound.kind))
                return false;
        return true;
    }

    bool deviceSetupWithin (const juce::ValueTree& setup)
    {
        if (! attributesWithin (setup, deviceSetupAttributes))
            return false;

        // Each MIDIINPUT child counts toward maxMidiInputs and must have a bounded name and
        // identifier; other children are not looked at.
        int midiInputs = 0;
        for (const auto& child : setup)
            if (child.hasType (midiInputType) && (++midiInputs > maxMidiInputs || ! attributesWithin (child, midiInputAttributes)))
                return false;
        return true;
    }

    /** The audio setup as JUCE reads it back: the value's first element, or its text parsed as XML. */
    bool audioSetupWithin (const juce::ValueTree& value)
    {
        // Only the first child is judged, and one that is not DEVICESETUP passes.
        if (value.getNumChildren() > 0)
        {
            const auto setup = value.getChild (0);
            return ! setup.hasType (deviceSetupType) || deviceSetupWithin (setup);
        }

        const auto text = value[valueProperty].toString().toStdString();
        if (text.empty())
            return true;

        // Text without an element is no setup to JUCE either; one that our reader refuses is not read.
        const auto setup = UntrustedXml::parse (text.data(), text.size());
        // Unparseable text passes only when it holds no '<', so markup our parser refused is not
        // let through.
        if (! setup.isValid())
            return text.find ('<') == std::string::npos;
        return ! setup.hasType (deviceSetupType) || deviceSetupWithin (setup);
    }

    bool valueWithin (const juce::ValueTree& value)
    {
        const auto name = value[nameProperty].toString();
        if (name.equalsIgnoreCase (audioSetupName))
            return audioSetupWithin (value);

        // A listed plain value without "val" passes, and a name not listed passes at the end.
        for (const auto& bound : plainValues)
            if (name.equalsIgnoreCase (bound.name) && value.hasProperty (valueProperty))
                return isWithin (value[valueProperty].toString(), bound.kind);
        return true;
    }
}

bool areWithinBounds (const juce::ValueTree& properties)
{
    // Children of any type other than VALUE are not checked.
    for (const auto& value : properties)
        if (value.hasType (valueType) && ! valueWithin (value))
            return false;
    return true;
}
}
