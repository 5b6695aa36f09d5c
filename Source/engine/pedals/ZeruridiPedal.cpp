/*
 * Runs mono audio in place through a high-pass, a drive gain, a mid peak, a tanh stage and three
 * more filters, then a level and a fixed trim. Filter coefficients and gain targets arrive
 * separately: updateDesigns handles the filters against a cache owned by the caller, while process
 * and processPair refresh the gain targets at the start of a block. The pair version does the same
 * work on two pedals in SSE lanes, fusing the stages into one loop once neither drive gain is
 * ramping. A pedal that does not process can copy another's gain ramps through follow and keep its
 * own filters.
 */
#include "ZeruridiPedal.h"
#include "../chain/AmpChain.h"
#include "../chain/FilterDesigns.h"
#include "../chain/LaneMath.h"
#include "../chain/WaveshaperCurves.h"

#include <cmath>

namespace
{
    // The tolerance is strict and a NaN on either side compares false, so a cached NaN would not
    // force a redesign; that takes a cached number far from the real values.
    bool moved (float value, float cached) noexcept
    {
        return std::abs (value - cached) > 1.0e-4f;
    }
}

void ZeruridiPedal::prepare (const juce::dsp::ProcessSpec& mono)
{
    const auto fs = mono.sampleRate;

    for (auto* f : { &zeruridiLowCut, &zeruridiMidPeak, &zeruridiHighCut, &zeruridiToneFilter, &zeruridiBitePeak })
        f->prepare (mono);

    for (auto* g : { &zeruridiDriveGain, &zeruridiTrim, &zeruridiLevel })
        g->gain.prepare (mono);

    for (auto* g : { &zeruridiDriveGain, &zeruridiTrim, &zeruridiLevel })
        g->gain.setRampDurationSeconds (0.023f);

    // The fixed designs, and the knob-driven ones at their defaults' designs.
    setBiquadCoefficients (zeruridiLowCut, vyxdsp::FilterDesigns::highPass (fs, 250.0f, 0.7f));
    // These constants appear again in updateDesigns, which replaces this design after a rate
    // change, so both places have to change together.
    setBiquadCoefficients (zeruridiMidPeak, vyxdsp::FilterDesigns::peak (fs, 1200.0f, 0.8f, 1.5f));
    setBiquadCoefficients (zeruridiHighCut, vyxdsp::FilterDesigns::lowPass (fs, 4000.0f, 0.7f));
    // Tone 5 in updateDesigns gives the same design: 400 + 3600 * 0.5 = 2200 Hz and 0.7 + 0.5 *
    // 0.5 = 0.95.
    setBiquadCoefficients (zeruridiToneFilter, vyxdsp::FilterDesigns::lowPass (fs, 2200.0f, 0.95f));
    // Matches bite 5: 5 * 12 / 10 = 6 dB.
    setBiquadCoefficients (zeruridiBitePeak, vyxdsp::FilterDesigns::peak (fs, 2300.0f, 0.7f, 6.0f));

    // About 0.316 as a factor. No knob drives it, so setNewGains leaves it out.
    zeruridiTrim.setDecibels (-10.0f);
    gainsDrive = gainsLevelDb = std::numeric_limits<float>::quiet_NaN();
}

void ZeruridiPedal::reset() noexcept
{
    for (auto* f : { &zeruridiLowCut, &zeruridiMidPeak, &zeruridiHighCut, &zeruridiToneFilter, &zeruridiBitePeak })
        vyxdsp::FilterDesigns::clear (*f);

    for (auto* g : { &zeruridiDriveGain, &zeruridiTrim, &zeruridiLevel })
        g->restart();
    gainsDrive = gainsLevelDb = std::numeric_limits<float>::quiet_NaN();
}

void ZeruridiPedal::follow (const ZeruridiPedal& leader) noexcept
{
    // Whole stages are copied, so a ramp under way continues from the leader's position. The five
    // filters are not touched.
    zeruridiDriveGain = leader.zeruridiDriveGain;
    zeruridiTrim = leader.zeruridiTrim;
    zeruridiLevel = leader.zeruridiLevel;
    // The cached knobs described the targets just overwritten; keeping them could make setGains
    // skip an update the copied stages need.
    gainsDrive = gainsLevelDb = std::numeric_limits<float>::quiet_NaN();
}

