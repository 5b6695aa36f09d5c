#pragma once

// The delay line and the filter the reverb and the delay read the framework's way, in one pass.
#include "ReverbBlocks.h"

/** A two-channel delay line with third-order Lagrange reads at any number of fixed taps. It holds
    what juce::dsp::DelayLine<float, Lagrange3rd> holds and reads it with the same sums in the same
    order, so it gives the same samples; a tap's weights are worked out once, not per sample. */
class ReverbLagrangeLine
{
public:
    /** A read position: the whole-sample offset and the four interpolation weights. */
    struct Tap
    {
        int offset = 0;
        float frac = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    };

    /** Sizes both channels to totalSize samples (at least 4) and clears them. Allocates. */
    void allocate (int totalSize);
    void clear() noexcept;

    /** Silences one channel; the position stays, as the other channel goes on. */
    void clear (int channel) noexcept;

    /** The tap for a delay in [0, totalSize - 3] samples (a non-finite one reads at 1). */
    static Tap tapAt (float delay) noexcept
    {
        // The framework line's setDelay, then its Lagrange shift of one whole sample into the fraction.
        if (! std::isfinite (delay))
            delay = 1.0f;

        Tap t;
        t.offset = static_cast<int> (std::floor (delay));
        t.frac = delay - (float) t.offset;
        if (t.offset >= 1)
        {
            t.frac++;
            t.offset--;
        }

        const auto d1 = t.frac - 1.f;
        const auto d2 = t.frac - 2.f;
        const auto d3 = t.frac - 3.f;
        t.c1 = -d1 * d2 * d3 / 6.f;
        t.c2 = d2 * d3 * 0.5f;
        t.c3 = -d1 * d3 * 0.5f;
        t.c4 = d1 * d2 / 6.f;
        return t;
    }

    /** The sample at a tap, before this sample's write. */
    float read (int channel, const Tap& t) const noexcept
    {
        const float* samples = data.data() + (size_t) channel * (size_t) size;
        int index1 = position + t.offset;
        int index2 = index1 + 1;
        int index3 = index2 + 1;
        int index4 = index3 + 1;

        if (index4 >= size)
        {
            index1 = index1 >= size ? index1 - size : index1;
            index2 = index2 >= size ? index2 - size : index2;
            index3 = index3 >= size ? index3 - size : index3;
            index4 -= size;
        }

        const float value1 = samples[index1];
        const float value2 = samples[index2];
        const float value3 = samples[index3];
        const float value4 = samples[index4];
        return value1 * t.c1 + t.frac * (value2 * t.c2 + value3 * t.c3 + value4 * t.c4);
    }

    void write (int channel, float x) noexcept    { data[(size_t) channel * (size_t) size + (size_t) position] = x; }

    /** Ends the sample: both channels move on together. */
    void advance() noexcept                       { position = position == 0 ? size - 1 : position - 1; }

private:
    std::vector<float> data;
    int size = 4;
    int position = 0;
};

/** juce::dsp::StateVariableTPTFilter for one channel, low- or high-pass, with the same coefficient
    law and the same sums: the same samples, without a call per sample. */
class ReverbTptFilter
{
public:
    void setHighPass (bool isHighPass) noexcept   { highPass = isHighPass; }

    /** The rate and resonance stay until changed; each recomputes the coefficients. */
    void prepare (double sampleRate) noexcept;
    void setResonance (float newResonance) noexcept;
    void setCutoffFrequency (float hz) noexcept;
    void reset() noexcept                         { s1 = s2 = 0.0f; }

    float process (float x) noexcept
    {
        const float yHP = h * (x - s1 * (g + R2) - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return highPass ? yHP : yLP;
    }

private:
    void update() noexcept;

    double rate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.70710678f;
    float g = 0, h = 0, R2 = 0, s1 = 0, s2 = 0;
    bool highPass = false;
};
