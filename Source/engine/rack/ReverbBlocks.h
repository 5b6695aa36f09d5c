#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define VYX_REVERB_SSE 1
#else
 #define VYX_REVERB_SSE 0
#endif

/*  The small building blocks of the reverb network and the guards every state passes through.
    Storage is sized outside the audio thread (allocate/setStages); everything else here is
    allocation-free and safe to call per sample. */

namespace vyxdsp::reverb
{
    /** 0 for a non-finite value, otherwise the value bounded to +-8: no state or line can run away. */
    inline float guardSample (float x) noexcept
    {
        // Nearly every sample is in range, and one comparison settles that (NaN fails it).
        if (std::abs (x) <= 8.0f)
            return x;
        if (! std::isfinite (x))
            return 0.0f;
        return x < 0.0f ? -8.0f : 8.0f;
    }

    /** Rounds values far below the signal level to zero so filter states never go denormal. */
    inline float flushTiny (float x) noexcept
    {
        return (x + 0.1f) - 0.1f;
    }

    /** Unity up to 1.5, then a gentle knee; never more than about 3.2476 in magnitude. */
    inline float softClip (float x) noexcept
    {
        if (std::abs (x) <= 1.5f)   // the common case, settled by one comparison
            return x;

        if (! std::isfinite (x))
            return 0.0f;

        const float c = x < -6.0f ? -6.0f : (x > 6.0f ? 6.0f : x);
        const float a = std::abs (c);

        if (a <= 1.5f)
            return c;

        const float e = a - 1.5f;
        const float y = 1.5f + e / (1.0f + 0.35f * e);
        return c < 0.0f ? -y : y;
    }

    /** One-pole lowpass whose state survives any input: it only ever holds a finite value within
        +-8 (it starts at 0), so it needs no check when read. */
    inline float guardedLowpass (float& state, float x, float k) noexcept
    {
        const float z0 = state;
        const float y = z0 + (guardSample (x) - z0) * k;

        if (std::abs (y) <= 8.0f)
            state = flushTiny (y);
        else if (! std::isfinite (y))
            state = 0.0f;
        else
            state = y < 0.0f ? -8.0f : flushTiny (8.0f);

        return state;
    }

    /** A DC blocker whose states, like the guarded lowpass's, only ever hold guarded values. */
    class DcBlocker
    {
    public:
        float process (float x) noexcept
        {
            const float in = guardSample (x);
            const float y = guardSample (in - previousInput + 0.9997f * state);

            previousInput = in;
            state = flushTiny (y);   // y is guarded: within +-8 already
            return y;
        }

        void reset() noexcept { previousInput = state = 0.0f; }

       #if VYX_REVERB_SSE
        /** process on two blockers at once, a taking lane 0 of x and b lane 1. */
        static __m128 processPair (DcBlocker& a, DcBlocker& b, __m128 x) noexcept;
       #endif

    private:
        float previousInput = 0.0f;
        float state = 0.0f;
    };

