#pragma once

#include "RealtimeProbe.h"
#include "Sanitizers.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace vyxtest
{
    /** Folders and programs of this build and source tree (named in one source, so that the other
        sources compile alike in every clone and ccache finds them). */
    juce::File testDataDir();
    juce::File resourceDir();
    juce::File fontDir();
    juce::File standaloneBinary();

    /** Points HOME (and the XDG folders JUCE reads) at a fresh temporary folder for its lifetime. */
    class ScopedTempHome
    {
    public:
        ScopedTempHome();
        ~ScopedTempHome();

        juce::File getHome() const { return home; }

    private:
        juce::File home;
        juce::String oldHome, oldConfig, oldData, oldCache;
    };

    /** Generous enough for a loaded machine under the sanitizers; a passing poll returns early. */
    inline constexpr int defaultPollTimeoutMs = 60000;

    /** The most a step that once cost far more (a fault's slow path) may take: `release` in a
        release build, where the step is quick enough for that to hold on a loaded machine; only a
        guard against a hang under the sanitizers, which slow it several times over. */
    inline std::chrono::milliseconds costBound (std::chrono::milliseconds release)
    {
        return VYX_SANITIZED ? std::chrono::milliseconds (defaultPollTimeoutMs) : release;
    }

    /** Runs `step` (e.g. pumping messages) and tests `condition` every few milliseconds until it
        holds or the deadline passes; returns whether it held. */
    template <typename Condition, typename Step>
    bool pollUntil (Condition&& condition, Step&& step, int timeoutMs = defaultPollTimeoutMs, int intervalMs = 5)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            step();

            if (condition())
                return true;

            if (std::chrono::steady_clock::now() >= deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
        }
    }

    template <typename Condition>
    bool pollUntil (Condition&& condition, int timeoutMs = defaultPollTimeoutMs)
    {
        return pollUntil (std::forward<Condition> (condition), [] {}, timeoutMs);
    }
}
