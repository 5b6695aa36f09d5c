/*
 * Takes an audio block through the amp chains, cab EQ, unmud, rack and output gain, then through
 * the clamp, limiter and tuner mute. process() first refreshes the cached switches, then picks the
 * mono or the stereo road by the number of output channels; both end in the same output stage. In
 * the stereo road one per-sample curve, 1 for linked stereo and 0 for separate channels, steers
 * the chains, the unmud blend and the meter alike. prepare() has to run before the first block, as
 * it sizes the curve and the work buffers, which the stages reuse one after another.
 */
#include "BlockRoad.h"

#include "engine/DspHelpers.h"

#include <cmath>

namespace
{
    // At 48 kHz this gives 4800 samples. The count runs down by whole blocks, so with blocks of
    // 512 the right chain runs unheard for ten blocks and the crossfade begins with the eleventh.
    constexpr double rightChainWarmUpSeconds = 0.1;

    void growBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        // Keeps the allocation when it is big enough already; the contents are cleared below.
        buffer.setSize (channels, samples, false, false, true);
        buffer.clear();
    }
}

BlockRoad::BlockRoad (const Parts& p) noexcept : parts (p) {}

float BlockRoad::cellValue (int engineCell, float fallback) const noexcept
{
    return readParameterCell (parts.cells[(size_t) engineCell], fallback);
}

//==================================================================================================
void BlockRoad::prepare (double fs, int maximumBlockSize, int numInputChannels, int numOutputChannels,
                         std::atomic<bool>& cabEqChanged, bool tunerMuted)
{
    const int maxBlock = juce::jmax (1, maximumBlockSize);
    sampleRate = fs;

    const juce::dsp::ProcessSpec gainSpec { fs, (juce::uint32) maxBlock, 2 };
    for (auto* gain : { &stereoOutputGain, &monoOutputGain })
    {
        gain->prepare (gainSpec);
        gain->setRampDurationSeconds (0.023);
    }

    const bool cabTabBypassed = cellValue (vyxparams::EngineCells::tabBypassCab, 0.0f) > 0.5f;
    const bool eqBypassed = cellValue (vyxparams::EngineCells::cabEqBypass, 1.0f) > 0.5f;
    CabEq::Cells eqCells;
    eqCells.hpf = parts.cells[vyxparams::EngineCells::cabEqHPF];
    eqCells.lpf = parts.cells[vyxparams::EngineCells::cabEqLPF];
    for (int k = 0; k < CabEq::numBands; ++k)
        eqCells.bands[(size_t) k] = parts.cells[(size_t) (vyxparams::EngineCells::eq60 + k)];
    eqCells.epoch = &parts.parameterEpoch;
    cabEq.prepare (fs, eqCells, cabEqChanged, ! (cabTabBypassed || eqBypassed));

    // These sizes bound every later block: n passed to process() must not exceed maxBlock, because
    // the roads index the work buffers and the curve by n without checking. A size of 0 was raised
    // to 1 above.
    growBuffer (monoWork, 1, maxBlock);
    growBuffer (stereoWork, 2, maxBlock);
    growBuffer (unmudLinkedWork, 2, maxBlock);
    growBuffer (cabEqMonoWork, 1, maxBlock);
    monoStereoMixCurve.assign ((size_t) maxBlock, 0.0f);
    // The curve was just refilled with zeros, so no stretch of it counts as settled and the first
    // stereo block writes it anew.
    settledMixLength = 0;
    monoStereoMix.reset ((int) std::floor (0.03 * fs));
    // A single input has no second channel to treat apart, so the mix starts at 1 whatever the
    // mode cell says, as processStereoRoad() also decides. Setting current and target together
    // avoids a crossfade on the first block.
    const bool stereoMix = numInputChannels < 2 || cellValue (vyxparams::EngineCells::monoStereoMode, 0.0f) > 0.5f;
    monoStereoMix.setCurrentAndTargetValue (stereoMix ? 1.0f : 0.0f);
    rightChainWarmUp = -1;

    safeModeLimiter.prepare (fs, numOutputChannels, parts.settings.safeMode);
    tunerMuteStage.prepare (fs, tunerMuted);

    for (auto* unmud : { &unmudLeft, &unmudRight, &unmudLinked })
        unmud->prepare (unmud == &unmudLinked ? 2 : 1, fs);
    setUnmudParameters();
    for (auto* unmud : { &unmudLeft, &unmudRight, &unmudLinked })
        unmud->setParameters();
    unmudReductionDb = 0.0f;
    switchesRead = false;
}

