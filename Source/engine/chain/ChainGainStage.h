#pragma once

#include "../DspHelpers.h"

#include <cmath>
#include <limits>

/** A juce::dsp::Gain with its decibel cache: the power is only recomputed when the decibel value
    changes, and a target within float tolerance of the present one leaves a running ramp alone
    (JUCE 7 restarts the ramp for anything but an exactly equal target). */
struct ChainGainStage
{
    juce::dsp::Gain<float> gain;
    float cachedDb = std::numeric_limits<float>::quiet_NaN();
    float cachedLinear = 1.0f;

    static float decibelsToLinear (float dB) noexcept
    {
        return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
    }

    /** Non-finite values are ignored: the stage keeps its last gain. */
    void setDecibels (float dB) noexcept
    {
        // The usual call: the decibels and the gain as they were (a cached value is always finite).
        if (dB == cachedDb && gain.getGainLinear() == cachedLinear)
            return;

        if (! std::isfinite (dB))
            return;

        if (! (dB == cachedDb))
        {
            cachedDb = dB;
            cachedLinear = decibelsToLinear (dB);
        }

        setLinear (cachedLinear);
    }

    void setLinear (float linear) noexcept
    {
        if (! std::isfinite (linear))
            return;

        if (! vyxdsp::sameTarget (linear, gain.getGainLinear()))
            gain.setGainLinear (linear);
    }

    void process (float* samples, int numSamples) noexcept
    {
        float* channels[] = { samples };
        vyxdsp::applyGain (gain, channels, 1, numSamples);
    }

    /** Stops a running ramp at its target (a stage never prepared is left alone). */
    void restart() noexcept { gain.reset(); }
};
