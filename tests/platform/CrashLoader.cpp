// A host stand-in that loads the plug-in stand-in (CrashModule.cpp) as a shared object and then crashes.
//   qsp_crash_loader <path of the shared object> <how>
//     after-unload      constructs and destroys a processor, unloads the library as hosts do after a scan,
//                       then dies of SIGSEGV in its own code
//     abort-after-unload  the same, then aborts
//     own-handler       installs its own SIGSEGV handler first, then as after-unload; the handler exits
//                       with 42 for a real fault (si_code > 0, the faulting address) and 43 otherwise
//     inside-plugin     crashes inside the plug-in's code while a processor exists
// It returns 3 if it is still alive afterwards, 2 on bad arguments, 4 if the library cannot be used.

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
volatile std::uintptr_t invalidAddress = 0;

void hostHandler (int, siginfo_t* info, void*)
{
    const bool realFault = info->si_code > 0 && reinterpret_cast<std::uintptr_t> (info->si_addr) == invalidAddress;
    _exit (realFault ? 42 : 43);
}

void installHostHandler()
{
    struct sigaction action {};
    action.sa_sigaction = hostHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    sigaction (SIGSEGV, &action, nullptr);
}

bool callAndUnload (const char* path, const char* function)
{
    auto* library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;

    auto* call = reinterpret_cast<void (*)()> (dlsym (library, function));
    if (call == nullptr)
        return false;

    call();
    dlclose (library);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    const char* how = argv[2];

    if (std::strcmp (how, "own-handler") == 0)
        installHostHandler();
    else if (std::strcmp (how, "inside-plugin") == 0)
        return callAndUnload (argv[1], "qspCrashInsidePlugin") ? 3 : 4;
    else if (std::strcmp (how, "after-unload") != 0 && std::strcmp (how, "abort-after-unload") != 0)
        return 2;

    if (! callAndUnload (argv[1], "qspConstructProcessor"))
        return 4;

    if (std::strcmp (how, "abort-after-unload") == 0)
        std::abort();

    *reinterpret_cast<volatile int*> (invalidAddress) = 1;
    return 3;
}
