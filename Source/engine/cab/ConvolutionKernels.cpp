#include "ConvolutionKernels.h"

#include "engine/BiquadCascade.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

#if (defined (__x86_64__) || defined (__i386__)) && (defined (__GNUC__) || defined (__clang__))
 #define VYX_CONVOLVER_AVX 1
 #define VYX_AVX_TARGET __attribute__ ((target ("avx")))
 #include <immintrin.h>
#else
 #define VYX_CONVOLVER_AVX 0
#endif

namespace
{
    // Restrict-qualified parameters let the compiler vectorise the products: each bin's sum is
    // the same expression in the same order as a scalar loop, so every instruction set gives the
    // same bits (no fused multiply-adds: those round differently).
    inline __attribute__ ((always_inline))
    void multiplyAddLoop (float* __restrict sumRe, float* __restrict sumIm, const float* __restrict xRe,
                          const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                          std::size_t numBins) noexcept
    {
        for (std::size_t k = 0; k < numBins; ++k)
        {
            sumRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
            sumIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
        }
    }

    // Two partitions in one pass over the sum, added in the same order as two passes.
    inline __attribute__ ((always_inline))
    void multiplyAddTwoLoop (float* __restrict sumRe, float* __restrict sumIm,
                             const float* __restrict xRe, const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                             const float* __restrict yRe, const float* __restrict yIm, const float* __restrict gRe, const float* __restrict gIm,
                             std::size_t numBins) noexcept
    {
        for (std::size_t k = 0; k < numBins; ++k)
        {
            sumRe[k] = (sumRe[k] + (xRe[k] * hRe[k] - xIm[k] * hIm[k])) + (yRe[k] * gRe[k] - yIm[k] * gIm[k]);
            sumIm[k] = (sumIm[k] + (xRe[k] * hIm[k] + xIm[k] * hRe[k])) + (yRe[k] * gIm[k] + yIm[k] * gRe[k]);
        }
    }

    // Three or four spectra of one layout: few arguments, all in registers.
    inline __attribute__ ((always_inline))
    void multiplyAddOne (float* sum, const float* x, const float* h, std::size_t bins) noexcept
    {
        multiplyAddLoop (sum, sum + bins, x, x + bins, h, h + bins, bins);
    }

    inline __attribute__ ((always_inline))
    void multiplyAddPair (float* sum, const float* x, const float* y, const float* h, std::size_t bins) noexcept
    {
        const auto* g = h + 2 * bins;
        multiplyAddTwoLoop (sum, sum + bins, x, x + bins, h, h + bins, y, y + bins, g, g + bins, bins);
    }

    void multiplyAddPlain (float* sum, const float* x, const float* h, std::size_t bins) noexcept
    {
        multiplyAddOne (sum, x, h, bins);
    }

    void multiplyAddTwoPlain (float* sum, const float* x, const float* y, const float* h, std::size_t bins) noexcept
    {
        multiplyAddPair (sum, x, y, h, bins);
    }

    // One bin of multiplyInterleaved: all of them without AVX, the last few with it.
    inline __attribute__ ((always_inline))
    void multiplyBin (float* xy, const float* sumRe, const float* sumIm, const float* hRe, const float* hIm,
                      float* keepRe, float* keepIm, std::size_t k) noexcept
    {
        const auto xr = xy[2 * k], xi = xy[2 * k + 1];
        if (keepRe != nullptr)
        {
            keepRe[k] = xr;
            keepIm[k] = xi;
        }
        xy[2 * k] = sumRe[k] + (xr * hRe[k] - xi * hIm[k]);
        xy[2 * k + 1] = sumIm[k] + (xr * hIm[k] + xi * hRe[k]);
    }

    // The last group of four sums, cut to the outputs asked for.
    void storeGroup (const float* group, float* output, std::size_t first, std::size_t numSamples, const float* addend) noexcept
    {
        const auto n = std::min ((std::size_t) 4, numSamples - first);
        for (std::size_t j = 0; j < n; ++j)
            output[first + j] = addend != nullptr ? group[j] + addend[first + j] : group[j];
    }

