/*
 * Runs a ten-filter equaliser and fades between its output and the untouched signal.
 * processStage() is the way in: it picks the buffer to filter, then the mono or stereo loop cuts
 * the block into chunks, and for each chunk sets its length, brings the coefficients up to date
 * and runs the filters, in that order. Parameter cells become smoother targets, smoothed values
 * become designs, and each design is stored twice, by slot for mono and by running order for
 * stereo. prepare() must come first, since it supplies the cells, the change flag and the sample
 * rate.
 */
#include "CabEq.h"

#include "engine/DspHelpers.h"

#include <cmath>

namespace
{
    // flat is the Q at 0 dB; boost and cut are reached at 12 dB in either direction, and bandQ()
    // moves in a straight line between them. The rows below follow the order of bandCentres.
    struct BandQ { float flat, boost, cut; };
    constexpr std::array<BandQ, CabEq::numBands> bandQs { {
        { 0.707f, 0.60f, 0.90f }, { 0.707f, 0.62f, 0.95f }, { 0.707f, 0.68f, 1.05f }, { 0.6f, 0.75f, 1.20f },
        { 0.6f, 0.78f, 1.25f },   { 0.6f, 0.82f, 1.22f },   { 0.6f, 0.78f, 1.08f },   { 0.6f, 0.70f, 0.98f } } };

    constexpr float butterworthQ = 0.707f;

    // Advances a smoother by one chunk: one step now, the rest at once.
    float stepChunk (juce::SmoothedValue<float>& s, int chunkLength) noexcept
    {
        // The returned value belongs to the chunk's first sample, while the smoother moves on by
        // the whole chunk. That keeps a ramp's duration independent of how the block is cut up.
        const float v = s.getNextValue();
        if (chunkLength > 1)
            s.skip (chunkLength - 1);
        return v;
    }

    // Fine glide steps can each stay under a redesign threshold; a ramp that has landed is
    // designed at its exact value.
    bool landedOff (const juce::SmoothedValue<float>& s, float value, float designed) noexcept
    {
        // A ramp that ends at 100 Hz with the last design at 99.9 stays under the 0.25 Hz
        // threshold, and this test is what still brings the design to 100.
        return ! s.isSmoothing() && value != designed;
    }

    void flushTiny (float& s) noexcept
    {
        // A decaying tail is cut to zero long before it reaches denormal numbers, which many
        // processors handle slowly.
        if (std::abs (s) <= 1.0e-8f)
            s = 0.0f;
    }

   #if VYX_BIQUAD_VEX
    // The same operations in the three-operand encoding.
    VYX_VEX_TARGET void runSharedPairVex (const std::array<vyxdsp::biquad::SharedPairCoefficients, CabEq::numSlots>& c,
                                          std::array<vyxdsp::biquad::PairStates, CabEq::numSlots>& states,
                                          float* left, float* right, int n) noexcept
    {
        vyxdsp::biquad::runSharedPair<true> (c, states, left, right, n);
    }
   #endif
}

const std::array<float, CabEq::numBands> CabEq::bandCentres { 60.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f };

CabEq::CabEq()
{
    for (auto& c : coefficients)
        c = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    pairCoefficients.fill (vyxdsp::biquad::sharedPair (coefficients[0]));
    bandSeen.fill (-9999.0f);
    designedBandDb.fill (-9999.0f);
}

float CabEq::cell (std::atomic<float>* c, float fallback) const noexcept
{
    return c != nullptr ? vyxdsp::finiteOr (c->load (std::memory_order_relaxed), fallback) : fallback;
}

float CabEq::bandQ (int band, float gainDb) noexcept
{
    const auto& q = bandQs[(size_t) band];
    const float full = gainDb >= 0.0f ? q.boost : q.cut;
    // For the 1000 Hz band, +6 dB gives 0.6 + 0.18 x 0.5 = 0.69 and -6 dB gives 0.6 + 0.65 x 0.5 =
    // 0.925. Beyond 12 dB the Q stays at its full value.
    return q.flat + (full - q.flat) * std::min (1.0f, std::abs (gainDb) / 12.0f);
}

