// The block road: one sub-block through the chains, cab EQ, unmud, rack, output gain and the
// output stage. Audio thread only: no lock, no allocation.
#include "PluginProcessor.h"

namespace
{
    struct ScopedFlushToZero
    {
        juce::ScopedNoDenormals noDenormals;
    };

    constexpr double rightChainWarmUpSeconds = 0.1;
}

//==================================================================================================
void VyxQorAmpAudioProcessor::snapshotSettings() noexcept
{
    EngineSnapshotHost host;
    host.numInputChannels = getTotalNumInputChannels();
    host.numOutputChannels = getTotalNumOutputChannels();
    host.lastHostBpm = lastHostBpm;
    host.hostIsPlaying = engineSettings.hostPlaying;
    host.hostPlayStarted = engineSettings.hostPlayStarted;

    snapshotEngineSettings (engineSettings, apvts, engineParameterPointers, host);
}

void VyxQorAmpAudioProcessor::readHostTransport (bool firstSubBlock) noexcept
{
    // Read in every host block, not only when settings are rebuilt: the rack must hear a start
    // in the block where it happens, and only in that one.
    if (! firstSubBlock)
    {
        engineSettings.hostPlayStarted = false;
        return;
    }

    bool playing = false;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            playing = position->getIsPlaying();

    engineSettings.hostPlaying = playing;
    engineSettings.hostPlayStarted = playing && ! hostWasPlaying;
    hostWasPlaying = playing;
}

void VyxQorAmpAudioProcessor::refreshRackSettings() noexcept
{
    EngineSnapshotHost host;
    host.numInputChannels = getTotalNumInputChannels();
    host.numOutputChannels = getTotalNumOutputChannels();
    host.lastHostBpm = lastHostBpm;
    refreshRackEngineSettings (engineSettings, rackParameterPointers, engineParameterPointers, host);
}

void VyxQorAmpAudioProcessor::updateGainTargets() noexcept
{
    const float target = engineOutputGainTarget (engineSettings);
    for (auto* gain : { &stereoOutputGain, &monoOutputGain })
        if (! vyxdsp::sameTarget (gain->getGainLinear(), target))
            gain->setGainLinear (target);
}

void VyxQorAmpAudioProcessor::setUnmudParameters() noexcept
{
    const float threshold = juce::jlimit (-48.0f, 0.0f, cellValue (EngineCells::unmudThresh, -6.0f));
    const float enabled = cellValue (EngineCells::unmudOn, 0.0f) > 0.5f ? 1.0f : 0.0f;
    for (auto* unmud : { &unmudLeft, &unmudRight, &unmudLinked })
    {
        unmud->params.thresholdDb = threshold;
        unmud->params.rangeDb = 24.0f;
        unmud->params.enabled = enabled;
        unmud->params.stereoLink = unmud == &unmudLinked ? 1.0f : 0.0f;
    }
}

void VyxQorAmpAudioProcessor::feedTuner (const juce::AudioBuffer<float>& buffer, int n, float inputGainDb) noexcept
{
    if (tunerEngine == nullptr || ! tunerEnabled.load (std::memory_order_relaxed) || n < 1 || tunerRing == nullptr)
        return;

    const float g = inputGainDb > -100.0f ? std::pow (10.0f, 0.05f * inputGainDb) : 0.0f;
    tunerRing->push (buffer.getReadPointer (0), n, g);
}

void VyxQorAmpAudioProcessor::followHostTempo (int hostBlockSamples) noexcept
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
            {
                const auto tempo = (float) *bpm;
                if (std::isfinite (tempo) && tempo > 1.0f)
                {
                    lastHostBpm = tempo;
                    // The first tempo after a prepare is where the host is, not a change to glide to.
                    if (! tempoFollowerStarted)
                        tempoFollower.setCurrentAndTargetValue (tempo);
                    tempoFollowerStarted = true;
                }
            }

    const float target = lastHostBpm > 1.0f ? lastHostBpm : 120.0f;
    vyxdsp::setTarget (tempoFollower, target);
    engineSettings.hostBpm = tempoFollower.getNextValue();
    if (hostBlockSamples > 1)
        tempoFollower.skip (hostBlockSamples - 1);
}

