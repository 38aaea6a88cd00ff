// The standalone app: JUCE's standalone plug-in window, with the settings JUCE's own app keeps
// (~/.config/<product>.settings, checked before JUCE reads it), plus a clean quit on SIGTERM, SIGINT and
// SIGHUP so those settings are saved.
#include "standalone/SettingsFile.h"
#include "standalone/TerminationSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>

namespace QSP
{
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";

        // JUCE's reader trusts the file; a file it must not read that cannot be moved aside leaves this run
        // with settings in a folder of its own, which nothing reads again.
        if (SettingsFile::checkBeforeReading (options.getDefaultFile()) == SettingsFile::Check::unusable)
            options.folderName = juce::File::createTempFile ("").getSiblingFile ("quellspan-settings-" + juce::Uuid().toString())
                                     .getFullPathName();

        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // JUCE opens the X library at run time: without it there is no window, and nothing else would say why.
        if (! juce::DynamicLibrary().open ("libX11.so.6"))
            std::fputs ("velmora-quellspan: the X library (libX11.so.6, Debian package libx11-6) is not installed: "
                        "there is no window.\n", stderr);

        // Without a display (no X server) there is no window: the plug-in still runs on the audio device.
        if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                createPluginHolder());
            mainWindow->setVisible (true);
        }
        else
        {
            pluginHolder = createPluginHolder();
        }

        terminationSignals = std::make_unique<TerminationSignals> ([this] { systemRequestedQuit(); });
    }

    void shutdown() override
    {
        terminationSignals = nullptr;
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (auto* holder = activeHolder())
            holder->savePluginState();

        // An open dialog (the audio settings) closes first; the quit is retried shortly after.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder()
    {
        // Four inputs (main left/right, sidechain left/right) and two outputs, so a device with four inputs
        // (the JACK ports in_1 to in_4) feeds the sidechain too; the player enables that bus when it can.
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
        channels.add ({ 4, 2 });
        return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String(),
                                                               nullptr, channels);
    }

    juce::StandalonePluginHolder* activeHolder() const
    {
        return mainWindow != nullptr ? mainWindow->getPluginHolder() : pluginHolder.get();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<TerminationSignals> terminationSignals;
};
}

START_JUCE_APPLICATION (QSP::StandaloneApp)