    /** v bounded to +-8 with one max and one min step: the same value as v < -8 ? -8 : (v > 8 ? 8 : v)
        for every v, a NaN included (it passes through both). */
    [[gnu::always_inline]] inline float boundToEight (float v) noexcept
    {
       #if VYX_REVERB_SSE
        return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (8.0f), _mm_max_ss (_mm_set_ss (-8.0f), _mm_set_ss (v))));
       #else
        return v < -8.0f ? -8.0f : (v > 8.0f ? 8.0f : v);
       #endif
    }

    /** A delay bounded to what readBounded can read in a buffer of at least 4 samples: [1, size - 3].
        A non-finite delay (no control produces one) reads one sample back. */
    inline float boundDelay (float delay, int size) noexcept
    {
        if (! (delay >= 1.0f))
            return 1.0f;
        return std::min (delay, (float) (size - 3));
    }

    /** Linear-interpolated read at a delay boundDelay has bounded, behind write index w (the next
        slot written), in a buffer of at least 4 samples that holds only guarded samples; the result
        is bounded to +-8 as well. Forced inline: the reverb makes dozens of these reads per frame.
        Bounds are checked where the delay changes, not here. */
    [[gnu::always_inline]] inline float readBounded (const float* data, int size, int w, float d) noexcept
    {
        float pos = (float) w - d;
        if (pos < 0.0f)
            pos += (float) size;

        // pos + size can round up to size itself: that reads the last slot at a fraction of 1.
        const int i = std::min ((int) pos, size - 1);
        const int j = i + 1 >= size ? 0 : i + 1;
        const float frac = pos - (float) i;
        const float v = data[i] + (data[j] - data[i]) * frac;
        return boundToEight (v);
    }

   #if VYX_REVERB_SSE
    /** readBounded in four lanes, lane k reading data[k] (of size[k] samples, as a float, last[k]
        its last index) behind write index w[k] at bounded delay d[k]: each lane takes the single
        read's steps in the same order, so the values are the same. */
    [[gnu::always_inline]] inline __m128 readBoundedLanes (const float* const (&data)[4], __m128 size, __m128i last, __m128i w,
                                                           __m128 d) noexcept
    {
        __m128 pos = _mm_sub_ps (_mm_cvtepi32_ps (w), d);
        const __m128 wraps = _mm_cmplt_ps (pos, _mm_setzero_ps());
        pos = _mm_or_ps (_mm_and_ps (wraps, _mm_add_ps (pos, size)), _mm_andnot_ps (wraps, pos));

        __m128i i = _mm_cvttps_epi32 (pos);
        const __m128i over = _mm_cmpgt_epi32 (i, last);
        i = _mm_or_si128 (_mm_and_si128 (over, last), _mm_andnot_si128 (over, i));
        const __m128i next = _mm_add_epi32 (i, _mm_set1_epi32 (1));
        const __m128i j = _mm_andnot_si128 (_mm_cmpgt_epi32 (next, last), next);
        const __m128 frac = _mm_sub_ps (pos, _mm_cvtepi32_ps (i));

        // The indices are never negative: read as unsigned, they need no sign extension.
        alignas (16) std::uint32_t ii[4], jj[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (ii), i);
        _mm_store_si128 (reinterpret_cast<__m128i*> (jj), j);
        const __m128 a = _mm_setr_ps (data[0][ii[0]], data[1][ii[1]], data[2][ii[2]], data[3][ii[3]]);
        const __m128 b = _mm_setr_ps (data[0][jj[0]], data[1][jj[1]], data[2][jj[2]], data[3][jj[3]]);

        // max (-8, v) and min (8, v) in this operand order keep the single read's comparisons exactly.
        const __m128 v = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), frac));
        return _mm_min_ps (_mm_set1_ps (8.0f), _mm_max_ps (_mm_set1_ps (-8.0f), v));
    }
   #endif

    /** readBounded at four delays d[0..3] into out[0..3]. */
    [[gnu::always_inline]] inline void readBounded4 (const float* data, int size, int w, const float* d, float* out) noexcept
    {
       #if VYX_REVERB_SSE
        const float* const sources[4] { data, data, data, data };
        _mm_storeu_ps (out, readBoundedLanes (sources, _mm_set1_ps ((float) size), _mm_set1_epi32 (size - 1), _mm_set1_epi32 (w),
                                              _mm_loadu_ps (d)));
       #else
        for (int k = 0; k < 4; ++k)
            out[k] = readBounded (data, size, w, d[k]);
       #endif
    }

    /** Where a buffer's reads look: its samples, its size and its write index (which moves on as it is written). */
    struct ReadSource
    {
        const float* data;
        int size;
        const int* writeIndex;
    };

   #if VYX_REVERB_SSE
    /** Four sources read in four lanes, one read each per call. */
    struct LaneReads
    {
        const float* data[4] {};
        const int* writeIndex[4] {};
        __m128 size {};
        __m128i last {};

        static LaneReads of (const ReadSource (&sources)[4]) noexcept
        {
            LaneReads r;
            for (size_t k = 0; k < 4; ++k)
            {
                r.data[k] = sources[k].data;
                r.writeIndex[k] = sources[k].writeIndex;
            }
            r.size = _mm_setr_ps ((float) sources[0].size, (float) sources[1].size, (float) sources[2].size, (float) sources[3].size);
            r.last = _mm_setr_epi32 (sources[0].size - 1, sources[1].size - 1, sources[2].size - 1, sources[3].size - 1);
            return r;
        }

        /** readBounded on each source at its bounded delay in d. */
        [[gnu::always_inline]] __m128 read (__m128 d) const noexcept
        {
            const __m128i w = _mm_setr_epi32 (*writeIndex[0], *writeIndex[1], *writeIndex[2], *writeIndex[3]);
            return readBoundedLanes (data, size, last, w, d);
        }
    };
   #endif

    /** The write index after w in a buffer of size samples. Straight: the caller knows w + 1 stays
        inside the buffer (see stepsBeforeWrap), so no check is needed. */
    template <bool Straight>
    [[gnu::always_inline]] inline int nextIndex (int w, int size) noexcept
    {
        if constexpr (Straight)
            return w + 1;
        else
            return w + 1 >= size ? 0 : w + 1;
    }

    /** One stage of a fixed allpass whose delay is its buffer length minus one. */
    template <bool Straight = false>
    inline float runFixedStage (float* buffer, int size, int& writeIndex, float g, float x) noexcept
    {
        if (size == 0)
            return x;

        const int oldest = nextIndex<Straight> (writeIndex, size);
        const float y = buffer[oldest] - g * x;
        buffer[writeIndex] = guardSample (g * y + x);
        writeIndex = oldest;
        return y;
    }

    /** Bounds a coefficient that a scale has been applied to; NaN ends at the lower bound. */
    inline float limitCoefficient (float g) noexcept
    {
        if (! (g >= -0.999f))
            return -0.999f;
        return std::min (g, 0.999f);
    }

   #if VYX_REVERB_SSE
    // Two channels side by side in lanes 0 and 1 of a register (lanes 2 and 3 hold finite values,
    // zeros). Every lane takes the scalar function's steps, so it gives the scalar's values.

    inline __m128 lanePair (float a, float b) noexcept        { return _mm_setr_ps (a, b, 0.0f, 0.0f); }
    inline float secondLane (__m128 x) noexcept               { return _mm_cvtss_f32 (_mm_shuffle_ps (x, x, 1)); }
    inline void splitLanes (__m128 x, float& a, float& b) noexcept { a = _mm_cvtss_f32 (x); b = secondLane (x); }

    /** fn on every lane, one at a time: the rare way of the lane guards and clips. */
    template <float (*fn) (float) noexcept>
    [[gnu::cold, gnu::noinline]] inline __m128 eachLaneSlowly (__m128 x) noexcept
    {
        alignas (16) float v[4];
        _mm_store_ps (v, x);
        for (auto& e : v)
            e = fn (e);
        return _mm_load_ps (v);
    }

    /** guardSample on every lane; only the lanes in Used (a lane mask) are checked for the quick way,
        so unused lanes may hold anything. */
    template <int Used = 0xF>
    [[gnu::always_inline]] inline __m128 guardLanes (__m128 x) noexcept
    {
        const __m128 inRange = _mm_cmple_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), x), _mm_set1_ps (8.0f));
        return (_mm_movemask_ps (inRange) & Used) == Used ? x : eachLaneSlowly<guardSample> (x);
    }

    /** softClip on every lane, checking the lanes in Used for the quick way as guardLanes does. */
    template <int Used = 0xF>
    [[gnu::always_inline]] inline __m128 softClipLanes (__m128 x) noexcept
    {
        const __m128 small = _mm_cmple_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), x), _mm_set1_ps (1.5f));
        return (_mm_movemask_ps (small) & Used) == Used ? x : eachLaneSlowly<softClip> (x);
    }

    [[gnu::always_inline]] inline __m128 flushTinyLanes (__m128 x) noexcept
    {
        const __m128 c = _mm_set1_ps (0.1f);
        return _mm_sub_ps (_mm_add_ps (x, c), c);
    }

    [[gnu::cold, gnu::noinline]] inline __m128 guardedLowpassPairSlowly (float* states, __m128 x, float k) noexcept
    {
        guardedLowpass (states[0], _mm_cvtss_f32 (x), k);
        guardedLowpass (states[1], secondLane (x), k);
        return lanePair (states[0], states[1]);
    }

    /** guardedLowpass on lanes 0 and 1, with states[0] and states[1] as their states. */
    [[gnu::always_inline]] inline __m128 guardedLowpassPair (float* states, __m128 x, float k) noexcept
    {
        const __m128 signMask = _mm_set1_ps (-0.0f);
        const __m128 z0 = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (states));
        const __m128 y = _mm_add_ps (z0, _mm_mul_ps (_mm_sub_ps (guardLanes (x), z0), _mm_set1_ps (k)));

        if (_mm_movemask_ps (_mm_cmple_ps (_mm_andnot_ps (signMask, y), _mm_set1_ps (8.0f))) != 0xF)
            return guardedLowpassPairSlowly (states, x, k);

        const __m128 next = flushTinyLanes (y);
        _mm_storel_pi (reinterpret_cast<__m64*> (states), next);
        return next;
    }

    template <size_t N>
    [[gnu::cold, gnu::noinline]] inline __m128 guardedLowpassLanesSlowly (float* const (&states)[N], __m128 x, __m128 k) noexcept
    {
        alignas (16) float xs[4], ks[4], out[4] {};
        _mm_store_ps (xs, x);
        _mm_store_ps (ks, k);
        for (size_t i = 0; i < N; ++i)
            out[i] = guardedLowpass (*states[i], xs[i], ks[i]);
        return _mm_load_ps (out);
    }

    /** guardedLowpass on lanes 0..N-1 (N 2 or 4), each with its own state and coefficient k. */
    template <size_t N>
    [[gnu::always_inline]] inline __m128 guardedLowpassLanes (float* const (&states)[N], __m128 x, __m128 k) noexcept
    {
        constexpr int used = N == 2 ? 0x3 : 0xF;
        const __m128 z0 = N == 2 ? lanePair (*states[0], *states[1]) : _mm_setr_ps (*states[0], *states[1], *states[2], *states[3]);
        const __m128 y = _mm_add_ps (z0, _mm_mul_ps (_mm_sub_ps (guardLanes<used> (x), z0), k));

        if ((_mm_movemask_ps (_mm_cmple_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), y), _mm_set1_ps (8.0f))) & used) != used)
            return guardedLowpassLanesSlowly (states, x, k);

        const __m128 next = flushTinyLanes (y);
        alignas (16) float v[4];
        _mm_store_ps (v, next);
        for (size_t i = 0; i < N; ++i)
            *states[i] = v[i];
        return next;
    }

    [[gnu::always_inline]] inline __m128 DcBlocker::processPair (DcBlocker& a, DcBlocker& b, __m128 x) noexcept
    {
        const __m128 in = guardLanes<0x3> (x);
        const __m128 y = guardLanes<0x3> (_mm_add_ps (_mm_sub_ps (in, lanePair (a.previousInput, b.previousInput)),
                                                      _mm_mul_ps (_mm_set1_ps (0.9997f), lanePair (a.state, b.state))));
        splitLanes (in, a.previousInput, b.previousInput);
        splitLanes (flushTinyLanes (y), a.state, b.state);
        return y;
    }

    /** runFixedStage on two stages of sizes above 0 at once, x and g holding each stage's value. */
    template <bool Straight>
    [[gnu::always_inline]] inline __m128 runFixedStagePair (float* bufferA, int sizeA, int& writeA, float* bufferB, int sizeB,
                                                            int& writeB, __m128 g, __m128 x) noexcept
    {
        const int oldestA = nextIndex<Straight> (writeA, sizeA);
        const int oldestB = nextIndex<Straight> (writeB, sizeB);
        const __m128 y = _mm_sub_ps (lanePair (bufferA[oldestA], bufferB[oldestB]), _mm_mul_ps (g, x));
        const __m128 stored = guardLanes (_mm_add_ps (_mm_mul_ps (g, y), x));
        bufferA[writeA] = _mm_cvtss_f32 (stored);
        bufferB[writeB] = secondLane (stored);
        writeA = oldestA;
        writeB = oldestB;
        return y;
    }
   #endif
}

