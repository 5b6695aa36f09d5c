#pragma once

#include "../BiquadCascade.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

#if VYX_BIQUAD_VEX
 #include <immintrin.h>
#endif

namespace vyxdsp
{
    /** The cabinet paths' delay: one channel with third-order Lagrange interpolation, computed bit
        for bit as the framework's DelayLine<float, Lagrange3rd> computes it, with the same interface,
        but inline and with the interpolation weights worked out when the delay is set rather than
        for every sample. setMaximumDelayInSamples and prepare allocate; the rest is real-time safe. */
    class CabDelayLine
    {
    public:
        CabDelayLine() noexcept { setDelay (0.0f); }

        void setMaximumDelayInSamples (int maximumDelay)
        {
            totalSize = std::max (4, maximumDelay + 1);
            buffer.assign ((size_t) totalSize, 0.0f);
            reset();
            delayKey = std::numeric_limits<float>::quiet_NaN();
        }

        int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

        void prepare (const juce::dsp::ProcessSpec&)
        {
            buffer.assign ((size_t) totalSize, 0.0f);
            reset();
            delayKey = std::numeric_limits<float>::quiet_NaN();
        }

        /** For a caller that derives the delay from a value of its own (a time at the prepared
            rate): true when the delay now set came from `key`, so deriving it again can be
            skipped. setMaximumDelayInSamples and prepare forget the key. */
        bool isSetFrom (float key) const noexcept { return key == delayKey; }

        void setDelay (float newDelay, float key) noexcept
        {
            setDelay (newDelay);
            delayKey = key;
        }

        void setDelay (float newDelay) noexcept
        {
            applyDelay (newDelay);
            delayKey = std::numeric_limits<float>::quiet_NaN();
        }

        void reset() noexcept
        {
            writePos = readPos = 0;
            std::fill (buffer.begin(), buffer.end(), 0.0f);
        }

        void pushSample (int, float sample) noexcept
        {
            buffer[(size_t) writePos] = sample;
            writePos = previous (writePos);
        }

        float popSample (int) noexcept
        {
            const auto result = interpolate();
            readPos = previous (readPos);
            return result;
        }

        /** pushSample then popSample for each sample, at the present delay. */
        void process (float* samples, int numSamples) noexcept
        {
            auto* s = buffer.data();

            for (int i = 0; i < numSamples;)
            {
                const auto p = writePos;

                // Near the end of the buffer the four taps wrap around: one sample at a time there.
                if (p != readPos || p + delayInt + 3 >= totalSize)
                {
                    pushSample (0, samples[i]);
                    samples[i] = popSample (0);
                    ++i;
                    continue;
                }

                // Both positions step down together: a straight run until position 0. The run is
                // written first, then read: each sample reads only what was written before it or in
                // its own step, so the reads see what they saw sample by sample, and vectorise.
                const auto run = std::min (numSamples - i, p + 1);
               #if VYX_BIQUAD_VEX
                if (biquad::hasVex)
                    runVex (samples + i, s + p, run);
                else
               #endif
                {
                    writeRun (samples + i, s + p - run + 1, run);
                    readRun (s + p + delayInt, samples + i, run);
                }

                writePos = readPos = previous (p - run + 1);
                i += run;
            }
        }

    private:
        // line[run - 1 - j] takes in[j]: the line runs backwards.
        static void writeRun (const float* __restrict in, float* __restrict line, int run) noexcept
        {
            int j = 0;
           #if defined (__SSE2__) || defined (_M_X64)
            for (; j + 4 <= run; j += 4)
                _mm_storeu_ps (line + run - 4 - j, reversed (_mm_loadu_ps (in + j)));
           #endif
            for (; j < run; ++j)
                line[run - 1 - j] = in[j];
        }

