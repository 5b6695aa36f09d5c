/*
 * Works on float audio blocks in place: clamps samples and measures peaks, turns peaks into meter
 * positions, and runs two faded stages, a limiter and a mute. The clamp and peak entry points pick
 * an eight-wide, four-wide or scalar loop, and each wider loop hands its leftover samples to the
 * next narrower one. The two classes carry state from block to block, namely a fade and, for the
 * limiter, one gain per channel, so prepare() has to set the sample rate before process() is used.
 * Both take a short path while their fade rests and go sample by sample while it moves.
 */
#include "OutputStage.h"

#include "engine/DspHelpers.h"

#include <cmath>
#include <limits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define VYX_OUT_SSE 1
#else
 #define VYX_OUT_SSE 0
#endif

#include "engine/BiquadCascade.h"

#if VYX_OUT_SSE && VYX_BIQUAD_VEX
 #include <immintrin.h>
 #define VYX_OUT_AVX 1
 #define VYX_OUT_AVX_TARGET VYX_VEX_TARGET
#else
 #define VYX_OUT_AVX 0
#endif

namespace
{
   #if VYX_OUT_SSE
    // Folds the upper two lanes onto the lower two, then lane 1 onto lane 0, so two max operations
    // cover all four lanes.
    float largestLane (__m128 v) noexcept
    {
        v = _mm_max_ps (v, _mm_movehl_ps (v, v));
        return _mm_cvtss_f32 (_mm_max_ss (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))));
    }
   #endif

    /** Samples whose magnitude is at most `saneLimit` are limited to +-limit, the rest (NaN too)
        become 0; returns the largest magnitude left. Compares and bit masks only, so a denormal
        passes as it is whatever the flush-to-zero mode. */
    template <bool scaled>
    float clampChannel (float* d, int n, float saneLimit, float limit, float gain = 1.0f) noexcept
    {
        int i = 0;
        float peak = 0.0f;
       #if VYX_OUT_SSE
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 sane = _mm_set1_ps (saneLimit);
        const __m128 hi = _mm_set1_ps (limit);
        const __m128 g = _mm_set1_ps (gain);
        __m128 peaks = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
        {
            // The magnitude is limited and the sign put back, which is the symmetric limit.
            const __m128 x = scaled ? _mm_mul_ps (_mm_loadu_ps (d + i), g) : _mm_loadu_ps (d + i);
            const __m128 a = _mm_and_ps (x, absMask);
            const __m128 sign = _mm_xor_ps (x, a);
            // An ordered compare is false for NaN, so the keep mask clears magnitude and sign
            // together. With limits 32 and 4, -10 has magnitude 10, becomes 4 and leaves as -4,
            // while -40 fails the compare and leaves as 0.
            const __m128 keep = _mm_cmple_ps (a, sane);
            const __m128 above = _mm_cmplt_ps (hi, a);
            const __m128 m = _mm_and_ps (keep, _mm_or_ps (_mm_and_ps (above, hi), _mm_andnot_ps (above, a)));
            _mm_storeu_ps (d + i, _mm_or_ps (_mm_and_ps (keep, sign), m));
            peaks = _mm_max_ps (m, peaks);
        }
        peak = largestLane (peaks);
       #endif
        // Takes the last zero to three samples after the vector loop, or the whole channel where
        // SSE is not built in.
        for (; i < n; ++i)
        {
            const float x = scaled ? d[i] * gain : d[i];
            // NaN fails the comparison, so it lands on 0 along with the runaway values.
            const float y = std::abs (x) <= saneLimit ? juce::jlimit (-limit, limit, x) : 0.0f;
            d[i] = y;
            peak = juce::jmax (peak, std::abs (y));
        }
        return peak;
    }

    // The data has to be the first operand of _mm_max_ps: when either operand is NaN the
    // instruction returns the second one, so the running peak survives. The scalar tail keeps its
    // peak too, since a comparison with NaN is false.
    float peakFourWide (const float* d, int n) noexcept
    {
        int i = 0;
        float peak = 0.0f;
       #if VYX_OUT_SSE
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 peaks = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
            peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (d + i), absMask), peaks);
        peak = largestLane (peaks);
       #endif
        for (; i < n; ++i)
            peak = juce::jmax (peak, std::abs (d[i]));
        return peak;
    }

   #if VYX_OUT_AVX
    VYX_OUT_AVX_TARGET float largestLane (__m256 v) noexcept
    {
        return largestLane (_mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1)));
    }

    /** clampChannel eight samples at a time, the same operations on every sample. */
    template <bool scaled>
    VYX_OUT_AVX_TARGET float clampChannelAvx (float* d, int n, float saneLimit, float limit, float gain) noexcept
    {
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const __m256 sane = _mm256_set1_ps (saneLimit);
        const __m256 hi = _mm256_set1_ps (limit);
        const __m256 g = _mm256_set1_ps (gain);
        __m256 peaks = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m256 x = scaled ? _mm256_mul_ps (_mm256_loadu_ps (d + i), g) : _mm256_loadu_ps (d + i);
            const __m256 a = _mm256_and_ps (x, absMask);
            const __m256 sign = _mm256_xor_ps (x, a);
            const __m256 keep = _mm256_cmp_ps (a, sane, _CMP_LE_OQ);
            const __m256 above = _mm256_cmp_ps (hi, a, _CMP_LT_OQ);
            const __m256 m = _mm256_and_ps (keep, _mm256_or_ps (_mm256_and_ps (above, hi), _mm256_andnot_ps (above, a)));
            _mm256_storeu_ps (d + i, _mm256_or_ps (_mm256_and_ps (keep, sign), m));
            peaks = _mm256_max_ps (m, peaks);
        }
        // Up to seven samples are left here. With n = 15, eight go through the loop above, four
        // through the SSE loop and three through the scalar tail.
        return std::max (largestLane (peaks), clampChannel<scaled> (d + i, n - i, saneLimit, limit, gain));
    }

    VYX_OUT_AVX_TARGET float peakAvx (const float* d, int n) noexcept
    {
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        __m256 peaks = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= n; i += 8)
            peaks = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (d + i), absMask), peaks);
        return std::max (largestLane (peaks), peakFourWide (d + i, n - i));
    }
   #endif

    template <bool scaled>
    float clampAnyWidth (float* d, int n, float saneLimit, float limit, float gain = 1.0f) noexcept
    {
       #if VYX_OUT_AVX
        // The AVX functions are compiled for their own instruction target, so they may only be
        // entered when hasVex says the instructions can be used.
        if (vyxdsp::biquad::hasVex)
            return clampChannelAvx<scaled> (d, n, saneLimit, limit, gain);
       #endif
        return clampChannel<scaled> (d, n, saneLimit, limit, gain);
    }
}

