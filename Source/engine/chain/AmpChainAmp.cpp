// Amp section of AmpChain: the CLEAN and CRUNCH preamps, the tone stack, the master saturator, the
// power-amp tube stage, sag and the channel output level. Prepare, settings update and reset are in
// AmpChainAmpSetup.cpp.
#include "AmpChain.h"
#include "FilterDesigns.h"
#include "WaveshaperCurves.h"

#include <cmath>

namespace
{
    constexpr float fixedTrim = 0.2238721f;     // -13 dB after the channel output level
    constexpr float saturatorScale = 0.955f;
    constexpr float saturatorBias = 0.085f;
    constexpr float masterSaturatorDrive = 1.22f;

    // Tone-knob gain laws (dB) for a smoothed knob value k in 0..10.
    float cleanBassDb (float k) noexcept      { return 2.4f * k - 16.0f; }
    float cleanMidDb (float k) noexcept       { return 3.2f * k - 22.0f; }
    float cleanTrebleDb (float k) noexcept    { return 2.0f * k - 12.0f; }
    float depthDb (float k) noexcept          { return 2.4f * k; }
    float presenceDb (float k) noexcept       { return 1.8f * k; }
    float presenceUpperDb (float k) noexcept  { return k > 5.0f ? k - 5.0f : 0.0f; }
    float crunchBassDb (float k) noexcept     { return 2.0f * k - 10.0f; }
    float crunchMidDb (float k) noexcept      { return k > 5.0f ? 3.0f * (k - 5.0f) : 1.5f * k - 7.5f; }
    float crunchTrebleDb (float k) noexcept   { return juce::jlimit (-12.0f, 12.0f, 3.0f * (k - 5.0f)); }
    float postMidHz (float k) noexcept        { return k < 5.0f ? 400.0f : 700.0f; }
    float postMidDb (float k) noexcept        { return k < 5.0f ? 4.8f * k / 5.0f - 4.8f : 4.0f * (k - 5.0f) / 5.0f; }
    float postTrebleDb (float k) noexcept     { return k > 5.0f ? 2.88f * (k - 5.0f) / 5.0f : 2.0f * k / 5.0f - 2.0f; }

