#pragma once

// Per-sample helpers the amp section's sources share.
#include "../DspHelpers.h"

#include <cmath>

namespace vyxdsp::ampsection
{
    // What the per-sample recursive states (followers, bloom, the sample-wise shelf) are fed: a
    // non-finite sample would stay in them for good, as they have no snap to zero.
    inline float finiteSample (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    /** x <- x + m (other - x) per sample, m from the smoother; nothing to do at a resting 0. */
    inline void blendTowards (float* samples, const float* other, int numSamples, juce::SmoothedValue<float>& mix) noexcept
    {
        if (! mix.isSmoothing())
        {
            const auto m = mix.getCurrentValue();

            if (m == 0.0f)
                return;

            for (int i = 0; i < numSamples; ++i)
                samples[i] += m * (other[i] - samples[i]);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto m = mix.getNextValue();
            samples[i] += m * (other[i] - samples[i]);
        }
    }
}
