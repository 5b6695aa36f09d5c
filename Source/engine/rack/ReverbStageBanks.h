#pragma once

// The fixed allpass stages the reverb's early chains and diffuser banks are built of, and the pairs
// that run a left and a right one side by side.
#include "ReverbBlocks.h"

#include <limits>

/** Two chains' or two banks' gains side by side, gathered once while they hold still rather than
    every sample (the pair calls' first form gathers them per call). */
struct ReverbPairGains
{
    bool ready = false;   // both sized: the paired path can run
   #if VYX_REVERB_SSE
    __m128 g[8] {};
   #endif
};

/** Fixed allpass stages, each delaying by its buffer length minus one: the storage the early
    chains and the diffuser banks share. */
template <size_t N>
struct ReverbFixedStages
{
    std::array<std::vector<float>, N> buffers;
    std::array<int, N> sizes {};   // the buffers' sizes, kept apart for the per-sample loop
    std::array<float, N> coefficients {};
    std::array<int, N> writeIndex {};

    /** Sizes stage k to length + 1 zeros (a failed allocation leaves it as it was). Allocates. */
    void size (size_t k, int length)
    {
        std::vector<float> fresh ((size_t) std::max (0, length + 1), 0.0f);
        buffers[k].swap (fresh);
        sizes[k] = (int) buffers[k].size();
    }

    void clear() noexcept
    {
        for (auto& b : buffers)
            std::fill (b.begin(), b.end(), 0.0f);
        writeIndex = {};
    }

    int length (size_t k) const noexcept { return std::max (0, (int) buffers[k].size() - 1); }

    /** How many more samples leave every sized stage's write index inside its buffer without wrapping. */
    int stepsBeforeWrap() const noexcept
    {
        int steps = std::numeric_limits<int>::max();
        for (size_t k = 0; k < N; ++k)
            if (sizes[k] > 0)
                steps = std::min (steps, sizes[k] - 1 - writeIndex[k]);
        return steps;
    }

    template <bool Straight = false>
    float run (size_t k, float x) noexcept
    {
        return vyxdsp::reverb::runFixedStage<Straight> (buffers[k].data(), sizes[k], writeIndex[k], coefficients[k], x);
    }

    /** Gains whose g[0..N-1] hold a's and b's stage coefficients side by side. */
    static ReverbPairGains pairGains (const ReverbFixedStages& a, const ReverbFixedStages& b, bool ready) noexcept
    {
        ReverbPairGains p;
        p.ready = ready;
       #if VYX_REVERB_SSE
        for (size_t k = 0; k < N; ++k)
            p.g[k] = vyxdsp::reverb::lanePair (a.coefficients[k], b.coefficients[k]);
       #endif
        return p;
    }

   #if VYX_REVERB_SSE
    /** Gains whose g[0..N-1] hold the four banks' stage coefficients, s[i]'s in lane i. */
    static ReverbPairGains quadGains (const ReverbFixedStages* const (&s)[4], bool ready) noexcept
    {
        ReverbPairGains p;
        p.ready = ready;
        for (size_t k = 0; k < N; ++k)
            p.g[k] = _mm_setr_ps (s[0]->coefficients[k], s[1]->coefficients[k], s[2]->coefficients[k], s[3]->coefficients[k]);
        return p;
    }

