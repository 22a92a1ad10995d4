/*
 * Classifies an uncaught exception or fatal signal into a RuntimeErrorKind and writes one
 * fixed-size line, built without allocation, to standard error and to the memory log when one is
 * set. setQORErrorLogFile copies the log path into a static buffer from normal code beforehand, so
 * handlers only read it. The reporting flag lets only the first crash write, and
 * InstallQORErrorProc runs signal handlers on an alternate stack so that even a stack overflow is
 * reported.
 */
#include "core/errorproc.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <typeinfo>

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

constexpr const char *kindNames[] = {
    "reNone",           "reOutOfMemory",    "reInvalidPtr",      "reDivByZero",        "reRangeError",
    "reIntOverflow",    "reInvalidOp",      "reZeroDivide",      "reOverflow",         "reUnderflow",
    "reInvalidCast",    "reAccessViolation", "rePrivInstruction", "reControlBreak",    "reStackOverflow",
    "reVarTypeCast",    "reVarInvalidOp",   "reVarDispatch",     "reVarArrayCreate",   "reVarNotArray",
    "reVarArrayBounds", "reAssertionFailed", "reExternalException", "reIntfCastError", "reSafeCallError",
    "reMonitorNotLocked", "reNoMonitorSupport", "rePlatformNotImplemented"};
// Keeps the name table the same length as the enum, so runtimeErrorName can index it by code.
static_assert(std::size(kindNames) == rePlatformNotImplemented + 1);

// Everything below may run inside a signal handler: no allocation, no locks, no stdio.

char logPath[4096];
// Cleared while the path is rewritten, so a handler never reads a half-copied path.
volatile sig_atomic_t logPathSet = 0;
// Set by the first report; a crash during reporting skips writing and goes straight to ending the
// process.
volatile sig_atomic_t reporting = 0;

struct LineBuffer {
    // Text beyond 128 characters is cut; the longest possible line, with a 24-character name and a
    // 16-digit address, is 74 characters.
    char text[128];
    std::size_t len = 0;

    void add(const char *s)
    {
        while (*s && len < sizeof text)
            text[len++] = *s++;
    }
    void addNumber(unsigned long long v, unsigned base)
    {
        // 24 places hold any 64-bit value in base 10 (at most 20 digits) or base 16; digits come
        // out least significant first and are copied back in reverse, so 255 in base 16 gives
        // "FF".
        char digits[24];
        int n = 0;
        // The do-while emits "0" for a zero value.
        do {
            digits[n++] = "0123456789ABCDEF"[v % base];
            v /= base;
        } while (v);
        while (n && len < sizeof text)
            text[len++] = digits[--n];
    }
};

LineBuffer formatLine(quint8 code, quintptr address)
{
    LineBuffer b;
    b.add("Error with code ");
    b.addNumber(code, 10);
    b.add(" (");
    b.add(runtimeErrorName(code));
    b.add(") risen at $");
    b.addNumber(address, 16);
    b.add(".");
    return b;
}

void writeAll(int fd, const char *p, std::size_t n)
{
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        // An interrupted write is retried; any other error or a zero-length write gives up, since
        // a handler has no other way to report it.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= std::size_t(w);
    }
}

void report(quint8 code, quintptr address)
{
    const LineBuffer b = formatLine(code, address);
    writeAll(STDERR_FILENO, b.text, b.len);
    writeAll(STDERR_FILENO, "\n", 1);
    if (logPathSet) {
        // Only the user's own log file: never through a link someone who may change its folder put there.
        const int fd = ::open(logPath, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_nlink == 1) {
            writeAll(fd, b.text, b.len);
            // The log file gets CRLF line ends, while standard error gets a plain newline.
            writeAll(fd, "\r\n", 2);
        }
        if (fd >= 0)
            ::close(fd);
    }
}

