// quellspan-render: ducks audio files from the command line with the plug-in's own processor.
#include "CommandLine.h"
#include "FilePaths.h"
#include "RenderJob.h"
#include "Settings.h"
#include "ToolError.h"

#include <csignal>
#include <iostream>
#include <signal.h>

namespace
{
std::atomic<bool> stopRequested { false };

extern "C" void requestStop (int)
{
    stopRequested.store (true);
}

/** Without SA_RESTART, so a signal also ends a blocking open or read (a FIFO nobody writes to). */
void installStopHandler (int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0;
    sigaction (signalNumber, &action, nullptr);
}

void printHelp()
{
    QSP::PluginProcessor processor;
    std::cout << QSP::Render::helpText (QSP::Render::parameterTable (processor), QSP::Render::presetList());
}
}

int main (int argc, char* argv[])
{
    using namespace QSP::Render;

    // Stop between blocks so the temporary files are removed and nothing partial is left. A closed
    // terminal (SIGHUP) is an interrupt too.
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        installStopHandler (signalNumber);

    // Parameters, fonts and images need JUCE's GUI classes initialised; no display is opened.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (fromNative (argv[i])); // names are bytes: kept exactly, whatever their encoding

    try
    {
        const auto options = parseCommandLine (args);

        if (options.showHelp)
            printHelp();
        else if (options.showVersion)
            std::cout << "quellspan-render " << QSP::versionString << "\n";
        else
            runRenderJob (options, stopRequested);

        return ExitCode::success;
    }
    catch (const ToolError& error)
    {
        std::cerr << "quellspan-render: " << displayText (juce::String::fromUTF8 (error.what())) << std::endl;
        return error.exitCode;
    }
    catch (const std::exception& error)
    {
        std::cerr << "quellspan-render: " << error.what() << std::endl;
        return ExitCode::fileProblem;
    }
}
