#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define VYX_BIQUAD_SSE 1
#else
 #define VYX_BIQUAD_SSE 0
#endif

#if VYX_BIQUAD_SSE && (defined (__x86_64__) || defined (__i386__)) && (defined (__GNUC__) || defined (__clang__))
 #define VYX_BIQUAD_VEX 1
 #define VYX_VEX_TARGET __attribute__ ((target ("avx")))
#else
 #define VYX_BIQUAD_VEX 0
#endif

/** Runs second-order sections (transposed direct form II, coefficients b0, b1, b2, a1, a2 already
    divided by a0) over a block, sample by sample through a whole cascade so that the states stay in
    registers. Every section computes
        y = x b0 + s1,  s1 = (x b1 - y a1) + s2,  s2 = x b2 - y a2
    in exactly that order, as the framework's IIR filter does, so the results are bit-identical to
    running the sections one after another on their own (the build never contracts to fused
    multiply-adds). The states, and the arithmetic, are float or double as the sections are: double
    keeps filters with poles close to z = 1 (low corners, high Q) from amplifying the rounding of their
    states. No snapping of small states: callers keep their own rule. Real-time safe. */
namespace vyxdsp::biquad
{
    using Coefficients = std::array<float, 5>;

   #if VYX_BIQUAD_VEX
    /** True where the processor has AVX: its three-operand (VEX) encoding of the SSE operations
        (the double pairs' loops then need no register copies) and its eight-lane registers. Read
        once at start-up; the one answer every part of the engine asks. */
    inline const bool hasVex = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();
   #endif

    /** A section's coefficients and its two states (float or double), owned by the caller. */
    template <typename State>
    struct SectionOf
    {
        const Coefficients* c = nullptr;
        State* s1 = nullptr;
        State* s2 = nullptr;
    };

    using Section = SectionOf<float>;
    using DoubleSection = SectionOf<double>;

    /** One channel through N sections in order, computed in the states' type. */
    template <typename State, std::size_t N>
    inline void runCascade (const std::array<SectionOf<State>, N>& sections, float* x, int numSamples) noexcept
    {
        State c[N][5], s1[N], s2[N];

        for (std::size_t k = 0; k < N; ++k)
        {
            for (std::size_t j = 0; j < 5; ++j)
                c[k][j] = (*sections[k].c)[j];
            s1[k] = *sections[k].s1;
            s2[k] = *sections[k].s2;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            auto v = (State) x[i];

            for (std::size_t k = 0; k < N; ++k)
            {
                const auto y = (v * c[k][0]) + s1[k];
                s1[k] = (v * c[k][1]) - (y * c[k][3]) + s2[k];
                s2[k] = (v * c[k][2]) - (y * c[k][4]);
                v = y;
            }

            x[i] = (float) v;
        }

        for (std::size_t k = 0; k < N; ++k)
        {
            *sections[k].s1 = s1[k];
            *sections[k].s2 = s2[k];
        }
    }

