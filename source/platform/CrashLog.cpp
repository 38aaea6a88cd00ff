#include "platform/CrashLog.h"
#include "platform/CrashReport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

#include <dlfcn.h>
#include <pthread.h>
#include <ucontext.h>
#include <unwind.h>

#if defined (__linux__)
 #include <link.h>
#endif

// The handler runs after a fatal signal, possibly with the heap or a lock of the C library broken. It reads
// only what was set up at installation (fixed-size tables, filled before they are published), claims
// slots with lock-free atomics, walks the stack with libgcc's unwinder under a guard, and otherwise makes
// system calls (sigaction, pthread_sigmask, raise, nanosleep) and writes the report (CrashReport.cpp).
//
// The process belongs to the host: the handler is chained, never a replacement. Each signal keeps the list
// of dispositions the handler was installed over, oldest first. A signal is passed to the newest by calling
// it as the kernel would have (its mask, SA_SIGINFO, SA_NODEFER, SA_RESETHAND); if that one chains back to
// this handler during the same delivery, the next older one follows, so the chain always ends at a
// disposition that was there before the product, and never loops. The default action (or an ignored
// signal the kernel forces) ends the process with the original signal: a fault comes again by itself when
// the faulting instruction runs again on return, a signal that does not recur by itself (abort, kill,
// a system call trapped by seccomp) is raised again.

namespace
{
using QSP::CrashReport::Site;

constexpr int maxFrames = 128;
constexpr size_t maxCodeRanges = 64;
constexpr size_t maxChainedActions = 8;
constexpr size_t maxConcurrentDeliveries = 64;

/** The signals the handler is installed for. */
constexpr int fatalSignals[] { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
constexpr size_t numFatalSignals = std::size (fatalSignals);

//==============================================================================
// What copies of the product share. Its layout is fixed for one protocol number: a copy with another
// number is treated as foreign code.

constexpr std::uint32_t rendezvousProtocol = 1;

struct CodeRange
{
    std::uintptr_t start = 0, end = 0;
};

struct Rendezvous
{
    std::uint32_t protocol;
    std::atomic<Rendezvous*> leader; // set on the leading copy only, to itself
    void (*join) (const CodeRange* ranges, std::size_t count) noexcept;
};

void joinAsLeader (const CodeRange* ranges, std::size_t count) noexcept;
} // namespace

// One per copy, found by the other copies through the ELF note below, which holds its offset from the note.
// Hidden: the binary exports nothing but its format's entry points.
extern "C"
{
__attribute__ ((visibility ("hidden"), used)) Rendezvous qspCrashLogRendezvous { rendezvousProtocol, { nullptr }, joinAsLeader };
}

#define QSP_CRASH_NOTE_TYPE 0x51535001
#define QSP_STRINGIFY_VALUE(x) QSP_STRINGIFY (x)
#define QSP_STRINGIFY(x) #x

#if defined (__linux__) && (defined (__x86_64__) || defined (__aarch64__))
 #define QSP_CRASH_RENDEZVOUS_NOTE 1
 #if defined (__x86_64__)
  #define QSP_NOTE_SECTION_TYPE "@note"
 #else
  #define QSP_NOTE_SECTION_TYPE "%note"
 #endif
asm (".pushsection .note.velmora.crashlog, \"a\", " QSP_NOTE_SECTION_TYPE "\n"
     ".balign 4\n"
     ".long 8\n" // name size
     ".long 8\n" // descriptor size
     ".long " QSP_STRINGIFY_VALUE (QSP_CRASH_NOTE_TYPE) "\n"
     ".asciz \"Velmora\"\n"
     ".quad qspCrashLogRendezvous - .\n"
     ".popsection\n");
#endif

namespace
{
constexpr char noteName[] = "Velmora";
constexpr std::uint32_t noteType = QSP_CRASH_NOTE_TYPE;

//==============================================================================
// The state of the leading copy: everything its handler reads.

/** The executable code of every copy that joined, to tell a crash in the product from one in the host. */
struct ProductCode
{
    std::array<CodeRange, maxCodeRanges> ranges {};
    std::atomic<size_t> count { 0 };

    bool contains (std::uintptr_t address) const noexcept
    {
        const auto n = count.load (std::memory_order_acquire);

        for (size_t i = 0; i < n; ++i)
            if (address >= ranges[i].start && address < ranges[i].end)
                return true;

        return false;
    }

