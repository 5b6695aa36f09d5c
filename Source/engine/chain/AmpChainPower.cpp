// Amp section of AmpChain, after the tone stack: the master saturator, the power-amp tube stage,
// sag and the filters after it.
#include "AmpChain.h"
#include "AmpSectionHelpers.h"
#include "FilterDesigns.h"
#include "LaneMath.h"
#include "WaveshaperCurves.h"

#include <cmath>

namespace
{
    using namespace vyxdsp::ampsection;
    using vyxdsp::WaveshaperCurves::saturatorScale;
    using vyxdsp::WaveshaperCurves::saturatorBias;

    // The fixed part of every master saturator gain: it multiplies masterDrive, so with that
    // between 1 and 3.6 the product k runs from 1.22 to about 4.39.
    constexpr float masterSaturatorDrive = 1.22f;

    // Tone-knob gain laws (dB) for a smoothed knob value k in 0..10.
    float depthDb (float k) noexcept          { return 2.4f * k; }
    // Feeds the 5 kHz peak over the whole knob range: 5 gives 9 dB, 10 gives 18 dB.
    float presenceDb (float k) noexcept       { return 1.8f * k; }
    // Stays at 0 dB up to the middle of the knob, then adds 1 dB per step, so 8 gives 3 dB.
    float presenceUpperDb (float k) noexcept  { return k > 5.0f ? k - 5.0f : 0.0f; }
    // The centre frequency jumps at 5 instead of gliding. postMidDb reaches 0 dB from both sides
    // there, so the peak is flat when it moves; changing one law without the other would make the
    // jump audible.
    float postMidHz (float k) noexcept        { return k < 5.0f ? 400.0f : 700.0f; }
    // Runs from -4.8 dB at 0 through 0 dB at 5 to +4 dB at 10. The halves have different slopes:
    // 2.5 gives -2.4 dB, 7.5 gives +2 dB.
    float postMidDb (float k) noexcept        { return k < 5.0f ? 4.8f * k / 5.0f - 4.8f : 4.0f * (k - 5.0f) / 5.0f; }
    float postTrebleDb (float k) noexcept     { return k > 5.0f ? 2.88f * (k - 5.0f) / 5.0f : 2.0f * k / 5.0f - 2.0f; }
}

void AmpChain::setMasterDriveTarget (float master) noexcept
{
    // Up to 5 the master adds no drive here. Above that it rises linearly: 7.5 gives 1 + 2.5 * 2.6
    // / 5 = 2.3, and 10 gives 3.6.
    vyxdsp::setTarget (masterDrive, master > 5.0f ? 1.0f + (master - 5.0f) * 2.6f / 5.0f : 1.0f);
}

void AmpChain::processMasterSaturator (float* samples, int numSamples, float master) noexcept
{
    setMasterDriveTarget (master);

    // The offset term keeps silence at exactly 0 for every drive.
    if (masterDrive.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // The ramp advances once per sample, so k is read once and used for both the curve and
            // its offset. Taking a second value for the offset would break the zero at silence and
            // halve the ramp time.
            const auto k = masterSaturatorDrive * masterDrive.getNextValue();
            const auto offset = vyxdsp::WaveshaperCurves::pade (saturatorBias * k);
            samples[i] = saturatorScale * (vyxdsp::WaveshaperCurves::pade ((samples[i] + saturatorBias) * k) - offset);
        }
        return;
    }

    const auto k = masterSaturatorDrive * masterDrive.getCurrentValue();
    vyxdsp::WaveshaperCurves::padeSaturatorBlock (samples, numSamples, k, vyxdsp::WaveshaperCurves::pade (saturatorBias * k));
}