void CabEq::prepare (double newRate, const Cells& newCells, std::atomic<bool>& changed, bool enabled)
{
    cells = newCells;
    changedFlag = &changed;
    settled = false;
    sampleRate = newRate;

    for (int i = 0; i < numSlots; ++i)
        install (i, {});
    reset();
    designedRate = newRate;
    // These markers lie further from the usual settings than the redesign thresholds, so the first
    // update remakes every slot; the flag raised below gets that update past its early return.
    designedHpf = designedLpf = -1.0f;
    designedBandDb.fill (-9999.0f);

    const double ramp = 0.023;
    hpfSmoother.reset (newRate, ramp);
    lpfSmoother.reset (newRate, ramp);
    hpfSmoother.setCurrentAndTargetValue (cell (cells.hpf, 80.0f));
    lpfSmoother.setCurrentAndTargetValue (cell (cells.lpf, 9000.0f));
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        bandSmoothers[k].reset (newRate, ramp);
        bandSeen[k] = cell (cells.bands[k], 0.0f);
        bandSmoothers[k].setCurrentAndTargetValue (bandSeen[k]);
    }

    changed.store (true);
    enable.reset (newRate, ramp);
    enable.setCurrentAndTargetValue (enabled ? 1.0f : 0.0f);
}

void CabEq::reset()
{
    for (auto& f : monoFilters)
        f.reset();
    pairStates.fill ({});
}

void CabEq::setEnabled (bool shouldBeEnabled)
{
    vyxdsp::setTarget (enable, shouldBeEnabled ? 1.0f : 0.0f);
}

void CabEq::install (int slot, const vyxdsp::biquad::Design<double>& design) noexcept
{
    // Designed in double, normalised in float; every filter of the slot shares the one set.
    coefficients[(size_t) slot] = vyxdsp::biquad::normalise (vyxdsp::biquad::rounded<float> (design));
    // Mono looks designs up by slot and stereo by running position, so both copies are written
    // together. The low-pass, slot 1, lands at position 9 here.
    pairCoefficients[(size_t) runPosition (slot)] = vyxdsp::biquad::sharedPair (coefficients[(size_t) slot]);
}

int CabEq::runPosition (int slot) noexcept
{
    // High-pass, the eight bands from low to high, then the low-pass.
    return slot == 0 ? 0 : (slot == 1 ? numSlots - 1 : slot - 1);
}

