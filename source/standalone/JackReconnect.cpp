/*
 * Checks once a second on the message thread whether the device manager's saved setup asks for
 * JACK while no open JACK device serves it. When it does, it reopens the chosen device, retrying
 * after longer and longer waits. check() reads the saved setup, isJackChosenButMissing decides
 * whether to act, tryToReopen rescans JACK and initialises the manager again, and setState reports
 * only moves into or out of reconnecting. The retry counters persist between timer calls and are
 * reset whenever JACK is running or not wanted.
 */
#include "standalone/JackReconnect.h"

#include "platform/MessageThreadTimer.h"

namespace QSP
{
namespace
{
    const juce::String jackTypeName { "JACK" };
    // Caps the doubling wait between reopen attempts.
    constexpr int longestRetryIntervalSeconds = 5;

    juce::AudioIODeviceType* findJackType (juce::AudioDeviceManager& devices)
    {
        for (auto* type : devices.getAvailableDeviceTypes())
            if (type->getTypeName() == jackTypeName)
                return type;

        return nullptr;
    }

    juce::String chosenName (const juce::XmlElement& chosen, bool forInput)
    {
        return chosen.getStringAttribute (forInput ? "audioInputDeviceName" : "audioOutputDeviceName");
    }
}

JackReconnect::JackReconnect (juce::AudioDeviceManager& deviceManager, int inputChannels, int outputChannels,
                              StatusChanged onStatusChanged)
    : devices (deviceManager),
      numInputs (inputChannels),
      numOutputs (outputChannels),
      statusChanged (std::move (onStatusChanged)),
      timer (std::make_unique<MessageThreadTimer> (1000, [this] { check(); }))
{
}

JackReconnect::~JackReconnect() = default;

void JackReconnect::check()
{
    // The device manager keeps the setup the user chose even while it runs on another device or none.
    const auto chosen = devices.createStateXml();

    // No setup, or JACK not wanted or working: the wait restarts at one second, so the next outage
    // is tried at once.
    if (chosen == nullptr || ! isJackChosenButMissing (*chosen))
    {
        retryIntervalSeconds = 1;
        secondsToNextAttempt = 0;
        const bool onJack = chosen != nullptr && chosen->getStringAttribute ("deviceType") == jackTypeName;
        setState (onJack ? State::running : State::notWanted);
        return;
    }

    if (state != State::reconnecting)
    {
        auto* device = devices.getCurrentAudioDevice();
        // Prefers the JACK device's own error text; another device type, or no device, gives the
        // generic reason.
        const auto reason = device != nullptr && device->getTypeName() == jackTypeName && device->getLastError().isNotEmpty()
                              ? device->getLastError()
                              : juce::String ("No JACK server is running");
        setState (State::reconnecting, reason);
    }

    // Counts timer ticks. On entering reconnecting the count is 0, so decrementing gives -1 and
    // the first attempt is made at once. After failures the waits run 1, 2, 4, 5, 5 seconds: a
    // wait of 1 sets the count to 1, and the next tick reaches 0 and tries.
    if (--secondsToNextAttempt > 0)
        return;

    if (tryToReopen (*chosen))
    {
        retryIntervalSeconds = 1;
        setState (State::running);
        return;
    }

    secondsToNextAttempt = retryIntervalSeconds;
    retryIntervalSeconds = juce::jmin (retryIntervalSeconds * 2, longestRetryIntervalSeconds);
}

bool JackReconnect::isJackChosenButMissing (const juce::XmlElement& chosen) const
{
    if (chosen.getStringAttribute ("deviceType") != jackTypeName
        || (chosenName (chosen, true).isEmpty() && chosenName (chosen, false).isEmpty()))
        return false;

    // A JACK device that is closed without an error was closed on purpose (no channels chosen).
    auto* device = devices.getCurrentAudioDevice();
    return device == nullptr || device->getTypeName() != jackTypeName
           || (! device->isOpen() && device->getLastError().isNotEmpty());
}

bool JackReconnect::tryToReopen (const juce::XmlElement& chosen)
{
    auto* jack = findJackType (devices);

    if (jack == nullptr)
        return false;

    // Without a server the scan finds no clients and costs one failed attempt to connect.
    jack->scanForDevices();

    // Reopening is tried only when the rescan lists the chosen input or output client name.
    if (! jack->getDeviceNames (true).contains (chosenName (chosen, true))
        && ! jack->getDeviceNames (false).contains (chosenName (chosen, false)))
        return false;

    // Closing first makes initialise open the chosen setup afresh; the change message lets the
    // device manager's listeners see the outcome.
    devices.closeAudioDevice();
    const auto error = devices.initialise (numInputs, numOutputs, &chosen, false);
    devices.sendChangeMessage();

    auto* device = devices.getCurrentAudioDevice();
    // An empty error alone is not success: the current device must also be an open JACK device.
    return error.isEmpty() && device != nullptr && device->getTypeName() == jackTypeName && device->isOpen();
}

void JackReconnect::setState (State newState, const juce::String& reason)
{
    if (newState == state)
        return;

    // Only the way into and out of reconnecting is news: starting on JACK, or on another device, is not.
    const bool news = state == State::reconnecting || newState == State::reconnecting;
    state = newState;

    // Leaving reconnecting passes an empty reason, since check() gives none then.
    if (news && statusChanged != nullptr)
        statusChanged (state, reason);
}
}
