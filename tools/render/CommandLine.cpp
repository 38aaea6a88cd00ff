/*
 * Turns the tool's argument list into an Options value and supplies the help text and bit-depth
 * names that go with it. Every check fails through failCommandLine, which must not return here:
 * blockSizeArgument and bitDepthArgument have no return after calling it. parseCommandLine first
 * scans the whole list for --help and --version, then walks the arguments once, and options that
 * take a value pull the next argument through a small lambda that also advances the index. The
 * per-option helpers validate one value each, and the required files are checked only after the
 * walk.
 */
#include "CommandLine.h"
#include "FilePaths.h"
#include "ToolError.h"

#include "platform/ProductInfo.h"

#include <optional>
#include <set>

namespace QSP::Render
{
namespace
{
    juce::File fileArgument (const juce::String& option, const juce::String& path)
    {
        if (path.isEmpty())
            failCommandLine (option + " needs a file name");

        // Inputs go through resolvePath, which keeps a final link as given so it is opened as
        // such; outputs (--out, --report, --plot) go through resolveOutputPath, which follows a
        // final link so the write replaces the link's target.
        return option == "--main" || option == "--sidechain" ? resolvePath (path) : resolveOutputPath (path);
    }

    /** A whole decimal number in [low, high], or nothing. */
    std::optional<int> wholeNumber (const juce::String& text, int low, int high)
    {
        // Digits only, so signs, spaces and forms like "1e3" are refused; the nine-digit cap keeps
        // getIntValue inside int range (999999999 fits, "1000000000" is refused before parsing).
        // Leading zeros pass: "0512" reads as 512.
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        const int value = text.getIntValue();
        if (value < low || value > high)
            return std::nullopt;

        return value;
    }

    int blockSizeArgument (const juce::String& text)
    {
        // With minBlockSize 1 and maxBlockSize 65536, "0" and "65537" both fall through to the
        // error.
        if (auto n = wholeNumber (text, minBlockSize, maxBlockSize))
            return *n;

        failCommandLine ("--block-size must be a whole number from " + juce::String (minBlockSize) + " to "
                         + juce::String (maxBlockSize) + ", not '" + text + "'");
    }

    BitDepth bitDepthArgument (const juce::String& text)
    {
        // Exact strings only: "32" or "24bit" are refused, and "32f" is the one way to ask for
        // float.
        if (text == "16") return BitDepth::int16;
        if (text == "24") return BitDepth::int24;
        if (text == "32f") return BitDepth::float32;

        failCommandLine ("--bit-depth must be 16, 24 or 32f, not '" + text + "'");
    }

    juce::String presetArgument (const juce::String& name)
    {
        if (name.isEmpty())
            failCommandLine ("--preset needs a preset name (see --help)");
        return name;
    }

    SettingArgument settingArgument (const juce::String& text)
    {
        // For "depth=12" the '=' sits at 5, giving ID "depth" and value "12". An index of -1 (no
        // '=') or 0 ("=5", empty ID) and a trailing '=' ("depth=") are all refused.
        const int equals = text.indexOfChar ('=');
        if (equals <= 0 || equals == text.length() - 1)
            failCommandLine ("--set needs ID=VALUE, not '" + text + "'");

        return { text.substring (0, equals).trim(), text.substring (equals + 1).trim() };
    }

    void plotSizeArgument (const juce::String& text, Options& options)
    {
        // Without an "x" the width text is the whole string and the height text is empty, so both
        // fail the digit check; "1200x800x2" fails because "800x2" is not all digits, and an
        // upper-case "X" is not a separator.
        const auto width = wholeNumber (text.upToFirstOccurrenceOf ("x", false, false), minPlotSide, maxPlotSide);
        const auto height = wholeNumber (text.fromFirstOccurrenceOf ("x", false, false), minPlotSide, maxPlotSide);

        if (! width || ! height)
            failCommandLine ("--plot-size must be WIDTHxHEIGHT with each side from " + juce::String (minPlotSide)
                             + " to " + juce::String (maxPlotSide) + " pixels, not '" + text + "'");

        // Both sides are stored only once both have passed, so a rejected size leaves the defaults
        // untouched.
        options.plotWidth = *width;
        options.plotHeight = *height;
    }

