// Amp section of AmpChain, its frame steps: prepare, settings update and reset of the preamps, tone
// stack, master saturator, power amp, sag and channel output. The processing is in AmpChainAmp.cpp.
#include "AmpChain.h"
#include "FilterDesigns.h"
#include "WaveshaperCurves.h"

#include <cmath>

namespace
{
    // resetAmpSection puts this value in both sagDepthHeld and its smoother. prepareAmpSection
    // starts from sagDepthHeld instead, so a prepare on its own keeps the depth last held.
    constexpr float sagDepthStart = 5.25f;

    // Sets the ramp length and snaps to value in one step, so nothing glides until a later target
    // differs. The length is a whole number of samples: 0.023 s at 48 kHz gives 1104.
    void prepareSmoother (juce::SmoothedValue<float>& s, double sampleRate, double seconds, float value) noexcept
    {
        s.reset (sampleRate, seconds);
        // Needed after reset, which only ends a ramp at the old target and would leave the value
        // from before the prepare.
        s.setCurrentAndTargetValue (value);
    }

    // One design list serves two moments: prepare passes keepState false for filters that are
    // starting afresh, a rate change passes true for filters already in use.
    void install (AmpChain::Filter& filter, const BiquadDesign& design, bool keepState)
    {
        if (keepState)
            vyxdsp::FilterDesigns::assign (filter, design);
        else
            setBiquadCoefficients (filter, design);
    }

    // Holds a cutoff between 10 Hz and the lower of 18 kHz and 0.45 of the rate, which stays under
    // half the rate. At 48 kHz the ceiling is 18000, at 32 kHz it is 14400.
    float clampedLowPass (float hz, double sampleRate) noexcept
    {
        const auto top = (float) std::min (18000.0, 0.45 * sampleRate);
        // The inner max keeps the bounds in order, as jlimit requires, even at a rate so low that
        // top falls below 10.
        return juce::jlimit (10.0f, std::max (10.0f, top), hz);
    }
}

//==================================================================================================
void AmpChain::designAmpFixedFilters (bool keepState)
{
    // Taken from the chain, not from an argument: prepareAmpSection uses spec.sampleRate for the
    // rest, so the chain's rate must already agree with the spec when it calls this.
    const auto fs = sampleRateOrDefault();

    install (crunchNotch2400, vyxdsp::FilterDesigns::peak (fs, 2400.0f, 3.0f, -4.0f), keepState);
    install (crunchNotch5500, vyxdsp::FilterDesigns::peak (fs, 5500.0f, 3.1f, -4.0f), keepState);
    install (crunchPeak1200, vyxdsp::FilterDesigns::peak (fs, 1200.0f, 1.2f, 5.0f), keepState);
    install (crunchHighPass35, vyxdsp::FilterDesigns::highPass (fs, 35.0f, 1.0f), keepState);
    install (gainBrightShelf, vyxdsp::FilterDesigns::highShelf (fs, 2200.0f, 0.707f, 12.0f), keepState);
    install (brightShelf, vyxdsp::FilterDesigns::highShelf (fs, 3000.0f, 0.5f, 8.0f), keepState);
    install (tightPeak, vyxdsp::FilterDesigns::peak (fs, 320.0f, 2.0f, -2.0f), keepState);
    // A peak of 0 dB passes its input unchanged, so with this design the stage is neutral.
    install (presenceUpperPeak, vyxdsp::FilterDesigns::peak (fs, 1630.0f, 0.5f, 0.0f), keepState);
    install (tube6973LowShelf, vyxdsp::FilterDesigns::lowShelf (fs, 120.0f, 0.7f, 2.0f), keepState);
    install (tube6973MidPeak, vyxdsp::FilterDesigns::peak (fs, 850.0f, 0.9f, 3.0f), keepState);
    install (tube6973HighShelf, vyxdsp::FilterDesigns::highShelf (fs, 4200.0f, 0.7f, -1.25f), keepState);

    // Also on a rate change: a fixed design left at the old rate would sit at the wrong frequency.
    install (cleanPostLowShelf, vyxdsp::FilterDesigns::lowShelf (fs, 150.0f, 0.7f, 1.5f), keepState);
    install (cleanPostPeak, vyxdsp::FilterDesigns::peak (fs, 1500.0f, 0.5f, 2.0f), keepState);
}