//==================================================================================================
void VyxQorAmpAudioProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, int hostBlockSamples)
{
    const ScopedFlushToZero ftz;
    const int n = buffer.getNumSamples();

    if (! (engineSampleRate.load (std::memory_order_relaxed) > 0.0))
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    const int numIns = getTotalNumInputChannels();
    const int numOuts = getTotalNumOutputChannels();

    // One bad input sample must not poison the chains' recursive state.
    if (! buffer.hasBeenCleared())
        vyxout::clampInput (buffer, juce::jmax (numIns, 1), n);

    const float inputGainDb = cellValue (EngineCells::inputGain, 0.0f);
    feedTuner (buffer, n, inputGainDb);

    if (! buffer.hasBeenCleared())
        for (int ch = numIns; ch < juce::jmin (numOuts, buffer.getNumChannels()); ++ch)
            buffer.clear (ch, 0, n);

    setUnmudParameters();
    const bool unmudOn = cellValue (EngineCells::unmudOn, 0.0f) > 0.5f;

    readHostTransport (hostBlockSamples >= 1);

    // Settings refresh.
    PendingRebuild pending;
    if (hostBlockSamples >= 1)
        pending = takePendingChanges();

    if (hostBlockSamples >= 1 && pending.allSettings)
    {
        const int oldCab1 = engineSettings.cab1Index;
        const int oldCab2 = engineSettings.cab2Index;
        snapshotSettings();
        const double fs = engineSampleRate.load (std::memory_order_relaxed);
        leftChain.updateSettings (engineSettings, fs);
        rightChain.updateSettings (engineSettings, fs);

        if (oldCab1 != engineSettings.cab1Index || oldCab2 != engineSettings.cab2Index || pending.cabRoom)
        {
            queueFactoryCabs_ (engineSettings.cab1Index, engineSettings.cab2Index);
            rtAsync.request();
        }
        updateGainTargets();
    }
    else if (pending.rackSettings)
    {
        refreshRackSettings();
    }

    // Per-block reads: the chains read the cab delays while they process.
    engineSettings.cab1DelayMs = juce::jlimit (0.0f, 2.0f, cellValue (EngineCells::cab1Delay, engineSettings.cab1DelayMs));
    engineSettings.cab2DelayMs = juce::jlimit (0.0f, 2.0f, cellValue (EngineCells::cab2Delay, engineSettings.cab2DelayMs));
    if (pending.ampHpf)
        engineSettings.ampHpf = cellValue (engineSettings.channelSwitch ? EngineCells::ampCh2HPF : EngineCells::ampCh1HPF, 0.0f) > 0.5f;

    if (engineSettings.delaySync && hostBlockSamples >= 1 && engineSettings.delayOn)
    {
        followHostTempo (hostBlockSamples);
        if (! pending.allSettings && ! pending.rack)
            rack.updateSettings (engineSettings, rackSpec);
    }

    if (hostBlockSamples >= 1 && (pending.forced || pending.rack))
        rack.updateSettings (engineSettings, rackSpec);

    // Input meter: the raw input plus the input gain, which the chains apply.
    {
        float peak = 0.0f;
        if (! buffer.hasBeenCleared())
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, n));
        float held = inputMeterPeak.load (std::memory_order_relaxed);
        inputMeterLevel.store (vyxout::updatePeakMeter (held, peak, n, getSampleRate(), inputGainDb), std::memory_order_relaxed);
        inputMeterPeak.store (held, std::memory_order_relaxed);
    }

    const bool rackNeeded = engineSettings.delayOn || engineSettings.reverbOn || engineSettings.chorusOn || rack.isActive();
    if (hostBlockSamples >= 1 && rackNeeded && ! pending.allSettings && ! pending.rack)
    {
        refreshRackSettings();
        rack.updateSettings (engineSettings, rackSpec);
    }

    const bool cabTabBypassed = cellValue (EngineCells::tabBypassCab, 0.0f) > 0.5f;
    const bool eqBypassed = cellValue (EngineCells::cabEqBypass, 0.0f) > 0.5f;
    cabEq.setEnabled (! (cabTabBypassed || eqBypassed));

    if (numOuts <= 1)
        processMonoRoad (buffer, n, unmudOn, rackNeeded);
    else
        processStereoRoad (buffer, n, unmudOn, rackNeeded);

    processOutputStage (buffer, n, unmudOn);
}