// Applies the makeup gain and then the master saturator in place. The makeup's target is not set
// here, only read, so it has to be in place before the call.
void AmpChain::finishPreamp (float* x, int numSamples, float master) noexcept
{
    setMasterDriveTarget (master);

    // Checked after the master target is set, so that a ramp started by this block's knob value is
    // seen and takes the sample-by-sample road.
    if (preampMakeup.gain.isSmoothing() || masterDrive.isSmoothing())
    {
        preampMakeup.process (x, numSamples);
        processMasterSaturator (x, numSamples, master);
        return;
    }

    // Settled: both steps in one pass, each sample through the same operations in the same order.
    namespace curves = vyxdsp::WaveshaperCurves;
    const auto makeup = preampMakeup.gain.getGainLinear();
    const auto k = masterSaturatorDrive * masterDrive.getCurrentValue();
    // finishCleanPreamp hands the same masterOffset object the same formula of k. The two have to
    // stay equal, or an offset from one road could end up in the other.
    const auto offset = masterOffset.get (k, [] (float drive) { return vyxdsp::WaveshaperCurves::pade (saturatorBias * drive); });

    // The index is shared by both loops: with 10 samples the SSE loop takes 0 to 7 and the scalar
    // loop 8 and 9. Without SSE the scalar loop takes the whole block.
    int i = 0;
   #if VYX_LANES_SSE
    const auto vMakeup = _mm_set1_ps (makeup), vk = _mm_set1_ps (k), vOffset = _mm_set1_ps (offset);
    for (; i + 4 <= numSamples; i += 4)
        _mm_storeu_ps (x + i, curves::padeSaturator4 (_mm_mul_ps (_mm_loadu_ps (x + i), vMakeup), vk, vOffset));
   #endif
    for (; i < numSamples; ++i)
        x[i] = saturatorScale * (curves::pade ((x[i] * makeup + saturatorBias) * k) - offset);
}

void AmpChain::finishCleanPreamp (float* x, int numSamples, float master) noexcept
{
    setMasterDriveTarget (master);

    // One moving gain is enough to leave the single pass, since that pass reads each gain once for
    // the whole block.
    if (cleanVolumeGain.gain.isSmoothing() || cleanTrim.gain.isSmoothing() || preampMakeup.gain.isSmoothing()
        || masterDrive.isSmoothing())
    {
        cleanVolumeGain.process (x, numSamples);
        vyxdsp::WaveshaperCurves::padeSaturatorHard (x, numSamples);
        cleanTrim.process (x, numSamples);
        // finishPreamp makes its own check, so when just the clean volume or the trim is ramping,
        // makeup and master still go through its single pass.
        finishPreamp (x, numSamples, master);
        return;
    }

    // Settled: the five steps in one pass, each sample through the same operations in the same order.
    namespace curves = vyxdsp::WaveshaperCurves;
    const auto volume = cleanVolumeGain.gain.getGainLinear();
    const auto trim = cleanTrim.gain.getGainLinear();
    const auto makeup = preampMakeup.gain.getGainLinear();
    const auto k = masterSaturatorDrive * masterDrive.getCurrentValue();
    const auto offset = masterOffset.get (k, [] (float drive) { return vyxdsp::WaveshaperCurves::pade (saturatorBias * drive); });

    int i = 0;
   #if VYX_LANES_SSE
    const auto vVolume = _mm_set1_ps (volume), vTrim = _mm_set1_ps (trim), vMakeup = _mm_set1_ps (makeup),
               hardK = _mm_set1_ps (curves::hardDrive), hardOffset = _mm_set1_ps (curves::hardOffset),
               vk = _mm_set1_ps (k), vOffset = _mm_set1_ps (offset);
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto h = curves::padeSaturator4 (_mm_mul_ps (_mm_loadu_ps (x + i), vVolume), hardK, hardOffset);
        // Trim and makeup stay two separate products, as in the stage-by-stage road. Folding them
        // into one factor would round differently and shift the output slightly whenever a ramp
        // starts or ends.
        _mm_storeu_ps (x + i, curves::padeSaturator4 (_mm_mul_ps (_mm_mul_ps (h, vTrim), vMakeup), vk, vOffset));
    }
   #endif
    for (; i < numSamples; ++i)
    {
        const auto h = curves::padeSaturatorHard (x[i] * volume);
        x[i] = saturatorScale * (curves::pade (((h * trim) * makeup + saturatorBias) * k) - offset);
    }
}