// Sizes and times everything for the new rate first, then loads coefficients and fixed gains. The
// smoothers get placeholder values here, and the cleared seeded flags let the first real values
// land without a glide.
void AmpChain::prepareAmpSection (const juce::dsp::ProcessSpec& spec)
{
    const auto fs = spec.sampleRate;
    // Every processor below handles one channel, whatever the channel count of spec. A block size
    // of zero is raised to one.
    const juce::dsp::ProcessSpec mono { fs, std::max<juce::uint32> (1, spec.maximumBlockSize), 1 };

    for (auto* f : { &brightShelf, &gainBrightShelf, &cleanBassShelf, &cleanMidPeak, &cleanTrebleShelf,
                     &tightPeak, &crunchBassPeak, &crunchMidPeak, &crunchTreblePeak, &crunchInputLowPass,
                     &crunchPeak1200, &preampHighPass, &preampLowPass, &crunchHighPass35, &cleanPostLowShelf,
                     &cleanPostPeak, &depthPeak, &presencePeak, &presenceUpperPeak, &tube6973LowShelf,
                     &tube6973MidPeak, &tube6973HighShelf, &crunchNotch2400, &crunchNotch5500,
                     &crunchPostMidPeak, &crunchPostTreblePeak })
        f->prepare (mono);

    for (auto* g : { &cleanInputGain, &cleanVolumeGain, &cleanTrim, &crunchDrive, &crunchBloomGain,
                     &preampMakeup, &channelOutputGain })
        g->gain.prepare (mono);

    for (auto* g : { &cleanInputGain, &cleanVolumeGain, &crunchDrive, &crunchBloomGain, &channelOutputGain })
        g->gain.setRampDurationSeconds (0.023f);
    // These two gains are constants set at the end of this method, so they need no ramp: with zero
    // duration the value holds from the first sample.
    cleanTrim.gain.setRampDurationSeconds (0.0);
    preampMakeup.gain.setRampDurationSeconds (0.0);

    crunchEnvelope.setTimes (mono.sampleRate, 1.0f, 80.0f);
    crunchEnvelope.reset();
    sagEnvelope.setTimes (mono.sampleRate, 10.0f, 200.0f);
    sagEnvelope.reset();
    bloomState = 0.0f;

    for (auto* s : { &cleanVolumeMix, &crunchGainMix, &bassSmoother, &midSmoother, &trebleSmoother,
                     &presenceSmoother, &depthSmoother })
        prepareSmoother (*s, fs, 0.023, 0.0f);
    // Enable and drive rest at 1, unlike the mixes above, which rest at 0.
    prepareSmoother (ampEnable, fs, 0.023, 1.0f);
    prepareSmoother (masterDrive, fs, 0.023, 1.0f);
    for (auto* s : { &brightMix, &tightMix, &sagEnable, &tubeSelect })
        prepareSmoother (*s, fs, 0.025, 0.0f);
    prepareSmoother (sagDepthSmoother, fs, 0.025, sagDepthHeld);

    // The zeros set above are no real settings. With a flag left true, a bass of 0.5 would creep
    // up from 0 over 23 ms instead of starting there.
    cleanVolumeMixSeeded = crunchGainMixSeeded = ampEnableSeeded = toneSmoothersSeeded = false;

    // Fixed designs; the knob-driven ones flat, the settings-driven ones at placeholders that the
    // first settings update replaces.
    designAmpFixedFilters (false);

    for (auto* f : { &cleanBassShelf, &cleanMidPeak, &cleanTrebleShelf })
        setBiquadCoefficients (*f, vyxdsp::FilterDesigns::passThrough());

    // The centre and width are real but the gain is 0 dB, so these peaks are flat until a knob
    // gives them another design.
    setBiquadCoefficients (crunchBassPeak, vyxdsp::FilterDesigns::peak (fs, 150.0f, 0.7f, 0.0f));
    setBiquadCoefficients (crunchMidPeak, vyxdsp::FilterDesigns::peak (fs, 750.0f, 0.35f, 0.0f));
    setBiquadCoefficients (crunchTreblePeak, vyxdsp::FilterDesigns::peak (fs, 3500.0f, 0.6f, 0.0f));
    setBiquadCoefficients (depthPeak, vyxdsp::FilterDesigns::peak (fs, 90.0f, 0.5f, 0.0f));
    setBiquadCoefficients (presencePeak, vyxdsp::FilterDesigns::peak (fs, 5000.0f, 0.5f, 0.0f));
    setBiquadCoefficients (crunchPostMidPeak, vyxdsp::FilterDesigns::peak (fs, 400.0f, 0.6f, 0.0f));
    setBiquadCoefficients (crunchPostTreblePeak, vyxdsp::FilterDesigns::peak (fs, 3200.0f, 0.4f, 0.0f));

    setBiquadCoefficients (crunchInputLowPass, vyxdsp::FilterDesigns::lowPass (fs, 10000.0f, 0.707f));
    setBiquadCoefficients (preampHighPass, vyxdsp::FilterDesigns::highPass (fs, 55.0f, 0.7f));
    setBiquadCoefficients (preampLowPass, vyxdsp::FilterDesigns::lowPass (fs, 15000.0f, 0.7f));

    // A linear factor, about 4.1 dB, while the trim below is given in decibels: 1 dB is a factor
    // of about 1.12.
    preampMakeup.setLinear (1.6f);
    cleanTrim.setDecibels (1.0f);

    crunchShaper2.functionToUse = tanhDrive15;
}