//==================================================================================================
void VyxQorAmpAudioProcessor::processMonoRoad (juce::AudioBuffer<float>& buffer, int n, bool unmudOn, bool rackNeeded) noexcept
{
    if (buffer.hasBeenCleared())
        monoWork.clear (0, 0, n);
    else
        monoWork.copyFrom (0, 0, buffer, 0, 0, n);

    juce::dsp::AudioBlock<float> monoBlock (monoWork.getArrayOfWritePointers(), 1, (size_t) n);
    leftChain.processMono (juce::dsp::ProcessContextReplacing<float> (monoBlock), engineSettings);

    cabEq.processStage (monoWork, n, 1, cabEqMonoWork);

    if (unmudOn || unmudLeft.isActive())
    {
        juce::AudioBuffer<float> view (monoWork.getArrayOfWritePointers(), 1, n);
        unmudLeft.process (view);
    }

    if (rackNeeded && n > 0)
    {
        stereoWork.copyFrom (0, 0, monoWork, 0, 0, n);
        stereoWork.copyFrom (1, 0, monoWork, 0, 0, n);
        juce::dsp::AudioBlock<float> rackBlock (stereoWork.getArrayOfWritePointers(), 2, (size_t) n);
        rack.process (juce::dsp::ProcessContextReplacing<float> (rackBlock));

        auto* sum = cabEqMonoWork.getWritePointer (0);
        const auto* l = stereoWork.getReadPointer (0);
        const auto* r = stereoWork.getReadPointer (1);
        for (int i = 0; i < n; ++i)
            sum[i] = 0.5f * l[i] + 0.5f * r[i];

        juce::dsp::AudioBlock<float> sumBlock (cabEqMonoWork.getArrayOfWritePointers(), 1, (size_t) n);
        monoOutputGain.process (juce::dsp::ProcessContextReplacing<float> (sumBlock));
        buffer.copyFrom (0, 0, cabEqMonoWork, 0, 0, n);
    }
    else
    {
        monoOutputGain.process (juce::dsp::ProcessContextReplacing<float> (monoBlock));
        buffer.copyFrom (0, 0, monoWork, 0, 0, n);
    }
}

void VyxQorAmpAudioProcessor::processStereoRoad (juce::AudioBuffer<float>& buffer, int n, bool unmudOn, bool rackNeeded) noexcept
{
    const int numIns = getTotalNumInputChannels();

    if (numIns < 2 && n >= 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    const bool stereo = numIns < 2 || cellValue (EngineCells::monoStereoMode, 0.0f) > 0.5f;

    // At full stereo the right chain only follows the left one. Its filters, delays and cabinet
    // histories are then stale, so before it is heard again it runs unheard on the same input
    // until they have caught up; the crossfade to "Dual Mono" starts after that.
    if (stereo)
        rightChainWarmUp = -1;
    else if (rightChainWarmUp < 0 && rightChain.isFollowingLeader() && ! monoStereoMix.isSmoothing()
             && monoStereoMix.getCurrentValue() >= 1.0f)
        rightChainWarmUp = (int) std::ceil (rightChainWarmUpSeconds * engineSampleRate.load (std::memory_order_relaxed));

    const bool warmingUp = rightChainWarmUp > 0;
    if (warmingUp)
        rightChainWarmUp = juce::jmax (0, rightChainWarmUp - n);

    vyxdsp::setTarget (monoStereoMix, stereo || warmingUp ? 1.0f : 0.0f);
    for (int i = 0; i < n; ++i)
        monoStereoMixCurve[(size_t) i] = monoStereoMix.getNextValue();

    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), 2, (size_t) n);
    auto leftBlock = whole.getSingleChannelBlock (0);
    auto rightBlock = whole.getSingleChannelBlock (1);
    leftChain.processStereoPair (leftBlock, rightBlock, engineSettings, rightChain, monoStereoMixCurve.data(), warmingUp);

    juce::AudioBuffer<float> pair (buffer.getArrayOfWritePointers(), 2, n);
    cabEq.processStage (pair, n, 2, stereoWork);

    if (unmudOn || unmudLeft.isActive() || unmudRight.isActive() || unmudLinked.isActive())
    {
        unmudLinkedWork.copyFrom (0, 0, pair, 0, 0, n);
        unmudLinkedWork.copyFrom (1, 0, pair, 1, 0, n);
        juce::AudioBuffer<float> linkedView (unmudLinkedWork.getArrayOfWritePointers(), 2, n);
        unmudLinked.process (linkedView);

        juce::AudioBuffer<float> monoView (monoWork.getArrayOfWritePointers(), 1, n);
        for (int ch = 0; ch < 2; ++ch)
        {
            monoWork.copyFrom (0, 0, pair, ch, 0, n);
            (ch == 0 ? unmudLeft : unmudRight).process (monoView);
            auto* out = pair.getWritePointer (ch);
            const auto* single = monoWork.getReadPointer (0);
            const auto* linked = unmudLinkedWork.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
                out[i] = single[i] + (linked[i] - single[i]) * monoStereoMixCurve[(size_t) i];
        }
    }

    if (rackNeeded && n > 0)
        rack.process (juce::dsp::ProcessContextReplacing<float> (whole));

    stereoOutputGain.process (juce::dsp::ProcessContextReplacing<float> (whole));
}