    // directSums from output `first` on, without AVX: out of line, so that the common call,
    // whole groups of sixteen on eight lanes, sets up none of it.
    [[gnu::noinline]] void directSumsFrom (std::size_t first, const float* x, const float* taps, std::size_t length,
                                           float* output, std::size_t numSamples, const float* addend) noexcept
    {
       #if JUCE_USE_SSE_INTRINSICS
        for (; first < numSamples; first += 4)
        {
            if (numSamples - first >= 16)
            {
                auto s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
                const auto* in = x + first;
                for (std::size_t m = 0; m < length; ++m, ++in)
                {
                    const auto tap = _mm_loadu_ps (taps + 4 * m);
                    s0 = _mm_add_ps (s0, _mm_mul_ps (tap, _mm_loadu_ps (in)));
                    s1 = _mm_add_ps (s1, _mm_mul_ps (tap, _mm_loadu_ps (in + 4)));
                    s2 = _mm_add_ps (s2, _mm_mul_ps (tap, _mm_loadu_ps (in + 8)));
                    s3 = _mm_add_ps (s3, _mm_mul_ps (tap, _mm_loadu_ps (in + 12)));
                }
                if (addend != nullptr)
                {
                    s0 = _mm_add_ps (s0, _mm_loadu_ps (addend + first));
                    s1 = _mm_add_ps (s1, _mm_loadu_ps (addend + first + 4));
                    s2 = _mm_add_ps (s2, _mm_loadu_ps (addend + first + 8));
                    s3 = _mm_add_ps (s3, _mm_loadu_ps (addend + first + 12));
                }
                _mm_storeu_ps (output + first, s0);
                _mm_storeu_ps (output + first + 4, s1);
                _mm_storeu_ps (output + first + 8, s2);
                _mm_storeu_ps (output + first + 12, s3);
                first += 12;
                continue;
            }

            auto sum = _mm_setzero_ps();
            const auto* in = x + first;
            for (std::size_t m = 0; m < length; ++m)
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_loadu_ps (taps + 4 * m), _mm_loadu_ps (in + m)));

            alignas (16) float group[4];
            _mm_store_ps (group, sum);
            storeGroup (group, output, first, numSamples, addend);
        }
       #else
        for (; first < numSamples; first += 4)
        {
            float group[4] = {};
            for (std::size_t m = 0; m < length; ++m)
                for (std::size_t j = 0; j < 4; ++j)
                    group[j] += taps[4 * m] * x[first + m + j];

            storeGroup (group, output, first, numSamples, addend);
        }
       #endif
    }

   #if VYX_CONVOLVER_AVX
    // Eight bins a pass: the interleaved spectrum is split into real and imaginary registers in
    // bin order, multiplied as the scalar loop does, and interleaved again.
    VYX_AVX_TARGET std::size_t multiplyInterleavedAvx (float* xy, const float* sumRe, const float* sumIm, const float* hRe,
                                                       const float* hIm, float* keepRe, float* keepIm,
                                                       std::size_t numBins) noexcept
    {
        std::size_t k = 0;
        for (; k + 8 <= numBins; k += 8)
        {
            const auto a = _mm256_loadu_ps (xy + 2 * k);            // r0 i0 r1 i1 r2 i2 r3 i3
            const auto b = _mm256_loadu_ps (xy + 2 * k + 8);        // r4 i4 r5 i5 r6 i6 r7 i7
            const auto low = _mm256_permute2f128_ps (a, b, 0x20);   // r0 i0 r1 i1 r4 i4 r5 i5
            const auto high = _mm256_permute2f128_ps (a, b, 0x31);  // r2 i2 r3 i3 r6 i6 r7 i7
            const auto xr = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
            const auto xi = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));

            if (keepRe != nullptr)
            {
                _mm256_storeu_ps (keepRe + k, xr);
                _mm256_storeu_ps (keepIm + k, xi);
            }

            const auto hr = _mm256_loadu_ps (hRe + k), hi = _mm256_loadu_ps (hIm + k);
            const auto yr = _mm256_add_ps (_mm256_loadu_ps (sumRe + k),
                                           _mm256_sub_ps (_mm256_mul_ps (xr, hr), _mm256_mul_ps (xi, hi)));
            const auto yi = _mm256_add_ps (_mm256_loadu_ps (sumIm + k),
                                           _mm256_add_ps (_mm256_mul_ps (xr, hi), _mm256_mul_ps (xi, hr)));

            const auto first = _mm256_unpacklo_ps (yr, yi);         // r0 i0 r1 i1 r4 i4 r5 i5
            const auto second = _mm256_unpackhi_ps (yr, yi);        // r2 i2 r3 i3 r6 i6 r7 i7
            _mm256_storeu_ps (xy + 2 * k, _mm256_permute2f128_ps (first, second, 0x20));
            _mm256_storeu_ps (xy + 2 * k + 8, _mm256_permute2f128_ps (first, second, 0x31));
        }

        return k;
    }

    // The same loops on eight lanes where the processor has them.
    VYX_AVX_TARGET void multiplyAddAvx (float* sum, const float* x, const float* h, std::size_t bins) noexcept
    {
        multiplyAddOne (sum, x, h, bins);
    }

    VYX_AVX_TARGET void multiplyAddTwoAvx (float* sum, const float* x, const float* y, const float* h, std::size_t bins) noexcept
    {
        multiplyAddPair (sum, x, y, h, bins);
    }

    // The direct head's sums (see processDirect) on eight lanes, sixteen outputs at a time, four
    // taps a pass; the last few outputs as without AVX.
    VYX_AVX_TARGET void directSumsAvx (const float* x, const float* taps, std::size_t length,
                                              float* output, std::size_t numSamples, const float* addend) noexcept
    {
        std::size_t first = 0;
        for (; first + 16 <= numSamples; first += 16)
        {
            auto s0 = _mm256_setzero_ps(), s1 = s0;
            const auto* in = x + first;
            std::size_t m = 0;
            for (; m + 4 <= length; m += 4, in += 4)
            {
                for (std::size_t j = 0; j < 4; ++j)
                {
                    const auto tap = _mm256_broadcast_ss (taps + 4 * (m + j));
                    s0 = _mm256_add_ps (s0, _mm256_mul_ps (tap, _mm256_loadu_ps (in + j)));
                    s1 = _mm256_add_ps (s1, _mm256_mul_ps (tap, _mm256_loadu_ps (in + j + 8)));
                }
            }
            for (; m < length; ++m, ++in)
            {
                const auto tap = _mm256_broadcast_ss (taps + 4 * m);
                s0 = _mm256_add_ps (s0, _mm256_mul_ps (tap, _mm256_loadu_ps (in)));
                s1 = _mm256_add_ps (s1, _mm256_mul_ps (tap, _mm256_loadu_ps (in + 8)));
            }
            if (addend != nullptr)
            {
                s0 = _mm256_add_ps (s0, _mm256_loadu_ps (addend + first));
                s1 = _mm256_add_ps (s1, _mm256_loadu_ps (addend + first + 8));
            }
            _mm256_storeu_ps (output + first, s0);
            _mm256_storeu_ps (output + first + 8, s1);
        }

        if (first < numSamples)
            directSumsFrom (first, x, taps, length, output, numSamples, addend);
    }
   #endif

    bool processorHasAvxInternal() noexcept
    {
       #if VYX_CONVOLVER_AVX && VYX_BIQUAD_VEX
        return vyxdsp::biquad::hasVex;
       #else
        return false;
       #endif
    }
}