void BlockRoad::reset()
{
    cabEq.reset();
    for (auto* unmud : { &unmudLeft, &unmudRight, &unmudLinked })
        unmud->reset();
}

void BlockRoad::updateGainTargets() noexcept
{
    const float target = engineOutputGainTarget (parts.settings);
    for (auto* gain : { &stereoOutputGain, &monoOutputGain })
        if (! vyxdsp::sameTarget (gain->getGainLinear(), target))
            gain->setGainLinear (target);
}

void BlockRoad::setUnmudParameters() noexcept
{
    // A cell of -60 becomes -48 and one of +3 becomes 0. All three instances get the same
    // threshold, so the blend in the stereo road changes the linking and not the point where the
    // cut starts.
    const float threshold = juce::jlimit (-48.0f, 0.0f, cellValue (vyxparams::EngineCells::unmudThresh, -6.0f));
    const float enabled = cellValue (vyxparams::EngineCells::unmudOn, 0.0f) > 0.5f ? 1.0f : 0.0f;
    for (auto* unmud : { &unmudLeft, &unmudRight, &unmudLinked })
    {
        unmud->params.thresholdDb = threshold;
        unmud->params.rangeDb = 24.0f;
        unmud->params.enabled = enabled;
        unmud->params.stereoLink = unmud == &unmudLinked ? 1.0f : 0.0f;
    }
}

//==================================================================================================
void BlockRoad::readSwitches() noexcept
{
    // Counted before the cells are read: a change that lands meanwhile bumps it again.
    const auto epoch = parts.parameterEpoch.load (std::memory_order_acquire);
    if (switchesRead && epoch == switchesEpoch)
        return;

    setUnmudParameters();
    switches.unmudOn = cellValue (vyxparams::EngineCells::unmudOn, 0.0f) > 0.5f;
    const bool cabTabBypassed = cellValue (vyxparams::EngineCells::tabBypassCab, 0.0f) > 0.5f;
    const bool eqBypassed = cellValue (vyxparams::EngineCells::cabEqBypass, 0.0f) > 0.5f;
    switches.cabEqOn = ! (cabTabBypassed || eqBypassed);
    switches.stereo = cellValue (vyxparams::EngineCells::monoStereoMode, 0.0f) > 0.5f;
    // Stores the count loaded before the reads. If it was 7 and a change made it 8 meanwhile, 7 is
    // kept, the next block sees a mismatch and reads the cells again.
    switchesEpoch = epoch;
    switchesRead = true;
}

void BlockRoad::process (juce::AudioBuffer<float>& buffer, int n, const Block& block) noexcept
{
    readSwitches();
    const bool unmudOn = switches.unmudOn;
    cabEq.setEnabled (switches.cabEqOn);

    // A settled stereo output gain is applied by the first output clamp, in the same pass.
    const bool stereoGainToClamp = block.numOutputChannels > 1 && ! stereoOutputGain.isSmoothing();
    // getGainLinear() returns the ramp's target, which is the gain in force once the ramp has
    // settled. While it moves, the road applies the ramp itself and the clamp gets no gain, so the
    // level is applied once.
    const float stereoGain = stereoOutputGain.getGainLinear();

    if (block.numOutputChannels <= 1)
        processMonoRoad (buffer, n, unmudOn, block.rackNeeded);
    else
        processStereoRoad (buffer, n, block.numInputChannels, unmudOn, block.rackNeeded, ! stereoGainToClamp);

    processOutputStage (buffer, n, block, stereoGainToClamp ? &stereoGain : nullptr);
    unmudReductionDb = measureUnmudReduction (n, block.numOutputChannels, unmudOn);
}

