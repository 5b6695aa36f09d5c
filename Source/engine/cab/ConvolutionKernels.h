#pragma once

#include <cstddef>

/** The cabinet convolution's inner loops. Every variant adds in the same order, so the wide ones
    give the same bits as the narrow ones (no fused multiply-adds: those round differently); `avx`
    picks eight lanes and may only be true where processorHasAvx says so. Real-time safe. */
namespace vyxdsp::convolution
{
    bool processorHasAvx() noexcept;

    /** sum += x * h over split complex spectra of `bins` bins: the real parts, then the imaginary
        parts from `bins` on. */
    void multiplyAdd (float* sum, const float* x, const float* h, std::size_t bins, bool avx) noexcept;

    /** sum += x * h, then sum += y * g, in one pass, where g follows h (2 * bins further on). */
    void multiplyAddTwo (float* sum, const float* x, const float* y, const float* h, std::size_t bins, bool avx) noexcept;

    /** The product that completes a block, on an interleaved spectrum xy of numBins bins, in place:
        xy = sum + (xy * h), with sum and h split. When keepRe is not null, xy is first copied there
        and to keepIm split. */
    void multiplyInterleaved (float* xy, const float* sumRe, const float* sumIm, const float* hRe, const float* hIm,
                              float* keepRe, float* keepIm, std::size_t numBins, bool avx) noexcept;

    /** output[i] = sum over m of taps[4 m] * x[i + m], m < length, for i < numSamples: taps holds
        each (reversed) tap four times, and x must be readable up to numSamples + length + 15.
        With `addend`, output[i] = that sum + addend[i]. */
    void directSums (const float* x, const float* taps, std::size_t length, float* output, std::size_t numSamples,
                     bool avx, const float* addend = nullptr) noexcept;
}