    bool contains (const void* address) const noexcept { return contains (reinterpret_cast<std::uintptr_t> (address)); }

    /** Adds a range unless it is known; only under the install lock. */
    void add (const CodeRange& range) noexcept
    {
        const auto n = count.load (std::memory_order_relaxed);

        for (size_t i = 0; i < n; ++i)
            if (ranges[i].start == range.start && ranges[i].end == range.end)
                return;

        if (n < ranges.size())
        {
            ranges[n] = range;
            count.store (n + 1, std::memory_order_release);
        }
    }
};

/** The dispositions the handler was installed over for one signal, oldest first. Appended to only under
    the install lock, each entry complete before the count shows it. */
struct Chain
{
    std::array<struct sigaction, maxChainedActions> actions {};
    std::atomic<int> count { 0 };

    void add (const struct sigaction& action) noexcept
    {
        const auto n = count.load (std::memory_order_relaxed);

        if (n > 0 && isSame (actions[(size_t) n - 1], action))
            return;

        // When full, the oldest (what was there before the product) is kept and the newest replaced.
        const auto slot = std::min (n, (int) actions.size() - 1);
        actions[(size_t) slot] = action;
        count.store (slot + 1, std::memory_order_release);
    }

    static bool isSame (const struct sigaction& a, const struct sigaction& b) noexcept
    {
        return a.sa_sigaction == b.sa_sigaction && a.sa_flags == b.sa_flags;
    }
};

/** One delivery of a signal being handled on one thread: which disposition it was passed to last, so that
    a disposition chaining back here passes it further down; and the guard of a stack walk in progress.
    The slot is freed when the handler returns; after a siglongjmp out of a chained handler it is stale,
    and the next delivery on that thread takes it over (see isChainedBack). */
struct Delivery
{
    std::atomic<pthread_t> thread {};
    const void* context = nullptr;
    const void* passingFrame = nullptr; // the handler's frame while it has passed the signal on
    int signal = 0;
    int passedTo = -1;
    sigjmp_buf* volatile walkGuard = nullptr;
    void* frames[maxFrames] {};
    volatile int frameCount = 0;
};

struct LeaderState
{
    ProductCode code;
    std::array<Chain, numFatalSignals> chains;
    std::array<Delivery, maxConcurrentDeliveries> deliveries;
    std::atomic<pthread_t> writer {};
    std::atomic<bool> writing { false };
};

LeaderState leader;

static_assert (std::atomic<pthread_t>::is_always_lock_free, "the crash handler needs lock-free claims");
static_assert (std::atomic<size_t>::is_always_lock_free, "the crash handler needs lock-free counts");

//==============================================================================
/** The executable segments of this copy's own binary. */
struct CopyCode
{
    std::array<CodeRange, 8> ranges {};
    size_t count = 0;
};

#if defined (__linux__)
/** Notes the executable segments of the loaded object that holds this code. */
int addOwnSegments (dl_phdr_info* info, size_t, void* data)
{
    auto& own = *static_cast<CopyCode*> (data);
    const auto here = reinterpret_cast<std::uintptr_t> (&addOwnSegments);
    bool holdsThisCode = false;

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& segment = info->dlpi_phdr[i];
        const auto start = (std::uintptr_t) info->dlpi_addr + (std::uintptr_t) segment.p_vaddr;

        if (segment.p_type == PT_LOAD && here >= start && here < start + segment.p_memsz)
            holdsThisCode = true;
    }

    if (! holdsThisCode)
        return 0;

    for (int i = 0; i < info->dlpi_phnum && own.count < own.ranges.size(); ++i)
    {
        const auto& segment = info->dlpi_phdr[i];

        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
        {
            const auto start = (std::uintptr_t) info->dlpi_addr + (std::uintptr_t) segment.p_vaddr;
            own.ranges[own.count++] = { start, start + segment.p_memsz };
        }
    }