    void checkRequired (const Options& options)
    {
        // A default juce::File means the option never appeared; fileArgument refuses an empty
        // name, so an empty path cannot stand in for a missing one.
        if (options.mainFile == juce::File())
            failCommandLine ("--main FILE is required (see --help)");
        if (options.outFile == juce::File())
            failCommandLine ("--out FILE is required (see --help)");
    }
}

Options parseCommandLine (const juce::StringArray& args)
{
    Options options;

    // The whole list is searched, values included, so --help wins even when it appears as another
    // option's value or beside options that would fail.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        options.showHelp = true;
        return options;
    }

    // Checked after --help, so help wins when both are given.
    if (args.contains ("--version"))
    {
        options.showVersion = true;
        return options;
    }

    // Holds each option word met so far; values never enter it because value() steps past them.
    std::set<juce::String> seen;
    bool latencyChosen = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto option = args[i];
        // --set is the only repeatable option; every other one, flags such as --quiet included,
        // fails on its second appearance.
        const bool repeatable = option == "--set";

        // The duplicate check runs before the value is read, so "--main a --main b" fails on the
        // second --main itself.
        if (! repeatable && ! seen.insert (option).second)
            failCommandLine (option + " is given more than once");

        // Consumes the next argument as this option's value and moves the index past it, so it is
        // not parsed as an option on the next pass. Any text is accepted, so "--out --quiet" names
        // an output file "--quiet".
        const auto value = [&]
        {
            // Reached when a value-taking option is the last argument.
            if (i + 1 >= args.size())
                failCommandLine (option + " needs a value (see --help)");
            return args[++i];
        };

        if (option == "--main")                 options.mainFile = fileArgument (option, value());
        else if (option == "--sidechain")       options.sidechainFile = fileArgument (option, value());
        else if (option == "--out")             options.outFile = fileArgument (option, value());
        else if (option == "--report")          options.reportFile = fileArgument (option, value());
        else if (option == "--plot")            options.plotFile = fileArgument (option, value());
        else if (option == "--plot-size")       plotSizeArgument (value(), options);
        else if (option == "--preset")          options.presetName = presetArgument (value());
        else if (option == "--set")             options.settings.push_back (settingArgument (value()));
        else if (option == "--block-size")      options.blockSize = blockSizeArgument (value());
        else if (option == "--bit-depth")       options.bitDepth = bitDepthArgument (value());
        else if (option == "--quiet")           options.quiet = true;
        else if (option == "--trim-latency" || option == "--no-trim-latency")
        {
            // The two latency options are different words in the seen set, so this flag is what
            // catches them being given together.
            if (latencyChosen)
                failCommandLine ("--trim-latency and --no-trim-latency exclude each other");
            latencyChosen = true;
            options.trimLatency = option == "--trim-latency";
        }
        else
        {
            // Also catches stray positional arguments such as a bare file name.
            failCommandLine ("unknown option '" + option + "' (see --help)");
        }
    }

    // Runs after the loop, so an unknown option or bad value anywhere on the line is reported
    // ahead of a missing --main or --out.
    checkRequired (options);
    return options;
}

// The inverse of bitDepthArgument; int24 breaks to the fallback "24", which also covers any value
// outside the enum.
juce::String bitDepthName (BitDepth depth)
{
    switch (depth)
    {
        case BitDepth::int16: return "16";
        case BitDepth::float32: return "32f";
        case BitDepth::int24: break;
    }
    return "24";
}