//==================================================================================================
void VyxQorAmpAudioProcessor::processOutputStage (juce::AudioBuffer<float>& buffer, int n, bool unmudOn) noexcept
{
    const int numOuts = juce::jmax (1, getTotalNumOutputChannels());

    vyxout::clampBlock (buffer, numOuts, n);

    auto& scratch = numOuts >= 2 ? stereoWork : cabEqMonoWork;
    safeModeLimiter.process (buffer, numOuts, n, engineSettings.safeMode, scratch);

    vyxout::clampBlock (buffer, numOuts, n);

    // Unmud meter, from the instances the road used.
    {
        float gr = 0.0f;
        auto take = [&gr] (const UnmudProcessor& u)
        {
            const float r = u.reductionMeterDb;
            if (std::isfinite (r) && r > -999.0f)
                gr = juce::jmin (gr, r);
        };

        if (getTotalNumOutputChannels() <= 1)
        {
            take (unmudLeft);
        }
        else if (n > 0)
        {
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

        const float r = unmudOn && gr < -0.001f ? -gr : 0.0f;
        unmudReductionDb.store (juce::jlimit (0.0f, 24.0f, r), std::memory_order_relaxed);
        unmudMeterSequence.fetch_add (1);

        const float target = r > 0.5f ? 0.55f + 0.45f * (juce::jmin (r, 12.0f) - 0.5f) / 5.5f : 0.0f;
        const double sr = getSampleRate();
        const float tau = target > unmudActivityState ? 0.008f : 0.09f;
        const float k = sr > 1.0 ? std::exp (-((float) n / (float) sr) / tau) : 1.0f;
        unmudActivityState = (1.0f - k) * target + k * unmudActivityState;
        unmudActivity.store (juce::jlimit (0.0f, 1.0f, unmudActivityState), std::memory_order_relaxed);
    }

    tunerMuteStage.process (buffer, n, tunerEnabled.load (std::memory_order_relaxed) && tunerMute.load (std::memory_order_relaxed));

    vyxout::clampBlock (buffer, numOuts, n);

    {
        float peak = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, n));
        float held = outputMeterPeak.load (std::memory_order_relaxed);
        outputMeterLevel.store (vyxout::updatePeakMeter (held, peak, n, getSampleRate()), std::memory_order_relaxed);
        outputMeterPeak.store (held, std::memory_order_relaxed);
    }

    processedSampleCount.fetch_add (juce::jmax (n, 0), std::memory_order_relaxed);

    if (leftChain.getCab1().hasPendingWork() || leftChain.getCab2().hasPendingWork()
        || rightChain.getCab1().hasPendingWork() || rightChain.getCab2().hasPendingWork())
        rtAsync.request();
}