    // What the per-sample recursive states (followers, bloom, the sample-wise shelf) are fed: a
    // non-finite sample would stay in them for good, as they have no snap to zero.
    float finiteSample (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    void runShaper (const juce::dsp::WaveShaper<float>& shaper, float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = shaper.processSample (samples[i]);
    }

    /** x <- x + m (other - x) per sample, m from the smoother; nothing to do at a resting 0. */
    void blendTowards (float* samples, const float* other, int numSamples, juce::SmoothedValue<float>& mix) noexcept
    {
        if (! mix.isSmoothing())
        {
            const auto m = mix.getCurrentValue();

            if (m == 0.0f)
                return;

            for (int i = 0; i < numSamples; ++i)
                samples[i] += m * (other[i] - samples[i]);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto m = mix.getNextValue();
            samples[i] += m * (other[i] - samples[i]);
        }
    }

    /** The block value of a tone smoother: one step, then the rest of the block skipped. */
    float takeBlockValue (juce::SmoothedValue<float>& s, float target, int numSamples) noexcept
    {
        vyxdsp::setTarget (s, target);
        const auto value = s.getNextValue();
        s.skip (numSamples - 1);
        return value;
    }
}

//==================================================================================================
bool AmpChain::toneDesignMoved (ToneDesignSlot slot, float value) noexcept
{
    auto& cached = toneDesignCache[(size_t) slot];

    if (! (std::abs (value - cached) > designTolerance))
        return false;

    cached = value;
    return true;
}

//==================================================================================================
bool AmpChain::processAmpSection (float* samples, int numSamples, const EngineSettings& settings) noexcept
{
    vyxdsp::setTarget (ampEnable, settings.bypassAmp ? 0.0f : 1.0f);

    if (! ampEnable.isSmoothing() && ampEnable.getTargetValue() <= 0.5f)
        return false;

    ampEnableRamping = ampEnable.isSmoothing();

    if (numSamples <= 0)
        return true;

    if (ampEnableRamping)
        ampDryBuffer.copyFrom (0, 0, samples, numSamples);

    const auto bass = takeBlockValue (bassSmoother, settings.bass, numSamples);
    const auto mid = takeBlockValue (midSmoother, settings.mid, numSamples);
    const auto treble = takeBlockValue (trebleSmoother, settings.treble, numSamples);
    const auto presence = takeBlockValue (presenceSmoother, settings.presence, numSamples);
    const auto depth = takeBlockValue (depthSmoother, settings.depth, numSamples);

    const bool crunch = activeChannel;

    if (crunch)
        processCrunchPreamp (samples, numSamples, settings, bass, mid, treble);
    else
        processCleanPreamp (samples, numSamples, settings, bass, mid, treble);

    preampMakeup.process (samples, numSamples);
    processMasterSaturator (samples, numSamples, settings.master);

    if (crunch)
    {
        vyxdsp::FilterDesigns::processCascade (samples, numSamples, crunchBassPeak, crunchMidPeak, crunchTreblePeak);
    }
    else
    {
        vyxdsp::FilterDesigns::processCascade (samples, numSamples, cleanPostLowShelf, cleanPostPeak, cleanTrebleShelf);
    }

    processPowerAmp (samples, numSamples, settings.master, settings.powerAmp6L6);
    processSag (samples, numSamples, settings.sagDepth);

    if (crunch)
        processCrunchPostSag (samples, numSamples, mid, treble);
    else
        processCleanPostSag (samples, numSamples, presence, depth);

    channelOutputGain.setDecibels (crunch ? settings.ampCh2OutputDb - 1.0f : settings.ampCh1OutputDb + 1.5f);
    channelOutputGain.process (samples, numSamples);

    juce::FloatVectorOperations::multiply (samples, fixedTrim, numSamples);
    return true;
}

//==================================================================================================
void AmpChain::processCleanPreamp (float* samples, int numSamples, const EngineSettings& settings,
                                   float bass, float mid, float treble) noexcept
{
    const auto fs = sampleRateOrDefault();
    const auto vol1 = settings.preampGain1;

    // Vol1 blends in the bright shelf as it turns up.
    const auto volumeMix = juce::jlimit (0.0f, 1.0f, vol1 / 10.0f);
    if (! cleanVolumeMixSeeded)
    {
        cleanVolumeMix.setCurrentAndTargetValue (volumeMix);
        cleanVolumeMixSeeded = true;
    }
    else
    {
        vyxdsp::setTarget (cleanVolumeMix, volumeMix);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        const auto y = gainBrightShelf.processSample (finiteSample (x));
        samples[i] = x + cleanVolumeMix.getNextValue() * (y - x);
    }

    // The shelf runs every block so that switching Bright on meets a warm filter.
    vyxdsp::setTarget (brightMix, settings.bright ? 1.0f : 0.0f);
    auto* bright = scratchBufferA.getWritePointer (0);
    std::copy (samples, samples + numSamples, bright);
    vyxdsp::FilterDesigns::process (brightShelf, bright, numSamples);
    blendTowards (samples, bright, numSamples, brightMix);

    cleanInputGain.setDecibels (vol1 * 18.0f / 10.0f - 6.0f);
    cleanInputGain.process (samples, numSamples);
    runShaper (cleanShaper1, samples, numSamples);

    if (toneDesignMoved (slotCleanBass, cleanBassDb (bass)))
        vyxdsp::FilterDesigns::assign (cleanBassShelf, vyxdsp::FilterDesigns::lowShelf (fs, 150.0f, 0.7f, cleanBassDb (bass)));
    if (toneDesignMoved (slotCleanMid, cleanMidDb (mid)))
        vyxdsp::FilterDesigns::assign (cleanMidPeak, vyxdsp::FilterDesigns::peak (fs, 600.0f, 0.5f, cleanMidDb (mid)));
    if (toneDesignMoved (slotCleanTreble, cleanTrebleDb (treble)))
        vyxdsp::FilterDesigns::assign (cleanTrebleShelf, vyxdsp::FilterDesigns::highShelf (fs, 2500.0f, 0.7f, cleanTrebleDb (treble)));

    vyxdsp::FilterDesigns::processCascade (samples, numSamples, cleanBassShelf, cleanMidPeak);

    cleanVolumeGain.setDecibels (3.5f * settings.preampGain2);
    cleanVolumeGain.process (samples, numSamples);
    runShaper (cleanShaper2, samples, numSamples);
    cleanTrim.process (samples, numSamples);
}

void AmpChain::processCrunchPreamp (float* samples, int numSamples, const EngineSettings& settings,
                                    float bass, float mid, float treble) noexcept
{
    const auto fs = sampleRateOrDefault();
    const auto gain1 = settings.preampGain1;
    const auto gain2 = settings.preampGain2;

    // Tight: the low-mid dip runs every block and is blended in by the switch.
    vyxdsp::setTarget (tightMix, settings.djent ? 1.0f : 0.0f);
    auto* tight = scratchBufferB.getWritePointer (0);
    std::copy (samples, samples + numSamples, tight);
    vyxdsp::FilterDesigns::process (tightPeak, tight, numSamples);
    blendTowards (samples, tight, numSamples, tightMix);

    // The tone peaks run after the master saturator; their designs are brought up to date here.
    if (toneDesignMoved (slotCrunchBass, crunchBassDb (bass)))
        vyxdsp::FilterDesigns::assign (crunchBassPeak, vyxdsp::FilterDesigns::peak (fs, 150.0f, 0.7f, crunchBassDb (bass)));
    if (toneDesignMoved (slotCrunchMid, crunchMidDb (mid)))
        vyxdsp::FilterDesigns::assign (crunchMidPeak, vyxdsp::FilterDesigns::peak (fs, 750.0f, 0.35f, crunchMidDb (mid)));
    if (toneDesignMoved (slotCrunchTreble, crunchTrebleDb (treble)))
        vyxdsp::FilterDesigns::assign (crunchTreblePeak, vyxdsp::FilterDesigns::peak (fs, 3500.0f, 0.6f, crunchTrebleDb (treble)));

    vyxdsp::FilterDesigns::process (crunchInputLowPass, samples, numSamples);

    // Preamp core: two biased tanh stages whose bias and mix follow the input's envelope, blended
    // with a smoothed "bloom" of the raw input.
    const auto gainMix = juce::jlimit (0.0f, 1.0f, gain1 / 10.0f);
    if (! crunchGainMixSeeded)
    {
        crunchGainMix.setCurrentAndTargetValue (gainMix);
        crunchGainMixSeeded = true;
    }
    else
    {
        vyxdsp::setTarget (crunchGainMix, gainMix);
    }

    const auto k1 = 1.0f + 0.042f * gain1;
    const auto k2 = 1.0f + 0.021f * gain1;
    const auto k3 = 1.0f + 0.0588f * gain2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        const auto clean = finiteSample (x);
        const auto m = crunchGainMix.getNextValue();
        const auto y = gainBrightShelf.processSample (clean);
        const auto u = x + m * (y - x);

        const auto e = juce::jlimit (0.0f, 1.0f, crunchEnvelope.processSample (clean));
        const auto mix = 0.25f * std::pow (e, 0.55f) + 0.6f;
        const auto b = juce::jlimit (0.0f, 0.12f, 0.08f * e + 0.01f);
        const auto b1 = 0.6f * (b + 0.045f);
        const auto b2 = 0.6f * (0.5f * b - 0.02f);

        // The offsets' arguments stay within 0.05 .. 0.122 and -0.018 .. 0.03.
        const auto s1 = vyxdsp::fastTanh (1.5f * (u * k1 + b1)) - vyxdsp::tanhNearZero (1.5f * b1);
        const auto s2 = vyxdsp::fastTanh (2.0f * (s1 * k2 + b2)) - vyxdsp::tanhNearZero (2.0f * b2);

        bloomState = 0.75f * bloomState + 0.25f * vyxdsp::fastTanh (clean * k3);
        samples[i] = mix * s2 + (1.0f - mix) * bloomState;
    }

