/*
 * Runs the sample-by-sample maths of two channels side by side in SSE2 registers. A loop loads one
 * sample of each channel, passes the register through the functions and structs here, and stores
 * both lanes again. DoubleBiquad and PeakFollowers copy their filters' state when constructed, so
 * the state must be stored back after the loop or the filters do not advance. The tanh and power
 * functions widen the two lanes to double and round to float once, at the end. Without SSE2 only
 * the macro VYX_LANES_SSE is defined, as 0.
 */
#pragma once

#include "../BiquadCascade.h"
#include "../DspHelpers.h"

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define VYX_LANES_SSE 1
#else
 #define VYX_LANES_SSE 0
#endif

#if VYX_LANES_SSE
/** The two chains of the stereo pair computed together: a value of each chain in lanes 0 and 1 of
    one register (float lanes 2 and 3 are unused). Every function performs, per lane, exactly the
    operations of its one-value counterpart in the same order, so each lane's result is
    bit-identical to it. */
namespace vyxdsp::lanes
{
   #if VYX_BIQUAD_VEX
    namespace detail
    {
        /* The target setting covers this function alone, so the lambda must be inlined into it to
           be compiled in that encoding. */
        template <typename Body>
        VYX_VEX_TARGET void runVex (Body& body) noexcept { body(); }
    }
   #endif

    /** Runs body, an always-inline lambda of lane maths, compiled in the three-operand encoding
        where the processor has it: the same operations with fewer register copies. */
    template <typename Body>
    inline __attribute__ ((always_inline)) void withVex (Body&& body) noexcept
    {
       #if VYX_BIQUAD_VEX
        if (biquad::hasVex)
        {
            detail::runVex (body);
            return;
        }
       #endif
        body();
    }

    inline __m128 load (const float* a, const float* b, int i) noexcept
    {
        /* Each single load clears its upper lanes, so the result is a[i], b[i], 0, 0. Nothing
           beyond index i is read, so i may be the last sample. */
        return _mm_unpacklo_ps (_mm_load_ss (a + i), _mm_load_ss (b + i));
    }

    inline __m128 pair (float a, float b) noexcept
    {
        return _mm_setr_ps (a, b, 0.0f, 0.0f);
    }

    inline __m128d pairD (double a, double b) noexcept
    {
        return _mm_setr_pd (a, b);
    }

