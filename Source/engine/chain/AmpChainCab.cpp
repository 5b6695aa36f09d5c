// Cabinet mix of AmpChain: two cabinet paths with delay, level and polarity, their blend, and the
// final clamp of the amp section.
#include "AmpChain.h"

#if VYX_BIQUAD_VEX
 #include <immintrin.h>
#endif

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    using CabDelayLine = vyxdsp::CabDelayLine;

    constexpr float maxCabDelayMs = 2.0f;
    constexpr float pathLimit = 1.0e6f;
    constexpr float outputLimit = 32.0f;
    constexpr float bypassCut = 0.718161702f; // a fully bypassed signal keeps 1 - this, -11 dB

    // A NaN or an infinity fails the comparison with a finite limit: no separate test, and a
    // select the compiler can run four samples at a time.
    float clampedOrZero (float x, float limit) noexcept
    {
        return std::abs (x) <= limit ? x : 0.0f;
    }

    float onOff (bool on) noexcept { return on ? 1.0f : 0.0f; }

    float clampedBlend (float blend) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, blend);
    }

    struct BlendWeights
    {
        float share, w1, w2, gain;
    };

    BlendWeights blendWeights (float b, float c1, float c2, float k) noexcept
    {
        BlendWeights w;
        w.share = juce::jlimit (0.0f, 1.0f, c1 + c2);
        w.w1 = c1 * (1.0f - b) + b * c1 * (1.0f - c2);
        w.w2 = c2 * b + (1.0f - c1) * (1.0f - b) * c2;

        const auto sum = w.w1 + w.w2;
        if (sum > 1.0e-6f)
        {
            w.w1 /= sum;
            w.w2 /= sum;
        }
        else
        {
            w.w1 = w.w2 = 0.5f;
        }

        w.gain = 1.0f - bypassCut * k;
        return w;
    }

    // Every field that planCabinetMix reads, by its bits: a NaN or a negative zero sets what it
    // set last time.
    std::array<std::uint64_t, 2> cabMixKey (const EngineSettings& s) noexcept
    {
        const auto bits = [] (float v) { std::uint32_t b; std::memcpy (&b, &v, sizeof b); return (std::uint64_t) b; };
        const auto flags = (std::uint64_t) s.cabBypass | (std::uint64_t) s.cab1On << 1 | (std::uint64_t) s.cab2On << 2
                         | (std::uint64_t) s.cab1PhaseFlip << 3 | (std::uint64_t) s.cab2PhaseFlip << 4;
        return { bits (s.cab1DelayMs) | bits (s.cab2DelayMs) << 32, bits (s.cabBlend) | flags << 32 };
    }

    float blendSample (const BlendWeights& w, float x, float y1, float y2) noexcept
    {
        const auto wet = clampedOrZero (w.w1 * y1 + w.w2 * y2, outputLimit);
        return (w.share * wet + (1.0f - w.share) * x) * w.gain;
    }

   #if VYX_BIQUAD_VEX
    // The settled blend and the level clamp eight samples at a time where the processor has AVX:
    // the operations of blendSample and clampedOrZero lane for lane, without the set-up of the
    // compiler's loops, which costs more than the work at short blocks. Each returns how many
    // samples it did; the rest go through the one-sample loops.
    VYX_VEX_TARGET __m256 clampedOrZeroEight (__m256 v, __m256 limit) noexcept
    {
        const auto magnitude = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), v);
        return _mm256_and_ps (_mm256_cmp_ps (magnitude, limit, _CMP_LE_OQ), v);
    }

    VYX_VEX_TARGET int blendEight (const BlendWeights& w, float* x, const float* y1, const float* y2, int n) noexcept
    {
        const auto w1 = _mm256_set1_ps (w.w1), w2 = _mm256_set1_ps (w.w2), share = _mm256_set1_ps (w.share);
        const auto dry = _mm256_set1_ps (1.0f - w.share), gain = _mm256_set1_ps (w.gain);
        const auto limit = _mm256_set1_ps (outputLimit);
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const auto wet = clampedOrZeroEight (_mm256_add_ps (_mm256_mul_ps (w1, _mm256_loadu_ps (y1 + i)),
                                                                _mm256_mul_ps (w2, _mm256_loadu_ps (y2 + i))), limit);
            const auto mixed = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (share, wet), _mm256_mul_ps (dry, _mm256_loadu_ps (x + i))),
                                              gain);
            _mm256_storeu_ps (x + i, clampedOrZeroEight (mixed, limit));
        }
        return i;
    }

    VYX_VEX_TARGET int levelEight (float* y, int n, float g) noexcept
    {
        const auto gain = _mm256_set1_ps (g), limit = _mm256_set1_ps (pathLimit);
        int i = 0;
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps (y + i, clampedOrZeroEight (_mm256_mul_ps (_mm256_loadu_ps (y + i), gain), limit));
        return i;
    }
   #endif
}