    /** Stage k of four banks at once, s[i] in lane i, g holding their coefficients; all must be sized. */
    template <bool Straight>
    [[gnu::always_inline]] static __m128 runQuad (ReverbFixedStages* const (&s)[4], size_t k, __m128 g, __m128 x) noexcept
    {
        int oldest[4];
        for (size_t i = 0; i < 4; ++i)
            oldest[i] = vyxdsp::reverb::nextIndex<Straight> (s[i]->writeIndex[k], s[i]->sizes[k]);

        const __m128 y = _mm_sub_ps (_mm_setr_ps (s[0]->buffers[k][(size_t) oldest[0]], s[1]->buffers[k][(size_t) oldest[1]],
                                                  s[2]->buffers[k][(size_t) oldest[2]], s[3]->buffers[k][(size_t) oldest[3]]),
                                     _mm_mul_ps (g, x));
        alignas (16) float stored[4];
        _mm_store_ps (stored, vyxdsp::reverb::guardLanes (_mm_add_ps (_mm_mul_ps (g, y), x)));
        for (size_t i = 0; i < 4; ++i)
        {
            s[i]->buffers[k][(size_t) s[i]->writeIndex[k]] = stored[i];
            s[i]->writeIndex[k] = oldest[i];
        }
        return y;
    }

    /** Stage k of a in lane 0 and of b in lane 1, g holding their coefficients; both must be sized. */
    template <bool Straight = false>
    static __m128 runPair (ReverbFixedStages& a, ReverbFixedStages& b, size_t k, __m128 g, __m128 x) noexcept
    {
        return vyxdsp::reverb::runFixedStagePair<Straight> (a.buffers[k].data(), a.sizes[k], a.writeIndex[k], b.buffers[k].data(),
                                                  b.sizes[k], b.writeIndex[k], g, x);
    }
   #endif
};


/** Three fixed allpasses in series, then a one-pole lowpass: smooths one side of the early sound. */
class ReverbAllpassChain
{
public:
    /** Sizes the stages (length lround (rate * seconds), at least 1) and clears everything. Allocates. */
    void setup (const std::array<float, 3>& stageSeconds, const std::array<float, 3>& coefficients,
                float lowpassCoefficient, double sampleRate);
    void clear() noexcept;

    int stepsBeforeWrap() const noexcept          { return stages.stepsBeforeWrap(); }

    template <bool Straight = false>
    float process (float x) noexcept
    {
        for (size_t k = 0; k < 3; ++k)
            x = stages.template run<Straight> (k, x);

        lowpassState = vyxdsp::reverb::flushTiny (lowpassState + (x - lowpassState) * lowpassCoefficient);
        return vyxdsp::reverb::guardSample (lowpassState);
    }

    /** The stage coefficients (g[0..2]) and lowpass coefficients (g[3]) of a and b, for processPair. */
    static ReverbPairGains pairGains (const ReverbAllpassChain& a, const ReverbAllpassChain& b) noexcept
    {
        auto p = ReverbFixedStages<3>::pairGains (a.stages, b.stages, a.ready && b.ready);
       #if VYX_REVERB_SSE
        p.g[3] = vyxdsp::reverb::lanePair (a.lowpassCoefficient, b.lowpassCoefficient);
       #endif
        return p;
    }

    /** process on two chains at once (a takes xa, b takes xb): the same values as two calls. */
    template <bool Straight = false>
    static void processPair (ReverbAllpassChain& a, ReverbAllpassChain& b, float xa, float xb, float& ya, float& yb) noexcept
    {
        processPair<Straight> (a, b, pairGains (a, b), xa, xb, ya, yb);
    }