    inline void store (float* a, float* b, int i, __m128 v) noexcept
    {
        _mm_store_ss (a + i, v);
        /* The single store writes only the lowest lane, so lane 1 is first copied down to it. */
        _mm_store_ss (b + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    inline float lane0 (__m128 v) noexcept { return _mm_cvtss_f32 (v); }
    inline float lane1 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

    inline __m128 signMask() noexcept { return _mm_set1_ps (-0.0f); }

    /* Clears the sign bit only, so a NaN stays a NaN. */
    inline __m128 abs (__m128 x) noexcept { return _mm_andnot_ps (signMask(), x); }

    /** a < b ? ifLess : otherwise */
    inline __m128 selectLess (__m128 a, __m128 b, __m128 ifLess, __m128 otherwise) noexcept
    {
        /* The comparison is false if either side is NaN, which then selects otherwise. */
        const auto m = _mm_cmplt_ps (a, b);
        return _mm_or_ps (_mm_and_ps (m, ifLess), _mm_andnot_ps (m, otherwise));
    }

    /** juce::jlimit (lo, hi, x), NaN passing through as there. */
    inline __m128 limit (float lo, float hi, __m128 x) noexcept
    {
        /* The operand order matters: SSE min and max return their second operand when either is
           NaN, so x has to come second in both. */
        return _mm_min_ps (_mm_set1_ps (hi), _mm_max_ps (_mm_set1_ps (lo), x));
    }

    /** isfinite (x) ? x : 0 */
    inline __m128 finiteOrZero (__m128 x) noexcept
    {
        /* Infinity is not less than itself and NaN compares false, so both get an empty mask and
           become +0. */
        const auto finite = _mm_cmplt_ps (abs (x), _mm_set1_ps (std::numeric_limits<float>::infinity()));
        return _mm_and_ps (finite, x);
    }

    /** vyxdsp::detail::expParts per double lane. */
    struct ExpParts
    {
        /* s is 2^k and u is e^r - 1, so e^t = s + s * u. They stay apart so that fastTanh can take
           1 from s before the small term is added. */
        __m128d s, u;
    };

    /* Splits t into k * ln 2 + r, with r at most about 0.35 either way. For t = 2, k is 3 and r
       about -0.0794, so s = 8, u is about -0.0764 and s + s * u about 7.389. There is no range
       check: k must lie within -1022 to 1023 for s to be a normal double. */
    inline ExpParts expParts (__m128d t) noexcept
    {
        /* Adding 1.5 * 2^52 leaves no room for fraction bits, so the sum is rounded to a whole
           number and its lowest bits hold k, negative values included. */
        const auto roundingShift = _mm_set1_pd (6755399441055744.0);
        const auto shifted = _mm_add_pd (_mm_mul_pd (t, _mm_set1_pd (1.4426950408889634)), roundingShift);
        const auto k = _mm_sub_pd (shifted, roundingShift);
        const auto r = _mm_sub_pd (t, _mm_mul_pd (k, _mm_set1_pd (0.6931471805599453)));

        /* The series of (e^r - 1) / r up to r^7 / 40320, from the innermost term outwards; the
           factor r follows in the return. */
        auto q = _mm_add_pd (_mm_set1_pd (1.0 / 5040), _mm_mul_pd (r, _mm_set1_pd (1.0 / 40320)));
        q = _mm_add_pd (_mm_set1_pd (1.0 / 720), _mm_mul_pd (r, q));
        q = _mm_add_pd (_mm_set1_pd (1.0 / 120), _mm_mul_pd (r, q));
        q = _mm_add_pd (_mm_set1_pd (1.0 / 24), _mm_mul_pd (r, q));
        q = _mm_add_pd (_mm_set1_pd (1.0 / 6), _mm_mul_pd (r, q));
        q = _mm_add_pd (_mm_set1_pd (1.0 / 2), _mm_mul_pd (r, q));
        q = _mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (r, q));

        /* The shift moves k into the exponent field and pushes the other bits out; adding the bits
           of 1.0 supplies the exponent bias, giving 2^k. */
        const auto bits = _mm_add_epi64 (_mm_slli_epi64 (_mm_castpd_si128 (shifted), 52),
                                         _mm_set1_epi64x (0x3ff0000000000000ll));
        return { _mm_castsi128_pd (bits), _mm_mul_pd (r, q) };
    }

    /** vyxdsp::fastTanh per lane. */
    inline __m128 fastTanh (__m128 x) noexcept
    {
        auto v = _mm_cvtps_pd (x);
        /* At 9.1 tanh is about 2.5e-8 below 1, which rounds to exactly 1.0f, so clamping costs
           nothing and keeps expParts in range. With v as second operand a NaN passes through. */
        v = _mm_max_pd (_mm_set1_pd (-9.1), v);
        v = _mm_min_pd (_mm_set1_pd (9.1), v);

        const auto [s, u] = expParts (_mm_mul_pd (_mm_set1_pd (2.0), v));

        const auto one = _mm_set1_pd (1.0);
        const auto su = _mm_mul_pd (s, u);
        /* (e^2v - 1) / (e^2v + 1). Near zero s is 1, so s - 1 is exactly 0 and the numerator is u
           itself, with no digits lost to cancellation. */
        const auto y = _mm_cvtpd_ps (_mm_div_pd (_mm_add_pd (_mm_sub_pd (s, one), su), _mm_add_pd (_mm_add_pd (s, one), su)));
        /* Takes the sign from x, so that -0 gives -0. */
        return _mm_or_ps (_mm_andnot_ps (signMask(), y), _mm_and_ps (signMask(), x));
    }

    /** vyxdsp::fastPow per lane, for lanes holding normal positive floats (any other lane gives a
        value to be discarded). */
    inline __m128 fastPow (__m128 x, float p) noexcept
    {
        const auto bits = _mm_castps_si128 (x);
        /* The shift brings the sign bit down too, so a negative x would give a wrong exponent. */
        const auto exponent = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
        const auto mantissa = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                                              _mm_set1_epi32 (0x3f800000)));

        const auto one = _mm_set1_pd (1.0);
        auto m = _mm_cvtps_pd (mantissa);
        /* Halving mantissas above sqrt 2 and raising the exponent by one keeps m near 1, where the
           series converges fast. For x = 3, 1.5 * 2^1 becomes 0.75 * 2^2. */
        const auto above = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
        m = _mm_or_pd (_mm_and_pd (above, _mm_mul_pd (m, _mm_set1_pd (0.5))), _mm_andnot_pd (above, m));
        const auto e = _mm_add_pd (_mm_cvtepi32_pd (exponent), _mm_and_pd (above, one));