void BlockRoad::processMonoRoad (juce::AudioBuffer<float>& buffer, int n, bool unmudOn, bool rackNeeded) noexcept
{
    if (buffer.hasBeenCleared())
        monoWork.clear (0, 0, n);
    else
        monoWork.copyFrom (0, 0, buffer, 0, 0, n);

    juce::dsp::AudioBlock<float> monoBlock (monoWork.getArrayOfWritePointers(), 1, (size_t) n);
    parts.rightChain.catchUpWithLeader();   // before the left chain moves on without it
    parts.leftChain.processMono (juce::dsp::ProcessContextReplacing<float> (monoBlock), parts.settings);

    cabEq.processStage (monoWork, n, 1, cabEqMonoWork);

    if (unmudOn || unmudLeft.isActive())
        unmudLeft.process (monoWork.getArrayOfWritePointers(), 1, n);

    if (rackNeeded && n > 0)
    {
        // The rack runs on a two-channel copy; its outputs are averaged back to one.
        stereoWork.copyFrom (0, 0, monoWork, 0, 0, n);
        stereoWork.copyFrom (1, 0, monoWork, 0, 0, n);
        juce::dsp::AudioBlock<float> rackBlock (stereoWork.getArrayOfWritePointers(), 2, (size_t) n);
        parts.rack.process (juce::dsp::ProcessContextReplacing<float> (rackBlock));

        // The cab EQ has finished with its dry copy here, so the same buffer can take the sum.
        // Halving each side keeps the level: two equal channels at 0.4 add up to 0.4 again.
        auto* sum = cabEqMonoWork.getWritePointer (0);
        const auto* l = stereoWork.getReadPointer (0);
        const auto* r = stereoWork.getReadPointer (1);
        for (int i = 0; i < n; ++i)
            sum[i] = 0.5f * l[i] + 0.5f * r[i];

        vyxdsp::applyGain (monoOutputGain, cabEqMonoWork.getArrayOfWritePointers(), 1, n);
        buffer.copyFrom (0, 0, cabEqMonoWork, 0, 0, n);
    }
    else
    {
        vyxdsp::applyGain (monoOutputGain, monoWork.getArrayOfWritePointers(), 1, n);
        buffer.copyFrom (0, 0, monoWork, 0, 0, n);
    }
}

void BlockRoad::processStereoRoad (juce::AudioBuffer<float>& buffer, int n, int numIns, bool unmudOn, bool rackNeeded,
                                   bool applyOutputGain) noexcept
{
    // With one input the right channel is filled from the left, so both halves of the pair start
    // equal. A cleared buffer is already silent in both.
    if (numIns < 2 && n >= 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    const bool stereo = numIns < 2 || switches.stereo;

    // At full stereo the right chain only follows the left one. Its filters, delays and cabinet
    // histories are then stale, so before it is heard again it runs unheard on the same input
    // until they have caught up; the crossfade to "Dual Mono" starts after that.
    if (stereo)
        rightChainWarmUp = -1;
    else if (rightChainWarmUp < 0 && parts.rightChain.isFollowingLeader() && ! monoStereoMix.isSmoothing()
             && monoStereoMix.getCurrentValue() >= 1.0f)
        rightChainWarmUp = (int) std::ceil (rightChainWarmUpSeconds * sampleRate);

    // Taken before the countdown, so the block that brings the count to 0 still runs unheard. The
    // count then stays at 0, which keeps the warm-up from starting again until stereo sets it back
    // to -1.
    const bool warmingUp = rightChainWarmUp > 0;
    if (warmingUp)
        rightChainWarmUp = juce::jmax (0, rightChainWarmUp - n);

    // The mix is held at 1 during the warm-up and moves towards 0 in the first block after it.
    vyxdsp::setTarget (monoStereoMix, stereo || warmingUp ? 1.0f : 0.0f);
    if (monoStereoMix.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
            monoStereoMixCurve[(size_t) i] = monoStereoMix.getNextValue();
        settledMixLength = 0;
    }
    else if (n > settledMixLength || monoStereoMix.getTargetValue() != settledMixValue)
    {
        settledMixValue = monoStereoMix.getTargetValue();
        std::fill_n (monoStereoMixCurve.begin(), n, settledMixValue);
        settledMixLength = n;
    }

    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), 2, (size_t) n);
    auto leftBlock = whole.getSingleChannelBlock (0);
    auto rightBlock = whole.getSingleChannelBlock (1);
    parts.leftChain.processStereoPair (leftBlock, rightBlock, parts.settings, parts.rightChain,
                                       monoStereoMixCurve.data(), warmingUp);

    juce::AudioBuffer<float> pair (buffer.getArrayOfWritePointers(), 2, n);
    cabEq.processStage (pair, n, 2, stereoWork);

    // All three instances run as soon as one is needed, including those the curve blends out, so
    // that their histories are current when the mix starts to move.
    if (unmudOn || unmudLeft.isActive() || unmudRight.isActive() || unmudLinked.isActive())
    {
        // Linked and per-channel results blend by the same "Dual Mono" to "Stereo" curve as the chains.
        // The linked one runs on a copy; each per-channel one in place, its result then blended there.
        float* const* io = buffer.getArrayOfWritePointers();
        float* const* linkedIo = unmudLinkedWork.getArrayOfWritePointers();
        std::copy_n (io[0], n, linkedIo[0]);
        std::copy_n (io[1], n, linkedIo[1]);
        unmudLinked.process (linkedIo, 2, n);

        for (int ch = 0; ch < 2; ++ch)
        {
            (ch == 0 ? unmudLeft : unmudRight).process (io + ch, 1, n);
            // At 1 the output is the linked result, at 0 the per-channel one, and at 0.25 it lies
            // a quarter of the way from the per-channel to the linked one.
            auto* out = io[ch];
            const auto* linked = linkedIo[ch];
            for (int i = 0; i < n; ++i)
                out[i] = out[i] + (linked[i] - out[i]) * monoStereoMixCurve[(size_t) i];
        }
    }

    if (rackNeeded && n > 0)
        parts.rack.process (juce::dsp::ProcessContextReplacing<float> (whole));

    if (applyOutputGain)
        vyxdsp::applyGain (stereoOutputGain, buffer.getArrayOfWritePointers(), 2, n);
}

