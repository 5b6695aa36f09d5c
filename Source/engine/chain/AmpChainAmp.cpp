// Amp section of AmpChain: the CLEAN and CRUNCH preamps, the tone stack and the channel output level.
// The master saturator, power amp and sag are in AmpChainPower.cpp; prepare, settings update and
// reset in AmpChainAmpSetup.cpp.
#include "AmpChain.h"
#include "AmpSectionHelpers.h"
#include "FilterDesigns.h"
#include "LaneMath.h"
#include "WaveshaperCurves.h"

#include <cmath>

namespace
{
    using namespace vyxdsp::ampsection;

    constexpr float fixedTrim = 0.2238721f;     // -13 dB after the channel output level

    // Tone-knob gain laws (dB) for a smoothed knob value k in 0..10.
    float cleanBassDb (float k) noexcept      { return 2.4f * k - 16.0f; }
    // Plain straight line: -22 dB at 0, -6 dB at 5 and +10 dB at 10, so the knob is flat at 6.875
    // rather than at its middle.
    float cleanMidDb (float k) noexcept       { return 3.2f * k - 22.0f; }
    // Runs from -12 dB at 0 to +8 dB at 10 and crosses 0 dB at 6.
    float cleanTrebleDb (float k) noexcept    { return 2.0f * k - 12.0f; }
    // Symmetric about the middle: -10 dB at 0, flat at 5, +10 dB at 10.
    float crunchBassDb (float k) noexcept     { return 2.0f * k - 10.0f; }
    // Two slopes that meet at 0 dB for k = 5, so a glide through the middle has no jump: 1.5 dB
    // per unit below (-7.5 dB at 0) and 3 dB per unit above (+15 dB at 10).
    float crunchMidDb (float k) noexcept      { return k > 5.0f ? 3.0f * (k - 5.0f) : 1.5f * k - 7.5f; }
    // The slope alone would reach 15 dB either way; the clamp holds it at 12, so turning the knob
    // below 1 or above 9 changes nothing.
    float crunchTrebleDb (float k) noexcept   { return juce::jlimit (-12.0f, 12.0f, 3.0f * (k - 5.0f)); }

    void runShaper (const juce::dsp::WaveShaper<float>& shaper, float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = shaper.processSample (samples[i]);
    }

    /** The gain stage, then the soft saturator: one pass while the gain is settled, each sample
        through the same operations. */
    void gainThenSoftSaturator (ChainGainStage& stage, float* x, int numSamples) noexcept
    {
        namespace curves = vyxdsp::WaveshaperCurves;

        // While the gain glides, every sample needs its own ramp value, so the stage runs as a
        // pass of its own and advances its smoother before the curve is applied.
        if (stage.gain.isSmoothing())
        {
            stage.process (x, numSamples);
            curves::padeSaturatorSoft (x, numSamples);
            return;
        }

        const auto g = stage.gain.getGainLinear();
        int i = 0;
       #if VYX_LANES_SSE
        // Four consecutive samples of one channel per step, not two channels side by side. A block
        // of 66 samples takes 16 such steps and leaves 2 for the scalar loop below.
        const auto vg = _mm_set1_ps (g), k = _mm_set1_ps (curves::softDrive), offset = _mm_set1_ps (curves::softOffset);
        for (; i + 4 <= numSamples; i += 4)
            _mm_storeu_ps (x + i, curves::padeSaturator4 (_mm_mul_ps (_mm_loadu_ps (x + i), vg), k, offset));
       #endif
        // Finishes what the vector loop left, at most three samples, or handles the whole block
        // when the SSE path is compiled out; i carries on from where that loop stopped.
        for (; i < numSamples; ++i)
            x[i] = curves::padeSaturatorSoft (x[i] * g);
    }

