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
        constexpr float saturatorScale = 0.955f;
        constexpr float saturatorBias = 0.085f;

        // P (0.085 k) for the named drives, as float arithmetic gives them.
        constexpr float softOffset = 0.08279121f;
        constexpr float hardOffset = 0.12387197f;
        constexpr float midOffset = 0.10337076f;

        float saturatorWithOffset (float x, float k, float offset) noexcept
        {
            return saturatorScale * (pade ((x + saturatorBias) * k) - offset);
        }

        void saturateBlock (float* samples, int numSamples, float k, float offset) noexcept
        {
            int i = 0;
           #if defined (__SSE2__) || defined (_M_X64)
            const auto bias = _mm_set1_ps (saturatorBias), drive = _mm_set1_ps (k), shift = _mm_set1_ps (offset),
                       scale = _mm_set1_ps (saturatorScale), c27 = _mm_set1_ps (27.0f), c9 = _mm_set1_ps (9.0f),
                       tiny = _mm_set1_ps (1.0e-6f);
            for (; i + 4 <= numSamples; i += 4)
            {
                const auto v = _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (samples + i), bias), drive);
                const auto v2 = _mm_mul_ps (v, v);
                const auto p = _mm_div_ps (_mm_mul_ps (v, _mm_add_ps (c27, v2)),
                                           _mm_add_ps (_mm_add_ps (c27, _mm_mul_ps (c9, v2)), tiny));
                _mm_storeu_ps (samples + i, _mm_mul_ps (scale, _mm_sub_ps (p, shift)));
            }
           #endif
            for (; i < numSamples; ++i)
                samples[i] = saturatorWithOffset (samples[i], k, offset);
        }
    }

    float pade (float v) noexcept
    {
        const auto v2 = v * v;
        return v * (27.0f + v2) / (27.0f + 9.0f * v2 + 1.0e-6f);
    }

    float padeSaturator (float x, float k) noexcept
    {
        return saturatorWithOffset (x, k, pade (saturatorBias * k));
    }

    float biasedTanh (float x, float bias, float k) noexcept
    {
        return fastTanh (k * (x + bias)) - fastTanh (k * bias);
    }

    float tanhDrive2 (float x) noexcept   { return fastTanh (2.0f * x); }
    float tanhDrive15 (float x) noexcept  { return fastTanh (1.5f * x); }

    float padeSaturatorSoft (float x) noexcept { return saturatorWithOffset (x, 0.976f, softOffset); }
    float padeSaturatorHard (float x) noexcept { return saturatorWithOffset (x, 1.464f, hardOffset); }
    float padeSaturatorMid (float x) noexcept  { return saturatorWithOffset (x, 1.22f, midOffset); }

    float tanhBiased (float x) noexcept { return biasedTanh (x, 0.05f, 0.9f); }

    void padeSaturatorSoft (float* samples, int numSamples) noexcept { saturateBlock (samples, numSamples, 0.976f, softOffset); }
    void padeSaturatorHard (float* samples, int numSamples) noexcept { saturateBlock (samples, numSamples, 1.464f, hardOffset); }
}
