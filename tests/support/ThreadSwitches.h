#pragma once

// How often a thread of this process went to sleep and woke, from /proc: what the idle tests count.

#include <fstream>
#include <string>
#include <sys/types.h>

namespace qsp::test
{
/** The voluntary context switches of a thread of this process so far; -1 when the thread has gone. */
inline long voluntarySwitches (pid_t thread)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (thread) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            return std::stol (line.substr (line.find (':') + 1));
    return -1;
}
}