    /** The block value of a tone smoother: one step, then the rest of the block skipped. */
    float takeBlockValue (juce::SmoothedValue<float>& s, float target, int numSamples) noexcept
    {
        vyxdsp::setTarget (s, target);
        if (! s.isSmoothing())
            return s.getTargetValue();   // a settled smoother stays at its target

        // One step plus numSamples - 1 skipped ones advance the smoother by exactly one block, so
        // a glide lasts as long whatever the block size: 64 samples are 1 step and 63 skipped. The
        // value returned is the one for the block's first sample. numSamples must be at least 1,
        // which runAmpSections ensures by returning early on an empty block.
        const auto value = s.getNextValue();
        s.skip (numSamples - 1);
        return value;
    }
}

//==================================================================================================
bool AmpChain::toneDesignMoved (ToneDesignSlot slot, float value) noexcept
{
    // The slot holds the value of the last design, not the last value seen. Small drifts therefore
    // add up until they pass the tolerance: with steps of 0.00006 the first is ignored and the
    // second, now 0.00012 away, triggers a design.
    auto& cached = toneDesignCache[(size_t) slot];

    // Written as a negated "greater than" so that a NaN difference counts as not moved and the
    // filter keeps its present design.
    if (! (std::abs (value - cached) > designTolerance))
        return false;

    // The slot is updated before the filter is, so a caller that gets true has to redesign the
    // filter right away; the next call with the same value returns false.
    cached = value;
    return true;
}

//==================================================================================================
template <std::size_t N>
void AmpChain::runFilterLanes (const AmpLanes& lanes, const std::array<float*, 2>& buffers, int numSamples,
                               const std::array<Filter AmpChain::*, N>& filters) noexcept
{
    if (numSamples <= 0)
        return;

    if (lanes.count == 2)
    {
        std::array<Filter*, N> pair[2];
        // Resolves the member pointers against each chain, so both lanes run the same filters in
        // the same order, each with its own coefficients and state.
        for (int k = 0; k < 2; ++k)
            for (std::size_t j = 0; j < N; ++j)
                pair[k][j] = &((*lanes.chains[(size_t) k]).*filters[j]);

        // Works in place: the lanes' buffers are both input and output, and the N filters of each
        // lane run in series.
        vyxdsp::FilterDesigns::runDoublePair (pair[0], pair[1], buffers[0], buffers[1], numSamples);
        return;
    }

    auto& chain = *lanes.chains[0];
    std::array<vyxdsp::biquad::DoubleSection, N> sections;
    for (std::size_t j = 0; j < N; ++j)
        sections[j] = (chain.*filters[j]).section();

    vyxdsp::biquad::runCascade (sections, buffers[0], numSamples);

    // Once per block and filter, after the cascade has finished, rather than inside the sample
    // loop.
    for (auto f : filters)
        (chain.*f).snapToZero();
}

void AmpChain::runFilterLanesInto (const AmpLanes& lanes, const std::array<float*, 2>& outputs, int numSamples,
                                   Filter AmpChain::* filter) noexcept
{
    if (numSamples <= 0)
        return;

    if (lanes.count == 2)
    {
        // Two lanes need no copy: the pair routine reads the lanes' samples and writes straight to
        // the outputs.
        vyxdsp::FilterDesigns::runDoublePair<1> ({ &(lanes.chains[0]->*filter) }, { &(lanes.chains[1]->*filter) },
                                                 lanes.samples[0], lanes.samples[1], outputs[0], outputs[1], numSamples);
        return;
    }

    // runFilterLanes filters in place, so a single lane is copied first. The untouched samples are
    // the dry side of the blend that follows, which is why the output must be a different buffer.
    std::copy (lanes.samples[0], lanes.samples[0] + numSamples, outputs[0]);
    runFilterLanes<1> (lanes, outputs, numSamples, { filter });
}

std::array<float*, 2> AmpChain::sidePathBuffers (const AmpLanes& lanes, Smoother AmpChain::* mix, bool on,
                                                 juce::AudioBuffer<float> AmpChain::* scratch) noexcept
{
    // With one lane the second pointer stays null, so users have to stop at lanes.count.
    std::array<float*, 2> buffers {};
    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        // This sets just the target; the smoother moves later, when the caller blends the scratch
        // buffer into the samples.
        vyxdsp::setTarget (c.*mix, on ? 1.0f : 0.0f);
        // The buffer belongs to the chain and is not cleared here, so the side path must write all
        // numSamples before anything reads them. Bright uses scratchBufferA and Tight
        // scratchBufferB.
        buffers[(size_t) k] = (c.*scratch).getWritePointer (0);
    }
    return buffers;
}

