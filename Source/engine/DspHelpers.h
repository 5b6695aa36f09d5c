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
        // Most calls repeat the target exactly: that answer costs one comparison.
        const auto current = smoother.getTargetValue();
        if (target == current || ! std::isfinite (target))
            return false;

        const auto diff = std::abs (target - current);

        if (diff <= std::numeric_limits<FloatType>::min()
            || diff <= std::numeric_limits<FloatType>::epsilon() * std::max (std::abs (target), std::abs (current)))
            return false;

        smoother.setTargetValue (target);
        return true;
    }

    /** A value computed from one float, kept until that float changes (a NaN never matches, so it
        is computed again each time): per-block powers and exponentials of steady controls. */
    struct LastValue
    {
        float key = std::numeric_limits<float>::quiet_NaN();
        float value = 0.0f;

        template <typename Compute>
        float get (float newKey, Compute&& compute) noexcept
        {
            if (! (newKey == key))
            {
                key = newKey;
                value = compute (newKey);
            }
            return value;
        }
    };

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

    /** juce::dsp::Gain::process on channels of n samples, without its per-call and per-sample cost
        while the gain is settled (a settled gain is its target). The same products as the
        framework's in every case. */
    inline void applyGain (juce::dsp::Gain<float>& gain, float* const* channels, int numChannels, int n) noexcept
    {
        if (n <= 0 || numChannels <= 0)
            return;

        if (gain.isSmoothing())
        {
            juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) n);
            gain.process (juce::dsp::ProcessContextReplacing<float> (block));
            return;
        }

        const auto g = gain.getGainLinear();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = channels[ch];
            for (int i = 0; i < n; ++i)
                x[i] *= g;
        }
    }
}

// ---- the chain's tanh ------------------------------------------------------------------------------
#include <cstdint>
#include <cstring>

namespace vyxdsp
{
    namespace detail
    {
        /** e^t split as s (1 + u), s a power of two and |u| < 0.42, for |t| below about 700. Uses the
            SSE rounding mode (round to nearest), as the audio thread always has. */
        struct ExpParts
        {
            double s, u;
        };

        inline ExpParts expParts (double t) noexcept
        {
            constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52: adding it rounds to an integer
            const double shifted = t * 1.4426950408889634 + roundingShift;
            const double k = shifted - roundingShift;
            const double r = t - k * 0.6931471805599453;           // |r| <= ln 2 / 2

            // exp (r) = 1 + r q (r); the Taylor terms to r^8 leave a relative error below 2.1e-10.
            const double q = 1.0 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720
                           + r * (1.0 / 5040 + r * (1.0 / 40320)))))));

            // 2^k from the low bits of the shifted value, which hold k.
            std::uint64_t bits;
            std::memcpy (&bits, &shifted, sizeof bits);
            bits = (bits << 52) + 0x3ff0000000000000ull;
            double s;
            std::memcpy (&s, &bits, sizeof s);
            return { s, r * q };
        }
    }

    /** tanh for float, inline and without a library call: (e - 1) / (e + 1) with e = exp (2x) split
        as 2^k e^r and everything in double, so the only visible error is the final rounding to float
        (within about half a unit in the last place; tests/DspMathTests.cpp measures it). Beyond
        |x| = 9.1 the result is +-1, as tanhf gives it there. NaN gives NaN, +-inf gives +-1. */
    inline float fastTanh (float x) noexcept
    {
        auto v = (double) x;
        v = v < -9.1 ? -9.1 : v;   // comparisons written so that NaN passes through
        v = v > 9.1 ? 9.1 : v;

        const auto [s, u] = detail::expParts (2.0 * v);

        // e - 1 and e + 1 with e = s (1 + u): exact differences keep small x accurate.
        const double su = s * u;
        const auto y = (float) (((s - 1.0) + su) / ((s + 1.0) + su));
        return std::copysign (y, x);
    }

    /** x^p for float, inline and without a library call: exp (p ln x) in double, ln x from the
        exponent and a series in (m - 1) / (m + 1) of the mantissa m, so that as for fastTanh only the
        final rounding to float shows. For |p| up to about 4; x that is zero, subnormal, negative,
        infinite or NaN takes std::pow. */
    inline float fastPow (float x, float p) noexcept
    {
        if (! (x >= std::numeric_limits<float>::min() && x <= std::numeric_limits<float>::max()))
            return std::pow (x, p);

        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        auto exponent = (int) (bits >> 23) - 127;
        bits = (bits & 0x007fffffu) | 0x3f800000u;
        float mantissa;
        std::memcpy (&mantissa, &bits, sizeof mantissa);

        // m in [sqrt 0.5, sqrt 2): |t| <= 0.1716 and the series to t^11 leaves a relative error below 1e-10.
        auto m = (double) mantissa;
        if (m > 1.4142135623730951)
        {
            m *= 0.5;
            ++exponent;
        }

        const double t = (m - 1.0) / (m + 1.0);
        const double t2 = t * t;
        const double lnM = 2.0 * t * (1.0 + t2 * (1.0 / 3 + t2 * (1.0 / 5 + t2 * (1.0 / 7 + t2 * (1.0 / 9 + t2 * (1.0 / 11))))));
        const auto [s, u] = detail::expParts ((double) p * ((double) exponent * 0.6931471805599453 + lnM));
        return (float) (s + s * u);
    }
}

namespace vyxdsp
{
    /** tanh of a small argument, |z| <= 0.2, by its series to z^9 in double: relative error below
        2e-9 before the rounding to float, so the result is fastTanh's but for rare last-place ties. */
    inline float tanhNearZero (float z) noexcept
    {
        const auto v = (double) z;
        const auto v2 = v * v;
        return (float) (v * (1.0 + v2 * (-1.0 / 3 + v2 * (2.0 / 15 + v2 * (-17.0 / 315 + v2 * (62.0 / 2835))))));
    }

    /** A one-channel peak follower computing exactly what juce::dsp::BallisticsFilter<float> in its
        peak mode computes, inline: y += (|x| - y) (1 - c), c the attack or the release constant. */
    struct PeakFollower
    {
        float attack = 0.0f, release = 0.0f, y = 0.0f;

        void setTimes (double sampleRate, float attackMs, float releaseMs) noexcept
        {
            const auto expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
            const auto constant = [expFactor] (float ms) { return ms < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / ms); };
            attack = constant (attackMs);
            release = constant (releaseMs);
        }

        void reset() noexcept { y = 0.0f; }

        float processSample (float x) noexcept
        {
            const auto in = std::abs (x);
            const auto c = in > y ? attack : release;
            y = in + c * (y - in);
            return y;
        }
    };
}