    /** As above, with gains from pairGains (a, b) taken since either chain last changed. */
    template <bool Straight = false>
    [[gnu::always_inline]] static void processPair (ReverbAllpassChain& a, ReverbAllpassChain& b, const ReverbPairGains& gains,
                                                    float xa, float xb, float& ya, float& yb) noexcept
    {
       #if VYX_REVERB_SSE
        if (gains.ready)
        {
            using namespace vyxdsp::reverb;
            __m128 x = lanePair (xa, xb);
            for (size_t k = 0; k < 3; ++k)
                x = ReverbFixedStages<3>::runPair<Straight> (a.stages, b.stages, k, gains.g[k], x);

            const __m128 state = lanePair (a.lowpassState, b.lowpassState);
            const __m128 next = flushTinyLanes (_mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (x, state), gains.g[3])));
            a.lowpassState = _mm_cvtss_f32 (next);
            b.lowpassState = secondLane (next);
            splitLanes (guardLanes (next), ya, yb);
            return;
        }
       #endif
        ya = a.template process<Straight> (xa);
        yb = b.template process<Straight> (xb);
    }

   #if VYX_REVERB_SSE
    /** The stage (g[0..2]) and lowpass (g[3]) coefficients of four chains, c[i]'s in lane i, for processQuad. */
    static ReverbPairGains quadGains (const ReverbAllpassChain* const (&c)[4]) noexcept
    {
        const ReverbFixedStages<3>* const stages[4] { &c[0]->stages, &c[1]->stages, &c[2]->stages, &c[3]->stages };
        auto p = ReverbFixedStages<3>::quadGains (stages, c[0]->ready && c[1]->ready && c[2]->ready && c[3]->ready);
        p.g[3] = _mm_setr_ps (c[0]->lowpassCoefficient, c[1]->lowpassCoefficient, c[2]->lowpassCoefficient, c[3]->lowpassCoefficient);
        return p;
    }

    /** process on four chains at once, c[i] taking lane i of x; gains from quadGains (c), which must be ready. */
    template <bool Straight>
    [[gnu::always_inline]] static __m128 processQuad (ReverbAllpassChain* const (&c)[4], const ReverbPairGains& gains, __m128 x) noexcept
    {
        using namespace vyxdsp::reverb;
        ReverbFixedStages<3>* const stages[4] { &c[0]->stages, &c[1]->stages, &c[2]->stages, &c[3]->stages };
        for (size_t k = 0; k < 3; ++k)
            x = ReverbFixedStages<3>::runQuad<Straight> (stages, k, gains.g[k], x);

        const __m128 state = _mm_setr_ps (c[0]->lowpassState, c[1]->lowpassState, c[2]->lowpassState, c[3]->lowpassState);
        const __m128 next = flushTinyLanes (_mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (x, state), gains.g[3])));
        alignas (16) float v[4];
        _mm_store_ps (v, next);
        for (size_t i = 0; i < 4; ++i)
            c[i]->lowpassState = v[i];
        return guardLanes (next);
    }
   #endif

    int getStageLength (int k) const noexcept     { return stages.length ((size_t) k); }
    float getCoefficient (int k) const noexcept   { return stages.coefficients[(size_t) k]; }
    float getLowpassCoefficient() const noexcept  { return lowpassCoefficient; }

private:
    ReverbFixedStages<3> stages;
    float lowpassCoefficient = 0.0f;
    float lowpassState = 0.0f;
    bool ready = false;   // every stage sized: the paired path needs no size check per stage
};

/** Four fixed allpasses in series whose weighted stage outputs are summed. */
class ReverbDiffuserBank
{
public:
    /** Sizes each stage to length + 1 zeros and keeps the lengths, signs and rate. Allocates. */
    void setStages (const std::array<int, 4>& lengths, const std::array<float, 4>& signs, double sampleRate);
    void clear() noexcept;

    void setTapGain (int k, float g) noexcept     { tapGains[(size_t) k] = g; }
    void setCoefficient (int k, float g) noexcept { stages.coefficients[(size_t) k] = g; }

    float getTapGain (int k) const noexcept       { return tapGains[(size_t) k]; }
    float getCoefficient (int k) const noexcept   { return stages.coefficients[(size_t) k]; }
    float getStageLength (int k) const noexcept   { return lengths[(size_t) k]; }
    float getSign (int k) const noexcept          { return signs[(size_t) k]; }
    double getSampleRate() const noexcept         { return sampleRate; }

    int stepsBeforeWrap() const noexcept          { return stages.stepsBeforeWrap(); }

    template <bool Straight = false>
    float process (float x) noexcept
    {
        float sum = 0.0f;
        for (size_t k = 0; k < 4; ++k)
        {
            x = stages.template run<Straight> (k, x);
            sum += tapGains[k] * x;
        }
        return vyxdsp::reverb::guardSample (sum);
    }