        // out[j] from the four taps at line - j on; the same products and sums, four outputs at a
        // time in the registers' reversed order.
        void readRun (const float* __restrict line, float* __restrict out, int run) const noexcept
        {
            int j = 0;
           #if defined (__SSE2__) || defined (_M_X64)
            const auto k1 = _mm_set1_ps (c1), k2 = _mm_set1_ps (c2), k3 = _mm_set1_ps (c3), k4 = _mm_set1_ps (c4);
            const auto fraction = _mm_set1_ps (delayFrac);
            for (; j + 4 <= run; j += 4)
            {
                const auto* r = line - j - 3;   // lane m: the taps of out[j + 3 - m]
                const auto taps = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r + 1), k2),
                                                          _mm_mul_ps (_mm_loadu_ps (r + 2), k3)),
                                              _mm_mul_ps (_mm_loadu_ps (r + 3), k4));
                const auto y = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r), k1), _mm_mul_ps (fraction, taps));
                _mm_storeu_ps (out + j, reversed (y));
            }
           #endif
            for (; j < run; ++j)
            {
                const auto* r = line - j;
                out[j] = r[0] * c1 + delayFrac * (r[1] * c2 + r[2] * c3 + r[3] * c4);
            }
        }

       #if defined (__SSE2__) || defined (_M_X64)
        static __m128 reversed (__m128 v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)); }
       #endif

       #if VYX_BIQUAD_VEX
        VYX_VEX_TARGET static __m256 reversed8 (__m256 v) noexcept
        {
            const auto inLanes = _mm256_permute_ps (v, _MM_SHUFFLE (0, 1, 2, 3));
            return _mm256_permute2f128_ps (inLanes, inLanes, 0x01);
        }

        // writeRun then readRun eight samples at a time where the processor has AVX: the same
        // products and sums, lane for lane; what is left goes through the four-lane loops.
        // `line` is the write position of the run's first sample.
        VYX_VEX_TARGET void runVex (float* samples, float* line, int run) const noexcept
        {
            auto* first = line - run + 1;
            int j = 0;
            for (; j + 8 <= run; j += 8)
                _mm256_storeu_ps (first + run - 8 - j, reversed8 (_mm256_loadu_ps (samples + j)));
            if (j < run)
                writeRun (samples + j, first, run - j);

            const auto* taps = line + delayInt;
            const auto k1 = _mm256_set1_ps (c1), k2 = _mm256_set1_ps (c2), k3 = _mm256_set1_ps (c3), k4 = _mm256_set1_ps (c4);
            const auto fraction = _mm256_set1_ps (delayFrac);
            j = 0;
            for (; j + 8 <= run; j += 8)
            {
                const auto* r = taps - j - 7;   // lane m: the taps of samples[j + 7 - m]
                const auto sum = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (r + 1), k2),
                                                               _mm256_mul_ps (_mm256_loadu_ps (r + 2), k3)),
                                                _mm256_mul_ps (_mm256_loadu_ps (r + 3), k4));
                const auto y = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (r), k1), _mm256_mul_ps (fraction, sum));
                _mm256_storeu_ps (samples + j, reversed8 (y));
            }
            if (j < run)
                readRun (taps - j, samples + j, run - j);
        }
       #endif

        void applyDelay (float newDelay) noexcept
        {
            const auto delay = juce::jlimit (0.0f, (float) getMaximumDelayInSamples(), newDelay);
            delayInt = (int) std::floor (delay);
            delayFrac = delay - (float) delayInt;

            // The framework reads one sample further back with a fraction above one.
            if (delayInt >= 1)
            {
                delayFrac++;
                delayInt--;
            }

            const auto d1 = delayFrac - 1.f;
            const auto d2 = delayFrac - 2.f;
            const auto d3 = delayFrac - 3.f;
            c1 = -d1 * d2 * d3 / 6.f;
            c2 = d2 * d3 * 0.5f;
            c3 = -d1 * d3 * 0.5f;
            c4 = d1 * d2 / 6.f;
        }

        int previous (int position) const noexcept { return position == 0 ? totalSize - 1 : position - 1; }

        float interpolate() const noexcept
        {
            auto index1 = readPos + delayInt;
            auto index2 = index1 + 1;
            auto index3 = index2 + 1;
            auto index4 = index3 + 1;

            if (index4 >= totalSize)
            {
                index1 %= totalSize;
                index2 %= totalSize;
                index3 %= totalSize;
                index4 %= totalSize;
            }

            const auto* s = buffer.data();
            return s[index1] * c1 + delayFrac * (s[index2] * c2 + s[index3] * c3 + s[index4] * c4);
        }

        std::vector<float> buffer = std::vector<float> (4, 0.0f);
        int totalSize = 4, writePos = 0, readPos = 0, delayInt = 0;
        float delayFrac = 0.0f, c1 = 1.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;
        float delayKey = std::numeric_limits<float>::quiet_NaN();
    };
}