void AmpChain::processPowerAmps (const AmpLanes& lanes, int numSamples, float master, bool tube6973) noexcept
{
    // The channel and the curve offset come from the first chain and apply to each lane, so two
    // lanes may only be passed together while their chains are on the same channel.
    const bool crunch = lanes.chains[0]->activeChannel;
    // Crunch drives harder: at master 5, d is 2.5 and the drives are 3.5 and 2.875, against d =
    // 1.5 and drives of 2.5 and 2.125 on clean.
    const auto d = master / 10.0f * (crunch ? 5.0f : 3.0f);
    const auto driveA = 1.0f + d;
    const auto driveB = 1.0f + 0.75f * d;

    // Both voicings run every block, so a switch only moves the crossfade.
    // The other voicing's buffers are written from the lanes' samples as the loops read them.
    const auto other = sidePathBuffers (lanes, &AmpChain::tubeSelect, tube6973, &AmpChain::scratchBufferA);

    // tanh (k (x + b)) - tanh (k b), the second term taken once per block.
    const auto bias = crunch ? -0.1f : 0.05f;
    const auto k = crunch ? 2.0f : 0.9f;
    const auto offset = lanes.chains[0]->powerAmpOffset.get (k * bias, [] (float v) { return vyxdsp::fastTanh (v); });

    const auto sixL6 = [&] (float x) { return vyxdsp::fastTanh (k * (driveA * x + bias)) - offset; };
    const auto tube = [&] (float x)
    {
        // This voicing needs no offset, as zero in gives zero out. It mixes 55% tanh with 45% of
        // w, which peaks near v = 1 and then falls back towards zero, so loud input is shaped
        // mainly by the tanh part.
        const auto v = driveB * x / 1.6f * 1.198f;
        const auto w = v / (1.0f + 0.925f * v * v);
        return 1.6f * ((vyxdsp::fastTanh (v) - w) * 0.55f + w);
    };

   #if VYX_LANES_SSE
    if (lanes.count == 2)
    {
        using namespace vyxdsp::lanes;
        auto* x0 = lanes.samples[0];
        auto* x1 = lanes.samples[1];
        const auto vk = _mm_set1_ps (k), vDriveA = _mm_set1_ps (driveA), vBias = _mm_set1_ps (bias),
                   vOffset = _mm_set1_ps (offset), vDriveB = _mm_set1_ps (driveB);

        withVex ([&] () __attribute__ ((always_inline))
        {
            for (int i = 0; i < numSamples; ++i)
            {
                // Read once before the first store, because that store overwrites the samples the
                // second voicing still needs.
                const auto x = load (x0, x1, i);
                store (x0, x1, i, _mm_sub_ps (fastTanh (_mm_mul_ps (vk, _mm_add_ps (_mm_mul_ps (vDriveA, x), vBias))), vOffset));

                const auto v = _mm_mul_ps (_mm_div_ps (_mm_mul_ps (vDriveB, x), _mm_set1_ps (1.6f)),
                                           _mm_set1_ps (1.198f));
                const auto w = _mm_div_ps (v, _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.925f), v), v)));
                const auto t = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (fastTanh (v), w), _mm_set1_ps (0.55f)), w);
                store (other[0], other[1], i, _mm_mul_ps (_mm_set1_ps (1.6f), t));
            }
        });
    }
    else
   #endif
    {
        for (int k2 = 0; k2 < lanes.count; ++k2)
        {
            auto* x = lanes.samples[(size_t) k2];
            auto* o = other[(size_t) k2];
            for (int i = 0; i < numSamples; ++i)
            {
                // The side buffer is filled first: the next line replaces x[i], and the tube curve
                // has to see the undistorted input.
                o[i] = tube (x[i]);
                x[i] = sixL6 (x[i]);
            }
        }
    }

    // These filters belong to the tube6973 voicing, so they run before the crossfade. After it
    // they would colour the other voicing too.
    runFilterLanes<3> (lanes, other, numSamples, { &AmpChain::tube6973LowShelf, &AmpChain::tube6973MidPeak, &AmpChain::tube6973HighShelf });

    for (int k2 = 0; k2 < lanes.count; ++k2)
        blendTowards (lanes.samples[(size_t) k2], other[(size_t) k2], numSamples, lanes.chains[(size_t) k2]->tubeSelect);
}

