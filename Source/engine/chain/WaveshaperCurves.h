#pragma once

/** The static curves of the chain's waveshapers and of the amp section's per-sample code.
    Plain float arithmetic, no state; every curve maps 0 to 0. */
namespace vyxdsp::WaveshaperCurves
{
    constexpr float saturatorScale = 0.955f;
    constexpr float saturatorBias = 0.085f;
    constexpr float softDrive = 0.976f, hardDrive = 1.464f;

    // P (0.085 k) for the named drives, as float arithmetic gives them.
    constexpr float softOffset = 0.08279121f;
    constexpr float hardOffset = 0.12387197f;

    /** v (27 + v^2) / (27 + 9 v^2 + 1e-6): a Pade approximation of tanh that keeps rising past it. */
    float pade (float v) noexcept;

    /** 0.955 (P((x + 0.085) k) - P(0.085 k)): the asymmetric saturator for drive k. */
    float padeSaturator (float x, float k) noexcept;

    /** tanh (k (x + b)) - tanh (k b). */
    float biasedTanh (float x, float bias, float k) noexcept;

    float tanhDrive2 (float x) noexcept;
    float tanhDrive15 (float x) noexcept;
    float padeSaturatorSoft (float x) noexcept;   // k = 0.976
    float padeSaturatorHard (float x) noexcept;   // k = 1.464
    float padeSaturatorMid (float x) noexcept;    // k = 1.22
    float tanhBiased (float x) noexcept;          // b = 0.05, k = 0.9

    /** padeSaturatorSoft and padeSaturatorHard over a block in place: per sample the same float
        operations, four samples at a time where SSE is there. */
    void padeSaturatorSoft (float* samples, int numSamples) noexcept;
    void padeSaturatorHard (float* samples, int numSamples) noexcept;

    /** The same for any drive k: 0.955 (P((x + 0.085) k) - offset) in place, offset being
        P (0.085 k) as the caller has it. */
    void padeSaturatorBlock (float* samples, int numSamples, float k, float offset) noexcept;
}

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>

namespace vyxdsp::WaveshaperCurves
{
    /** 0.955 (P((x + 0.085) k) - offset) on four samples: padeSaturator's float operations, for
        loops that run several steps in one pass. */
    inline __m128 padeSaturator4 (__m128 x, __m128 k, __m128 offset) noexcept
    {
        const auto c27 = _mm_set1_ps (27.0f);
        const auto v = _mm_mul_ps (_mm_add_ps (x, _mm_set1_ps (saturatorBias)), k);
        const auto v2 = _mm_mul_ps (v, v);
        const auto p = _mm_div_ps (_mm_mul_ps (v, _mm_add_ps (c27, v2)),
                                   _mm_add_ps (_mm_add_ps (c27, _mm_mul_ps (_mm_set1_ps (9.0f), v2)), _mm_set1_ps (1.0e-6f)));
        return _mm_mul_ps (_mm_set1_ps (saturatorScale), _mm_sub_ps (p, offset));
    }
}
#endif

using vyxdsp::WaveshaperCurves::tanhDrive2;
using vyxdsp::WaveshaperCurves::tanhDrive15;
using vyxdsp::WaveshaperCurves::padeSaturatorSoft;
using vyxdsp::WaveshaperCurves::padeSaturatorHard;
using vyxdsp::WaveshaperCurves::padeSaturatorMid;
using vyxdsp::WaveshaperCurves::tanhBiased;