        /* ln m = 2 * (t + t^3 / 3 + ... + t^11 / 11) with t = (m - 1) / (m + 1), which stays
           within about 0.172 either way. */
        const auto t = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
        const auto t2 = _mm_mul_pd (t, t);
        auto series = _mm_add_pd (_mm_set1_pd (1.0 / 9), _mm_mul_pd (t2, _mm_set1_pd (1.0 / 11)));
        series = _mm_add_pd (_mm_set1_pd (1.0 / 7), _mm_mul_pd (t2, series));
        series = _mm_add_pd (_mm_set1_pd (1.0 / 5), _mm_mul_pd (t2, series));
        series = _mm_add_pd (_mm_set1_pd (1.0 / 3), _mm_mul_pd (t2, series));
        series = _mm_add_pd (one, _mm_mul_pd (t2, series));
        const auto lnM = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), t), series);

        const auto lnX = _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (0.6931471805599453)), lnM);
        const auto [s, u] = expParts (_mm_mul_pd (_mm_set1_pd ((double) p), lnX));
        return _mm_cvtpd_ps (_mm_add_pd (s, _mm_mul_pd (s, u)));
    }

    /** vyxdsp::tanhNearZero per lane. */
    inline __m128 tanhNearZero (__m128 z) noexcept
    {
        /* The Taylor series of tanh up to v^9, without a clamp, so it holds only for small z: 0.5
           gives about 0.46212, as tanh does, but 2 gives about 7.9. */
        const auto v = _mm_cvtps_pd (z);
        const auto v2 = _mm_mul_pd (v, v);
        auto p = _mm_add_pd (_mm_set1_pd (-17.0 / 315), _mm_mul_pd (v2, _mm_set1_pd (62.0 / 2835)));
        p = _mm_add_pd (_mm_set1_pd (2.0 / 15), _mm_mul_pd (v2, p));
        p = _mm_add_pd (_mm_set1_pd (-1.0 / 3), _mm_mul_pd (v2, p));
        p = _mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (v2, p));
        return _mm_cvtpd_ps (_mm_mul_pd (v, p));
    }

    /** One ChainBiquadDouble per lane, stepped as its processSample steps. */
    struct DoubleBiquad
    {
        __m128d c[5], s1, s2;

        template <typename Filter>
        DoubleBiquad (const Filter& a, const Filter& b) noexcept
        {
            biquad::packDoublePair (a.c, b.c, c);
            s1 = pairD (a.s1, b.s1);
            s2 = pairD (a.s2, b.s2);
        }

        __m128 process (__m128 input) noexcept
        {
            return _mm_cvtpd_ps (processDouble (_mm_cvtps_pd (input)));
        }

        /** One step without the rounding to float: as a stage inside a cascade. */
        __m128d processDouble (__m128d x) noexcept
        {
            /* The order is fixed: y needs the old s1, and s1 needs the old s2 before that is
               overwritten. */
            const auto y = _mm_add_pd (_mm_mul_pd (c[0], x), s1);
            s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (c[1], x), _mm_mul_pd (c[3], y)), s2);
            s2 = _mm_sub_pd (_mm_mul_pd (c[2], x), _mm_mul_pd (c[4], y));
            return y;
        }

        /* Writes the states back unsnapped, a from lane 0 and b from lane 1. The filters must hold
           double states. */
        template <typename Filter>
        void storeStates (Filter& a, Filter& b) const noexcept
        {
            _mm_storel_pd (&a.s1, s1);
            _mm_storeh_pd (&b.s1, s1);
            _mm_storel_pd (&a.s2, s2);
            _mm_storeh_pd (&b.s2, s2);
        }

        /** storeStates, then each filter's snapToZero. */
        template <typename Filter>
        void storeSnappedStates (Filter& a, Filter& b) const noexcept
        {
            /* Only the stored copies are snapped; s1 and s2 in this object keep their values. */
            const auto t1 = biquad::snappedPair (s1), t2 = biquad::snappedPair (s2);
            _mm_storel_pd (&a.s1, t1);
            _mm_storeh_pd (&b.s1, t1);
            _mm_storel_pd (&a.s2, t2);
            _mm_storeh_pd (&b.s2, t2);
        }
    };

    /** One PeakFollower per lane. */
    struct PeakFollowers
    {
        __m128 attack, release, y;

        PeakFollowers (const PeakFollower& a, const PeakFollower& b) noexcept
            : attack (pair (a.attack, b.attack)), release (pair (a.release, b.release)), y (pair (a.y, b.y)) {}

        __m128 process (__m128 x) noexcept
        {
            const auto in = abs (x);
            /* Rising input takes the attack coefficient, falling input the release. A smaller
               coefficient follows faster: with y = 0, in = 1 and c = 0.9, the new y is 0.1. */
            const auto c = selectLess (y, in, attack, release);
            y = _mm_add_ps (in, _mm_mul_ps (c, _mm_sub_ps (y, in)));
            return y;
        }

        /* Only the envelope is written back; the coefficients are never changed here. */
        void store (PeakFollower& a, PeakFollower& b) const noexcept
        {
            a.y = lane0 (y);
            b.y = lane1 (y);
        }
    };
}
#endif
