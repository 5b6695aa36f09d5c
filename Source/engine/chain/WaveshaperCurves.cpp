/*
 * Computes memoryless distortion curves, either a rational saturator or a biased tanh, for single
 * samples and for blocks in place. The saturators share one formula and differ in drive and in the
 * offset subtracted to bring silence back to 0, so drive and offset have to be changed together.
 */
#include "WaveshaperCurves.h"

#include "../DspHelpers.h"

#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace vyxdsp::WaveshaperCurves
{
    namespace
    {
        // P (0.085 * 1.22) = P (0.1037), about 0.10337. It holds for that drive and bias alone.
        constexpr float midOffset = 0.10337076f;

        float saturatorWithOffset (float x, float k, float offset) noexcept
        {
            return saturatorScale * (pade ((x + saturatorBias) * k) - offset);
        }

        void saturateBlock (float* samples, int numSamples, float k, float offset) noexcept
        {
            int i = 0;
           #if defined (__SSE2__) || defined (_M_X64)
            const auto drive = _mm_set1_ps (k), shift = _mm_set1_ps (offset);
            // The scalar loop below continues from the same i: of 10 samples, 8 go through here
            // and 2 there. Without SSE2 it takes the whole block.
            for (; i + 4 <= numSamples; i += 4)
                _mm_storeu_ps (samples + i, padeSaturator4 (_mm_loadu_ps (samples + i), drive, shift));
           #endif
            for (; i < numSamples; ++i)
                samples[i] = saturatorWithOffset (samples[i], k, offset);
        }
    }

    float pade (float v) noexcept
    {
        const auto v2 = v * v;
        // The denominator is at least 27, so no input divides by zero. At v = 3 the result is 3 *
        // 36 / 108, about 1; far beyond that it grows like v / 9 rather than levelling off.
        return v * (27.0f + v2) / (27.0f + 9.0f * v2 + 1.0e-6f);
    }

    float padeSaturator (float x, float k) noexcept
    {
        return saturatorWithOffset (x, k, pade (saturatorBias * k));
    }

    float biasedTanh (float x, float bias, float k) noexcept
    {
        // At x = 0 both calls get the same argument, so the difference is exactly 0.
        return fastTanh (k * (x + bias)) - fastTanh (k * bias);
    }

    float tanhDrive2 (float x) noexcept   { return fastTanh (2.0f * x); }
    float tanhDrive15 (float x) noexcept  { return fastTanh (1.5f * x); }

    float padeSaturatorSoft (float x) noexcept { return saturatorWithOffset (x, 0.976f, softOffset); }
    float padeSaturatorHard (float x) noexcept { return saturatorWithOffset (x, 1.464f, hardOffset); }
    float padeSaturatorMid (float x) noexcept  { return saturatorWithOffset (x, 1.22f, midOffset); }

    float tanhBiased (float x) noexcept { return biasedTanh (x, 0.05f, 0.9f); }

    void padeSaturatorSoft (float* samples, int numSamples) noexcept { saturateBlock (samples, numSamples, softDrive, softOffset); }
    void padeSaturatorHard (float* samples, int numSamples) noexcept { saturateBlock (samples, numSamples, hardDrive, hardOffset); }

    void padeSaturatorBlock (float* samples, int numSamples, float k, float offset) noexcept
    {
        // The offset is taken as given, so a caller can work it out once per drive instead of once
        // per sample.
        saturateBlock (samples, numSamples, k, offset);
    }
}