    /** Two channels through N sections each, together: the left and right samples, states and
        coefficients share one vector register per section. Each channel's result is bit-identical
        to runCascade on it; the two cascades need not share their designs. */
    template <std::size_t N>
    inline void runCascadePair (const std::array<Section, N>& left, const std::array<Section, N>& right,
                                float* l, float* r, int numSamples) noexcept
    {
       #if VYX_BIQUAD_SSE
        // Lanes: (left, right, left, right) for samples; (s1 left, s1 right, s2 left, s2 right) for states.
        __m128 b0[N], b12[N], a12[N], state[N];

        for (std::size_t k = 0; k < N; ++k)
        {
            const auto& cl = *left[k].c;
            const auto& cr = *right[k].c;
            b0[k] = _mm_setr_ps (cl[0], cr[0], cl[0], cr[0]);
            b12[k] = _mm_setr_ps (cl[1], cr[1], cl[2], cr[2]);
            a12[k] = _mm_setr_ps (cl[3], cr[3], cl[4], cr[4]);
            state[k] = _mm_setr_ps (*left[k].s1, *right[k].s1, *left[k].s2, *right[k].s2);
        }

        // Adding -0 leaves every value as it is, the sign of a zero included.
        const auto negativeZero = _mm_set1_ps (-0.0f);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto pair = _mm_unpacklo_ps (_mm_load_ss (l + i), _mm_load_ss (r + i));
            auto v = _mm_movelh_ps (pair, pair);

            for (std::size_t k = 0; k < N; ++k)
            {
                auto y = _mm_add_ps (_mm_mul_ps (v, b0[k]), state[k]);
                y = _mm_movelh_ps (y, y);
                const auto t = _mm_sub_ps (_mm_mul_ps (v, b12[k]), _mm_mul_ps (y, a12[k]));
                state[k] = _mm_add_ps (t, _mm_movehl_ps (negativeZero, state[k]));
                v = y;
            }

            _mm_store_ss (l + i, v);
            _mm_store_ss (r + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        for (std::size_t k = 0; k < N; ++k)
        {
            alignas (16) float s[4];
            _mm_store_ps (s, state[k]);
            *left[k].s1 = s[0];
            *right[k].s1 = s[1];
            *left[k].s2 = s[2];
            *right[k].s2 = s[3];
        }
       #else
        runCascade (left, l, numSamples);
        runCascade (right, r, numSamples);
       #endif
    }

    /** A section that two channels share, its coefficients laid out for runSharedPair:
        (b0, b0, b0, b0), (b1, b1, b2, b2) and (a1, a1, a2, a2). */
    struct SharedPairCoefficients
    {
        alignas (16) float b0[4] {};
        alignas (16) float b12[4] {};
        alignas (16) float a12[4] {};
    };

    /** The states of a shared section: (s1 left, s1 right, s2 left, s2 right). */
    struct PairStates
    {
        alignas (16) float s[4] {};
    };

    inline SharedPairCoefficients sharedPair (const Coefficients& c) noexcept
    {
        return { { c[0], c[0], c[0], c[0] }, { c[1], c[1], c[2], c[2] }, { c[3], c[3], c[4], c[4] } };
    }

    /** runCascadePair for two channels that share every design, from coefficients and states kept
        in their lanes between calls, so a short block pays no packing. Bit-identical to it. With
        FlushTiny, states within 1e-8 of zero (NaN kept) become +0 on the way out, in the registers. */
    template <bool FlushTiny = false, std::size_t N>
    inline void runSharedPair (const std::array<SharedPairCoefficients, N>& c, std::array<PairStates, N>& states,
                               float* l, float* r, int numSamples) noexcept
    {
       #if VYX_BIQUAD_SSE
        __m128 state[N];
        for (std::size_t k = 0; k < N; ++k)
            state[k] = _mm_load_ps (states[k].s);

        const auto negativeZero = _mm_set1_ps (-0.0f);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto pair = _mm_unpacklo_ps (_mm_load_ss (l + i), _mm_load_ss (r + i));
            auto v = _mm_movelh_ps (pair, pair);

            for (std::size_t k = 0; k < N; ++k)
            {
                auto y = _mm_add_ps (_mm_mul_ps (v, _mm_load_ps (c[k].b0)), state[k]);
                y = _mm_movelh_ps (y, y);
                const auto t = _mm_sub_ps (_mm_mul_ps (v, _mm_load_ps (c[k].b12)), _mm_mul_ps (y, _mm_load_ps (c[k].a12)));
                state[k] = _mm_add_ps (t, _mm_movehl_ps (negativeZero, state[k]));
                v = y;
            }

            _mm_store_ss (l + i, v);
            _mm_store_ss (r + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        if constexpr (FlushTiny)
        {
            // Kept where |s| > 1e-8 or unordered: the rule of a scalar |s| <= 1e-8 test.
            const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            const auto tiny = _mm_set1_ps (1.0e-8f);
            for (std::size_t k = 0; k < N; ++k)
                state[k] = _mm_and_ps (state[k], _mm_cmpnle_ps (_mm_and_ps (state[k], magnitude), tiny));
        }

        for (std::size_t k = 0; k < N; ++k)
            _mm_store_ps (states[k].s, state[k]);
       #else
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = ch == 0 ? l : r;
            for (int i = 0; i < numSamples; ++i)
            {
                auto v = x[i];
                for (std::size_t k = 0; k < N; ++k)
                {
                    auto& s = states[k].s;
                    const auto y = (v * c[k].b0[0]) + s[ch];
                    s[ch] = (v * c[k].b12[0]) - (y * c[k].a12[0]) + s[2 + ch];
                    s[2 + ch] = (v * c[k].b12[2]) - (y * c[k].a12[2]);
                    v = y;
                }
                x[i] = v;
            }
        }

        if constexpr (FlushTiny)
            for (auto& section : states)
                for (auto& s : section.s)
                    if (std::abs (s) <= 1.0e-8f)
                        s = 0.0f;
       #endif
    }

   #if VYX_BIQUAD_SSE
    /** Two float designs as the double pair's registers: c[j] holds (left[j], right[j]), each
        converted exactly as a lone cast would. */
    inline void packDoublePair (const Coefficients& left, const Coefficients& right, __m128d (&c)[5]) noexcept
    {
        const auto* cl = left.data();
        const auto* cr = right.data();
        const auto low = _mm_unpacklo_ps (_mm_loadu_ps (cl), _mm_loadu_ps (cr));    // l0 r0 l1 r1
        const auto high = _mm_unpackhi_ps (_mm_loadu_ps (cl), _mm_loadu_ps (cr));   // l2 r2 l3 r3
        c[0] = _mm_cvtps_pd (low);
        c[1] = _mm_cvtps_pd (_mm_movehl_ps (low, low));
        c[2] = _mm_cvtps_pd (high);
        c[3] = _mm_cvtps_pd (_mm_movehl_ps (high, high));
        c[4] = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (cl + 4), _mm_load_ss (cr + 4)));
    }

    /** A double state pair under snapToZero's rule: a state kept only when below -1e-8 or above
        1e-8 (a NaN is not). */
    inline __m128d snappedPair (__m128d s) noexcept
    {
        // |s| > 1e-8 is false for a NaN, as both of the rule's comparisons are.
        const auto magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffll));
        return _mm_and_pd (s, _mm_cmpgt_pd (_mm_and_pd (s, magnitude), _mm_set1_pd ((double) 1.0e-8f)));
    }
   #endif

   #if VYX_BIQUAD_SSE
    /** The sample loop of the double pair: one register holds a value of both channels. Reads
        inL and inR, writes l and r (the same buffers, or others). */
    template <std::size_t N>
    inline __attribute__ ((always_inline))
    void runDoublePairSamples (const __m128d (&c)[N][5], __m128d (&s1)[N], __m128d (&s2)[N], const float* inL,
                               const float* inR, float* l, float* r, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto v = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (inL + i), _mm_load_ss (inR + i)));

            for (std::size_t k = 0; k < N; ++k)
            {
                const auto y = _mm_add_pd (_mm_mul_pd (v, c[k][0]), s1[k]);
                s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (v, c[k][1]), _mm_mul_pd (y, c[k][3])), s2[k]);
                s2[k] = _mm_sub_pd (_mm_mul_pd (v, c[k][2]), _mm_mul_pd (y, c[k][4]));
                v = y;
            }

            const auto out = _mm_cvtpd_ps (v);
            _mm_store_ss (l + i, out);
            _mm_store_ss (r + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    }
   #endif

    /** The same for sections in double: one register holds a value of both channels. Each channel's
        result is bit-identical to runCascade on it. */
    template <std::size_t N>
    inline void runCascadePair (const std::array<DoubleSection, N>& left, const std::array<DoubleSection, N>& right,
                                float* l, float* r, int numSamples) noexcept
    {
       #if VYX_BIQUAD_SSE
        __m128d c[N][5], s1[N], s2[N];

        for (std::size_t k = 0; k < N; ++k)
        {
            for (std::size_t j = 0; j < 5; ++j)
                c[k][j] = _mm_setr_pd ((*left[k].c)[j], (*right[k].c)[j]);
            s1[k] = _mm_setr_pd (*left[k].s1, *right[k].s1);
            s2[k] = _mm_setr_pd (*left[k].s2, *right[k].s2);
        }

        runDoublePairSamples (c, s1, s2, l, r, l, r, numSamples);

        for (std::size_t k = 0; k < N; ++k)
        {
            _mm_storel_pd (left[k].s1, s1[k]);
            _mm_storeh_pd (right[k].s1, s1[k]);
            _mm_storel_pd (left[k].s2, s2[k]);
            _mm_storeh_pd (right[k].s2, s2[k]);
        }
       #else
        runCascade (left, l, numSamples);
        runCascade (right, r, numSamples);
       #endif
    }
}