// Sets this block's sag targets and picks the cheapest loop that is still exact. Turning the knob
// from 7 to 0 keeps the depth at 7 while sagEnable ramps down, and followOnly is reached once both
// smoothers rest.
AmpChain::SagMode AmpChain::updateSag (float sagDepth) noexcept
{
    const bool on = sagDepth > 0.01f;

    // The depth is held while sag fades out, so the reduction fades instead of collapsing.
    if (on)
        sagDepthHeld = std::min (10.0f, sagDepth);

    vyxdsp::setTarget (sagDepthSmoother, sagDepthHeld);
    vyxdsp::setTarget (sagEnable, on ? 1.0f : 0.0f);

    if (sagDepthSmoother.isSmoothing() || sagEnable.isSmoothing())
        return SagMode::ramping;

    // The follower keeps running so that sag switched on starts from the present level.
    return sagEnable.getCurrentValue() == 0.0f ? SagMode::followOnly : SagMode::steady;
}

void AmpChain::processSag (float* samples, int numSamples, SagMode mode) noexcept
{
    if (mode == SagMode::followOnly)
    {
        // The samples are only read here; the output stays untouched.
        for (int i = 0; i < numSamples; ++i)
            sagEnvelope.processSample (finiteSample (samples[i]));
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto depth = sagDepthSmoother.getNextValue();
        const auto amount = sagEnable.getNextValue();
        const auto x = samples[i];
        // Only the follower gets the cleaned value. The sample itself passes on as it came, so a
        // non-finite input still reaches the output but does not stay in the envelope.
        const auto e = sagEnvelope.processSample (finiteSample (x));
        // Depth 5 is neutral, above it the gain drops with level and below it the gain rises. With
        // e = 0.5, depth 7.5 gives 1 - 2 * 0.25 = 0.5. The floor of 0.1 keeps a high envelope from
        // muting or inverting the signal: depth 10 with e = 0.6 would give -0.2.
        const auto g = std::max (0.1f, 1.0f - 4.0f * e * (depth / 10.0f - 0.5f));
        samples[i] = x + amount * (x * g - x);
    }
}