//==================================================================================================
void AmpChain::setCabDelay (CabDelayLine& line, float delayMs) noexcept
{
    // The limit comes from the size asked for at prepare: the line's own maximum is one larger in
    // some JUCE versions and smaller in others. A NaN must never reach setDelay.
    const auto samples = (double) vyxdsp::finiteOr (delayMs, 0.0f) * sampleRateOrDefault() / 1000.0;
    const auto limited = juce::jlimit (0.0, (double) std::max (0, cabDelayMaximum), vyxdsp::finiteOr (samples, 0.0));
    line.setDelay ((float) limited, delayMs);
}

// Inline in its one caller, whose set-up covers it.
[[gnu::always_inline]] inline void AmpChain::processCabDelay (float* samples, int numSamples, CabDelayLine& line, Smoother& delaySmoother) noexcept
{
    if (! delaySmoother.isSmoothing())
    {
        // A settled delay is set once: the line keeps the time it came from.
        if (const auto delayMs = delaySmoother.getCurrentValue(); ! line.isSetFrom (delayMs))
            setCabDelay (line, delayMs);

        line.process (samples, numSamples);
        return;
    }

    // A gliding delay moves its read position every sample: stepping it in chunks would jump
    // several samples at a time and make zipper noise.
    for (int i = 0; i < numSamples; ++i)
    {
        setCabDelay (line, delaySmoother.getNextValue());
        line.pushSample (0, samples[i]);
        samples[i] = line.popSample (0);
    }
}

void AmpChain::restCabinetPath (CabConvolverSlot& slot, juce::AudioBuffer<float>& buffer, CabDelayLine& line,
                                Smoother& delaySmoother, int numSamples) noexcept
{
    // Delay contents, level ramp and the slot's fades wait untouched; only the delay keeps its
    // glide. A call of its own: a waiting path sets up nothing of a playing one.
    slot.takeOffered();
    const auto delayMs = delaySmoother.getNextValue();
    delaySmoother.skip (numSamples - 1);
    if (! line.isSetFrom (delayMs))
        setCabDelay (line, delayMs);
    buffer.clear();
}

void AmpChain::processCabinetPath (CabConvolverSlot& slot, juce::AudioBuffer<float>& buffer, CabDelayLine& line,
                                   Smoother& delaySmoother, ChainGainStage& level, Smoother& polarity,
                                   const float* input, int numSamples) noexcept
{
    auto* y = buffer.getWritePointer (0);
    slot.process (input, y, numSamples);

    processCabDelay (y, numSamples, line, delaySmoother);

    if (level.gain.isSmoothing())
    {
        level.process (y, numSamples);
        for (int i = 0; i < numSamples; ++i)
            y[i] = clampedOrZero (y[i], pathLimit);
    }
    else
    {
        // The settled level and the clamp in one pass: the same product as the gain stage's.
        const auto g = level.gain.getGainLinear();
        int done = 0;
       #if VYX_BIQUAD_VEX
        if (vyxdsp::biquad::hasVex)
            done = levelEight (y, numSamples, g);
       #endif

        for (int i = done; i < numSamples; ++i)
            y[i] = clampedOrZero (y[i] * g, pathLimit);
    }

    if (polarity.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
            y[i] *= polarity.getNextValue();
    }
    else if (const auto sign = polarity.getCurrentValue(); sign != 1.0f)
    {
        juce::FloatVectorOperations::multiply (y, sign, numSamples);
    }
}