//==================================================================================================
void BlockRoad::processOutputStage (juce::AudioBuffer<float>& buffer, int n, const Block& block,
                                    const float* stereoGainLeft) noexcept
{
    const int numOuts = juce::jmax (1, block.numOutputChannels);

    // A gain arrives here when the stereo road left it out. In the mono road and during a ramp the
    // pointer is null, because the gain is already in the samples.
    if (stereoGainLeft != nullptr && n > 0)
        vyxdsp::out::scaleAndClampBlock (buffer, numOuts, n, *stereoGainLeft, 2);
    else
        vyxdsp::out::clampBlock (buffer, numOuts, n);

    // A clamped block stays clamped through a steady limiter (its output is inside +-1) and a
    // steady tuner mute (unity or zeros): the clamps after them run only behind a crossfade.
    auto& scratch = numOuts >= 2 ? stereoWork : cabEqMonoWork;
    if (safeModeLimiter.process (buffer, numOuts, n, parts.settings.safeMode, scratch))
        vyxdsp::out::clampBlock (buffer, numOuts, n);

    if (tunerMuteStage.process (buffer, n, block.tunerMuted))
        vyxdsp::out::clampBlock (buffer, numOuts, n);
}

float BlockRoad::measureUnmudReduction (int n, int numOutputChannels, bool unmudOn) const noexcept
{
    if (! unmudOn)
        return 0.0f;

    float gr = 0.0f;
    auto take = [&gr] (const UnmudProcessor& u)
    {
        const float r = u.reductionMeterDb;
        if (std::isfinite (r) && r > -999.0f)
            gr = juce::jmin (gr, r);
    };

    if (numOutputChannels <= 1)
    {
        take (unmudLeft);
    }
    else if (n > 0)
    {
        // The mix moves in a straight line within a block, so its first and last values show
        // whether either side was heard at all: 1 and 1 means linked alone, 1 and 0.9 means all
        // three are compared.
        const float m0 = monoStereoMixCurve[0];
        const float m1 = monoStereoMixCurve[(size_t) (n - 1)];
        if (m0 < 1.0f || m1 < 1.0f)
        {
            take (unmudLeft);
            take (unmudRight);
        }
        if (m0 > 0.0f || m1 > 0.0f)
            take (unmudLinked);
    }

    // Readings of -3.2 and -6.5 leave gr at -6.5, reported as 6.5; anything shallower than 0.001
    // dB counts as no cut.
    return gr < -0.001f ? -gr : 0.0f;
}