class ReverbRingBuffer
{
public:
    /** Sizes (at least 4 samples) and zero-fills the buffer. Allocates: never call it on the audio
        thread. */
    void allocate (int capacity);
    void clear() noexcept;

    /** Stores a sample (bounded like every line write) and advances the write index. */
    template <bool Straight = false>
    [[gnu::always_inline]] void write (float x) noexcept
    {
        data[(size_t) writeIndex] = vyxdsp::reverb::guardSample (x);
        writeIndex = vyxdsp::reverb::nextIndex<Straight> (writeIndex, size);
    }

    /** How many more writes leave the write index inside the buffer without wrapping. */
    int stepsBeforeWrap() const noexcept { return size - 1 - writeIndex; }

    /** The delay readBounded takes for a requested one; computed once where the delay holds still. */
    float boundDelay (float delaySamples) const noexcept
    {
        return vyxdsp::reverb::boundDelay (delaySamples, size);
    }

    /** Interpolated read at a delay boundDelay has bounded; the buffer must be allocated. After a
        write, a delay of 1 returns the sample just written. */
    [[gnu::always_inline]] float readBounded (float boundedDelay) const noexcept
    {
        return vyxdsp::reverb::readBounded (data.data(), size, writeIndex, boundedDelay);
    }

    /** readBounded at four bounded delays at once. */
    [[gnu::always_inline]] void readBounded4 (const float* boundedDelays, float* out) const noexcept
    {
        vyxdsp::reverb::readBounded4 (data.data(), size, writeIndex, boundedDelays, out);
    }