    return 1;
}
#endif

/** This copy's executable code; elsewhere than Linux none is known, and the crash site is "unknown". */
CopyCode findOwnCode()
{
    CopyCode own;
   #if defined (__linux__)
    ::dl_iterate_phdr (addOwnSegments, &own);
   #endif
    return own;
}

/** The handler stays installed after the last instance is gone, and other copies may use this copy's
    handler, so the code must stay mapped even when the host unloads the plug-in (hosts do after a scan):
    this pins our own shared object. In an executable, or when already pinned, it changes nothing. */
void keepCodeLoaded()
{
    Dl_info info {};

    if (::dladdr (&qspCrashLogRendezvous, &info) != 0 && info.dli_fname != nullptr)
        ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

//==============================================================================
// Finding the leading copy. The loader's list of objects is read with dl_iterate_phdr, which holds the
// loader's (recursive) lock for the whole walk: the search and the choice below happen under it, so two
// copies installing at once agree on one leader.

#if QSP_CRASH_RENDEZVOUS_NOTE
/** The rendezvous a note of ours points to, or nullptr. */
Rendezvous* rendezvousInNote (const char* note, std::uint32_t nameSize, std::uint32_t descriptorSize,
                              std::uint32_t type, const char* descriptor)
{
    if (type != noteType || nameSize != sizeof (noteName) || descriptorSize != sizeof (std::int64_t)
        || std::memcmp (note, noteName, sizeof (noteName)) != 0)
        return nullptr;

    std::int64_t offset = 0;
    std::memcpy (&offset, descriptor, sizeof (offset));
    auto* found = reinterpret_cast<Rendezvous*> (reinterpret_cast<std::uintptr_t> (descriptor) + (std::uintptr_t) offset);
    return found->protocol == rendezvousProtocol ? found : nullptr;
}

/** The leader named by a copy in this object, if it holds a leading copy. */
Rendezvous* leaderInObject (const dl_phdr_info& info)
{
    for (int i = 0; i < info.dlpi_phnum; ++i)
    {
        const auto& segment = info.dlpi_phdr[i];

        if (segment.p_type != PT_NOTE)
            continue;

        const auto* at = reinterpret_cast<const char*> (info.dlpi_addr + segment.p_vaddr);
        const auto* const end = at + segment.p_memsz;
        const auto align = segment.p_align > 4 ? (size_t) segment.p_align : (size_t) 4;
        const auto padded = [align] (std::uint32_t size) { return (size + align - 1) / align * align; };

        while (end - at >= 12)
        {
            std::uint32_t header[3];
            std::memcpy (header, at, sizeof (header));
            const auto* name = at + 12;
            const auto* descriptor = name + padded (header[0]);

            if (descriptor + header[1] > end)
                break;

            if (auto* copy = rendezvousInNote (name, header[0], header[1], header[2], descriptor))
                if (auto* named = copy->leader.load(); named != nullptr)
                    return named;

            at = descriptor + padded (header[1]);
        }
    }

    return nullptr;
}

struct Election
{
    Rendezvous* leader = nullptr;
};

int findLeader (dl_phdr_info* info, size_t, void* data)
{
    auto& election = *static_cast<Election*> (data);
    election.leader = leaderInObject (*info);
    return election.leader != nullptr ? 1 : 0;
}

/** Runs once, for the first object, with the loader's lock held: searches every object, and makes this
    copy the leader when none leads yet. */
int electUnderLoaderLock (dl_phdr_info*, size_t, void* data)
{
    auto& election = *static_cast<Election*> (data);
    ::dl_iterate_phdr (findLeader, &election);

    if (election.leader == nullptr)
    {
        qspCrashLogRendezvous.leader.store (&qspCrashLogRendezvous);
        election.leader = &qspCrashLogRendezvous;
    }

    return 1;
}
#endif

Rendezvous& electLeader()
{
   #if QSP_CRASH_RENDEZVOUS_NOTE
    Election election;
    ::dl_iterate_phdr (electUnderLoaderLock, &election);

    if (election.leader != nullptr)
        return *election.leader;
   #endif

    qspCrashLogRendezvous.leader.store (&qspCrashLogRendezvous);
    return qspCrashLogRendezvous;
}

//==============================================================================
// From here on, the code runs inside the signal handler.

int indexOfSignal (int signalNumber) noexcept
{
    for (size_t i = 0; i < numFatalSignals; ++i)
        if (fatalSignals[i] == signalNumber)
            return (int) i;

    return -1;
}

bool isFault (int signalNumber) noexcept
{
    return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL || signalNumber == SIGFPE;
}

/** Sent by the kernel for what the thread did (a fault, a trapped system call), rather than by a process:
    the kernel delivers such a signal even where it is ignored. */
bool isForced (int signalNumber, const siginfo_t* info) noexcept
{
    return info != nullptr && info->si_code > 0 && (isFault (signalNumber) || signalNumber == SIGSYS);
}

/** A fault comes again when the faulting instruction runs again; nothing else does (a trapped system
    call is not run again, abort and kill are one-off). */
bool recursByItself (int signalNumber, const siginfo_t* info) noexcept
{
    return info != nullptr && info->si_code > 0 && isFault (signalNumber);
}

std::uintptr_t programCounterOf (const void* context) noexcept
{
    if (context == nullptr)
        return 0;

    const auto& machine = static_cast<const ucontext_t*> (context)->uc_mcontext;
   #if defined (__linux__) && defined (__x86_64__)
    return (std::uintptr_t) machine.gregs[REG_RIP];
   #elif defined (__linux__) && defined (__aarch64__)
    return (std::uintptr_t) machine.pc;
   #else
    juce::ignoreUnused (machine);
    return 0;
   #endif
}

Delivery* deliveryOfThisThread (pthread_t self) noexcept
{
    for (auto& delivery : leader.deliveries)
        if (::pthread_equal (delivery.thread.load(), self) != 0)
            return &delivery;

    return nullptr;
}

Delivery* claimDelivery (pthread_t self) noexcept
{
    if (auto* own = deliveryOfThisThread (self))
        return own;

    for (auto& delivery : leader.deliveries)
    {
        auto free = pthread_t {};

        if (delivery.thread.compare_exchange_strong (free, self))
            return &delivery;
    }

    return nullptr;
}

void releaseDelivery (Delivery& delivery, pthread_t self) noexcept
{
    delivery.walkGuard = nullptr;
    delivery.context = nullptr;
    delivery.passingFrame = nullptr;
    delivery.thread.compare_exchange_strong (self, pthread_t {});
}

//==============================================================================
_Unwind_Reason_Code collectFrame (_Unwind_Context* context, void* data)
{
    auto& delivery = *static_cast<Delivery*> (data);

    const int count = delivery.frameCount;

    if (count >= maxFrames)
        return _URC_END_OF_STACK;

    const auto address = _Unwind_GetIP (context);

    if (address == 0)
        return _URC_END_OF_STACK;

    delivery.frames[count] = reinterpret_cast<void*> (address);
    delivery.frameCount = count + 1;
    return _URC_NO_REASON;
}

/** Walks the stack into the delivery's frames. The unwinder reads whatever the stack holds, and an
    unmapped return address or a smashed stack pointer makes it fault: the fault signals are unblocked for
    the walk, and a fault inside it comes back to the handler, which jumps back here (see
    handleFatalSignal). Returns false when the walk stopped that way; the frames found until then stay. */
bool walkStack (Delivery& delivery) noexcept
{
    delivery.frameCount = 0;
    sigjmp_buf guard;

    if (sigsetjmp (guard, 1) != 0)
    {
        delivery.walkGuard = nullptr;
        return false;
    }

    sigset_t faults, before;
    ::sigemptyset (&faults);

    for (const auto s : { SIGSEGV, SIGBUS, SIGILL, SIGFPE })
        ::sigaddset (&faults, s);

    delivery.walkGuard = &guard;
    std::atomic_signal_fence (std::memory_order_seq_cst);
    ::pthread_sigmask (SIG_UNBLOCK, &faults, &before);

    _Unwind_Backtrace (collectFrame, &delivery);

    ::pthread_sigmask (SIG_SETMASK, &before, nullptr);
    std::atomic_signal_fence (std::memory_order_seq_cst);
    delivery.walkGuard = nullptr;
    return true;
}

/** Where the crash happened, from the frames: the first ones are the handler's own (product code), up to
    the kernel's signal trampoline or a handler that chained here; whatever follows is the stack of the
    code that was interrupted. */
Site siteOf (void* const* frames, int count, bool complete) noexcept
{
    int i = 0;

    while (i < count && leader.code.contains (frames[i]))
        ++i;

    if (leader.code.count.load() == 0)
        return Site::unknown;

    for (int j = i; j < count; ++j)
        if (leader.code.contains (frames[j]))
            return Site::inPlugin;

    return complete && i < count ? Site::notInPlugin : Site::unknown;
}

/** Lets one thread at a time write. Another thread crashing meanwhile waits until the writer is done
    (whose signal usually ends the process), but gives up after about five seconds so that a stuck writer
    cannot hang the host; it then writes nothing. (pthread_self only reads the thread pointer.) */
bool claimWriter (pthread_t self) noexcept
{
    auto none = pthread_t {};

    if (leader.writer.compare_exchange_strong (none, self))
        return true;

    if (::pthread_equal (none, self) != 0)
        return false; // a crash inside the writer

    const timespec step { 0, 1'000'000 };

    for (int i = 0; i < 5000 && leader.writing.load(); ++i)
        ::nanosleep (&step, nullptr);

    return false;
}

void writeReportOnce (pthread_t self, Site site, const Delivery& delivery, bool complete) noexcept
{
    if (! claimWriter (self))
        return;

    leader.writing.store (true);
    QSP::CrashReport::write (site, { delivery.frames, delivery.frameCount, complete });
    leader.writing.store (false);
    leader.writer.store (pthread_t {});
}

//==============================================================================
void setDisposition (int signalNumber, void (*handler) (int)) noexcept
{
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset (&action.sa_mask);
    ::sigaction (signalNumber, &action, nullptr);
}

/** Ends the process with the signal, as if nothing had handled it. */
void takeDefaultAction (int signalNumber, const siginfo_t* info) noexcept
{
    setDisposition (signalNumber, SIG_DFL);

    if (! recursByItself (signalNumber, info))
        ::raise (signalNumber);
}

/** Whether a disposition lets the signal end the process (the default action, or ignoring that the
    kernel overrides). */
bool endsTheProcess (const struct sigaction* action, int signalNumber, const siginfo_t* info) noexcept
{
    if (action == nullptr || action->sa_handler == SIG_DFL)
        return true;

    return action->sa_handler == SIG_IGN && isForced (signalNumber, info);
}

/** Passes the signal to a disposition as the kernel would have delivered it there. */
void passTo (const struct sigaction* chained, int signalNumber, siginfo_t* info, void* context) noexcept
{
    if (endsTheProcess (chained, signalNumber, info))
    {
        takeDefaultAction (signalNumber, info);
        return;
    }

    const auto action = *chained;

    if (action.sa_handler == SIG_IGN)
        return;

    sigset_t during = action.sa_mask, before;

    if ((action.sa_flags & SA_NODEFER) == 0)
        ::sigaddset (&during, signalNumber);

    ::pthread_sigmask (SIG_BLOCK, &during, &before);

    if ((action.sa_flags & SA_NODEFER) != 0)
    {
        sigset_t self;
        ::sigemptyset (&self);
        ::sigaddset (&self, signalNumber);
        ::pthread_sigmask (SIG_UNBLOCK, &self, nullptr);
    }

    if ((static_cast<unsigned int> (action.sa_flags) & SA_RESETHAND) != 0)
        setDisposition (signalNumber, SIG_DFL);

    if ((action.sa_flags & SA_SIGINFO) != 0)
        action.sa_sigaction (signalNumber, info, context);
    else
        action.sa_handler (signalNumber);

    ::pthread_sigmask (SIG_SETMASK, &before, nullptr);
}

const struct sigaction* chainedAction (const Chain* chain, int index) noexcept
{
    return chain != nullptr && index >= 0 ? &chain->actions[(size_t) index] : nullptr;
}

/** Whether this visit is a disposition we passed the delivery to handing it back: the same signal and
    signal context, and called from below the handler's frame that passed it on (stacks grow down). A new
    delivery after a siglongjmp out of a stale one gets its own context, or the same one at the same depth
    as the stale visit's own frame, above the frame that passed it on; it is never taken for a return. */
bool isChainedBack (const Delivery* delivery, int signalNumber, const void* context, const void* frame) noexcept
{
    return delivery != nullptr && delivery->context == context && delivery->signal == signalNumber
           && delivery->passingFrame != nullptr
           && reinterpret_cast<std::uintptr_t> (frame) < reinterpret_cast<std::uintptr_t> (delivery->passingFrame);
}

/** The first visit of a delivery: a report when the fault is the product's or nothing else will handle
    it, then on to the newest disposition the handler was installed over. */
void handleDelivery (Delivery* delivery, pthread_t self, int signalNumber, siginfo_t* info, void* context,
                     const Chain* chain) noexcept
{
    const int newest = chain != nullptr ? chain->count.load (std::memory_order_acquire) - 1 : -1;

    // Without a slot a chained handler could not be told apart from a new delivery: the oldest
    // disposition, which cannot lead back here, takes the signal.
    const int next = delivery != nullptr ? newest : std::min (newest, 0);
    const auto* nextAction = chainedAction (chain, next);

    const bool ignored = nextAction != nullptr && nextAction->sa_handler == SIG_IGN && ! isForced (signalNumber, info);

    if (delivery != nullptr && ! ignored)
    {
        delivery->passingFrame = nullptr;
        delivery->context = context;
        delivery->signal = signalNumber;
        delivery->passedTo = next;

        const bool complete = walkStack (*delivery);
        const auto site = siteOf (delivery->frames, delivery->frameCount, complete);
        const bool inProduct = site == Site::inPlugin || leader.code.contains (programCounterOf (context));

        if (inProduct || endsTheProcess (nextAction, signalNumber, info))
            writeReportOnce (self, inProduct ? Site::inPlugin : site, *delivery, complete);

        delivery->passingFrame = __builtin_frame_address (0);
    }

    passTo (nextAction, signalNumber, info, context);
}

void handleFatalSignal (int signalNumber, siginfo_t* info, void* context)
{
    const auto savedErrno = errno;
    const auto self = ::pthread_self();
    auto* delivery = deliveryOfThisThread (self);

    // A fault inside the stack walk: back to the walk, which reports what it found.
    if (delivery != nullptr && delivery->walkGuard != nullptr)
        siglongjmp (*delivery->walkGuard, 1);

    const auto index = indexOfSignal (signalNumber);
    const auto* chain = index >= 0 ? &leader.chains[(size_t) index] : nullptr;

    if (isChainedBack (delivery, signalNumber, context, __builtin_frame_address (0)))
    {
        // A disposition we passed this delivery to handed it back: on to the next older one.
        delivery->passedTo = std::max (delivery->passedTo - 1, -1);
        passTo (chainedAction (chain, delivery->passedTo), signalNumber, info, context);
    }
    else
    {
        delivery = claimDelivery (self);
        handleDelivery (delivery, self, signalNumber, info, context, chain);

        if (delivery != nullptr)
            releaseDelivery (*delivery, self);
    }

    errno = savedErrno;
}

bool isOurHandler (const struct sigaction& action) noexcept
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handleFatalSignal;
}

/** Installs the handler for each fatal signal whose current disposition is not ours, adding that
    disposition (with its flags and mask) to the signal's chain. */
void installHandlers()
{
    for (size_t i = 0; i < numFatalSignals; ++i)
    {
        struct sigaction current {};

        if (::sigaction (fatalSignals[i], nullptr, &current) != 0 || isOurHandler (current))
            continue;

        leader.chains[i].add (current);

        struct sigaction ours {};
        ours.sa_sigaction = handleFatalSignal;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset (&ours.sa_mask);
        ::sigaction (fatalSignals[i], &ours, nullptr);

    }
}

/** Loads what the walk would otherwise load on its first use. */
void warmUpStackWalk()
{
    static Delivery practice;
    _Unwind_Backtrace (collectFrame, &practice);
}

std::mutex& installLock()
{
    static std::mutex lock;
    return lock;
}

/** The leader's side of joining: notes the copy's code and (re)installs the handler. Hosts may construct
    instances on several threads at once; the report's fixed parts are complete before the handler can read
    them, and never rewritten once it might run. */
void joinAsLeader (const CodeRange* ranges, std::size_t count) noexcept
{
    try
    {
        static bool prepared = false;
        const std::scoped_lock lock (installLock());

        if (! prepared)
        {
            QSP::CrashReport::prepare();
            warmUpStackWalk();
            prepared = true;
        }

        for (size_t i = 0; i < count; ++i)
            leader.code.add (ranges[i]);

        installHandlers();
    }
    catch (...)
    {
        // Out of memory while formatting the report's facts: no handler rather than a host brought down.
    }
}
} // namespace

namespace QSP::CrashLog
{
juce::File logFolder()
{
    return CrashReport::logFolder();
}

void install()
{
    keepCodeLoaded();
    const auto own = findOwnCode();
    electLeader().join (own.ranges.data(), own.count);
}
} // namespace QSP::CrashLog
