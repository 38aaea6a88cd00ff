// A host for the crash handling tests: it loads the built plug-ins through JUCE's hosting classes, as a
// JUCE-based host does, and then crashes or faults in one of several ways.
//
//   qsp_crash_host <handler> <how> <format:bundle>...
//     handler  none     the host installs no handler of its own
//              own      before loading anything it installs its own handler for SIGSEGV, SIGBUS, SIGABRT
//                       and SIGSYS (on the thread's alternate stack): a fault on one of its guard pages is
//                       fixed up and the code goes on, an armed jump is taken (siglongjmp), a system call
//                       trapped by its seccomp filter is answered, and anything else exits with 42
//              strict   a one-shot handler for SIGSEGV (SA_RESETHAND, SIGUSR1 in its mask, on the
//                       alternate stack) that exits with 42 if it runs as the kernel would run it: its
//                       disposition reset to the default, SIGSEGV and SIGUSR1 blocked, on the alternate
//                       stack; else with 46
//              reporter as own, and once the plug-ins are loaded another vendor's crash reporter installs
//                       itself in front and chains to what it found (by a tail call, as an optimising
//                       compiler makes it); then one more instance of the last plug-in is made, which puts
//                       the product's handler in front again. The host's handler exits with 42 only if
//                       the reporter ran exactly once, else with 45
//     how      host            a null write in the host's own code
//              plugin          a fault inside the code of the last plug-in loaded
//              plugin-thread   the same, on another thread
//              unmapped        a call through a pointer to an unmapped address
//              smashed-stack   a push with the stack pointer set to an unmapped address
//              sigsys          raise (SIGSYS)
//              seccomp         a system call trapped by a seccomp filter (SECCOMP_RET_TRAP)
//              fixup           two faults the host's handler fixes up, a new instance in between
//              longjmp         two faults the host's handler leaves with siglongjmp, a new instance in
//                              between, then a fault inside the plug-in on another thread
//              lv2-windows     (with one lv2 bundle, and another copy of it in ~/.lv2) four rounds of: a
//                              new host world, an instance, its window shown and closed, the instance
//                              deleted; prints one line per round, "plugin" or "notice" for what the
//                              window showed (or its size), and exits 0
//     format   vst3 or lv2, then ':' and the bundle's path; loaded in the order given, one instance each
// Exit codes: 0 when the process went on after faults that were handled, 42 from the host's handler, 2 for
// bad arguments, 4 when a plug-in cannot be loaded, 3 when it is still alive when it should not be.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/core/lv2.h>

// The SDK's headers, not our code: their warnings are not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstcomponent.h>
#pragma GCC diagnostic pop

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// Last: Xlib's macros would clash with the headers above.
#include "WindowManagerAtoms.h"

namespace
{
constexpr long answeredSystemCall = 4242;
constexpr int seccompTrap = 1; // si_code of a system call trapped by a seccomp filter (SYS_SECCOMP)

struct Plugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String kind, bundle;
};

std::vector<Plugin> plugins;

//==============================================================================
// The host's own handler.

void* volatile guardPage = nullptr;
sigjmp_buf jump;
volatile sig_atomic_t jumpArmed = 0;
volatile sig_atomic_t reporterInstalled = 0, reporterCalls = 0;

void hostHandler (int signalNumber, siginfo_t* info, void* context)
{
    if (signalNumber == SIGSYS && info->si_code == seccompTrap)
    {
        static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RAX] = answeredSystemCall;
        return;
    }

    if (signalNumber == SIGSEGV && info->si_code > 0 && guardPage != nullptr && info->si_addr == guardPage)
    {
        ::mprotect (guardPage, (size_t) ::getpagesize(), PROT_READ | PROT_WRITE);
        return;
    }

    if (signalNumber == SIGSEGV && jumpArmed != 0)
    {
        jumpArmed = 0;
        siglongjmp (jump, 1);
    }

    ::_exit (reporterInstalled == 0 || reporterCalls == 1 ? 42 : 45);
}