    vyxdsp::FilterDesigns::processCascade (samples, numSamples, crunchPeak1200, preampHighPass, preampLowPass);

    crunchDrive.setLinear (1.0f + 1.47f * gain1);
    crunchDrive.process (samples, numSamples);

    // Power curve: slightly expanding before the Pade rounding.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        samples[i] = vyxdsp::WaveshaperCurves::pade (std::copysign (std::pow (std::abs (x), 1.08f), x));
    }

    vyxdsp::FilterDesigns::process (crunchHighPass35, samples, numSamples);

    crunchBloomGain.setDecibels (2.45f * gain2);
    crunchBloomGain.process (samples, numSamples);
    runShaper (crunchShaper2, samples, numSamples);
}

//==================================================================================================
void AmpChain::processMasterSaturator (float* samples, int numSamples, float master) noexcept
{
    vyxdsp::setTarget (masterDrive, master > 5.0f ? 1.0f + (master - 5.0f) * 2.6f / 5.0f : 1.0f);

    // The offset term keeps silence at exactly 0 for every drive.
    if (masterDrive.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto k = masterSaturatorDrive * masterDrive.getNextValue();
            const auto offset = vyxdsp::WaveshaperCurves::pade (saturatorBias * k);
            samples[i] = saturatorScale * (vyxdsp::WaveshaperCurves::pade ((samples[i] + saturatorBias) * k) - offset);
        }
        return;
    }

    const auto k = masterSaturatorDrive * masterDrive.getCurrentValue();
    const auto offset = vyxdsp::WaveshaperCurves::pade (saturatorBias * k);

    for (int i = 0; i < numSamples; ++i)
        samples[i] = saturatorScale * (vyxdsp::WaveshaperCurves::pade ((samples[i] + saturatorBias) * k) - offset);
}

