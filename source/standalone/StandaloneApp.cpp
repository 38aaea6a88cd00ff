// The standalone app: JUCE's standalone plug-in window, with the settings JUCE's own app keeps
// ("<product>.settings" in $XDG_CONFIG_HOME or ~/.config, checked before JUCE reads it), plus a clean quit
// on SIGTERM, SIGINT and SIGHUP so those settings are saved, JACK reopened when its server comes back, and
// a word on stderr (and the settings saved) when the X server connection breaks.
#include "standalone/DisplayConnectionLoss.h"
#include "standalone/JackReconnect.h"
#include "standalone/SettingsFile.h"
#include "standalone/TerminationSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <BinaryData.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>

namespace QSP
{
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp() : settings (openSettings()) {}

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
            // The title bar's icon, and the native window's (_NET_WM_ICON), which docks and task bars show.
            const auto icon = menuEntryIcon();
            mainWindow->setIcon (icon);
            mainWindow->setVisible (true);
            if (auto* peer = mainWindow->getPeer())
                peer->setIcon (icon);
        }
        else
        {
            pluginHolder = createPluginHolder();
        }

        terminationSignals = std::make_unique<TerminationSignals> ([this] { systemRequestedQuit(); });

        auto* holder = activeHolder();
        jackReconnect = std::make_unique<JackReconnect> (holder->deviceManager, holder->getNumInputChannels(),
                                                         holder->getNumOutputChannels(),
                                                         [this] (auto state, const auto& reason) { showJackState (state, reason); });

        if (mainWindow != nullptr)
            DisplayConnectionLoss::reportAndSaveBeforeExit ([this] { saveSettings(); });
    }

    void shutdown() override
    {
        DisplayConnectionLoss::reportAndSaveBeforeExit (nullptr);
        jackReconnect = nullptr;
        terminationSignals = nullptr;
        pluginHolder = nullptr;
        mainWindow = nullptr;
        settings->saveIfNeeded();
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
    /** The menu entry's icon (packaging/velmora-quellspan.svg), drawn at the size docks show. */
    static juce::Image menuEntryIcon()
    {
        constexpr int size = 128;
        juce::Image icon (juce::Image::ARGB, size, size, true);
        if (const auto drawable = juce::Drawable::createFromImageData (QSPIcon::velmoraquellspan_svg, QSPIcon::velmoraquellspan_svgSize))
        {
            juce::Graphics g (icon);
            drawable->drawWithin (g, icon.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        return icon;
    }

    static juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        return options;
    }

    /** The settings JUCE's window and device manager read and write. They are saved to the file a link
        in their place points to; a first start where XDG_CONFIG_HOME is set takes those saved in ~/.config
        before. Where nothing can be saved (a read-only folder, a bad file that cannot be moved aside) they
        are kept in memory only, and the user is told once why. */
    static std::unique_ptr<juce::PropertiesFile> openSettings()
    {
        const auto file = SettingsFile::defaultFile();
        const auto check = file == juce::File() ? SettingsFile::Check::unusable : SettingsFile::checkBeforeReading (file);

        const auto why = file == juce::File() ? juce::String ("there is no usable home folder (HOME is empty or not an absolute path)")
                       : check == SettingsFile::Check::unusable ? "the file \"" + file.getFullPathName() + "\" cannot be read and could not be moved aside"
                                                                 : SettingsFile::whyNotKept (SettingsFile::writtenThrough (file));
        if (why.isNotEmpty())
        {
            std::fprintf (stderr, "velmora-quellspan: settings are not kept after this run: %s.\n", why.toRawUTF8());
            // Settings that passed the check are still read.
            auto options = settingsOptions();
            options.doNotSave = true;
            return std::make_unique<juce::PropertiesFile> (check == SettingsFile::Check::readable ? file : juce::File(), options);
        }

        auto result = std::make_unique<juce::PropertiesFile> (SettingsFile::writtenThrough (file), settingsOptions());
        if (check == SettingsFile::Check::absent)
            takeEarlierSettings (*result);
        return result;
    }

    static void takeEarlierSettings (juce::PropertiesFile& settings)
    {
        const auto earlier = SettingsFile::earlierFile();
        if (earlier == juce::File() || SettingsFile::checkBeforeReading (earlier) != SettingsFile::Check::readable)
            return;

        auto options = settingsOptions();
        options.doNotSave = true;
        const juce::PropertiesFile earlierSettings (earlier, options);
        settings.addAllPropertiesFrom (earlierSettings);
    }

    /** On stderr and in the window's title, as the window's own status line speaks only of the audio. */
    void showJackState (JackReconnect::State state, const juce::String& reason)
    {
        const bool reconnecting = state == JackReconnect::State::reconnecting;

        if (reconnecting)
            std::fprintf (stderr, "velmora-quellspan: %s; reconnecting once a JACK server runs.\n", reason.toRawUTF8());
        else if (state == JackReconnect::State::running)
            std::fputs ("velmora-quellspan: connected to the JACK server again.\n", stderr);

        if (mainWindow != nullptr)
            mainWindow->setName (reconnecting ? getApplicationName() + " (JACK: reconnecting)" : getApplicationName());
    }

    void saveSettings()
    {
        if (auto* holder = activeHolder())
        {
            holder->savePluginState();
            holder->saveAudioDeviceState();
        }

        settings->saveIfNeeded();
    }

    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder()
    {
        // Four inputs (main left/right, sidechain left/right) and two outputs, so a device with four inputs
        // (the JACK ports in_1 to in_4) feeds the sidechain too; the player enables that bus when it can.
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
        channels.add ({ 4, 2 });
        return std::make_unique<juce::StandalonePluginHolder> (settings.get(), false, juce::String(),
                                                               nullptr, channels);
    }

    juce::StandalonePluginHolder* activeHolder() const
    {
        return mainWindow != nullptr ? mainWindow->getPluginHolder() : pluginHolder.get();
    }

    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<TerminationSignals> terminationSignals;
    std::unique_ptr<JackReconnect> jackReconnect;
};
}

START_JUCE_APPLICATION (QSP::StandaloneApp)