bool AmpChain::ampSectionRuns (float* samples, int numSamples, const EngineSettings& settings) noexcept
{
    // Must come before the checks below: switching the amp back on makes the smoother move again,
    // and that is what lets the section run from the first block of the fade.
    vyxdsp::setTarget (ampEnable, settings.bypassAmp ? 0.0f : 1.0f);

    // Skipping needs both conditions. During a fade to off the target is already 0, yet the
    // section has to keep running until the smoother settles, or the fade would cut off.
    if (! ampEnable.isSmoothing() && ampEnable.getTargetValue() <= 0.5f)
        return false;

    ampEnableRamping = ampEnable.isSmoothing();

    // Taken now because the amp section overwrites the samples in place; the output stage later
    // needs the unprocessed signal for its on/off blend.
    if (ampEnableRamping && numSamples > 0)
        ampDryBuffer.copyFrom (0, 0, samples, numSamples);

    return true;
}

bool AmpChain::processAmpSection (float* samples, int numSamples, const EngineSettings& settings) noexcept
{
    if (! ampSectionRuns (samples, numSamples, settings))
        return false;

    // A single chain goes through the same lane code as the stereo pair, with the second lane null
    // and a count of 1.
    runAmpSections ({ { this, nullptr }, { samples, nullptr }, 1 }, numSamples, settings);
    return true;
}

void AmpChain::runAmpSections (const AmpLanes& lanes, int numSamples, const EngineSettings& settings) noexcept
{
    if (numSamples <= 0)
        return;

    // One value per lane and block: each chain has its own smoothers, and the designs made from
    // these values hold for the whole call. With one lane the second entries stay unset.
    float bass[2], mid[2], treble[2], presence[2], depth[2];
    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        bass[k] = takeBlockValue (c.bassSmoother, settings.bass, numSamples);
        mid[k] = takeBlockValue (c.midSmoother, settings.mid, numSamples);
        treble[k] = takeBlockValue (c.trebleSmoother, settings.treble, numSamples);
        // Presence and depth are used further down on the clean channel alone, but their smoothers
        // advance on crunch as well, so a channel switch does not start with an old glide.
        presence[k] = takeBlockValue (c.presenceSmoother, settings.presence, numSamples);
        depth[k] = takeBlockValue (c.depthSmoother, settings.depth, numSamples);
    }

    // Read from the first lane for both, so two chains may be passed together only when they are
    // on the same channel.
    const bool crunch = lanes.chains[0]->activeChannel;

    if (crunch)
    {
        processCrunchPreamps (lanes, numSamples, settings, bass, mid, treble);

        // Crunch needs this call of its own. The clean branch reaches finishPreamp through
        // finishCleanPreamp, and calling it there again would apply makeup and saturation twice.
        for (int k = 0; k < lanes.count; ++k)
            lanes.chains[(size_t) k]->finishPreamp (lanes.samples[(size_t) k], numSamples, settings.master);
    }
    else
    {
        // Ends with the preamp makeup and the master saturator.
        processCleanPreamps (lanes, numSamples, settings, bass, mid, treble);
    }

    // All three crunch tone peaks sit here, after the master saturator. On clean only the treble
    // shelf does; bass and mid have already run ahead of the saturator, inside
    // processCleanPreamps.
    if (crunch)
        runFilterLanes<3> (lanes, lanes.samples, numSamples, { &AmpChain::crunchBassPeak, &AmpChain::crunchMidPeak, &AmpChain::crunchTreblePeak });
    else
        runFilterLanes<3> (lanes, lanes.samples, numSamples, { &AmpChain::cleanPostLowShelf, &AmpChain::cleanPostPeak, &AmpChain::cleanTrebleShelf });

    processPowerAmps (lanes, numSamples, settings.master, settings.powerAmp6L6);
    processSags (lanes, numSamples, settings.sagDepth);

    // The post-sag filters are brought up to date just before they run. On crunch the mid and
    // treble knobs act twice, in the tone peaks above and again here.
    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        if (crunch)
            c.designCrunchPostSag (mid[k], treble[k]);
        else
            c.designCleanPostSag (presence[k], depth[k]);
    }

    if (crunch)
        runFilterLanes<4> (lanes, lanes.samples, numSamples, { &AmpChain::crunchNotch2400, &AmpChain::crunchNotch5500,
                                                               &AmpChain::crunchPostMidPeak, &AmpChain::crunchPostTreblePeak });
    else
        runFilterLanes<3> (lanes, lanes.samples, numSamples, { &AmpChain::depthPeak, &AmpChain::presencePeak, &AmpChain::presenceUpperPeak });

    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        auto* x = lanes.samples[(size_t) k];
        // Each channel has a fixed offset on top of its level control. At 0 dB, crunch gets -1 dB
        // and clean +1.5 dB, which the fixed trim turns into -14 and -11.5 dB.
        c.channelOutputGain.setDecibels (crunch ? settings.ampCh2OutputDb - 1.0f : settings.ampCh1OutputDb + 1.5f);

        if (c.channelOutputGain.gain.isSmoothing())
        {
            c.channelOutputGain.process (x, numSamples);
            juce::FloatVectorOperations::multiply (x, fixedTrim, numSamples);
            continue;
        }

        // Settled: both products in one pass.
        const auto g = c.channelOutputGain.gain.getGainLinear();
        // The two products stay separate, in the order of the gliding path, so both paths round
        // alike. Folding g and the trim into one factor could change the last bits.
        for (int i = 0; i < numSamples; ++i)
            x[i] = (x[i] * g) * fixedTrim;
    }
}

