// With the framework's assertions on (Debug and the sanitizer builds), an assertion that fires
// fails the running test, from whichever thread it fires. One that fires outside any test (a leak
// found at exit) ends the program with a failure.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
    class FailingAssertionLogger final : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            std::cerr << message << std::endl;

            if (! message.startsWith ("JUCE Assertion failure"))
                return;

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