namespace vyxdsp::out
{
    // Counts larger than the buffer are cut down to its size. The limit of 4 is about +12 dB over
    // full scale.
    void clampBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        const int channels = std::min (numChannels, buffer.getNumChannels());
        const int n = std::min (numSamples, buffer.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            clampAnyWidth<false> (buffer.getWritePointer (ch), n, 32.0f, 4.0f);
    }

    // Both limits apply to the product, not to the stored sample. With a gain of 0.5 a sample of
    // 40 becomes 20 and is limited to 4, whereas unscaled it would be zeroed. Channels from
    // numScaledChannels upward get the plain clamp.
    void scaleAndClampBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float gain,
                             int numScaledChannels) noexcept
    {
        const int channels = std::min (numChannels, buffer.getNumChannels());
        const int n = std::min (numSamples, buffer.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            if (ch < numScaledChannels)
                clampAnyWidth<true> (buffer.getWritePointer (ch), n, 32.0f, 4.0f, gain);
            else
                clampAnyWidth<false> (buffer.getWritePointer (ch), n, 32.0f, 4.0f);
    }

    // With the largest float as the sane limit only infinities and NaN become 0, so a finite 1000
    // is limited to 32 here, where clampBlock would drop it.
    float clampInput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        const int channels = std::min (numChannels, buffer.getNumChannels());
        const int n = std::min (numSamples, buffer.getNumSamples());
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            peak = juce::jmax (peak, clampAnyWidth<false> (buffer.getWritePointer (ch), n, std::numeric_limits<float>::max(), 32.0f));
        return peak;
    }

    float peakMagnitude (const float* d, int n) noexcept
    {
       #if VYX_OUT_AVX
        // Below eight samples the AVX loop would not run once, so the four-wide version is called
        // directly.
        if (vyxdsp::biquad::hasVex && n >= 8)
            return peakAvx (d, n);
       #endif
        return peakFourWide (d, n);
    }

    // Decay over a whole block with a time constant of 0.1 s: 480 samples at 48000 Hz give
    // exp(-0.1), about 0.905. Two blocks of 240 multiply to the same factor, so the fall does not
    // depend on block size. A rate of 1 or less gives 1, which holds the peak.
    float peakMeterRelease (int numSamples, double sampleRate) noexcept
    {
        return sampleRate > 1.0 ? (float) std::exp (-(double) numSamples / (0.1 * sampleRate)) : 1.0f;
    }

    float updatePeakMeter (float& heldPeak, float blockPeak, int numSamples, double sampleRate, float extraDb) noexcept
    {
        return updatePeakMeter (heldPeak, blockPeak, peakMeterRelease (numSamples, sampleRate), extraDb);
    }

    float updatePeakMeter (float& heldPeak, float blockPeak, float release, float extraDb) noexcept
    {
        // A NaN block peak fails the comparison below and ends up in heldPeak. The meter shows it
        // as silence, and this test clears it on the next call, so it cannot stick.
        if (! std::isfinite (heldPeak))
            heldPeak = 0.0f;

        if (blockPeak >= heldPeak)
            heldPeak = blockPeak;
        else
            heldPeak = (1.0f - release) * blockPeak + release * heldPeak;

        return peakToMeterPosition (heldPeak, extraDb);
    }

    float peakToMeterPosition (float peak, float extraDb) noexcept
    {
        // The floor of 1e-7 is -140 dB and keeps log10 away from zero. A peak of 0.1 with no extra
        // gain is -20 dB, which maps to 40 / 60, about 0.67.
        const float db = 20.0f * std::log10 (std::max (std::isfinite (peak) ? peak : 0.0f, 1.0e-7f)) + extraDb;
        return db < -60.0f ? 0.0f : (std::min (db, 0.0f) + 60.0f) / 60.0f;
    }

    // At least two gains are kept, so channels 0 and 1 can be read through getChannelGain() even
    // with a mono output. The fade starts at its target, so the first block does not crossfade.
    void SafeModeLimiter::prepare (double sampleRate, int numOutputChannels, bool startOn)
    {
        gains.assign ((size_t) std::max (2, numOutputChannels), 1.0f);
        gainsAtUnity = true;
        // Per-sample release with a time constant of 150 ms. Without a usable rate it is 0, which
        // lets the gain return to its target at once.
        releaseCoeff = sampleRate > 0.0 ? (float) std::exp (-1.0 / (0.15 * sampleRate)) : 0.0f;
        fade.reset (sampleRate, 0.023);
        fade.setCurrentAndTargetValue (startOn ? 1.0f : 0.0f);
    }

    void SafeModeLimiter::resetGains() noexcept
    {
        if (! gainsAtUnity)
            std::fill (gains.begin(), gains.end(), 1.0f);
        gainsAtUnity = true;
    }

    // The gain drops to its target at once and climbs back by a fraction 1 - r per sample. A
    // sample of 2 asks for a gain of about 0.499, which brings it to the threshold. As g never
    // exceeds the target, a finite product passes the threshold only by rounding, and the ceiling
    // bounds that.
    void SafeModeLimiter::limitChannel (float* data, int numSamples, float& gain) const noexcept
    {
        const float r = releaseCoeff;
        float g = gain;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            const float a = std::abs (x);
            const float target = a > threshold ? threshold / a : 1.0f;
            g = g > target ? target : target * (1.0f - r) + g * r;
            data[i] = juce::jlimit (-ceiling, ceiling, x * g);
        }
        gain = g;
    }

    void SafeModeLimiter::limitAll (juce::AudioBuffer<float>& buffer, int numOuts, int numSamples) noexcept
    {
        const int channels = std::min ({ numOuts, buffer.getNumChannels(), (int) gains.size() });
        // Cleared before the gains are touched, even if they all stay at 1, so that resetGains()
        // cannot skip a needed refill.
        gainsAtUnity = gainsAtUnity && channels < 1;
        for (int ch = 0; ch < channels; ++ch)
            limitChannel (buffer.getWritePointer (ch), numSamples, gains[(size_t) ch]);
    }

    bool SafeModeLimiter::process (juce::AudioBuffer<float>& buffer, int numOuts, int numSamples, bool on,
                                   juce::AudioBuffer<float>& scratch) noexcept
    {
        vyxdsp::setTarget (fade, on ? 1.0f : 0.0f);
        const bool targetOn = fade.getTargetValue() > 0.5f;

        // A resting fade needs no mix, and three or more outputs switch without a crossfade
        // because the mix below handles two channels at most.
        if (! fade.isSmoothing() || numOuts >= 3)
        {
            if (targetOn)
                limitAll (buffer, numOuts, numSamples);
            else
                resetGains();

            // The fade still has to run out its time here, or it would stay in motion.
            if (fade.isSmoothing())
                fade.skip (numSamples);
            return false;
        }

        // The dry copy must be taken before limitAll() overwrites the buffer, and scratch must
        // hold at least numSamples.
        const int channels = std::min ({ numOuts < 1 ? 1 : numOuts, 2, buffer.getNumChannels(), scratch.getNumChannels() });
        for (int ch = 0; ch < channels; ++ch)
            scratch.copyFrom (ch, 0, buffer, ch, 0, numSamples);

        limitAll (buffer, std::max (numOuts, 1), numSamples);

        float* out[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
        const float* dry[2] = { scratch.getReadPointer (0), channels > 1 ? scratch.getReadPointer (1) : nullptr };
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = fade.getNextValue();
            // At g = 0 this is the dry sample and at g = 1 the limited one. One fade value serves
            // all channels of a sample, so they move together.
            for (int ch = 0; ch < channels; ++ch)
                out[ch][i] = dry[ch][i] + (out[ch][i] - dry[ch][i]) * g;
        }

        return true;
    }

    // The fade is the gain itself, so 0 means muted and 1 means open.
    void TunerMute::prepare (double sampleRate, bool startMuted)
    {
        fade.reset (sampleRate, 0.03);
        fade.setCurrentAndTargetValue (startMuted ? 0.0f : 1.0f);
    }

    bool TunerMute::process (juce::AudioBuffer<float>& buffer, int numSamples, bool muted) noexcept
    {
        vyxdsp::setTarget (fade, muted ? 0.0f : 1.0f);

        if (! fade.isSmoothing())
        {
            // Exactly unity passes bit-exact; exactly zero is true silence.
            if (fade.getTargetValue() > 0.5f)
                return false;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), numSamples);
            return false;
        }

        const int channels = buffer.getNumChannels();
        for (int i = 0; i < numSamples; ++i)
        {
            float g = fade.getNextValue();
            // The last stretch of the glide is taken as unity, which leaves those samples
            // unchanged before the steady path takes over.
            if (g >= 0.9999f)
                g = 1.0f;
            for (int ch = 0; ch < channels; ++ch)
                buffer.getWritePointer (ch)[i] *= g;
        }

        return true;
    }
}