void CabEq::updateCoefficients (int n)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const float hpfValue = cell (cells.hpf, 80.0f);
    const float lpfValue = cell (cells.lpf, 9000.0f);

    const bool rateChanged = ! (fs == designedRate);
    bool anyChange = false;

    // At a new rate the smoothers restart settled: the cutoffs jump to their cells, the bands to
    // their old targets, from which the comparison below may start a new glide.
    if (rateChanged)
    {
        designedRate = fs;
        hpfSmoother.reset (fs, 0.023);
        lpfSmoother.reset (fs, 0.023);
        hpfSmoother.setCurrentAndTargetValue (hpfValue);
        lpfSmoother.setCurrentAndTargetValue (lpfValue);
        for (auto& s : bandSmoothers)
        {
            const float target = s.getTargetValue();
            s.reset (fs, 0.023);
            s.setCurrentAndTargetValue (target);
        }
        designedHpf = designedLpf = -1.0f;
        designedBandDb.fill (-9999.0f);
    }

    if (std::abs (hpfValue - hpfSmoother.getTargetValue()) > 1.0e-4f)
    {
        hpfSmoother.setTargetValue (hpfValue);
        anyChange = true;
    }
    if (std::abs (lpfValue - lpfSmoother.getTargetValue()) > 1.0e-4f)
    {
        lpfSmoother.setTargetValue (lpfValue);
        anyChange = true;
    }
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        const float v = cell (cells.bands[k], 0.0f);
        if (std::abs (v - bandSeen[k]) > 1.0e-4f)
        {
            bandSmoothers[k].setTargetValue (v);
            bandSeen[k] = v;
            anyChange = true;
        }
    }

    bool ramping = hpfSmoother.isSmoothing() || lpfSmoother.isSmoothing();
    for (auto& s : bandSmoothers)
        ramping = ramping || s.isSmoothing();

    if (! rateChanged)
    {
        const bool flagged = changedFlag != nullptr && changedFlag->exchange (false);
        // A ramp's last chunk designs from its first sample, short of the target; one more pass
        // lands the designs on the values the knobs were set to.
        const bool landing = designsTrailRamp;
        designsTrailRamp = ramping;
        if (! anyChange && ! ramping && ! flagged && ! landing)
            return;
    }
    else
    {
        designsTrailRamp = ramping;
    }

    namespace biquad = vyxdsp::biquad;
    constexpr auto qForm = biquad::QForm::multiplyByInverse;

    const float e = stepChunk (hpfSmoother, n);
    const float f = stepChunk (lpfSmoother, n);

    // A glide from 80 to 90 Hz over 23 ms at 48 kHz moves about 0.009 Hz per sample, so this
    // threshold redesigns roughly every 28 samples.
    if (rateChanged || std::abs (e - designedHpf) > 0.25f || landedOff (hpfSmoother, e, designedHpf))
    {
        install (0, biquad::highPass (fs, (double) e, (double) butterworthQ, qForm));
        designedHpf = e;
    }

    if (rateChanged || std::abs (f - designedLpf) > 0.25f || landedOff (lpfSmoother, f, designedLpf))
    {
        // A value of 20000 is held to 18000 at 48 kHz and to 14400 at 32 kHz, which keeps the
        // corner below half the rate; values under 1000 are raised to 1000.
        const double fc = f < 1000.0f ? 1000.0 : std::min ({ (double) f, 0.45 * fs, 18000.0 });
        install (1, biquad::lowPass (fs, fc, (double) butterworthQ, qForm));
        // Stores the smoothed value and not the limited one, or settings beyond the limit would
        // look changed on each pass.
        designedLpf = f;
    }

    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        const float g = bandSmoothers[k].getNextValue();
        if (rateChanged || std::abs (g - designedBandDb[k]) > 0.02f || landedOff (bandSmoothers[k], g, designedBandDb[k]))
        {
            const double w = biquad::omega (std::max (2.0, (double) bandCentres[k]), fs);
            install ((int) k + 2, biquad::peak (biquad::angle (w), (double) bandQ ((int) k, g), biquad::amplitude ((double) g)));
            designedBandDb[k] = g;
        }
        if (n > 1)
            bandSmoothers[k].skip (n - 1);
    }
}

void CabEq::updateChunk (int chunkLength, bool gliding)
{
    // Nothing glides, no ramp is landing and nothing was flagged: updateCoefficients would
    // change nothing, and the controls were just read.
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    if (! gliding && ! designsTrailRamp && fs == designedRate
        && (changedFlag == nullptr || ! changedFlag->load (std::memory_order_relaxed)))
        return;

    updateCoefficients (chunkLength);
}

int CabEq::nextChunkLength (int remaining, bool& gliding) noexcept
{
    // While a control glides (or is about to), the coefficients follow it in fine steps: a
    // full-range sweep in 64-sample steps is heard as a buzz.
    gliding = hpfSmoother.isSmoothing() || lpfSmoother.isSmoothing();
    for (size_t k = 0; k < (size_t) numBands && ! gliding; ++k)
        gliding = bandSmoothers[k].isSmoothing();

    // Counted before the cells are read: a change that lands meanwhile bumps it again.
    const auto epoch = cells.epoch != nullptr ? cells.epoch->load (std::memory_order_acquire) : 0u;
    // Cells are compared when no smoother moves and the epoch has changed since they last matched.
    // Without an epoch pointer they are compared for each chunk that starts with no ramp running.
    if (! gliding && ! (settled && cells.epoch != nullptr && epoch == settledEpoch))
    {
        gliding = std::abs (cell (cells.hpf, 80.0f) - hpfSmoother.getTargetValue()) > 1.0e-4f
                    || std::abs (cell (cells.lpf, 9000.0f) - lpfSmoother.getTargetValue()) > 1.0e-4f;

        for (size_t k = 0; k < (size_t) numBands && ! gliding; ++k)
            gliding = std::abs (cell (cells.bands[k], 0.0f) - bandSeen[k]) > 1.0e-4f;

        settled = ! gliding;
        settledEpoch = epoch;
    }

    // With 150 samples left and nothing moving, the chunks are 64, 64 and 22; during a glide each
    // is one sample.
    return std::min (gliding ? glideChunkSize : chunkSize, remaining);
}

