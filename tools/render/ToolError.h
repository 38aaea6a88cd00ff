#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace QSP::Render
{
/** The process's exit codes, as --help documents them. */
namespace ExitCode
{
    inline constexpr int success = 0;
    inline constexpr int fileProblem = 1;    // unreadable or unsupported input, unwritable output
    inline constexpr int badCommandLine = 2; // unknown option, parameter or preset, value out of range
    inline constexpr int interrupted = 130;  // SIGINT, SIGTERM or SIGHUP during the render
}

/** A failure shown to the user as one line on stderr; the process exits with `exitCode`. */
class ToolError : public std::runtime_error
{
public:
    ToolError (int code, const juce::String& message)
        : std::runtime_error (message.toStdString()), exitCode (code) {}

    int exitCode;
};

[[noreturn]] inline void failCommandLine (const juce::String& message)
{
    throw ToolError (ExitCode::badCommandLine, message);
}

[[noreturn]] inline void failFile (const juce::String& message)
{
    throw ToolError (ExitCode::fileProblem, message);
}
}
