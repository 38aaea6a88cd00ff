// The built LV2 bundle's Turtle files, as LV2 hosts and validators read them: values declared atom:Float
// written as floats, the plug-in filed with the dynamics processors, a licence, and the parameters' units.
#include "HostTestPaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <regex>

namespace
{
juce::File bundleFile (const char* name)
{
    return juce::File (QSP_LV2_BUNDLE).getChildFile (name);
}

/** The statements of a Turtle file as JUCE writes them, by subject: a statement starts on an unindented
    line and runs until the next one. */
std::map<juce::String, juce::String> statementsIn (const juce::File& ttl)
{
    std::map<juce::String, juce::String> statements;
    juce::String subject;

    for (const auto& line : juce::StringArray::fromLines (ttl.loadFileAsString()))
    {
        if (line.isNotEmpty() && ! juce::CharacterFunctions::isWhitespace (line[0]) && ! line.startsWith ("@prefix"))
            subject = line.trim();
        else if (subject.isNotEmpty())
            statements[subject] << line.trim() << "\n";
    }

    return statements;
}

TEST (Lv2Metadata, ValuesDeclaredFloatAreWrittenAsFloats)
{
    const std::regex numericProperty (R"((lv2:default|lv2:minimum|lv2:maximum|rdf:value)\s+([^\s;]+))");
    const std::regex floatLiteral (R"(-?[0-9]+\.[0-9]+([eE][-+]?[0-9]+)?|-?[0-9]+(\.[0-9]+)?[eE][-+]?[0-9]+)");

    const auto text = bundleFile ("dsp.ttl").loadFileAsString().toStdString();
    int numericValues = 0;

    for (auto it = std::sregex_iterator (text.begin(), text.end(), numericProperty); it != std::sregex_iterator(); ++it)
    {
        const auto property = (*it)[1].str(), value = (*it)[2].str();
        EXPECT_TRUE (std::regex_match (value, floatLiteral)) << property << " " << value << " is not a float literal";
        ++numericValues;
    }

    // Every parameter states its range, so the check above saw at least those values.
    int parametersWithRange = 0;
    for (const auto& statement : statementsIn (bundleFile ("dsp.ttl")))
    {
        const auto& body = statement.second;
        parametersWithRange += body.contains ("a lv2:Parameter") && body.contains ("lv2:default ")
                               && body.contains ("lv2:minimum ") && body.contains ("lv2:maximum ");
    }

    EXPECT_EQ (parametersWithRange, 12);
    EXPECT_GE (numericValues, 3 * 12);
}

TEST (Lv2Metadata, PluginIsACompressorWithALicence)
{
    const auto statements = statementsIn (bundleFile ("dsp.ttl"));
    const auto plugin = statements.find ("<" QSP_LV2_URI ">");
    ASSERT_NE (plugin, statements.end());

    const auto& body = plugin->second;
    const auto types = juce::StringArray::fromTokens (("\n" + body).fromFirstOccurrenceOf ("\na ", false, false)
                                                          .upToFirstOccurrenceOf (";", false, false), ", ", "");
    EXPECT_TRUE (types.contains ("lv2:Plugin")) << body;
    EXPECT_TRUE (types.contains ("lv2:CompressorPlugin")) << body;
    EXPECT_TRUE (types.contains ("doap:Project")) << body;

    // The product's licence, by the URI hosts and lv2 tools know it by.
    EXPECT_TRUE (body.contains ("doap:license <" QSP_LICENSE_URI "> ;")) << body;
}

TEST (Lv2Metadata, ParametersCarryTheirUnits)
{
    const auto statements = statementsIn (bundleFile ("dsp.ttl"));

    struct Case { const char* id; const char* unit; };
    const std::vector<Case> cases {
        { "sensitivity", "units:symbol \"dBFS\"" }, { "depth", "units:unit units:db ;" },
        { "attack", "units:unit units:ms ;" },     { "release", "units:unit units:ms ;" },
        { "activeRangeLow", "units:unit units:hz ;" }, { "activeRangeHigh", "units:unit units:hz ;" },
        { "mix", "units:unit units:pc ;" },         { "outputGainDb", "units:unit units:db ;" },
        { "autoSensitivity", nullptr }, { "autoRelease", nullptr }, { "stereoSidechainMode", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto it = statements.find ("plug:" + juce::String (c.id));
        ASSERT_NE (it, statements.end()) << c.id;
        ASSERT_TRUE (it->second.contains ("a lv2:Parameter")) << c.id;

        if (c.unit == nullptr)
            EXPECT_FALSE (it->second.contains ("units:unit")) << c.id << ":\n" << it->second;
        else
            EXPECT_TRUE (it->second.contains (c.unit)) << c.id << " lacks " << c.unit << ":\n" << it->second;
    }
}

/** The errors lv2_validate reports, one line each: the message and the property it names (the second of
    the subject, property and object lines below the message). */
juce::StringArray validationErrors (const juce::String& output)
{
    juce::StringArray errors, terms;
    juce::String message;

    const auto finishError = [&]
    {
        if (message.isNotEmpty())
            errors.add (message + " | " + terms[1]);
        message.clear();
        terms.clear();
    };

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.startsWith ("error:"))
        {
            finishError();
            message = line.fromFirstOccurrenceOf ("error:", false, false).trim();
        }
        else if (line.startsWith (" ") && line.trim().isNotEmpty())
        {
            terms.add (line.trim());
        }
        else if (line.trim().isNotEmpty())
        {
            finishError();
        }
    }

    finishError();
    return errors;
}

TEST (Lv2Metadata, ValidatorFindsOnlyTheKnownParameterPortProperties)
{
    // lv2_validate splits paths at spaces, and the bundle's name has one: validate copies.
    const auto copies = juce::File::createTempFile ("").getSiblingFile ("quellspan-ttl-" + juce::Uuid().toString());
    ASSERT_TRUE (copies.createDirectory());

    // Every Turtle file of the bundle: JUCE's three and the factory presets.
    juce::StringArray command { "lv2_validate" };
    for (const auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl" })
    {
        ASSERT_TRUE (bundleFile (name).copyFileTo (copies.getChildFile (name))) << name;
        command.add (copies.getChildFile (name).getFullPathName());
    }
    EXPECT_EQ (juce::File (QSP_LV2_BUNDLE).findChildFiles (juce::File::findFiles, false, "*.ttl").size(), 4);

    juce::ChildProcess validator;
    ASSERT_TRUE (validator.start (command)) << "lv2_validate not found: scripts/setup.sh installs lv2-dev and sordi";
    const auto output = validator.readAllProcessOutput();
    ASSERT_TRUE (validator.waitForProcessToFinish (60000));
    copies.deleteRecursively();
    ASSERT_TRUE (output.contains ("restrictions")) << output;

    // JUCE marks switches and choices with lv2:portProperty on parameters, which hosts read although the
    // schema allows it on ports only; anything else is a fault in the generated files.
    const juce::String accepted ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | "
                                 "http://lv2plug.in/ns/lv2core#portProperty");
    for (const auto& error : validationErrors (output))
        EXPECT_EQ (error, accepted) << output;
}
}