quint8 kindOfSignal(int sig, const siginfo_t *info)
{
    switch (sig) {
    case SIGFPE:
        // si_code tells integer from floating-point division and overflow; other codes, such as an
        // invalid or inexact result, become reInvalidOp.
        switch (info->si_code) {
        case FPE_INTDIV:
            return reDivByZero;
        case FPE_INTOVF:
            return reIntOverflow;
        case FPE_FLTDIV:
            return reZeroDivide;
        case FPE_FLTOVF:
            return reOverflow;
        case FPE_FLTUND:
            return reUnderflow;
        default:
            return reInvalidOp;
        }
    case SIGILL:
        return rePrivInstruction;
    case SIGABRT:
        return reAssertionFailed;
    // SIGSEGV and SIGBUS, the only other installed signals, both become reAccessViolation.
    default:
        return reAccessViolation;
    }
}

void onSignal(int sig, siginfo_t *info, void *context)
{
    if (!reporting) {
        reporting = 1;
        // The address from siginfo is the fallback; on x86-64 and AArch64 the interrupted
        // instruction's address is read from the saved context instead.
        quintptr pc = quintptr(info->si_addr);
#if defined(__x86_64__)
        pc = quintptr(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
        pc = quintptr(static_cast<ucontext_t *>(context)->uc_mcontext.pc);
#else
        (void)context;
#endif
        report(kindOfSignal(sig, info), pc);
    }
    // SA_RESETHAND restored the default action; SA_NODEFER lets it act at once.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
}

[[noreturn]] void onTerminate()
{
    quint8 kind = reExternalException;
    // Rethrowing is how the exception's type is tested; with no current exception, as in a direct
    // std::terminate call, the kind stays reExternalException.
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc &) {
            kind = reOutOfMemory;
        } catch (const std::bad_cast &) {
            kind = reInvalidCast;
        } catch (...) {
        }
    }
    if (!reporting) {
        reporting = 1;
        // The reported address is onTerminate's return address, not the place of the throw.
        report(kind, quintptr(__builtin_return_address(0)));
    }
    ::signal(SIGABRT, SIG_DFL);
    // SIGABRT's default action is restored first, so abort() ends the process without passing
    // through onSignal.
    std::abort();
}

} // namespace

const char *runtimeErrorName(int code)
{
    // Negative or too-large codes give an empty string, which the line then shows as empty
    // parentheses.
    return code >= 0 && code < int(std::size(kindNames)) ? kindNames[code] : "";
}

QString QORErrorText(quint8 ErrorCode, quintptr ErrorPtr)
{
    const LineBuffer b = formatLine(ErrorCode, ErrorPtr);
    // Uses the same formatter as the handlers, so this text matches the logged line.
    return QString::fromLatin1(b.text, qsizetype(b.len));
}

void InstallQORErrorProc()
{
    std::set_terminate(onTerminate);

    // Static storage, because an overflowed stack leaves no room on the faulting stack for the
    // handler to run.
    static char alternateStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa{};
    sa.sa_sigaction = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_SIGINFO supplies the siginfo and context onSignal reads, and SA_ONSTACK makes it run on
    // the stack set up above.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(sig, &sa, nullptr);
}

void setQORErrorLogFile(const QString &path)
{
    logPathSet = 0;
    // The fences keep the compiler from moving the flag writes across the copy, so a handler on
    // this thread sees the flag set only after the whole path is in place.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const QByteArray name = QFile::encodeName(path);
    // An empty path, or one too long for the buffer together with its NUL, leaves logging off; the
    // copy includes the NUL that QByteArray keeps after its data.
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof logPath)
        return;
    std::memcpy(logPath, name.constData(), std::size_t(name.size()) + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    logPathSet = 1;
}

void QORErrorProc(quint8 ErrorCode, quintptr ErrorPtr)
{
    // As in the handlers, only the first report writes; _exit then ends the process without
    // running atexit handlers or static destructors.
    if (!reporting) {
        reporting = 1;
        report(ErrorCode, ErrorPtr);
    }
    ::_exit(1);
}

} // namespace kv