void AmpChain::processSags (const AmpLanes& lanes, int numSamples, float sagDepth) noexcept
{
    SagMode modes[2] {};
    // Every chain's mode is settled before any audio is processed, as the joint loop below is
    // chosen by comparing them.
    for (int k = 0; k < lanes.count; ++k)
        modes[k] = lanes.chains[(size_t) k]->updateSag (sagDepth);

   #if VYX_LANES_SSE
    // Settled smoothers give their targets every sample: both lanes then run together.
    if (lanes.count == 2 && modes[0] == modes[1] && modes[0] != SagMode::ramping)
    {
        using namespace vyxdsp::lanes;
        auto& a = *lanes.chains[0];
        auto& b = *lanes.chains[1];
        auto* x0 = lanes.samples[0];
        auto* x1 = lanes.samples[1];
        PeakFollowers envelope (a.sagEnvelope, b.sagEnvelope);

        withVex ([&] () __attribute__ ((always_inline))
        {
            if (modes[0] == SagMode::followOnly)
            {
                for (int i = 0; i < numSamples; ++i)
                    envelope.process (finiteOrZero (load (x0, x1, i)));
            }
            else
            {
                // One reading serves the whole block because neither smoother is moving in this
                // mode.
                const auto depth = pair (a.sagDepthSmoother.getNextValue(), b.sagDepthSmoother.getNextValue());
                const auto amount = pair (a.sagEnable.getNextValue(), b.sagEnable.getNextValue());
                const auto slope = _mm_sub_ps (_mm_div_ps (depth, _mm_set1_ps (10.0f)), _mm_set1_ps (0.5f));

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto x = load (x0, x1, i);
                    const auto e = envelope.process (finiteOrZero (x));
                    // The limit is the second operand on purpose: _mm_max_ps returns that one when
                    // the comparison involves NaN, which matches std::max with 0.1f first in
                    // processSag.
                    const auto g = _mm_max_ps (_mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (4.0f), e), slope)),
                                               _mm_set1_ps (0.1f));
                    store (x0, x1, i, _mm_add_ps (x, _mm_mul_ps (amount, _mm_sub_ps (_mm_mul_ps (x, g), x))));
                }
            }
        });

        // The joint follower ran on its own state, so it is written back for the next block, which
        // may take the separate road.
        envelope.store (a.sagEnvelope, b.sagEnvelope);
        return;
    }
   #endif

    // Reached by a single lane, by two lanes in different modes and by ramping smoothers, which
    // must advance sample by sample in each chain.
    for (int k = 0; k < lanes.count; ++k)
        lanes.chains[(size_t) k]->processSag (lanes.samples[(size_t) k], numSamples, modes[k]);
}

//==================================================================================================
void AmpChain::designCleanPostSag (float presence, float depth) noexcept
{
    const auto fs = sampleRateOrDefault();

    // Each peak has its own slot, so moving one knob does not redesign a filter that depends on
    // the other.
    if (toneDesignMoved (slotDepth, depthDb (depth)))
        vyxdsp::FilterDesigns::assign (depthPeak, vyxdsp::FilterDesigns::peak (fs, 90.0f, 0.5f, depthDb (depth)));
    if (toneDesignMoved (slotPresence, presenceDb (presence)))
        vyxdsp::FilterDesigns::assign (presencePeak, vyxdsp::FilterDesigns::peak (fs, 5000.0f, 0.5f, presenceDb (presence)));
    // Presence drives a second peak as well: at 8 the 5 kHz peak has 14.4 dB and this one 3 dB.
    // Below 5 its gain is constantly 0 dB, so knob moves there give it nothing new.
    if (toneDesignMoved (slotPresenceUpper, presenceUpperDb (presence)))
        vyxdsp::FilterDesigns::assign (presenceUpperPeak, vyxdsp::FilterDesigns::peak (fs, 1630.0f, 0.5f, presenceUpperDb (presence)));

}

void AmpChain::designCrunchPostSag (float mid, float treble) noexcept
{
    const auto fs = sampleRateOrDefault();

    const auto midHz = postMidHz (mid);
    const auto midDb = postMidDb (mid);
    // Both checks are stored before they are combined. Written directly into the || below, the
    // gain check would be skipped whenever the frequency had moved.
    const bool frequencyMoved = toneDesignMoved (slotPostMidFrequency, midHz);
    const bool gainMoved = toneDesignMoved (slotPostMidGain, midDb);

    if (frequencyMoved || gainMoved)
        vyxdsp::FilterDesigns::assign (crunchPostMidPeak, vyxdsp::FilterDesigns::peak (fs, midHz, 0.6f, midDb));
    // The gain runs from -2 dB at 0 through 0 dB at 5 to +2.88 dB at 10, at a fixed centre, so one
    // slot is enough.
    if (toneDesignMoved (slotPostTreble, postTrebleDb (treble)))
        vyxdsp::FilterDesigns::assign (crunchPostTreblePeak, vyxdsp::FilterDesigns::peak (fs, 3200.0f, 0.4f, postTrebleDb (treble)));
}
