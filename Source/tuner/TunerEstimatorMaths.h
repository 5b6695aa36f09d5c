#pragma once

// Small numeric pieces shared by the two pitch estimators.
#include <algorithm>
#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace vyxdsp::tunermaths
{
    inline constexpr double pi = 3.14159265358979323846;
    inline constexpr float noScore = -1.0e9f;

    inline int nearestInt (double x) noexcept { return (int) std::round (x); }

    // Vertex of the parabola through three neighbouring points, relative to the middle one.
    inline double parabolicOffset (double a, double b, double c, bool fastRule) noexcept
    {
        const double den = a - 2.0 * b + c;
        if (fastRule ? std::abs (2.0 * den) <= 1.0e-9 : std::abs (den) <= 1.0e-18)
            return 0.0;
        return std::clamp ((a - c) / (2.0 * den), -0.5, 0.5);
    }

    // Sum of (a[j] - b[j])^2 in double. The squares are positive, so short runs summed in
    // single precision lose only a few ulps relative to the sum itself, and single-precision
    // lanes run four at a time.
    inline double squaredDifference (const float* a, const float* b, int count) noexcept
    {
        constexpr int run = 256;
        double total = 0.0;

        for (int start = 0; start < count; start += run)
        {
            const int end = std::min (count, start + run);
            int j = start;
            float partial = 0.0f;
#if defined (__SSE2__)
            __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
            for (; j + 8 <= end; j += 8)
            {
                const __m128 e0 = _mm_sub_ps (_mm_loadu_ps (a + j), _mm_loadu_ps (b + j));
                const __m128 e1 = _mm_sub_ps (_mm_loadu_ps (a + j + 4), _mm_loadu_ps (b + j + 4));
                acc0 = _mm_add_ps (acc0, _mm_mul_ps (e0, e0));
                acc1 = _mm_add_ps (acc1, _mm_mul_ps (e1, e1));
            }
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, _mm_add_ps (acc0, acc1));
            partial = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
            for (; j < end; ++j)
            {
                const float e = a[j] - b[j];
                partial += e * e;
            }
            total += (double) partial;
        }

        return total;
    }

    inline bool isLocalMinimum (const float* d, int tau) noexcept
    {
        return d[tau - 1] >= d[tau] && d[tau + 1] >= d[tau];
    }

    inline void fillHann (float* w, int n)
    {
        if (n == 1)
        {
            w[0] = 1.0f;
            return;
        }
        for (int j = 0; j < n; ++j)
            w[j] = (float) ((1.0 - std::cos (2.0 * pi * j / (n - 1))) * 0.5);
    }

    // Magnitudes of bins 0..size/2 of a real-only forward transform, written over its start.
    inline void magnitudesInPlace (float* data, int size) noexcept
    {
        for (int k = 0; k <= size / 2; ++k)
            data[k] = std::hypot (data[2 * k], data[2 * k + 1]);
        std::fill (data + size / 2 + 1, data + 2 * size, 0.0f);
    }

    // Weighted mean log magnitude of the first harmonics of bin k; a harmonic joins only while
    // it stays below halfSize and limitHz, and the first one that does not ends the sum.
    inline float harmonicScore (const float* magnitudes, int k, int halfSize, double binHz, double limitHz) noexcept
    {
        static constexpr float weights[] = { 1.0f, 0.5f, 1.0f / 3.0f, 0.25f };
        float sum = 0.0f, weightSum = 0.0f;

        for (int h = 1; h <= 4; ++h)
        {
            const int bin = h * k;
            if (! (bin < halfSize && bin * binHz <= limitHz))
                break;
            sum += weights[h - 1] * std::log (magnitudes[bin] + 1.0e-8f);
            weightSum += weights[h - 1];
        }

        return weightSum > 0.0f ? sum / weightSum : noScore;
    }
}