    /** Whole-sample read at a delay rounded half away from zero (used for the predelay). */
    float readRounded (float delaySamples) const noexcept
    {
        const float d = delaySamples >= 1.0f ? std::min (delaySamples, (float) (size - 3)) : 1.0f;
        int pos = writeIndex - (int) std::round (d);
        if (pos < 0)
            pos += size;
        return data[(size_t) std::clamp (pos, 0, size - 1)];
    }

    int getSize() const noexcept { return size; }

    vyxdsp::reverb::ReadSource readSource() const noexcept { return { data.data(), size, &writeIndex }; }

private:
    // Never empty, so the per-sample calls need no size check.
    std::vector<float> data = std::vector<float> (4, 0.0f);
    int size = 4;
    int writeIndex = 0;
};

class ReverbAllpass
{
public:
    /** Sizes (at least 4 samples) and zero-fills the buffer. Allocates. */
    void allocate (int capacity);
    void clear() noexcept;

    void setDelay (float samples) noexcept        { delay = samples; boundedDelay = vyxdsp::reverb::boundDelay (samples, size); }
    void setCoefficient (float g) noexcept        { coefficient = g; }
    float getDelay() const noexcept               { return delay; }
    float getCoefficient() const noexcept         { return coefficient; }
    int getSize() const noexcept                  { return size; }