// Seeds the smoothers once, then redesigns only what has moved. After seeding, later knob values
// are not passed to the smoothers here.
void AmpChain::updateAmpSettings (const EngineSettings& settings, bool rateChanged) noexcept
{
    if (! ampEnableSeeded)
    {
        // Jumps to the state in force: a chain that starts bypassed begins at 0 rather than fading
        // down from the placeholder 1.
        ampEnable.setCurrentAndTargetValue (settings.bypassAmp ? 0.0f : 1.0f);
        ampEnableSeeded = true;
    }

    if (! toneSmoothersSeeded)
    {
        bassSmoother.setCurrentAndTargetValue (settings.bass);
        midSmoother.setCurrentAndTargetValue (settings.mid);
        trebleSmoother.setCurrentAndTargetValue (settings.treble);
        presenceSmoother.setCurrentAndTargetValue (settings.presence);
        depthSmoother.setCurrentAndTargetValue (settings.depth);
        toneSmoothersSeeded = true;
    }

    if (rateChanged)
        designAmpFixedFilters (true);

    const auto fs = sampleRateOrDefault();

    // The slot ties the comparison to this filter, so each design needs its own; an unmoved
    // frequency costs no redesign.
    if (toneDesignMoved (slotPreampHighPass, settings.preampHighPassHz))
        vyxdsp::FilterDesigns::assign (preampHighPass, vyxdsp::FilterDesigns::highPass (fs, settings.preampHighPassHz, 0.7f));

    // Clamped before the comparison, so moves above the ceiling count as none: at 48 kHz, 19000
    // and 20000 both become 18000.
    const auto lowPassHz = clampedLowPass (settings.preampLowPassHz, fs);
    if (toneDesignMoved (slotPreampLowPass, lowPassHz))
        vyxdsp::FilterDesigns::assign (preampLowPass, vyxdsp::FilterDesigns::lowPass (fs, lowPassHz, 0.7f));

    // Depends on the rate alone, so no setting moves it. It is 10000 from about 22.2 kHz upwards
    // and lower below that, such as 7200 at 16 kHz.
    const auto inputLowPassHz = (float) std::min (0.45 * fs, 10000.0);
    if (toneDesignMoved (slotCrunchInputLowPass, inputLowPassHz))
        vyxdsp::FilterDesigns::assign (crunchInputLowPass, vyxdsp::FilterDesigns::lowPass (fs, inputLowPassHz, 0.707f));
}

// Returns the section to its starting state without designing any filter. toneSmoothersSeeded is
// left alone, so the tone knobs keep their smoothed values across a reset.
void AmpChain::resetAmpSection() noexcept
{
    // Before a rate is known, 1014 stands in: the same 23 ms at 44.1 kHz, 1014.3 rounded down.
    const auto window = lastSampleRate > 0.0 ? (int) std::floor (0.023 * lastSampleRate) : 1014;

    cleanInputGain.restart();
    for (auto* f : { &brightShelf, &gainBrightShelf, &cleanBassShelf, &cleanMidPeak, &cleanTrebleShelf })
        vyxdsp::FilterDesigns::clear (*f);
    cleanVolumeGain.restart();
    cleanTrim.restart();

    for (auto* f : { &tightPeak, &crunchBassPeak, &crunchMidPeak, &crunchTreblePeak, &crunchInputLowPass,
                     &crunchPeak1200, &preampHighPass, &preampLowPass })
        vyxdsp::FilterDesigns::clear (*f);
    crunchDrive.restart();
    vyxdsp::FilterDesigns::clear (crunchHighPass35);
    crunchBloomGain.restart();
    bloomState = 0.0f;
    preampMakeup.restart();

    // This overload takes a length in samples, not a rate and seconds. The other smoothers reset
    // here keep the ramp length they already have.
    masterDrive.reset (window);
    masterDrive.setCurrentAndTargetValue (1.0f);

    sagEnvelope.reset();
    crunchEnvelope.reset();

    for (auto* f : { &cleanPostLowShelf, &cleanPostPeak, &depthPeak, &presencePeak, &presenceUpperPeak,
                     &tube6973LowShelf, &tube6973MidPeak, &tube6973HighShelf, &crunchNotch2400, &crunchNotch5500,
                     &crunchPostMidPeak, &crunchPostTreblePeak })
        vyxdsp::FilterDesigns::clear (*f);
    channelOutputGain.restart();

    for (auto* s : { &brightMix, &tightMix, &sagEnable, &tubeSelect })
        s->setCurrentAndTargetValue (0.0f);
    // Both must change together: prepareAmpSection restarts the smoother from the held value and
    // would otherwise bring the old depth back.
    sagDepthHeld = sagDepthStart;
    sagDepthSmoother.setCurrentAndTargetValue (sagDepthStart);

    cleanVolumeMix.setCurrentAndTargetValue (0.0f);
    crunchGainMix.setCurrentAndTargetValue (0.0f);
    cleanVolumeMixSeeded = crunchGainMixSeeded = false;

    ampEnable.setCurrentAndTargetValue (1.0f);
    // The 1 above is only a placeholder; clearing the flag makes the next updateAmpSettings jump
    // to the actual bypass state.
    ampEnableSeeded = false;
    ampDryBuffer.clear();
}