namespace vyxdsp::convolution
{
    bool processorHasAvx() noexcept
    {
        return processorHasAvxInternal();
    }

    void multiplyAdd (float* sum, const float* x, const float* h, std::size_t bins, bool avx) noexcept
    {
       #if VYX_CONVOLVER_AVX
        if (avx)
            return multiplyAddAvx (sum, x, h, bins);
       #endif
        juce::ignoreUnused (avx);
        multiplyAddPlain (sum, x, h, bins);
    }

    void multiplyAddTwo (float* sum, const float* x, const float* y, const float* h, std::size_t bins, bool avx) noexcept
    {
       #if VYX_CONVOLVER_AVX
        if (avx)
            return multiplyAddTwoAvx (sum, x, y, h, bins);
       #endif
        juce::ignoreUnused (avx);
        multiplyAddTwoPlain (sum, x, y, h, bins);
    }

    void multiplyInterleaved (float* xy, const float* sumRe, const float* sumIm, const float* hRe, const float* hIm,
                              float* keepRe, float* keepIm, std::size_t numBins, bool avx) noexcept
    {
        std::size_t k = 0;
       #if VYX_CONVOLVER_AVX
        if (avx)
            k = multiplyInterleavedAvx (xy, sumRe, sumIm, hRe, hIm, keepRe, keepIm, numBins);
       #endif
        juce::ignoreUnused (avx);

        for (; k < numBins; ++k)
            multiplyBin (xy, sumRe, sumIm, hRe, hIm, keepRe, keepIm, k);
    }

    void directSums (const float* x, const float* taps, std::size_t length, float* output, std::size_t numSamples,
                     bool avx, const float* addend) noexcept
    {
        // Each output is one sum over the reversed taps, in the same order for every output and
        // every instruction set; the inner loops run across neighbouring outputs, four or eight
        // to a register. Outputs go in groups of sixteen, then of four: the last group may read
        // past the chunk into the padding, and those sums are dropped.
       #if VYX_CONVOLVER_AVX
        if (avx)
            return directSumsAvx (x, taps, length, output, numSamples, addend);
       #endif
        juce::ignoreUnused (avx);
        directSumsFrom (0, x, taps, length, output, numSamples, addend);
    }
}