    /** The coefficient scaled and bounded as the scaled calls use it; worked out once where the scale holds. */
    float scaledCoefficient (float scale) const noexcept { return vyxdsp::reverb::limitCoefficient (scale * coefficient); }

    /** How many more samples leave the write index inside the buffer without wrapping. */
    int stepsBeforeWrap() const noexcept          { return size - 1 - writeIndex; }

    // Forced inline, like run: the reverb calls these a dozen times a sample. Straight: see nextIndex.
    // Guarded: x is already a guarded value (finite, within +-8), which guardSample returns unchanged,
    // so the input's guard is skipped.
    template <bool Straight = false>
    [[gnu::always_inline]] float process (float x) noexcept { return run<Straight, false> (x, boundedDelay, coefficient); }

    /** As process, with a coefficient from scaledCoefficient for this call only. */
    template <bool Straight = false, bool Guarded = false>
    [[gnu::always_inline]] float processWith (float x, float g) noexcept { return run<Straight, Guarded> (x, boundedDelay, g); }

    template <bool Straight = false, bool Guarded = false>
    [[gnu::always_inline]] float processModulated (float x, float mod, float depth) noexcept
    {
        return run<Straight, Guarded> (x, modulatedDelay (mod, depth), coefficient);
    }

    template <bool Straight = false, bool Guarded = false>
    [[gnu::always_inline]] float processModulatedWith (float x, float mod, float depth, float g) noexcept
    {
        return run<Straight, Guarded> (x, modulatedDelay (mod, depth), g);
    }

