#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

/** Small DSP helpers shared by every engine. Header-only, real-time safe unless noted. */
namespace vyxdsp
{
    /** The value when it is finite, else the fallback. */
    template <typename T>
    T finiteOr (T value, T fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    /** Sets a smoother's target unless it is within float tolerance of the present target.
        JUCE 7 restarts the ramp for any target that is not exactly equal, so a value that only
        wobbles in its last bit would keep a smoother ramping forever. Non-finite targets are
        ignored: a smoother never takes NaN or infinity. Returns true when the target changed. */
    template <typename FloatType, typename SmoothingType>
    bool setTarget (juce::SmoothedValue<FloatType, SmoothingType>& smoother, FloatType target) noexcept
    {
        if (! std::isfinite (target))
            return false;

        const auto current = smoother.getTargetValue();
        const auto diff = std::abs (target - current);

        if (diff <= std::numeric_limits<FloatType>::min()
            || diff <= std::numeric_limits<FloatType>::epsilon() * std::max (std::abs (target), std::abs (current)))
            return false;

        smoother.setTargetValue (target);
        return true;
    }

    /** What a delay line was sized to. Read limits come from here, never from the JUCE object. */
    struct DelayLineSize
    {
        int maximumDelay = 0;   // the largest delay asked for, in samples
        int totalSize = 4;      // samples the line holds: maximumDelay + 2, at least 4
    };

    /** Sizes a juce::dsp::DelayLine so that it holds maximumDelay + 2 samples, prepares it with the
        ProcessSpec (which clears it) and returns the sizes to compute read limits from.
        JUCE 7.0.5 keeps only maximum + 1 samples and reports that maximum itself; later versions
        keep maximum + 2 and report the maximum. Allocates: call only while audio is stopped. */
    template <typename DelayLineType>
    DelayLineSize prepareDelayLine (DelayLineType& line, int maximumDelay, const juce::dsp::ProcessSpec& spec)
    {
        DelayLineSize size;
        size.maximumDelay = std::max (0, maximumDelay);
        size.totalSize = std::max (4, size.maximumDelay + 2);

       #if JUCE_VERSION <= 0x070005
        line.setMaximumDelayInSamples (size.maximumDelay + 1);
       #else
        line.setMaximumDelayInSamples (size.maximumDelay);
       #endif
        line.prepare (spec);
        return size;
    }
}

// ---- added for the amp chain's gain stages -------------------------------------------------------
namespace vyxdsp
{
    /** The tolerance rule of setTarget, for smoothers that JUCE keeps inside other classes (the
        ramp of a juce::dsp::Gain): true when target is within float tolerance of current. */
    template <typename FloatType>
    bool sameTarget (FloatType target, FloatType current) noexcept
    {
        const auto diff = std::abs (target - current);
        return diff <= std::numeric_limits<FloatType>::min()
            || diff <= std::numeric_limits<FloatType>::epsilon() * std::max (std::abs (target), std::abs (current));
    }
}