void AmpChain::planCabinetMix (const EngineSettings& s) noexcept
{
    const auto bypass = s.cabBypass;

    if (! cabBypassMixSeeded)
    {
        cabBypassMix.setCurrentAndTargetValue (onOff (bypass));
        cabBypassMixSeeded = true;
    }
    vyxdsp::setTarget (cabBypassMix, onOff (bypass));

    if (! cabEnablesSeeded)
    {
        cab1Enable.setCurrentAndTargetValue (onOff (s.cab1On));
        cab2Enable.setCurrentAndTargetValue (onOff (s.cab2On));
        cabEnablesSeeded = true;
    }
    vyxdsp::setTarget (cab1Enable, onOff (! bypass && s.cab1On));
    vyxdsp::setTarget (cab2Enable, onOff (! bypass && s.cab2On));

    vyxdsp::setTarget (cab1DelaySmoother, juce::jlimit (0.0f, maxCabDelayMs, s.cab1DelayMs));
    vyxdsp::setTarget (cab2DelaySmoother, juce::jlimit (0.0f, maxCabDelayMs, s.cab2DelayMs));
    vyxdsp::setTarget (cab1Polarity, s.cab1PhaseFlip ? -1.0f : 1.0f);
    vyxdsp::setTarget (cab2Polarity, s.cab2PhaseFlip ? -1.0f : 1.0f);

    if (! cabBlendSeeded)
    {
        cabBlendSmoother.setCurrentAndTargetValue (clampedBlend (vyxdsp::finiteOr (s.cabBlend, 0.0f)));
        cabBlendSeeded = true;
    }
    vyxdsp::setTarget (cabBlendSmoother, clampedBlend (s.cabBlend));

    // A cabinet the settled blend gives no weight waits as a switched-off one does: at the
    // default blend that is half the cabinets' cost.
    const auto settledBlend = cabBlendSmoother.isSmoothing() ? -1.0f : cabBlendSmoother.getCurrentValue();
    const auto settledOn = [] (const Smoother& enable) { return ! enable.isSmoothing() && enable.getCurrentValue() == 1.0f; };
    const auto unheard1 = settledBlend == 1.0f && settledOn (cab2Enable);
    const auto unheard2 = settledBlend == 0.0f && settledOn (cab1Enable);

    auto& plan = cabMixPlan;
    plan.active1 = (cab1Enable.isSmoothing() || cab1Enable.getTargetValue() > 0.5f) && ! unheard1;
    plan.active2 = (cab2Enable.isSmoothing() || cab2Enable.getTargetValue() > 0.5f) && ! unheard2;

    // The paths never move these four, so a resting plan holds for the whole block and the next.
    plan.resting = ! (cabBlendSmoother.isSmoothing() || cab1Enable.isSmoothing() || cab2Enable.isSmoothing()
                      || cabBypassMix.isSmoothing());

    if (plan.resting)
    {
        const auto w = blendWeights (cabBlendSmoother.getCurrentValue(), cab1Enable.getCurrentValue(),
                                     cab2Enable.getCurrentValue(), cabBypassMix.getCurrentValue());
        plan.share = w.share;
        plan.w1 = w.w1;
        plan.w2 = w.w2;
        plan.gain = w.gain;
    }
}

void AmpChain::processCabinetBlock (float* x, int numSamples, const EngineSettings& s) noexcept
{
    // The same settings bits set the same targets, which a resting plan has already set.
    const auto key = cabMixKey (s);
    if (! (cabMixPlan.resting && key[0] == cabMixPlan.key[0] && key[1] == cabMixPlan.key[1]))
    {
        planCabinetMix (s);
        cabMixPlan.key[0] = key[0];
        cabMixPlan.key[1] = key[1];
    }

    if (cabMixPlan.active1)
        processCabinetPath (cab1, cab1Buffer, cab1DelayLine, cab1DelaySmoother, cab1Level, cab1Polarity, x, numSamples);
    else
        restCabinetPath (cab1, cab1Buffer, cab1DelayLine, cab1DelaySmoother, numSamples);

    if (cabMixPlan.active2)
        processCabinetPath (cab2, cab2Buffer, cab2DelayLine, cab2DelaySmoother, cab2Level, cab2Polarity, x, numSamples);
    else
        restCabinetPath (cab2, cab2Buffer, cab2DelayLine, cab2DelaySmoother, numSamples);

    const auto* y1 = cab1Buffer.getReadPointer (0);
    const auto* y2 = cab2Buffer.getReadPointer (0);

    if (! cabMixPlan.resting)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto b = cabBlendSmoother.getNextValue();
            const auto c1 = cab1Enable.getNextValue();
            const auto c2 = cab2Enable.getNextValue();
            const auto k = cabBypassMix.getNextValue();
            x[i] = clampedOrZero (blendSample (blendWeights (b, c1, c2, k), x[i], y1[i], y2[i]), outputLimit);
        }
    }
    else
    {
        const BlendWeights w { cabMixPlan.share, cabMixPlan.w1, cabMixPlan.w2, cabMixPlan.gain };

        int done = 0;
       #if VYX_BIQUAD_VEX
        if (vyxdsp::biquad::hasVex)
            done = blendEight (w, x, y1, y2, numSamples);
       #endif

        for (int i = done; i < numSamples; ++i)
            x[i] = clampedOrZero (blendSample (w, x[i], y1[i], y2[i]), outputLimit);
    }
}

void AmpChain::processCabinetMix (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    // Nearly every block fits the work buffers: straight through, without the loop's set-up.
    if (numSamples > 0 && numSamples <= cab1Buffer.getNumSamples() && numSamples <= cab2Buffer.getNumSamples())
        processCabinetBlock (x, numSamples, settings);
    else
        processCabinetPieces (x, numSamples, settings);
}

[[gnu::cold, gnu::noinline]] void AmpChain::processCabinetPieces (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    const auto capacity = std::min (cab1Buffer.getNumSamples(), cab2Buffer.getNumSamples());

    if (capacity <= 0)
    {
        for (int i = 0; i < numSamples; ++i)
            x[i] = clampedOrZero (x[i], outputLimit);
        return;
    }

    // The work buffers hold one prepared block; a longer block is mixed in pieces of that size.
    for (int start = 0; start < numSamples; start += capacity)
        processCabinetBlock (x + start, std::min (capacity, numSamples - start), settings);
}