/** Whether the handler runs as the kernel runs a one-shot handler with SIGUSR1 in its mask. */
void strictHandler (int signalNumber, siginfo_t*, void*)
{
    struct sigaction now {};
    sigaction (signalNumber, nullptr, &now);
    sigset_t blocked;
    pthread_sigmask (SIG_BLOCK, nullptr, &blocked);
    stack_t stack {};
    sigaltstack (nullptr, &stack);

    const bool asTheKernelWould = now.sa_handler == SIG_DFL && sigismember (&blocked, SIGSEGV) == 1
                                  && sigismember (&blocked, SIGUSR1) == 1 && (stack.ss_flags & SS_ONSTACK) != 0;
    ::_exit (asTheKernelWould ? 42 : 46);
}

void installStrictHandler()
{
    struct sigaction action {};
    action.sa_sigaction = strictHandler;
    action.sa_flags = (int) (SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    sigemptyset (&action.sa_mask);
    sigaddset (&action.sa_mask, SIGUSR1);
    sigaction (SIGSEGV, &action, nullptr);
}

/** Installs a handler for the signals a host catches, on the alternate stack; keeps what it replaced. */
void installForFatalSignals (void (*handler) (int, siginfo_t*, void*), struct sigaction* replaced)
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);

    for (const auto s : { SIGSEGV, SIGBUS, SIGABRT, SIGSYS })
        sigaction (s, &action, replaced != nullptr ? &replaced[s] : nullptr);
}

void installHostHandler() { installForFatalSignals (hostHandler, nullptr); }

struct sigaction reportersPrevious[NSIG];

/** Another vendor's crash reporter: counts, then hands the signal to whatever it was installed over. */
void reporterHandler (int signalNumber, siginfo_t* info, void* context)
{
    reporterCalls = reporterCalls + 1;
    reportersPrevious[signalNumber].sa_sigaction (signalNumber, info, context);
}

void installReporter()
{
    installForFatalSignals (reporterHandler, reportersPrevious);
    reporterInstalled = 1;
}


/** Hosts that want to survive a stack overflow give their threads an alternate signal stack. */
void setUpAlternateStack()
{
    static std::vector<char> memory (256 * 1024);
    stack_t stack {};
    stack.ss_sp = memory.data();
    stack.ss_size = memory.size();
    sigaltstack (&stack, nullptr);
}

//==============================================================================
bool load (const std::string& argument)
{
    const auto colon = argument.find (':');
    if (colon == std::string::npos)
        return false;

    Plugin plugin;
    plugin.kind = argument.substr (0, colon);
    plugin.bundle = argument.substr (colon + 1);

    if (plugin.kind == "vst3")
        plugin.format = std::make_unique<juce::VST3PluginFormat>();
    else if (plugin.kind == "lv2")
        plugin.format = std::make_unique<juce::LV2PluginFormat>();
    else
        return false;

    juce::OwnedArray<juce::PluginDescription> found;
    plugin.format->findAllTypesForFile (found, plugin.bundle);
    if (found.isEmpty())
        return false;

    juce::String error;
    plugin.instance = plugin.format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
    if (plugin.instance == nullptr)
        return false;

    plugins.push_back (std::move (plugin));
    return true;
}

bool loadAgain()
{
    const auto& last = plugins.back();
    return load ((last.kind + ":" + last.bundle).toStdString());
}

/** The shared object inside a bundle, as the plug-in formats name it on Linux. */
std::string binaryOf (const Plugin& plugin)
{
    const juce::File bundle (plugin.bundle);

    if (plugin.kind == "vst3")
        return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so")
            .getFullPathName()
            .toStdString();

    const auto binaries = bundle.findChildFiles (juce::File::findFiles, false, "*.so");
    return binaries.isEmpty() ? std::string() : binaries.getFirst().getFullPathName().toStdString();
}

/** Makes the last plug-in's own code fault: the VST3 writes a bus description through a null reference,
    the LV2 runs a null instance. */