// The usage text is literal: its figures (block size 1 to 65536, default 512, plot sides 200 to
// 8192, default 1200x800) match minBlockSize, maxBlockSize, minPlotSide, maxPlotSide and the
// Options defaults, and must be edited by hand when those change.
juce::String helpText (const juce::String& parameterTable, const juce::String& presetList)
{
    juce::String text;
    text << "quellspan-render " << QSP::versionString
         << ": duck an audio file by a sidechain offline, with the " << QSP::productName << " processor.\n"
            "\n"
            "Usage:\n"
            "  quellspan-render --main FILE [--sidechain FILE] --out FILE\n"
            "                   [--preset NAME] [--set ID=VALUE]... [--block-size N]\n"
            "                   [--trim-latency | --no-trim-latency] [--bit-depth 16|24|32f]\n"
            "                   [--report FILE.json] [--plot FILE.png] [--plot-size WxH]\n"
            "                   [--quiet] [--help] [--version]\n"
            "\n"
            "Files (WAV, AIFF or FLAC in, WAV out):\n"
            "  --main FILE          the signal to duck, mono or stereo. A mono file is processed as two\n"
            "                       identical channels and written as mono.\n"
            "  --sidechain FILE     the signal that ducks it, mono or stereo, at the main file's sample\n"
            "                       rate; padded with silence when shorter, cut when longer. A mono file is\n"
            "                       a one-channel sidechain: the sidechain mode then has no effect. Without\n"
            "                       --sidechain the sidechain bus is disabled, as in a host with nothing\n"
            "                       routed, and nothing is ducked.\n"
            "  --out FILE           the result, at the main file's sample rate and channel count\n"
            "  --bit-depth D        16, 24 (default) or 32f (32-bit float) for --out\n"
            "\n"
            "Settings, applied in this order over the parameter defaults before processing starts, as a\n"
            "host restoring a project would:\n"
            "  --preset NAME        a factory preset, or a user preset (a .velmorapreset file in the user\n"
            "                       preset folder), by the name the preset menu shows; factory names win\n"
            "  --set ID=VALUE       one parameter in its own units, repeatable, e.g. --set depth=12\n"
            "                       --set activeRangeHigh=300. Values are snapped to the parameter's step;\n"
            "                       switches take on/off/true/false/1/0; stereoSidechainMode takes\n"
            "                       Stereo/Max/Side or 0/1/2; listen takes Output or Removed (what the\n"
            "                       ducking takes away: --set listen=removed).\n"
            "\n"
            "Parameters (ID, range, default):\n"
         << parameterTable
         << "\n"
            "Presets:\n"
         << presetList
         << "\n"
            "Processing:\n"
            "  --block-size N       the host block size, 1 to 65536 (default 512)\n"
            "  --trim-latency       (default) drop the processor's latency from the start of the output\n"
            "                       (1024 samples up to 64 kHz, 2048 up to 128 kHz, 4096 up to 256 kHz)\n"
            "                       and flush its tail: the output lines up with the input sample for\n"
            "                       sample and has the input's length\n"
            "  --no-trim-latency    write what a host would record: as many samples as the input, with the\n"
            "                       latency at the start\n"
            "  As in a host, the processor starts from its initial values and glides to the settings over\n"
            "  the first 30 ms.\n"
            "\n"
            "Report and picture:\n"
            "  --report FILE.json   the settings used, input and output peak and RMS, the realtime factor,\n"
            "                       and how much was ducked where: reduction per third-octave band (mean,\n"
            "                       95th percentile, max), the share of frames with any bin ducked, and the\n"
            "                       energy removed inside versus outside the active range. The reduction is\n"
            "                       what the processor published, read after each block: every 256-sample\n"
            "                       frame with blocks of up to 256 samples, the latest frame of each block\n"
            "                       with larger ones.\n"
            "  --plot FILE.png      gain reduction over time (frequency against time, reduction as colour)\n"
            "                       above the average input and output spectra\n"
            "  --plot-size WxH      the picture's size in pixels, 200 to 8192 a side (default 1200x800)\n"
            "\n"
            "Other:\n"
            "  --quiet              no progress bar (it is only drawn when stderr is a terminal)\n"
            "  --help               this text\n"
            "  --version            the version\n"
            "\n"
            "Every file is written next to its target as an unnamed file, synced to disk and renamed into\n"
            "place once the whole render has succeeded: a failed, interrupted or killed render, or a full\n"
            "disk, leaves no file behind and the previous file as it was. A replaced file keeps its\n"
            "permissions. File names are used byte for byte, whatever their encoding. No output may\n"
            "be one of the input files. An output is a regular file or a new name; a link is followed and its\n"
            "target replaced. A pipe or FIFO as input (e.g. <(cmd)) is read whole into memory first, up to\n"
            "1 GiB. A file whose data ends before its header says is rendered as far as it goes, with a\n"
            "warning on stderr and in the report.\n"
            "\n"
            "Exit codes: 0 done; 1 unreadable or unsupported input, mismatched sample rates, unwritable\n"
            "output; 2 bad command line (unknown option, parameter or preset, bad or out-of-range value);\n"
            "130 interrupted (SIGINT, SIGTERM or SIGHUP).\n";
    // Only the parameter table and preset list are inserted; everything else is fixed text.
    return text;
}
}
