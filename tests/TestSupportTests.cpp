// The shared test support itself: a real-time test is only as good as its probe, and an
// assertion build only helps when an assertion fails the test and a leak fails the program.
// CTest: threaded
#include "support/JuceAssertions.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <gtest/gtest-spi.h>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    // Kept out of the optimiser's reach, so an allocation it could elide still happens.
    void* volatile sink = nullptr;

    void escape (const void* p) { asm volatile ("" : : "g" (p) : "memory"); }

    struct ProbeCase
    {
        const char* name;
        std::function<void()> action;
        bool allocates, frees, locks;
    };
}

TEST (RealtimeProbe, CountsEveryAllocatorEntryFreeAndLockOfTheArmedThread)
{
    const ProbeCase cases[] = {
        { "AudioBuffer::setSize", [] { juce::AudioBuffer<float> b; b.setSize (2, 4096); escape (b.getReadPointer (0)); }, true, true, false },
        { "HeapBlock", [] { juce::HeapBlock<float> b (100); escape (b.get()); }, true, true, false },
        { "operator new", [] { auto* p = new int (1); escape (p); delete p; }, true, true, false },
        { "std::vector", [] { std::vector<float> v (100); escape (v.data()); }, true, true, false },
        { "malloc", [] { sink = std::malloc (64); }, true, false, false },
        { "calloc", [] { sink = std::calloc (8, 8); }, true, false, false },
        { "realloc", [] { sink = std::realloc (nullptr, 64); }, true, false, false },
        { "aligned_alloc", [] { sink = std::aligned_alloc (64, 128); }, true, false, false },
        { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 128) == 0) sink = p; }, true, false, false },
        { "free", [] { std::free (sink); sink = nullptr; }, false, true, false },
        { "std::mutex", [] { std::mutex m; m.lock(); m.unlock(); }, false, false, true },
        { "juce::CriticalSection", [] { juce::CriticalSection c; const juce::ScopedLock sl (c); }, false, false, true },
        { "WaitableEvent::signal", [] { juce::WaitableEvent e; e.signal(); }, false, false, true },
        { "arithmetic", [] { float x = 1.0f; for (int i = 0; i < 100; ++i) x = x * 0.5f + 1.0f; escape (&x); }, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
       #if defined(__SANITIZE_THREAD__)
        // GCC's thread-sanitizer runtime runs no allocation hook for the aligned entry points.
        if (juce::String (c.name).contains ("align"))
            continue;
       #endif
        long long allocations = 0, frees = 0, locks = 0;
        const bool freesABlock = ! c.allocates && c.frees;

        if (freesABlock)
            sink = std::malloc (32);

        // Once unarmed first: a runtime's first call into a lock or wait may set itself up (a
        // lazily bound symbol allocates), which is not the call's own allocation.
        if (! c.allocates && ! c.frees)
            c.action();

        {
            const vyxtest::RealtimeProbe probe;
            c.action();
            allocations = probe.allocations();
            frees = probe.frees();
            locks = probe.locks();
        }

        EXPECT_EQ (allocations > 0, c.allocates) << allocations;
        EXPECT_EQ (frees > 0, c.frees) << frees;
        EXPECT_EQ (locks > 0, c.locks) << locks;

        std::free (sink);
        sink = nullptr;
    }
}

TEST (RealtimeProbe, OtherThreadsAndPausedStretchesAreNotCounted)
{
    const vyxtest::RealtimeProbe probe;

    std::thread ([] { std::vector<int> elsewhere (10); std::mutex m; m.lock(); m.unlock(); }).join();
    const auto afterThread = probe.count();

    {
        const vyxtest::RealtimeProbe::Pause pause;
        std::vector<int> bookkeeping (10);
    }

    // Starting and joining the thread may allocate on this one; the other thread's work may not.
    EXPECT_EQ (probe.count(), afterThread);
}

TEST (JuceAssertions, AFiringAssertionFailsTheTest)
{
   #if JUCE_DEBUG || JUCE_LOG_ASSERTIONS
    EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE Assertion failure");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] { jassert (1 + 1 == 3); }).join(), "JUCE Assertion failure");
   #else
    GTEST_SKIP() << "the framework's assertions are off in this build";
   #endif
}

TEST (JuceAssertions, OnlyTheExpectedAssertionPassesAndOnlyWhileItIsExpected)
{
   #if JUCE_DEBUG || JUCE_LOG_ASSERTIONS
    const auto fire = [] { jassertfalse; };
    const juce::String where = "TestSupportTests.cpp:" + juce::String (__LINE__ - 1);

    {
        const vyxtest::ScopedExpectedAssertion expected (where);
        fire();
        std::thread (fire).join();
        EXPECT_EQ (expected.count(), 2);
        EXPECT_NONFATAL_FAILURE (jassert (1 + 1 == 3), "JUCE Assertion failure");
    }

    EXPECT_NONFATAL_FAILURE (fire(), "JUCE Assertion failure");
   #else
    GTEST_SKIP() << "the framework's assertions are off in this build";
   #endif
}

namespace
{
    struct LeakedOnPurpose
    {
        JUCE_LEAK_DETECTOR (LeakedOnPurpose)
    };
}

TEST (JuceAssertions, ALeakFoundAtExitEndsTheProgramWithAFailure)
{
   #if JUCE_CHECK_MEMORY_LEAKS
    const char* childVariable = "VYX_TEST_LEAK_ON_PURPOSE";

    if (std::getenv (childVariable) != nullptr)
    {
        // Still reachable, so only the framework's leak detector can report it.
        static auto* kept = new LeakedOnPurpose();
        juce::ignoreUnused (kept);
        return;
    }

    // This test again in a child, which leaks and passes; the report at its exit must fail it.
    const auto log = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("leak-child", ".log");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    vyxtest::ChildProgram child;
    ASSERT_TRUE (child.start ({ self, "--gtest_filter=JuceAssertions.ALeakFoundAtExitEndsTheProgramWithAFailure" },
                              { std::string (childVariable) + "=1" }, log));
    ASSERT_TRUE (child.wait (120000));
    const auto output = log.loadFileAsString();
    log.deleteFile();

    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_TRUE (output.contains ("Leaked objects detected: 1 instance(s) of class LeakedOnPurpose")) << output;
    EXPECT_NE (child.getExitStatus(), 0) << output;
    EXPECT_EQ (vyxtest::programFaults (output).size(), 2) << "the report and its assertion";
   #else
    GTEST_SKIP() << "the framework's leak detector is off in this build";
   #endif
}

TEST (JuceAssertions, ProgramOutputFaultsAreAssertionsOutsideTheExpectedOnesAndLeakReports)
{
    struct Case { const char* output; juce::StringArray expected; int faults; };
    const Case cases[] = {
        { "JACK server started\nplaying\n", {}, 0 },
        { "JUCE Assertion failure in juce_Component.cpp:2112\n", {}, 1 },
        { "JUCE Assertion failure in juce_linux_JackAudio.cpp:549\n", { "juce_linux_JackAudio.cpp:549" }, 0 },
        { "JUCE Assertion failure in juce_linux_JackAudio.cpp:549\nJUCE Assertion failure in juce_Timer.cpp:1\n",
          { "juce_linux_JackAudio.cpp:549" }, 1 },
        { "*** Leaked objects detected: 2 instance(s) of class Label\nJUCE Assertion failure in juce_LeakedObjectDetector.h:92\n", {}, 2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vyxtest::programFaults (c.output, c.expected).size(), c.faults) << c.output;
}