//==================================================================================================
void AmpChain::processCleanPreamps (const AmpLanes& lanes, int numSamples, const EngineSettings& settings,
                                    const float* bass, const float* mid, const float* treble) noexcept
{
    const auto vol1 = settings.preampGain1;

    // Vol1 blends in the bright shelf as it turns up.
    const auto volumeMix = juce::jlimit (0.0f, 1.0f, vol1 / 10.0f);
    // The first block starts at the knob's value, without a glide from the smoother's initial one;
    // later blocks glide. At Vol1 = 4 the mix is 0.4.
    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        if (! c.cleanVolumeMixSeeded)
        {
            c.cleanVolumeMix.setCurrentAndTargetValue (volumeMix);
            c.cleanVolumeMixSeeded = true;
        }
        else
        {
            vyxdsp::setTarget (c.cleanVolumeMix, volumeMix);
        }
    }

   #if VYX_LANES_SSE
    // Both lanes go through the same arithmetic as the scalar loop below, so a change to one has
    // to be made in the other too.
    if (lanes.count == 2)
    {
        using namespace vyxdsp::lanes;
        auto& a = *lanes.chains[0];
        auto& b = *lanes.chains[1];
        auto* x0 = lanes.samples[0];
        auto* x1 = lanes.samples[1];
        DoubleBiquad shelf (a.gainBrightShelf, b.gainBrightShelf);

        // Settled mixes give their targets every sample.
        const bool mixSettled = ! a.cleanVolumeMix.isSmoothing() && ! b.cleanVolumeMix.isSmoothing();
        // Used only when both lanes are settled. If just one is gliding, both are stepped sample
        // by sample, and the settled one keeps returning its target.
        const auto settledMix = pair (a.cleanVolumeMix.getTargetValue(), b.cleanVolumeMix.getTargetValue());

        withVex ([&] () __attribute__ ((always_inline))
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = load (x0, x1, i);
                // The shelf feeds its output back into its state, where a NaN or infinity would
                // persist, so its input passes through finiteOrZero while the blend uses x itself.
                const auto y = shelf.process (finiteOrZero (x));
                const auto m = mixSettled ? settledMix : pair (a.cleanVolumeMix.getNextValue(), b.cleanVolumeMix.getNextValue());
                store (x0, x1, i, _mm_add_ps (x, _mm_mul_ps (m, _mm_sub_ps (y, x))));
            }
        });

        // The loop ran on the lane object's state. Without writing it back, the next block would
        // resume from the state before this one and click.
        shelf.storeStates (a.gainBrightShelf, b.gainBrightShelf);
    }
    else
   #endif
    {
        for (int k = 0; k < lanes.count; ++k)
        {
            auto& c = *lanes.chains[(size_t) k];
            auto* samples = lanes.samples[(size_t) k];
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = samples[i];
                const auto y = c.gainBrightShelf.processSample (finiteSample (x));
                samples[i] = x + c.cleanVolumeMix.getNextValue() * (y - x);
            }
        }
    }

    // The shelf runs every block so that switching Bright on meets a warm filter.
    const auto bright = sidePathBuffers (lanes, &AmpChain::brightMix, settings.bright, &AmpChain::scratchBufferA);
    // The bright path starts from the samples after the Vol1 blend, and has to be filled before
    // the loop below blends it in and then overwrites the samples.
    runFilterLanesInto (lanes, bright, numSamples, &AmpChain::brightShelf);

    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        auto* samples = lanes.samples[(size_t) k];
        const auto fs = c.sampleRateOrDefault();
        blendTowards (samples, bright[(size_t) k], numSamples, c.brightMix);

        // From -6 dB at Vol1 = 0 through +3 dB at 5 to +12 dB at 10.
        c.cleanInputGain.setDecibels (vol1 * 18.0f / 10.0f - 6.0f);
        gainThenSoftSaturator (c.cleanInputGain, samples, numSamples);

        // The cached value is the gain in dB, not the knob position. All three tone filters are
        // designed here, but the treble shelf is run later, by runAmpSections.
        if (c.toneDesignMoved (slotCleanBass, cleanBassDb (bass[k])))
            vyxdsp::FilterDesigns::assign (c.cleanBassShelf, vyxdsp::FilterDesigns::lowShelf (fs, 150.0f, 0.7f, cleanBassDb (bass[k])));
        if (c.toneDesignMoved (slotCleanMid, cleanMidDb (mid[k])))
            vyxdsp::FilterDesigns::assign (c.cleanMidPeak, vyxdsp::FilterDesigns::peak (fs, 600.0f, 0.5f, cleanMidDb (mid[k])));
        if (c.toneDesignMoved (slotCleanTreble, cleanTrebleDb (treble[k])))
            vyxdsp::FilterDesigns::assign (c.cleanTrebleShelf, vyxdsp::FilterDesigns::highShelf (fs, 2500.0f, 0.7f, cleanTrebleDb (treble[k])));
    }

    runFilterLanes<2> (lanes, lanes.samples, numSamples, { &AmpChain::cleanBassShelf, &AmpChain::cleanMidPeak });

    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        auto* samples = lanes.samples[(size_t) k];
        // 3.5 dB per knob unit, so 35 dB at 10. finishCleanPreamp applies it, so it must be set
        // before that call.
        c.cleanVolumeGain.setDecibels (3.5f * settings.preampGain2);
        c.finishCleanPreamp (samples, numSamples, settings.master);
    }
}

