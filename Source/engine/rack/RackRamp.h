#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A smoother's values at the first and the last sample of a block. The rack reads each smoother
    once at each end and interpolates in between, so a smoother advances by exactly one block. */
struct BlockRamp
{
    float start = 0.0f;
    float end = 0.0f;

    float at (float t) const noexcept   { return start + t * (end - start); }
    bool isSteady() const noexcept      { return start == end; }

    static BlockRamp read (juce::SmoothedValue<float>& smoother, int numSamples) noexcept
    {
        // A settled smoother holds its target and stays where it is.
        if (! smoother.isSmoothing())
            return { smoother.getTargetValue(), smoother.getTargetValue() };

        BlockRamp r;
        r.start = smoother.getNextValue();
        r.end = numSamples > 1 ? smoother.skip (numSamples - 1) : r.start;
        return r;
    }
};

// Helpers the rack's sources share (one definition, so the sources can also compile together).
namespace rackmaths
{
    inline constexpr double twoPi = juce::MathConstants<double>::twoPi;
    inline constexpr float twoPiF = 6.2831853f;
    inline constexpr float halfPi = juce::MathConstants<float>::halfPi;

    inline int samplesFor (double seconds, double sampleRate) noexcept
    {
        return (int) std::max (1LL, std::llround (seconds * sampleRate));
    }

    inline float clamp01 (float x) noexcept { return juce::jlimit (0.0f, 1.0f, x); }
}
