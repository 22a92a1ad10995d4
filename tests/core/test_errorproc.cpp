/*
 * Checks crash reporting. QORErrorText formats a code, its kind name and a hexadecimal address.
 * The death tests run in child processes. QORErrorProc must write exactly one line to standard
 * error, append it to the log file with CRLF and exit with code 1. After InstallQORErrorProc,
 * faults and uncaught exceptions must print their line, and the child must still die by the
 * signal.
 */
#include "core/errorproc.h"

#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <stdexcept>

#include <sys/resource.h>

using namespace kv;

TEST(QORErrorText, NamesTheKindAndTheAddress)
{
    // Addresses are uppercase hex after '$', in full 64-bit width when needed; an unknown code
    // such as 200 gives an empty name, and 16 prints as $10.
    EXPECT_EQ(QORErrorText(0, 0x4A1B2C), QStringLiteral("Error with code 0 (reNone) risen at $4A1B2C."));
    EXPECT_EQ(QORErrorText(11, 0xFFFFFFFFFFFFFFF0ull),
              QStringLiteral("Error with code 11 (reAccessViolation) risen at $FFFFFFFFFFFFFFF0."));
    EXPECT_EQ(QORErrorText(27, 0), QStringLiteral("Error with code 27 (rePlatformNotImplemented) risen at $0."));
    EXPECT_EQ(QORErrorText(200, 16), QStringLiteral("Error with code 200 () risen at $10."));
}

namespace {

// Crashes in a child leave no core file behind.
void installForCrash()
{
    rlimit none{0, 0};
    // A zero core limit keeps the deliberate crashes from leaving core files; it is set inside
    // each child.
    setrlimit(RLIMIT_CORE, &none);
    InstallQORErrorProc();
}

// A volatile bound the compiler cannot see through, so the recursion is kept and runs until the
// stack overflows; the 4096-byte pad makes each frame large.
volatile int deepest = 1 << 30;

// The faults below are made on purpose, for the crash handler to see: a sanitizer must not take them first.
#define KV_FAULT_ON_PURPOSE __attribute__((noinline, no_sanitize("address", "undefined")))

KV_FAULT_ON_PURPOSE void storeThroughNull()
{
    // The volatile pointer keeps the compiler from removing the store or folding it.
    volatile int *volatile p = nullptr;
    *p = 1;
}

KV_FAULT_ON_PURPOSE int divideByZero()
{
    // Volatile operands stop the division from being evaluated at compile time.
    volatile int seven = 7;
    volatile int zero = 0;
    return seven / zero;
}

KV_FAULT_ON_PURPOSE int recurse(int depth)
{
    volatile char pad[4096];
    pad[0] = char(depth);
    return depth < deepest ? recurse(depth + 1) + pad[0] : 0;
}

// An exception that leaves a noexcept function reaches std::terminate, as one that nothing catches does.
template <typename E>
[[noreturn, gnu::noinline]] void raiseException(E e)
{
    throw e;
}
// An exception leaving this noexcept function calls std::terminate, which is why SIGABRT is
// expected below.
[[gnu::noinline]] void uncaught(void (*thrower)()) noexcept { thrower(); }

} // namespace

TEST(QORErrorProcDeathTest, WritesTheLineToStandardErrorAndTheMemoryLog)
{
    kvtest::TempEnv env;
    const QString log = env.path(QStringLiteral("errorLog_03_15_2012.txt"));
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The earlier entry shows that the crash line is appended, not written over the file.
        f.write("earlier entry\r\n");
    }
    // The log file is set inside the child, and the parent reads it after the child exits; the
    // anchored pattern allows exactly one line on standard error.
    EXPECT_EXIT(
        {
            setQORErrorLogFile(log);
            QORErrorProc(0, 0xBEEF);
        },
        ::testing::ExitedWithCode(1), "^Error with code 0 \\(reNone\\) risen at \\$BEEF\\.\n$");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier entry\r\nError with code 0 (reNone) risen at $BEEF.\r\n"));
}

TEST(QORErrorProcDeathTest, ReportsFatalSignals)
{
    // A null store and a stack overflow both map SIGSEGV to code 11, and integer division by zero
    // maps SIGFPE to code 3.
    EXPECT_EXIT(
        {
            installForCrash();
            storeThroughNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "Error with code 11 \\(reAccessViolation\\) risen at \\$[0-9A-F]+\\.");
    EXPECT_EXIT(
        {
            installForCrash();
            volatile int r = divideByZero();
            (void)r;
        },
        ::testing::KilledBySignal(SIGFPE), "Error with code 3 \\(reDivByZero\\)");
    EXPECT_EXIT(
        {
            installForCrash();
            recurse(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "Error with code 11 \\(reAccessViolation\\)");
}

TEST(QORErrorProcDeathTest, ReportsUncaughtExceptions)
{
    // std::bad_alloc is reported as code 1; any other exception, such as runtime_error, as code
    // 22.
    EXPECT_EXIT(
        {
            installForCrash();
            uncaught([] { raiseException(std::bad_alloc()); });
        },
        ::testing::KilledBySignal(SIGABRT), "^Error with code 1 \\(reOutOfMemory\\) risen at \\$[0-9A-F]+\\.\n$");
    EXPECT_EXIT(
        {
            installForCrash();
            uncaught([] { raiseException(std::runtime_error("boom")); });
        },
        ::testing::KilledBySignal(SIGABRT), "Error with code 22 \\(reExternalException\\)");
}