void AmpChain::processPowerAmp (float* samples, int numSamples, float master, bool tube6973) noexcept
{
    const bool crunch = activeChannel;
    const auto d = master / 10.0f * (crunch ? 5.0f : 3.0f);
    const auto driveA = 1.0f + d;
    const auto driveB = 1.0f + 0.75f * d;

    vyxdsp::setTarget (tubeSelect, tube6973 ? 1.0f : 0.0f);

    // Both voicings run every block, so a switch only moves the crossfade.
    auto* other = scratchBufferA.getWritePointer (0);
    std::copy (samples, samples + numSamples, other);

    // tanh (k (x + b)) - tanh (k b), the second term taken once per block.
    const auto bias = crunch ? -0.1f : 0.05f;
    const auto k = crunch ? 2.0f : 0.9f;
    const auto offset = vyxdsp::fastTanh (k * bias);

    for (int i = 0; i < numSamples; ++i)
        samples[i] = vyxdsp::fastTanh (k * (driveA * samples[i] + bias)) - offset;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = driveB * other[i] / 1.6f * 1.198f;
        const auto w = v / (1.0f + 0.925f * v * v);
        other[i] = 1.6f * ((vyxdsp::fastTanh (v) - w) * 0.55f + w);
    }

    vyxdsp::FilterDesigns::processCascade (other, numSamples, tube6973LowShelf, tube6973MidPeak, tube6973HighShelf);

    blendTowards (samples, other, numSamples, tubeSelect);
}

void AmpChain::processSag (float* samples, int numSamples, float sagDepth) noexcept
{
    const bool on = sagDepth > 0.01f;

    // The depth is held while sag fades out, so the reduction fades instead of collapsing.
    if (on)
        sagDepthHeld = std::min (10.0f, sagDepth);

    vyxdsp::setTarget (sagDepthSmoother, sagDepthHeld);
    vyxdsp::setTarget (sagEnable, on ? 1.0f : 0.0f);

    const bool ramping = sagDepthSmoother.isSmoothing() || sagEnable.isSmoothing();

    if (! ramping && sagEnable.getCurrentValue() == 0.0f)
    {
        // The follower keeps running so that sag switched on starts from the present level.
        for (int i = 0; i < numSamples; ++i)
            sagEnvelope.processSample (finiteSample (samples[i]));
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto depth = sagDepthSmoother.getNextValue();
        const auto amount = sagEnable.getNextValue();
        const auto x = samples[i];
        const auto e = sagEnvelope.processSample (finiteSample (x));
        const auto g = std::max (0.1f, 1.0f - 4.0f * e * (depth / 10.0f - 0.5f));
        samples[i] = x + amount * (x * g - x);
    }
}

//==================================================================================================
void AmpChain::processCleanPostSag (float* samples, int numSamples, float presence, float depth) noexcept
{
    const auto fs = sampleRateOrDefault();

    if (toneDesignMoved (slotDepth, depthDb (depth)))
        vyxdsp::FilterDesigns::assign (depthPeak, vyxdsp::FilterDesigns::peak (fs, 90.0f, 0.5f, depthDb (depth)));
    if (toneDesignMoved (slotPresence, presenceDb (presence)))
        vyxdsp::FilterDesigns::assign (presencePeak, vyxdsp::FilterDesigns::peak (fs, 5000.0f, 0.5f, presenceDb (presence)));
    if (toneDesignMoved (slotPresenceUpper, presenceUpperDb (presence)))
        vyxdsp::FilterDesigns::assign (presenceUpperPeak, vyxdsp::FilterDesigns::peak (fs, 1630.0f, 0.5f, presenceUpperDb (presence)));

    vyxdsp::FilterDesigns::processCascade (samples, numSamples, depthPeak, presencePeak, presenceUpperPeak);
}

void AmpChain::processCrunchPostSag (float* samples, int numSamples, float mid, float treble) noexcept
{
    const auto fs = sampleRateOrDefault();

    const auto midHz = postMidHz (mid);
    const auto midDb = postMidDb (mid);
    const bool frequencyMoved = toneDesignMoved (slotPostMidFrequency, midHz);
    const bool gainMoved = toneDesignMoved (slotPostMidGain, midDb);

    if (frequencyMoved || gainMoved)
        vyxdsp::FilterDesigns::assign (crunchPostMidPeak, vyxdsp::FilterDesigns::peak (fs, midHz, 0.6f, midDb));
    if (toneDesignMoved (slotPostTreble, postTrebleDb (treble)))
        vyxdsp::FilterDesigns::assign (crunchPostTreblePeak, vyxdsp::FilterDesigns::peak (fs, 3200.0f, 0.4f, postTrebleDb (treble)));

    vyxdsp::FilterDesigns::processCascade (samples, numSamples, crunchNotch2400, crunchNotch5500, crunchPostMidPeak,
                                           crunchPostTreblePeak);
}