    /** The stage coefficients (g[0..3]) and tap gains (g[4..7]) of a and b, for processPair. */
    static ReverbPairGains pairGains (const ReverbDiffuserBank& a, const ReverbDiffuserBank& b) noexcept
    {
        auto p = ReverbFixedStages<4>::pairGains (a.stages, b.stages, a.ready && b.ready);
       #if VYX_REVERB_SSE
        for (size_t k = 0; k < 4; ++k)
            p.g[k + 4] = vyxdsp::reverb::lanePair (a.tapGains[k], b.tapGains[k]);
       #endif
        return p;
    }

    /** process through two banks at once, both fed x: the same values as two calls. */
    template <bool Straight = false>
    static void processPair (ReverbDiffuserBank& a, ReverbDiffuserBank& b, float x, float& ya, float& yb) noexcept
    {
        processPair<Straight> (a, b, pairGains (a, b), x, ya, yb);
    }

    /** As above, with gains from pairGains (a, b) taken since either bank last changed. */
    template <bool Straight = false>
    [[gnu::always_inline]] static void processPair (ReverbDiffuserBank& a, ReverbDiffuserBank& b, const ReverbPairGains& gains,
                                                    float x, float& ya, float& yb) noexcept
    {
       #if VYX_REVERB_SSE
        if (gains.ready)
        {
            using namespace vyxdsp::reverb;
            __m128 v = lanePair (x, x);
            __m128 sum = _mm_setzero_ps();
            for (size_t k = 0; k < 4; ++k)
            {
                v = ReverbFixedStages<4>::runPair<Straight> (a.stages, b.stages, k, gains.g[k], v);
                sum = _mm_add_ps (sum, _mm_mul_ps (gains.g[k + 4], v));
            }
            splitLanes (guardLanes (sum), ya, yb);
            return;
        }
       #endif
        ya = a.template process<Straight> (x);
        yb = b.template process<Straight> (x);
    }

   #if VYX_REVERB_SSE
    /** The stage coefficients (g[0..3]) and tap gains (g[4..7]) of four banks, b[i]'s in lane i, for processQuad. */
    static ReverbPairGains quadGains (const ReverbDiffuserBank* const (&b)[4]) noexcept
    {
        const ReverbFixedStages<4>* const stages[4] { &b[0]->stages, &b[1]->stages, &b[2]->stages, &b[3]->stages };
        auto p = ReverbFixedStages<4>::quadGains (stages, b[0]->ready && b[1]->ready && b[2]->ready && b[3]->ready);
        for (size_t k = 0; k < 4; ++k)
            p.g[k + 4] = _mm_setr_ps (b[0]->tapGains[k], b[1]->tapGains[k], b[2]->tapGains[k], b[3]->tapGains[k]);
        return p;
    }

    /** process through four banks at once, b[i] taking lane i of x; gains from quadGains (b), which must be ready. */
    template <bool Straight>
    [[gnu::always_inline]] static __m128 processQuad (ReverbDiffuserBank* const (&b)[4], const ReverbPairGains& gains, __m128 x) noexcept
    {
        ReverbFixedStages<4>* const stages[4] { &b[0]->stages, &b[1]->stages, &b[2]->stages, &b[3]->stages };
        __m128 sum = _mm_setzero_ps();
        for (size_t k = 0; k < 4; ++k)
        {
            x = ReverbFixedStages<4>::runQuad<Straight> (stages, k, gains.g[k], x);
            sum = _mm_add_ps (sum, _mm_mul_ps (gains.g[k + 4], x));
        }
        return vyxdsp::reverb::guardLanes (sum);
    }
   #endif

private:
    std::array<float, 4> tapGains {};
    ReverbFixedStages<4> stages;
    std::array<float, 4> lengths {};
    std::array<float, 4> signs {};
    double sampleRate = 44100.0;
    bool ready = false;   // every stage sized: the paired path needs no size check per stage
};
