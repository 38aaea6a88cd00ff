// A host stand-in that loads the plug-in stand-in (CrashModule.cpp), constructs and destroys a processor,
// unloads the library as hosts do after a scan, and then crashes.
//   qsp_crash_loader <path of the shared object>
// It returns 3 if it is still alive afterwards, 2 on bad arguments, 4 if the library cannot be used.

#include <cstdint>

#include <dlfcn.h>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    auto* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return 4;

    auto* construct = reinterpret_cast<void (*)()> (dlsym (library, "qspConstructProcessor"));
    if (construct == nullptr)
        return 4;

    construct();
    dlclose (library);

    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*> (address) = 1;
    return 3;
}
