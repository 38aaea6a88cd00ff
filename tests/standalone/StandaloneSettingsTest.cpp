// The standalone app keeps the plug-in's state base64-encoded in its settings file and restores it at every
// start, exactly as below (StandalonePluginHolder::reloadPluginState). A damaged value there crashed the app
// at every start until the file was deleted.
#include "PresetTestSupport.h"

namespace
{
using namespace qsp::test;

/** What the standalone app does at start with its settings file. */
void restoreAsTheStandaloneAppDoes (QSP::PluginProcessor& processor, const juce::File& settingsFile)
{
    // The file is opened at the given path; the options carry the same application name and suffix
    // the app uses.
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmora Quellspan";
    options.filenameSuffix = ".settings";
    juce::PropertiesFile settings (settingsFile, options);

    // Only a value that decodes and yields at least one byte reaches setStateInformation. An empty
    // or undecodable value leaves the processor as it was.
    juce::MemoryBlock data;
    if (data.fromBase64Encoding (settings.getValue ("filterState")) && data.getSize() > 0)
        processor.setStateInformation (data.getData(), (int) data.getSize());
}

// Builds the text the app stores: the state of a processor with depth 12 and mix 50 in base64
// form. The text before its first dot is a size prefix, which the cases below replace.
juce::String savedStateString()
{
    QSP::PluginProcessor source;
    setParameter (source, ID::depth, 12.0f);
    setParameter (source, ID::mix, 50.0f);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block.toBase64Encoding();
}

TEST (StandaloneSettings, AHostileSavedStateIsIgnoredAndTheAppStarts)
{
    const auto good = savedStateString();
    // The data after the first dot, so each case can join the real data to another size prefix.
    const auto encoded = good.fromFirstOccurrenceOf (".", false, false);

    struct Case { const char* name; juce::String value; bool loads; };
    const std::vector<Case> cases {
        { "size prefix -1", "-1." + encoded, false },
        { "size prefix 4294967295", "4294967295." + encoded, false },
        { "size prefix beyond the text", "2000000000." + encoded, false },
        { "size prefix only", "-1.", false },
        { "a state saved by the app", good, true },
    };

    // One temporary file serves every case; each case writes its own value before restoring, so no
    // case depends on an earlier one.
    const juce::TemporaryFile settingsFile (".settings");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            // The inner scope closes this PropertiesFile before the restore opens the same file
            // again.
            juce::PropertiesFile settings (settingsFile.getFile(), {});
            settings.setValue ("filterState", c.value);
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        // Kept to show that the restore only reads the settings file and writes nothing back.
        const auto settingsBefore = settingsFile.getFile().loadFileAsString();

        QSP::PluginProcessor p;
        // Non-default values make a partial load visible, because a rejected value must leave
        // every one of them as recorded.
        setNonDefaultValues (p);
        const auto before = parameterValues (p);
        EXPECT_NO_THROW (restoreAsTheStandaloneAppDoes (p, settingsFile.getFile()));

        if (c.loads)
        {
            EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), 12.0f);
            EXPECT_FLOAT_EQ (parameterValue (p, ID::mix), 50.0f);
        }
        else
        {
            EXPECT_EQ (parameterValues (p), before);
        }
        EXPECT_EQ (settingsFile.getFile().loadFileAsString(), settingsBefore) << "the settings are not changed";
    }
}
}
