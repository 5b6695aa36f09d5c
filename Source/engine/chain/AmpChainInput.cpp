// The chain's front: input trim, high-pass pair, noise gate and the pedals with their blends.
#include "AmpChain.h"
#include "FilterDesigns.h"
#include "LaneMath.h"

#include <cmath>

namespace
{
    constexpr float gateOnBelowDb = -0.05f;
    constexpr float gateSnap = 1.0e-8f;

    /** True when beginPedal would change nothing and tell that the pedal does not run: switched
        off, its blend resting at 0. */
    bool pedalAtRest (const juce::SmoothedValue<float>& mix, bool on) noexcept
    {
        return ! on && ! mix.isSmoothing() && mix.getTargetValue() == 0.0f && ! (mix.getCurrentValue() > 1.0e-4f);
    }
}

void AmpChain::prepareInputStage() noexcept
{
    const auto fs = preparedSpec.sampleRate;

    updateGateTiming (fs);

    if (fs > 0.0)
    {
        gateReleaseCrunch = (float) std::exp (-1.0 / (0.025 * fs));
        gateReleaseClean = (float) std::exp (-1.0 / (0.050 * fs));
    }

    gateReleaseCoeff = gateReleaseClean;
    resetGate();
}

void AmpChain::updateGateTiming (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return;

    gateHoldSamples = (int) std::lround (0.02 * sampleRate);
    gateEnvCoeff = (float) std::exp (-1.0 / (0.01 * sampleRate));
    gateAttackCoeff = (float) std::exp (-1.0 / (0.0001 * sampleRate));
}

void AmpChain::resetGate() noexcept
{
    gateEnvelope = 0.0f;
    gateGain = 1.0f;
    gateTarget = 1.0f;
    gateHold = 0;
    gateOpen = true;
    gateThresholdCache = 1000.0f;
    gateOpenPower = gateClosePower = 0.0f;
}

void AmpChain::processInputStage (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    inputTrim.setDecibels (settings.inputGainDb + (activeChannel ? -3.0f : 0.0f));

    vyxdsp::setTarget (hpfMix, settings.ampHpf ? 1.0f : 0.0f);

    auto* high = scratchBufferB.getWritePointer (0);

    if (inputTrim.gain.isSmoothing())
    {
        inputTrim.process (x, numSamples);
        juce::FloatVectorOperations::copy (high, x, numSamples);
    }
    else
    {
        // Settled: the trim's products and their copy in one pass.
        const auto g = inputTrim.gain.getGainLinear();
        int i = 0;
       #if VYX_LANES_SSE
        const auto vg = _mm_set1_ps (g);
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto v = _mm_mul_ps (_mm_loadu_ps (x + i), vg);
            _mm_storeu_ps (x + i, v);
            _mm_storeu_ps (high + i, v);
        }
       #endif
        for (; i < numSamples; ++i)
            high[i] = x[i] = x[i] * g;
    }

    vyxdsp::FilterDesigns::processPair (hpfLow40, hpfHigh180, x, high, numSamples);

    if (! hpfMix.isSmoothing())
    {
        // A settled mix, 0 included, makes the same sums as stepping it: -0 and non-finite samples come out as before.
        const auto m = hpfMix.getCurrentValue();
        int i = 0;
       #if VYX_LANES_SSE
        const auto vm = _mm_set1_ps (m);
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto v = _mm_loadu_ps (x + i);
            _mm_storeu_ps (x + i, _mm_add_ps (v, _mm_mul_ps (vm, _mm_sub_ps (_mm_loadu_ps (high + i), v))));
        }
       #endif
        for (; i < numSamples; ++i)
            x[i] = x[i] + m * (high[i] - x[i]);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto m = hpfMix.getNextValue();
            x[i] = x[i] + m * (high[i] - x[i]);
        }
    }

    processGate (x, numSamples, settings.gateThresholdDb);
}

