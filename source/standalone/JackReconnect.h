#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace QSP
{
class MessageThreadTimer;

/** Keeps the standalone app on JACK while JACK is the device the user chose: notices the server going away
    (or not running when the app starts), says so, and opens the chosen JACK device again once a server is
    running, with the same ports (the JACK device makes the connections it had again where it can).

    A check a second on the message thread; a reconnection attempt (one JACK client opened and closed,
    which fails at once without a server) after 1, 2, 4, then every 5 seconds, so a long wait costs next to
    nothing. */
class JackReconnect
{
public:
    enum class State
    {
        notWanted,    ///< JACK is not the chosen device (or the user chose another one meanwhile)
        running,      ///< on JACK
        reconnecting  ///< JACK chosen, no server: looking for one
    };

    /** Called on the message thread when the app starts or stops reconnecting; `reason` says why it does. */
    using StatusChanged = std::function<void (State state, const juce::String& reason)>;

    JackReconnect (juce::AudioDeviceManager& devices, int inputChannels, int outputChannels, StatusChanged onStatusChanged);
    ~JackReconnect();

    /** One check, as the timer makes it; public for callers that know something changed. */
    void check();

private:
    bool isJackChosenButMissing (const juce::XmlElement& chosen) const;
    bool tryToReopen (const juce::XmlElement& chosen);
    void setState (State newState, const juce::String& reason = {});

    juce::AudioDeviceManager& devices;
    const int numInputs, numOutputs;
    StatusChanged statusChanged;

    State state = State::notWanted;
    int secondsToNextAttempt = 0, retryIntervalSeconds = 1;
    std::unique_ptr<MessageThreadTimer> timer;

    JUCE_DECLARE_NON_COPYABLE (JackReconnect)
};
}