    /** Where this allpass's reads look, and the delay its unmodulated calls read at. */
    vyxdsp::reverb::ReadSource readSource() const noexcept    { return { data.data(), size, &writeIndex }; }
    float getBoundedDelay() const noexcept                    { return boundedDelay; }

   #if VYX_REVERB_SSE
    /** Two allpasses' delays and delay bounds side by side, for modulatedDelayPair. */
    struct PairDelays
    {
        __m128 delay, limit;
    };

    static PairDelays pairDelays (const ReverbAllpass& a, const ReverbAllpass& b) noexcept
    {
        using vyxdsp::reverb::lanePair;
        return { lanePair (a.delay, b.delay), lanePair ((float) (a.size - 3), (float) (b.size - 3)) };
    }

    /** The delays processModulated reads at for two allpasses, mod and depth in lanes 0 and 1:
        below 1 (or NaN) reads at 1, beyond the bound at the bound. */
    [[gnu::always_inline]] static __m128 modulatedDelayPair (const PairDelays& delays, __m128 mod, __m128 depth) noexcept
    {
        const __m128 d = _mm_add_ps (delays.delay, _mm_mul_ps (mod, depth));
        const __m128 atLeastOne = _mm_cmpge_ps (d, _mm_set1_ps (1.0f));
        return _mm_or_ps (_mm_and_ps (atLeastOne, _mm_min_ps (d, delays.limit)), _mm_andnot_ps (atLeastOne, _mm_set1_ps (1.0f)));
    }

    /** The rest of run on two allpasses at once, a taking lane 0 of x, v and g and b lane 1, where v
        holds what each read at its delay before this sample's write (see readSource). */
    template <bool Straight, bool Guarded>
    [[gnu::always_inline]] static __m128 runPair (ReverbAllpass& a, ReverbAllpass& b, __m128 x, __m128 v, __m128 g) noexcept
    {
        using namespace vyxdsp::reverb;
        const __m128 in = Guarded ? x : guardLanes<0x3> (x);
        const __m128 y = guardLanes<0x3> (_mm_sub_ps (v, _mm_mul_ps (g, in)));
        const __m128 stored = guardLanes<0x3> (_mm_add_ps (in, _mm_mul_ps (g, y)));

        splitLanes (stored, a.data[(size_t) a.writeIndex], b.data[(size_t) b.writeIndex]);
        a.writeIndex = nextIndex<Straight> (a.writeIndex, a.size);
        b.writeIndex = nextIndex<Straight> (b.writeIndex, b.size);
        return y;
    }
   #endif

private:
    float modulatedDelay (float mod, float depth) const noexcept
    {
        return vyxdsp::reverb::boundDelay (delay + mod * depth, size);
    }

    // d is bounded by boundDelay for this size.
    template <bool Straight, bool Guarded>
    [[gnu::always_inline]] float run (float x, float d, float g) noexcept
    {
        const float in = Guarded ? x : vyxdsp::reverb::guardSample (x);
        const float v = vyxdsp::reverb::readBounded (data.data(), size, writeIndex, d);
        const float y = vyxdsp::reverb::guardSample (v - g * in);

        data[(size_t) writeIndex] = vyxdsp::reverb::guardSample (in + g * y);
        writeIndex = vyxdsp::reverb::nextIndex<Straight> (writeIndex, size);
        return y;
    }

    std::vector<float> data = std::vector<float> (4, 0.0f);   // never empty: run needs no size check
    int size = 4;
    int writeIndex = 0;
    float delay = 1.0f;
    float boundedDelay = 1.0f;   // delay as read: bounded once when it or the size changes
    float coefficient = 0.0f;
};