void AmpChain::processCrunchPreamps (const AmpLanes& lanes, int numSamples, const EngineSettings& settings,
                                     const float* bass, const float* mid, const float* treble) noexcept
{
    const auto gain1 = settings.preampGain1;
    const auto gain2 = settings.preampGain2;

    // Tight: the low-mid dip runs every block and is blended in by the switch.
    const auto tight = sidePathBuffers (lanes, &AmpChain::tightMix, settings.djent, &AmpChain::scratchBufferB);
    // The dip is filtered into the scratch buffer first, so that the blend in the loop below still
    // has the unfiltered samples to mix with.
    runFilterLanesInto (lanes, tight, numSamples, &AmpChain::tightPeak);

    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        const auto fs = c.sampleRateOrDefault();
        blendTowards (lanes.samples[(size_t) k], tight[(size_t) k], numSamples, c.tightMix);

        // The tone peaks run after the master saturator; their designs are brought up to date here.
        if (c.toneDesignMoved (slotCrunchBass, crunchBassDb (bass[k])))
            vyxdsp::FilterDesigns::assign (c.crunchBassPeak, vyxdsp::FilterDesigns::peak (fs, 150.0f, 0.7f, crunchBassDb (bass[k])));
        if (c.toneDesignMoved (slotCrunchMid, crunchMidDb (mid[k])))
            vyxdsp::FilterDesigns::assign (c.crunchMidPeak, vyxdsp::FilterDesigns::peak (fs, 750.0f, 0.35f, crunchMidDb (mid[k])));
        if (c.toneDesignMoved (slotCrunchTreble, crunchTrebleDb (treble[k])))
            vyxdsp::FilterDesigns::assign (c.crunchTreblePeak, vyxdsp::FilterDesigns::peak (fs, 3500.0f, 0.6f, crunchTrebleDb (treble[k])));

        const auto gainMix = juce::jlimit (0.0f, 1.0f, gain1 / 10.0f);
        // As with the clean mix, the first block jumps to the knob's value and later ones glide.
        if (! c.crunchGainMixSeeded)
        {
            c.crunchGainMix.setCurrentAndTargetValue (gainMix);
            c.crunchGainMixSeeded = true;
        }
        else
        {
            vyxdsp::setTarget (c.crunchGainMix, gainMix);
        }
    }

    runFilterLanes<1> (lanes, lanes.samples, numSamples, { &AmpChain::crunchInputLowPass });

    // Drive factors of the core: with both gains at 10 they are 1.42, 1.21 and 1.588, and at 0 all
    // are 1. The first two follow Gain 1; the third, for the bloom, follows Gain 2.
    const auto k1 = 1.0f + 0.042f * gain1;
    const auto k2 = 1.0f + 0.021f * gain1;
    const auto k3 = 1.0f + 0.0588f * gain2;

    if (lanes.count == 2)
        processCrunchCorePair (*lanes.chains[0], *lanes.chains[1], lanes.samples[0], lanes.samples[1], numSamples, k1, k2, k3);
    else
        lanes.chains[0]->processCrunchCore (lanes.samples[0], numSamples, k1, k2, k3);

    runFilterLanes<3> (lanes, lanes.samples, numSamples, { &AmpChain::crunchPeak1200, &AmpChain::preampHighPass, &AmpChain::preampLowPass });

    for (int k = 0; k < lanes.count; ++k)
    {
        auto& c = *lanes.chains[(size_t) k];
        auto* samples = lanes.samples[(size_t) k];
        // Linear rather than in dB: a factor of 1 at Gain 1 = 0 and 15.7 at 10.
        c.crunchDrive.setLinear (1.0f + 1.47f * gain1);

        // A settled drive is applied in the curve's pass.
        const bool driveSettled = ! c.crunchDrive.gain.isSmoothing();
        // driveSettled is read before this call on purpose. A ramp may end inside it, and testing
        // again afterwards would apply the drive a second time in the loop below.
        if (! driveSettled)
            c.crunchDrive.process (samples, numSamples);
        const auto drive = c.crunchDrive.gain.getGainLinear();

        // Power curve: slightly expanding before the Pade rounding.
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = driveSettled ? samples[i] * drive : samples[i];
            // The power is taken of the magnitude and the sign put back, since std::pow of a
            // negative base with a fractional exponent is NaN. Values below 1 shrink and values
            // above 1 grow: 0.5 becomes about 0.473 and 2 about 2.114.
            samples[i] = vyxdsp::WaveshaperCurves::pade (std::copysign (std::pow (std::abs (x), 1.08f), x));
        }
    }

    runFilterLanes<1> (lanes, lanes.samples, numSamples, { &AmpChain::crunchHighPass35 });

    // Up to 24.5 dB at Gain 2 = 10, roughly a factor of 16.8 into the last shaper.
    for (int k = 0; k < lanes.count; ++k)
        lanes.chains[(size_t) k]->crunchBloomGain.setDecibels (2.45f * gain2);

   #if VYX_LANES_SSE
    if (lanes.count == 2)
    {
        auto& a = lanes.chains[0]->crunchBloomGain;
        auto& b = lanes.chains[1]->crunchBloomGain;

        // Settled bloom gains are applied in the shaper's pass.
        const bool settled = ! a.gain.isSmoothing() && ! b.gain.isSmoothing();
        // If either lane glides, both take the separate gain pass and the shaper loop leaves the
        // gain out. The flag is read before the passes, so a ramp that ends in them is not applied
        // twice.
        if (! settled)
        {
            a.process (lanes.samples[0], numSamples);
            b.process (lanes.samples[1], numSamples);
        }
        const auto bloom = vyxdsp::lanes::pair (a.gain.getGainLinear(), b.gain.getGainLinear());

        // crunchShaper2's curve, tanhDrive15.
        vyxdsp::lanes::withVex ([&] () __attribute__ ((always_inline))
        {
            for (int i = 0; i < numSamples; ++i)
            {
                auto x = vyxdsp::lanes::load (lanes.samples[0], lanes.samples[1], i);
                if (settled)
                    x = _mm_mul_ps (x, bloom);
                vyxdsp::lanes::store (lanes.samples[0], lanes.samples[1], i,
                                      vyxdsp::lanes::fastTanh (_mm_mul_ps (_mm_set1_ps (1.5f), x)));
            }
        });
        return;
    }
   #endif

    for (int k = 0; k < lanes.count; ++k)
        lanes.chains[(size_t) k]->crunchBloomGain.process (lanes.samples[(size_t) k], numSamples);

    runShaper (lanes.chains[0]->crunchShaper2, lanes.samples[0], numSamples);
}