void faultInsidePlugin()
{
    const auto& plugin = plugins.back();

    if (plugin.kind == "vst3")
    {
        struct : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;

        plugin.instance->getExtensions (visitor);
        volatile std::uintptr_t nowhere = 0;
        auto* info = reinterpret_cast<Steinberg::Vst::BusInfo*> (nowhere);
        if (visitor.component != nullptr)
            visitor.component->getBusInfo (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, *info);
        return;
    }

    auto* library = dlopen (binaryOf (plugin).c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto* descriptorOf = library != nullptr ? reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"))
                                            : nullptr;
    if (descriptorOf != nullptr)
        descriptorOf (0)->run (nullptr, 64);
}

void writeToNull()
{
    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*> (address) = 1;
}

void callUnmapped()
{
    volatile std::uintptr_t address = 0x10;
    reinterpret_cast<void (*)()> (address)();
}

void pushOnSmashedStack()
{
    asm volatile ("movq $16, %%rsp\n\tpushq $0\n" ::: "memory");
}

/** A filter that traps getppid and allows everything else. */
long trappedSystemCall()
{
    sock_filter filter[] {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { (unsigned short) std::size (filter), filter };

    if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return -1;

    return syscall (SYS_getppid);
}

/** Touches a page the host's handler makes writable. */
bool faultOnGuardPage()
{
    const auto size = (size_t) getpagesize();
    auto* page = mmap (nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return false;

    guardPage = page;
    *static_cast<volatile int*> (page) = 7;
    guardPage = nullptr;
    return *static_cast<volatile int*> (page) == 7;
}

/** Faults with the host's jump armed; true once the handler jumped back. */
bool faultAndJumpBack()
{
    if (sigsetjmp (jump, 1) != 0)
        return true;

    jumpArmed = 1;
    writeToNull();
    return false;
}

/** Opens and closes windows of instances in a host world that holds two copies of the LV2 bundle. */
int showWindowsOfTwoCopies (const juce::String& bundle)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 4;

    qsp::test::createWindowManagerAtoms (display);

    for (int round = 0; round < 4; ++round)
    {
        juce::LV2PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle);
        if (found.isEmpty()) // lilv keeps the first copy it finds of a plug-in: the one in ~/.lv2
            format.findAllTypesForFile (found, "urn:velmora:quellspan");
        if (found.isEmpty())
            return 4;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        if (instance == nullptr)
            return 4;

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor == nullptr)
            return 4;

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        const auto size = editor->getBounds();
        const auto shown = size.getWidth() == 840 && size.getHeight() == 592   ? juce::String ("plugin")
                           : size.getWidth() == 480 && size.getHeight() == 140 ? juce::String ("notice")
                                                                                : size.toString();
        std::printf ("window: %s\n", shown.toRawUTF8());
        std::fflush (stdout);

        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        instance.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    }

    XCloseDisplay (display);
    return 0;
}

int crash (const std::string& how)
{
    if (how == "host")
        writeToNull();
    else if (how == "plugin")
        faultInsidePlugin();
    else if (how == "plugin-thread")
        std::thread (faultInsidePlugin).join();
    else if (how == "unmapped")
        callUnmapped();
    else if (how == "smashed-stack")
        pushOnSmashedStack();
    else if (how == "sigsys")
        raise (SIGSYS);
    else if (how == "seccomp")
        return trappedSystemCall() == answeredSystemCall ? 0 : 3;
    else if (how == "fixup")
        return faultOnGuardPage() && loadAgain() && faultOnGuardPage() ? 0 : 3;
    else if (how == "longjmp")
    {
        if (! faultAndJumpBack() || ! loadAgain() || ! faultAndJumpBack())
            return 3;

        std::thread (faultInsidePlugin).join();
    }
    else
        return 2;

    return 3;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;

    const std::string handler (argv[1]);
    if (handler != "none" && handler != "own" && handler != "reporter" && handler != "strict")
        return 2;

    setUpAlternateStack();

    if (handler == "strict")
        installStrictHandler();
    else if (handler != "none")
        installHostHandler();

    const juce::ScopedJuceInitialiser_GUI juce;

    if (std::string (argv[2]) == "lv2-windows")
        return std::string (argv[3]).rfind ("lv2:", 0) == 0 ? showWindowsOfTwoCopies (argv[3] + 4) : 2;

    for (int i = 3; i < argc; ++i)
        if (! load (argv[i]))
            return 4;

    if (handler == "reporter")
    {
        installReporter();
        if (! loadAgain())
            return 4;
    }

    const auto result = crash (argv[2]);
    plugins.clear();
    return result;
}
