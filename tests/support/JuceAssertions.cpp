// With the framework's assertions on (Debug and the sanitizer builds), an assertion that fires
// fails the running test, from whichever thread it fires. One that fires outside any test (a leak
// found at exit) ends the program with a failure.
#include "support/JuceAssertions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

// A build asking for the framework's debug mode (Debug, or the sanitizer build's
// VYX_JUCE_ASSERTIONS) must get its assertions and its leak detector both.
#if (defined (DEBUG) || defined (_DEBUG)) && ! (JUCE_DEBUG && JUCE_CHECK_MEMORY_LEAKS && JUCE_LOG_ASSERTIONS)
 #error "a debug build without the framework's assertions or leak detector"
#endif

// The sanitizer runtimes' stack printer, where one is linked (the sanitizer builds).
extern "C" void __sanitizer_print_stack_trace() __attribute__ ((weak));

namespace
{
    const juce::String assertionPrefix ("JUCE Assertion failure in ");

    // Assertions a test provokes on purpose, and how often each fired; the framework may assert
    // on its own threads.
    struct ExpectedAssertions
    {
        std::mutex mutex;
        std::map<juce::String, int> fired;

        static ExpectedAssertions& get()
        {
            static ExpectedAssertions instance;
            return instance;
        }

        bool absorb (const juce::String& where)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto found = fired.find (where);

            if (found == fired.end())
                return false;

            ++found->second;
            return true;
        }
    };

    class FailingAssertionLogger final : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            if (message.startsWith (assertionPrefix)
                && ExpectedAssertions::get().absorb (message.substring (assertionPrefix.length()).trim()))
            {
                std::cerr << message << " (expected by the test)" << std::endl;
                return;
            }

            std::cerr << message << std::endl;

            if (! message.startsWith (assertionPrefix))
                return;

            // The file and line name only the framework's check; the stack shows whose call broke it.
            if (__sanitizer_print_stack_trace != nullptr)
                __sanitizer_print_stack_trace();

            if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            {
                ADD_FAILURE() << message;
                return;
            }

            std::cerr << "a framework assertion fired outside any test" << std::endl;
            std::_Exit (70);
        }
    };

    // Never deleted: the leak detectors report during static destruction.
    [[maybe_unused]] const bool loggerInstalled = []
    {
        static auto* logger = new FailingAssertionLogger();
        juce::Logger::setCurrentLogger (logger);
        return true;
    }();
}

namespace vyxtest
{
    ScopedExpectedAssertion::ScopedExpectedAssertion (juce::String fileAndLine)
        : expected (std::move (fileAndLine))
    {
        auto& registry = ExpectedAssertions::get();
        const std::lock_guard<std::mutex> lock (registry.mutex);
        registry.fired[expected] = 0;
    }

    ScopedExpectedAssertion::~ScopedExpectedAssertion()
    {
        auto& registry = ExpectedAssertions::get();
        const std::lock_guard<std::mutex> lock (registry.mutex);
        registry.fired.erase (expected);
    }

    int ScopedExpectedAssertion::count() const
    {
        auto& registry = ExpectedAssertions::get();
        const std::lock_guard<std::mutex> lock (registry.mutex);
        return registry.fired[expected];
    }
}