void AmpChain::processGate (float* x, int numSamples, float threshold) noexcept
{
    const bool engaged = threshold < gateOnBelowDb;

    vyxdsp::setTarget (gateActive, engaged ? 1.0f : 0.0f);

    if (! (gateActive.isSmoothing() || gateActive.getCurrentValue() > 1.0e-4f || engaged))
        return;

    gateReleaseCoeff = activeChannel ? gateReleaseCrunch : gateReleaseClean;

    if (threshold != gateThresholdCache)
    {
        gateThresholdCache = threshold;
        gateOpenPower = gateClosePower = 0.0f;

        if (engaged)
        {
            const auto openDb = juce::jlimit (-100.0f, 0.0f, -100.0f - threshold);
            const auto closeDb = openDb - 6.0f;
            const auto openLinear = openDb > -100.0f ? std::pow (10.0f, openDb / 20.0f) : 0.0f;
            const auto closeLinear = closeDb > -100.0f ? std::pow (10.0f, closeDb / 20.0f) : 0.0f;
            gateOpenPower = openLinear * openLinear;
            gateClosePower = closeLinear * closeLinear;
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = x[i];
        // A non-finite sample must not reach the detector: its state would never recover.
        const auto detected = std::isfinite (v) ? v : 0.0f;

        gateEnvelope = (1.0f - gateEnvCoeff) * detected * detected + gateEnvCoeff * gateEnvelope;

        if (engaged)
        {
            if (gateOpen)
            {
                if (gateEnvelope < gateClosePower)
                {
                    if (gateHold <= 0)
                    {
                        gateOpen = false;
                        gateTarget = 0.0f;
                    }
                    else
                    {
                        --gateHold;
                    }
                }
                else
                {
                    gateHold = gateHoldSamples;
                }
            }
            else if (gateEnvelope > gateOpenPower)
            {
                gateOpen = true;
                gateTarget = 1.0f;
                gateHold = gateHoldSamples;
            }

            const auto k = gateTarget > gateGain ? gateAttackCoeff : gateReleaseCoeff;
            gateGain = gateTarget + (gateGain - gateTarget) * k;
        }
        else
        {
            gateTarget = 1.0f;
            gateHold = 0;
            gateOpen = true;
            gateGain = 1.0f + (gateGain - 1.0f) * gateAttackCoeff;
        }

        const auto a = gateActive.getNextValue();
        x[i] = v + (gateGain * v - v) * a;
    }

    // A closed gate ends in exact zeros, and a silent input does not leave a denormal envelope.
    if (std::abs (gateGain) <= gateSnap)
        gateGain = 0.0f;
    if (gateEnvelope <= gateSnap * gateSnap)
        gateEnvelope = 0.0f;
}

//==================================================================================================
bool AmpChain::beginPedal (Smoother& mix, bool on, const float* samples, int numSamples) noexcept
{
    vyxdsp::setTarget (mix, on ? 1.0f : 0.0f);

    const bool runs = mix.isSmoothing() || mix.getCurrentValue() > 1.0e-4f || mix.getTargetValue() > 1.0e-4f;

    if (runs && pedalNeedsDry (mix))
        scratchBufferA.copyFrom (0, 0, samples, numSamples);

    return runs;
}

bool AmpChain::pedalNeedsDry (const Smoother& mix) noexcept
{
    return mix.isSmoothing() || mix.getTargetValue() < 0.9999f || mix.getCurrentValue() < 0.9999f;
}

void AmpChain::endPedal (Smoother& mix, float* samples, int numSamples) noexcept
{
    if (! pedalNeedsDry (mix))
        return;

    const auto* dry = scratchBufferA.getReadPointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto m = mix.getNextValue();
        samples[i] = dry[i] + m * (samples[i] - dry[i]);
    }
}

template <typename Pedal>
void AmpChain::runPedal (Smoother& mix, bool on, Pedal& pedal, float* samples, int numSamples,
                         const EngineSettings& settings) noexcept
{
    if (! pedalAtRest (mix, on) && beginPedal (mix, on, samples, numSamples))
    {
        pedal.process (samples, numSamples, settings);
        endPedal (mix, samples, numSamples);
    }
}

template <typename Pedal>
void AmpChain::runPedalPair (AmpChain& right, Smoother AmpChain::* mix, bool on, Pedal AmpChain::* pedal,
                             float* L, float* R, int numSamples, const EngineSettings& settings) noexcept
{
    const bool leftRuns = beginPedal (this->*mix, on, L, numSamples);
    const bool rightRuns = right.beginPedal (right.*mix, on, R, numSamples);

    bool paired = false;
    if constexpr (VYX_LANES_SSE != 0)
    {
        if (leftRuns && rightRuns)
        {
            Pedal::processPair (this->*pedal, right.*pedal, L, R, numSamples, settings);
            paired = true;
        }
    }

    if (leftRuns && ! paired)
        (this->*pedal).process (L, numSamples, settings);
    if (rightRuns && ! paired)
        (right.*pedal).process (R, numSamples, settings);

    if (leftRuns)
        endPedal (this->*mix, L, numSamples);
    if (rightRuns)
        right.endPedal (right.*mix, R, numSamples);
}

void AmpChain::processChainFront (float* samples, int numSamples, const EngineSettings& settings) noexcept
{
    handleChannelSwitch (settings.channelSwitch);
    processInputStage (samples, numSamples, settings);

    runPedal (snapMix, settings.snapOn, snapPedal, samples, numSamples, settings);
    runPedal (zeruridiMix, settings.zeruridiOn, zeruridiPedal, samples, numSamples, settings);
    runPedal (zovezMix, settings.zovezOn, zovezPedal, samples, numSamples, settings);
}

void AmpChain::processChainFrontPair (AmpChain& right, float* L, float* R, int numSamples,
                                      const EngineSettings& settings) noexcept
{
    for (auto [chain, x] : { std::pair { this, L }, std::pair { &right, R } })
    {
        chain->handleChannelSwitch (settings.channelSwitch);
        chain->processInputStage (x, numSamples, settings);
    }

    // Pedals at rest on both chains are passed over here, without a call.
    const auto pedalPair = [&] (Smoother AmpChain::* mix, bool on, auto pedal)
    {
        if (! (pedalAtRest (this->*mix, on) && pedalAtRest (right.*mix, on)))
            runPedalPair (right, mix, on, pedal, L, R, numSamples, settings);
    };

    pedalPair (&AmpChain::snapMix, settings.snapOn, &AmpChain::snapPedal);
    pedalPair (&AmpChain::zeruridiMix, settings.zeruridiOn, &AmpChain::zeruridiPedal);
    pedalPair (&AmpChain::zovezMix, settings.zovezOn, &AmpChain::zovezPedal);
}