std::array<vyxdsp::biquad::Section, CabEq::numSlots> CabEq::sections (Filter* filters) noexcept
{
    // The order of runPosition.
    static constexpr int order[numSlots] = { 0, 2, 3, 4, 5, 6, 7, 8, 9, 1 };
    std::array<vyxdsp::biquad::Section, numSlots> result;
    for (size_t k = 0; k < (size_t) numSlots; ++k)
    {
        auto& f = filters[order[k]];
        // The sections point at the filters' own states, so the cascade updates them in place. The
        // array passed in must hold numSlots entries, and order must stay the inverse of
        // runPosition().
        result[k] = { &coefficients[(size_t) order[k]], &f.s1, &f.s2 };
    }
    return result;
}

void CabEq::runChunk (Filter* filters, float* samples, int n) noexcept
{
    vyxdsp::biquad::runCascade (sections (filters), samples, n);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        flushTiny (filters[slot].s1);
        flushTiny (filters[slot].s2);
    }
}

void CabEq::runChunkPair (float* left, float* right, int n) noexcept
{
    // Both channels share every design: one pass for the two.
   #if VYX_BIQUAD_VEX
    if (vyxdsp::biquad::hasVex)
        runSharedPairVex (pairCoefficients, pairStates, left, right, n);
    else
   #endif
        vyxdsp::biquad::runSharedPair<true> (pairCoefficients, pairStates, left, right, n);
}

void CabEq::processStereo (int n, juce::AudioBuffer<float>& buffer)
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    // The update sits between choosing the length and filtering, so that any step of the smoothers
    // covers exactly the samples that then run.
    for (int start = 0, len = 0; start < n; start += len)
    {
        bool gliding = true;
        len = nextChunkLength (n - start, gliding);
        updateChunk (len, gliding);
        runChunkPair (left + start, right + start, len);
    }
}

void CabEq::processMono (int n, juce::AudioBuffer<float>& buffer)
{
    auto* mono = buffer.getWritePointer (0);
    for (int start = 0, len = 0; start < n; start += len)
    {
        bool gliding = true;
        len = nextChunkLength (n - start, gliding);
        updateChunk (len, gliding);
        runChunk (monoFilters.data(), mono + start, len);
    }
}

void CabEq::processStage (juce::AudioBuffer<float>& buffer, int n, int channels, juce::AudioBuffer<float>& scratch)
{
    if (n < 1)
        return;

    auto runEq = [&] (juce::AudioBuffer<float>& target)
    {
        if (channels >= 2)
            processStereo (n, target);
        else
            processMono (n, target);
    };

    auto copyDry = [&]
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            if (buffer.hasBeenCleared())
                scratch.clear (ch, 0, n);
            else
                scratch.copyFrom (ch, 0, buffer, ch, 0, n);
        }
    };

    if (! enable.isSmoothing())
    {
        // Off means the filters run on the copy and the buffer stays as it came, so their states
        // follow the signal for the next fade in.
        if (enable.getTargetValue() <= 0.5f)
        {
            copyDry();
            runEq (scratch);
        }
        else
        {
            runEq (buffer);
        }
        return;
    }

    // The copy has to come first because the EQ overwrites the buffer; scratch must therefore be a
    // different buffer.
    copyDry();
    runEq (buffer);

    float* out[2] = { buffer.getWritePointer (0), channels >= 2 ? buffer.getWritePointer (1) : nullptr };
    const float* dry[2] = { scratch.getReadPointer (0), channels >= 2 ? scratch.getReadPointer (1) : nullptr };
    for (int i = 0; i < n; ++i)
    {
        // One gain step serves both channels, so they fade together. At 0.25 the output is a
        // quarter of the way from dry to equalised.
        const float g = enable.getNextValue();
        for (int ch = 0; ch < std::min (channels, 2); ++ch)
            out[ch][i] = dry[ch][i] + (out[ch][i] - dry[ch][i]) * g;
    }
}