// Preamp core: two biased tanh stages whose bias and mix follow the input's envelope, blended with a
// smoothed "bloom" of the raw input.
void AmpChain::processCrunchCore (float* samples, int numSamples, float k1, float k2, float k3) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        const auto clean = finiteSample (x);
        // Stepped once per sample, even when settled, where it returns the target. The
        // gainBrightShelf used below is the same filter the clean preamp uses, so the two channels
        // share its state.
        const auto m = crunchGainMix.getNextValue();
        const auto y = gainBrightShelf.processSample (clean);
        const auto u = x + m * (y - x);

        // The envelope follows the input before the bright blend, so the gain knob's mix does not
        // shift the bias. The clamp keeps the power below within 0 to 1.
        const auto e = juce::jlimit (0.0f, 1.0f, crunchEnvelope.processSample (clean));
        // The share of the two tanh stages rises with level, from 0.6 in silence to 0.85 at full
        // envelope, and the bloom gets the rest: 0.4 down to 0.15.
        const auto mix = 0.25f * std::pow (e, 0.55f) + 0.6f;
        // With e within 0 to 1 this gives 0.01 to 0.09. At e = 0.5, b is 0.05, b1 is 0.057 and b2
        // is 0.003.
        const auto b = juce::jlimit (0.0f, 0.12f, 0.08f * e + 0.01f);
        const auto b1 = 0.6f * (b + 0.045f);
        const auto b2 = 0.6f * (0.5f * b - 0.02f);

        // The offsets' arguments stay within 0.05 .. 0.122 and -0.018 .. 0.03.
        const auto s1 = vyxdsp::fastTanh (1.5f * (u * k1 + b1)) - vyxdsp::tanhNearZero (1.5f * b1);
        // Subtracting the tanh of the bias alone, as in the first stage, brings the output back to
        // about zero for zero input; otherwise the moving bias would be heard as a shifting
        // offset.
        const auto s2 = vyxdsp::fastTanh (2.0f * (s1 * k2 + b2)) - vyxdsp::tanhNearZero (2.0f * b2);

        // A one-pole low-pass whose weights add up to 1, so it settles at the tanh's own level: a
        // step from 0 to 1 gives 0.25, then 0.4375. The state is a member so that it carries over
        // between blocks.
        bloomState = 0.75f * bloomState + 0.25f * vyxdsp::fastTanh (clean * k3);
        samples[i] = mix * s2 + (1.0f - mix) * bloomState;
    }
}

