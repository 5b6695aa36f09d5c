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
        int index[4];
        indicesAt (t, index);
        return samples[index[0]] * t.c1 + t.frac * (samples[index[1]] * t.c2 + samples[index[2]] * t.c3 + samples[index[3]] * t.c4);
    }

   #if VYX_REVERB_SSE
    /** A tap with its weights in every lane, for readPair. */
    struct TapLanes
    {
        Tap tap;
        __m128 c1, c2, c3, c4, frac;
    };

    static TapLanes lanesOf (const Tap& t) noexcept
    {
        return { t, _mm_set1_ps (t.c1), _mm_set1_ps (t.c2), _mm_set1_ps (t.c3), _mm_set1_ps (t.c4), _mm_set1_ps (t.frac) };
    }

    /** read on both channels at once, channel 0 in lane 0 and channel 1 in lane 1, with the same sums. */
    __m128 readPair (const TapLanes& t) const noexcept
    {
        using vyxdsp::reverb::lanePair;
        const float* left = data.data();
        const float* right = left + size;
        int index[4];
        indicesAt (t.tap, index);

        const auto value = [&] (int k) { return lanePair (left[index[k]], right[index[k]]); };
        const __m128 rest = _mm_add_ps (_mm_add_ps (_mm_mul_ps (value (1), t.c2), _mm_mul_ps (value (2), t.c3)), _mm_mul_ps (value (3), t.c4));
        return _mm_add_ps (_mm_mul_ps (value (0), t.c1), _mm_mul_ps (rest, t.frac));
    }
   #endif

    void write (int channel, float x) noexcept    { data[(size_t) channel * (size_t) size + (size_t) position] = x; }

    /** Ends the sample: both channels move on together. */
    void advance() noexcept                       { position = position == 0 ? size - 1 : position - 1; }

private:
    // The four samples a tap interpolates, as the framework line finds them.
    void indicesAt (const Tap& t, int (&index)[4]) const noexcept
    {
        index[0] = position + t.offset;
        index[1] = index[0] + 1;
        index[2] = index[1] + 1;
        index[3] = index[2] + 1;

        if (index[3] >= size)
        {
            for (int k = 0; k < 3; ++k)
                index[k] = index[k] >= size ? index[k] - size : index[k];
            index[3] -= size;
        }
    }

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

   #if VYX_REVERB_SSE
    /** x = second[c].process (first[c].process (x)) over both channels' samples, the left in lane 0
        and the right in lane 1: every lane takes one filter's steps, so the samples are the same. */
    static void processChainPair (ReverbTptFilter (&first)[2], ReverbTptFilter (&second)[2], float* left, float* right, int n) noexcept
    {
        using namespace vyxdsp::reverb;
        struct Lanes
        {
            __m128 g, h, gR2, s1, s2;
            bool highPass;
        };
        const auto lanesOf = [] (const ReverbTptFilter (&f)[2])
        {
            return Lanes { lanePair (f[0].g, f[1].g), lanePair (f[0].h, f[1].h), lanePair (f[0].g + f[0].R2, f[1].g + f[1].R2),
                           lanePair (f[0].s1, f[1].s1), lanePair (f[0].s2, f[1].s2), f[0].highPass };
        };
        const auto step = [] (Lanes& f, __m128 x)
        {
            const __m128 yHP = _mm_mul_ps (f.h, _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (f.s1, f.gR2)), f.s2));
            const __m128 yBP = _mm_add_ps (_mm_mul_ps (yHP, f.g), f.s1);
            f.s1 = _mm_add_ps (_mm_mul_ps (yHP, f.g), yBP);
            const __m128 yLP = _mm_add_ps (_mm_mul_ps (yBP, f.g), f.s2);
            f.s2 = _mm_add_ps (_mm_mul_ps (yBP, f.g), yLP);
            return f.highPass ? yHP : yLP;
        };

        // Each filter pair must agree on its kind, as the section's do.
        if (first[0].highPass != first[1].highPass || second[0].highPass != second[1].highPass)
        {
            for (int i = 0; i < n; ++i)
            {
                left[i] = second[0].process (first[0].process (left[i]));
                right[i] = second[1].process (first[1].process (right[i]));
            }
            return;
        }

        auto a = lanesOf (first), b = lanesOf (second);
        for (int i = 0; i < n; ++i)
            splitLanes (step (b, step (a, lanePair (left[i], right[i]))), left[i], right[i]);

        splitLanes (a.s1, first[0].s1, first[1].s1);
        splitLanes (a.s2, first[0].s2, first[1].s2);
        splitLanes (b.s1, second[0].s1, second[1].s1);
        splitLanes (b.s2, second[0].s2, second[1].s2);
    }
   #endif

private:
    void update() noexcept;

    double rate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.70710678f;
    float g = 0, h = 0, R2 = 0, s1 = 0, s2 = 0;
    bool highPass = false;
};
