#pragma once

#include <juce_core/juce_core.h>

namespace vyxtest
{
    /** While it lives, the framework assertion at `fileAndLine` ("juce_Foo.cpp:123") is one the
        test provokes on purpose and fails nothing. Every other assertion still fails the test. */
    class ScopedExpectedAssertion
    {
    public:
        explicit ScopedExpectedAssertion (juce::String fileAndLine);
        ~ScopedExpectedAssertion();

        /** How often it fired so far. */
        int count() const;

    private:
        juce::String expected;

        JUCE_DECLARE_NON_COPYABLE (ScopedExpectedAssertion)
    };
}