void AmpChain::processCrunchCorePair (AmpChain& a, AmpChain& b, float* x0, float* x1, int numSamples,
                                      float k1, float k2, float k3) noexcept
{
   #if VYX_LANES_SSE
    using namespace vyxdsp::lanes;
    // Shelf, envelope and bloom state are held in lane form for the loop and written back after
    // it. The steps mirror processCrunchCore one by one, so any change to the curve or its
    // constants belongs in both.
    DoubleBiquad shelf (a.gainBrightShelf, b.gainBrightShelf);
    PeakFollowers envelope (a.crunchEnvelope, b.crunchEnvelope);
    auto bloom = pair (a.bloomState, b.bloomState);

    const auto mul = [] (float f, __m128 v) { return _mm_mul_ps (_mm_set1_ps (f), v); };
    const auto add = [] (__m128 v, float f) { return _mm_add_ps (v, _mm_set1_ps (f)); };
    const auto vk1 = _mm_set1_ps (k1), vk2 = _mm_set1_ps (k2), vk3 = _mm_set1_ps (k3);

    // Settled mixes give their targets every sample.
    const bool mixSettled = ! a.crunchGainMix.isSmoothing() && ! b.crunchGainMix.isSmoothing();
    const auto settledMix = pair (a.crunchGainMix.getTargetValue(), b.crunchGainMix.getTargetValue());

    withVex ([&] () __attribute__ ((always_inline))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = load (x0, x1, i);
            const auto clean = finiteOrZero (x);
            const auto m = mixSettled ? settledMix : pair (a.crunchGainMix.getNextValue(), b.crunchGainMix.getNextValue());
            const auto y = shelf.process (clean);
            const auto u = _mm_add_ps (x, _mm_mul_ps (m, _mm_sub_ps (y, x)));

            const auto e = limit (0.0f, 1.0f, envelope.process (clean));
            // The power is computed with std::pow lane by lane, the same function the single-chain
            // version calls.
            const auto mix = add (mul (0.25f, pair (std::pow (lane0 (e), 0.55f), std::pow (lane1 (e), 0.55f))), 0.6f);
            const auto bias = limit (0.0f, 0.12f, add (mul (0.08f, e), 0.01f));
            const auto b1 = mul (0.6f, add (bias, 0.045f));
            const auto b2 = mul (0.6f, add (mul (0.5f, bias), -0.02f));

            const auto s1 = _mm_sub_ps (fastTanh (mul (1.5f, _mm_add_ps (_mm_mul_ps (u, vk1), b1))), tanhNearZero (mul (1.5f, b1)));
            const auto s2 = _mm_sub_ps (fastTanh (mul (2.0f, _mm_add_ps (_mm_mul_ps (s1, vk2), b2))), tanhNearZero (mul (2.0f, b2)));

            bloom = _mm_add_ps (mul (0.75f, bloom), mul (0.25f, fastTanh (_mm_mul_ps (clean, vk3))));
            store (x0, x1, i, _mm_add_ps (_mm_mul_ps (mix, s2), _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), mix), bloom)));
        }
    });

    // All three kinds of state have to go back to their chains, because the next block may run
    // them singly and must continue from here.
    shelf.storeStates (a.gainBrightShelf, b.gainBrightShelf);
    envelope.store (a.crunchEnvelope, b.crunchEnvelope);
    a.bloomState = lane0 (bloom);
    b.bloomState = lane1 (bloom);
   #else
    // Without SSE the chains simply run one after the other; they share no state, so the order
    // does not matter.
    a.processCrunchCore (x0, numSamples, k1, k2, k3);
    b.processCrunchCore (x1, numSamples, k1, k2, k3);
   #endif
}