void ZeruridiPedal::updateDesigns (const EngineSettings& settings, double fs, bool rateChanged,
                                   float* toneDesignCache) noexcept
{
    // References into the caller's cache, so the assignments below are remembered for the next
    // update.
    auto& lowCutHz = toneDesignCache[AmpChain::slotZeruridiLowCut];
    auto& cachedToneHz = toneDesignCache[AmpChain::slotZeruridiToneHz];
    auto& cachedToneQ = toneDesignCache[AmpChain::slotZeruridiToneQ];
    auto& cachedBiteDb = toneDesignCache[AmpChain::slotZeruridiBiteDb];

    // The mid peak has neither a knob nor a cache slot, so the flag is its only trigger here.
    if (rateChanged)
        vyxdsp::FilterDesigns::assign (zeruridiMidPeak, vyxdsp::FilterDesigns::peak (fs, 1200.0f, 0.8f, 1.5f));

    // rateChanged is not tested for the low cut, tone or bite: at a new rate they are remade only
    // if the caller has also made their cache slots differ from the current values.
    if (moved (250.0f, lowCutHz))
    {
        vyxdsp::FilterDesigns::assign (zeruridiLowCut, vyxdsp::FilterDesigns::highPass (fs, 250.0f, 0.7f));
        lowCutHz = 250.0f;
    }

    // Tone 0 gives 400 Hz at Q 0.7, and tone 10 gives 4000 Hz at Q 1.2.
    const auto t = settings.zeruridiTone / 10.0f;
    const auto toneHz = 400.0f + 3600.0f * t;
    const auto toneQ = 0.7f + 0.5f * t;

    if (moved (toneHz, cachedToneHz) || moved (toneQ, cachedToneQ))
    {
        vyxdsp::FilterDesigns::assign (zeruridiToneFilter, vyxdsp::FilterDesigns::lowPass (fs, toneHz, toneQ));
        cachedToneHz = toneHz;
        cachedToneQ = toneQ;
    }

    // Bite 0 is 0 dB, which leaves the peak flat; bite 10 is 12 dB.
    const auto biteDb = settings.zeruridiBite * 12.0f / 10.0f;

    if (moved (biteDb, cachedBiteDb))
    {
        vyxdsp::FilterDesigns::assign (zeruridiBitePeak, vyxdsp::FilterDesigns::peak (fs, 2300.0f, 0.7f, biteDb));
        // Written only together with a design, so small knob steps add up against the last
        // designed value until they pass the tolerance.
        cachedBiteDb = biteDb;
    }

    // The pedal's own corner, 4 kHz, on every update (a rate change included).
    vyxdsp::FilterDesigns::assign (zeruridiHighCut, vyxdsp::FilterDesigns::lowPass (fs, 4000.0f, 0.7f));
}

void ZeruridiPedal::setGains (const EngineSettings& settings) noexcept
{
    // Exact equality inside a negation: a NaN in either cached knob makes the condition true and
    // forces the targets to be set.
    if (! (settings.zeruridiDrive == gainsDrive && settings.zeruridiLevelDb == gainsLevelDb))
        setNewGains (settings);
}

void ZeruridiPedal::setNewGains (const EngineSettings& settings) noexcept
{
    gainsDrive = settings.zeruridiDrive;
    gainsLevelDb = settings.zeruridiLevelDb;
    // 2.5 dB per knob step above a 5 dB floor: drive 0 is 5 dB, drive 4 is 15 dB, drive 10 is 30
    // dB.
    zeruridiDriveGain.setDecibels (settings.zeruridiDrive * 25.0f / 10.0f + 5.0f);
    zeruridiLevel.setDecibels (settings.zeruridiLevelDb);
}

void ZeruridiPedal::process (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    // Comes first so that a changed knob starts its ramp with this block's first sample.
    setGains (settings);

    vyxdsp::FilterDesigns::process (zeruridiLowCut, x, numSamples);
    // Ahead of the tanh, so drive decides how hard the signal saturates; the level comes after it
    // and only scales the result.
    zeruridiDriveGain.process (x, numSamples);
    vyxdsp::FilterDesigns::process (zeruridiMidPeak, x, numSamples);

    for (int i = 0; i < numSamples; ++i)
        x[i] = vyxdsp::WaveshaperCurves::tanhDrive2 (x[i]);

    vyxdsp::FilterDesigns::processCascade (x, numSamples, zeruridiHighCut, zeruridiToneFilter, zeruridiBitePeak);
    applyOutputGains (x, numSamples);
}

void ZeruridiPedal::applyOutputGains (float* x, int numSamples) noexcept
{
    zeruridiLevel.process (x, numSamples);
    zeruridiTrim.process (x, numSamples);
}

