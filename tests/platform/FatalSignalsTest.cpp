/*
 * Lets child processes fail on purpose and checks how the fatal signal handler ends them. Each
 * death test installs a callback and causes a fault in a child, then the parent matches the exit
 * code and standard error. The handler has to write its own report, run the callback and exit with
 * code 1. The helpers serve as a plain callback, a callback that fails itself, and a way to use up
 * the stack.
 */
#include "platform/win32/FatalSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace
{

void ReportToStandardError(int Signal, const char* Description)
{
    std::fprintf(stderr, "callback: %d %s\n", Signal, Description);
    std::fflush(stderr);
}

void RaiseAgain(int, const char*)
{
    std::fprintf(stderr, "first report\n");
    std::fflush(stderr);
    raise(SIGABRT); // a fault while reporting ends the process at once
    std::fprintf(stderr, "never written\n");
}

int Recurse(int Depth)
{
    if (Depth == -1)
        return 0; // never: the recursion runs until the stack is gone
    // The volatile block and the addition after the call keep the compiler from dropping the
    // memory or turning the recursion into a loop, so each level really uses stack.
    volatile char Block[4096];
    Block[0] = char(Depth);
    return Recurse(Depth + 1) + Block[0];
}

} // namespace

TEST(PlatformFatalSignals, Descriptions)
{
    EXPECT_STREQ(plat::DescribeFatalSignal(SIGSEGV), "Segmentation fault");
    EXPECT_STREQ(plat::DescribeFatalSignal(SIGBUS), "Bus error");
    EXPECT_STREQ(plat::DescribeFatalSignal(SIGFPE), "Floating-point exception");
    EXPECT_STREQ(plat::DescribeFatalSignal(SIGILL), "Illegal instruction");
    EXPECT_STREQ(plat::DescribeFatalSignal(SIGABRT), "Aborted");
    // A signal outside the five above gets a general text, not a null pointer.
    EXPECT_STREQ(plat::DescribeFatalSignal(SIGUSR1), "Signal");
}

TEST(PlatformFatalSignalsDeathTest, EachFatalSignalEndsWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct FCase
    {
        int Signal;
        const char* Text;
    };
    // In these patterns .* also runs across line ends, so each row asks for the handler's report
    // first and the callback's line after it. The signal numbers are those of Linux on common
    // processors, such as 7 for SIGBUS.
    const FCase Cases[] = {{SIGSEGV, "Segmentation fault \\(signal 11\\).*callback: 11 Segmentation fault"},
                           {SIGBUS, "Bus error.*callback: 7 Bus error"},
                           {SIGFPE, "Floating-point exception.*callback: 8"},
                           {SIGILL, "Illegal instruction.*callback: 4"},
                           {SIGABRT, "Aborted \\(signal 6\\).*callback: 6 Aborted"}};
    for (const FCase& Case : Cases)
        EXPECT_EXIT(
            {
                plat::InstallFatalSignalHandler(&ReportToStandardError);
                raise(Case.Signal);
            },
            ::testing::ExitedWithCode(1), Case.Text)
            << Case.Signal;
}

TEST(PlatformFatalSignalsDeathTest, AFaultWhileReportingEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second signal arrives while the first is being handled. The child must still exit with
    // code 1 and not be killed by SIGABRT.
    EXPECT_EXIT(
        {
            plat::InstallFatalSignalHandler(&RaiseAgain);
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "Critical error: Segmentation fault.*first report");
}

TEST(PlatformFatalSignalsDeathTest, StackOverflowIsReportedOnTheAlternateStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the normal stack used up, the handler can run only on a stack of its own. Both the
    // report and the callback have to work there.
    EXPECT_EXIT(
        {
            plat::InstallFatalSignalHandler(&ReportToStandardError);
            Recurse(0);
        },
        ::testing::ExitedWithCode(1), "Segmentation fault.*callback: 11");
}