#if VYX_LANES_SSE
void ZeruridiPedal::processPair (ZeruridiPedal& a, ZeruridiPedal& b, float* x0, float* x1, int numSamples,
                                 const EngineSettings& settings) noexcept
{
    namespace FD = vyxdsp::FilterDesigns;

    // Both targets have to be set before the isSmoothing tests below, because a new drive value
    // can start a ramp that the fused loop cannot follow.
    a.setGains (settings);
    b.setGains (settings);

    // Only the drive gains decide here; level and trim may still ramp, as runSettledPair deals
    // with that itself. An empty block takes the staged route.
    if (numSamples > 0 && ! a.zeruridiDriveGain.gain.isSmoothing() && ! b.zeruridiDriveGain.gain.isSmoothing())
    {
        runSettledPair (a, b, x0, x1, numSamples);
        return;
    }

    FD::processPair (a.zeruridiLowCut, b.zeruridiLowCut, x0, x1, numSamples);
    a.zeruridiDriveGain.process (x0, numSamples);
    b.zeruridiDriveGain.process (x1, numSamples);
    FD::processPair (a.zeruridiMidPeak, b.zeruridiMidPeak, x0, x1, numSamples);

    // tanhDrive2, per lane.
    const auto drive = _mm_set1_ps (2.0f);
    for (int i = 0; i < numSamples; ++i)
        vyxdsp::lanes::store (x0, x1, i, vyxdsp::lanes::fastTanh (_mm_mul_ps (drive, vyxdsp::lanes::load (x0, x1, i))));

    FD::processCascadePair (std::array { &a.zeruridiHighCut, &a.zeruridiToneFilter, &a.zeruridiBitePeak },
                            std::array { &b.zeruridiHighCut, &b.zeruridiToneFilter, &b.zeruridiBitePeak },
                            x0, x1, numSamples);

    a.applyOutputGains (x0, numSamples);
    b.applyOutputGains (x1, numSamples);
}

void ZeruridiPedal::runSettledPair (ZeruridiPedal& a, ZeruridiPedal& b, float* x0, float* x1, int numSamples) noexcept
{
    namespace lanes = vyxdsp::lanes;

    // The stages of processPair in one loop: the filters snap only at the block's end, as there.
    lanes::DoubleBiquad lowCut (a.zeruridiLowCut, b.zeruridiLowCut), midPeak (a.zeruridiMidPeak, b.zeruridiMidPeak),
                        highCut (a.zeruridiHighCut, b.zeruridiHighCut), tone (a.zeruridiToneFilter, b.zeruridiToneFilter),
                        bite (a.zeruridiBitePeak, b.zeruridiBitePeak);
    // Read once for the block, which holds only because the caller checked that neither drive gain
    // is ramping.
    const auto drive = lanes::pair (a.zeruridiDriveGain.gain.getGainLinear(), b.zeruridiDriveGain.gain.getGainLinear());
    const auto two = _mm_set1_ps (2.0f);

    // With both pedals' level and trim settled, their products join the loop.
    const bool outputSettled = ! (a.zeruridiLevel.gain.isSmoothing() || b.zeruridiLevel.gain.isSmoothing()
                                  || a.zeruridiTrim.gain.isSmoothing() || b.zeruridiTrim.gain.isSmoothing());
    const auto level = lanes::pair (a.zeruridiLevel.gain.getGainLinear(), b.zeruridiLevel.gain.getGainLinear());
    const auto trim = lanes::pair (a.zeruridiTrim.gain.getGainLinear(), b.zeruridiTrim.gain.getGainLinear());

    // The tag carries the choice as a type, so the loop has no per-sample test for it.
    const auto run = [&] (auto outputSettledTag)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto v = midPeak.process (_mm_mul_ps (lowCut.process (lanes::load (x0, x1, i)), drive));
            v = lanes::fastTanh (_mm_mul_ps (two, v));
            // The signal is widened to double once and stays so through all three filters, with no
            // rounding to float between them.
            v = _mm_cvtpd_ps (bite.processDouble (tone.processDouble (highCut.processDouble (_mm_cvtps_pd (v)))));

            // Level first, then trim, as in applyOutputGains; multiplying by a combined factor
            // could round differently from process.
            if constexpr (decltype (outputSettledTag)::value)
                v = _mm_mul_ps (_mm_mul_ps (v, level), trim);

            lanes::store (x0, x1, i, v);
        }
    };

    if (outputSettled)
        run (std::true_type{});
    else
        run (std::false_type{});

    // The loop advanced lane copies of the filter states. Without writing them back, the next
    // block would resume from stale states.
    lowCut.storeSnappedStates (a.zeruridiLowCut, b.zeruridiLowCut);
    midPeak.storeSnappedStates (a.zeruridiMidPeak, b.zeruridiMidPeak);
    highCut.storeSnappedStates (a.zeruridiHighCut, b.zeruridiHighCut);
    tone.storeSnappedStates (a.zeruridiToneFilter, b.zeruridiToneFilter);
    bite.storeSnappedStates (a.zeruridiBitePeak, b.zeruridiBitePeak);

    // One ramping stage among the four sends both pedals here, where each ramp advances over the
    // block on its own.
    if (! outputSettled)
    {
        a.applyOutputGains (x0, numSamples);
        b.applyOutputGains (x1, numSamples);
    }
}
#endif
