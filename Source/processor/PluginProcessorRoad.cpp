// One sub-block as the host hands it over: input guard, tuner feed, transport and tempo, the
// settings refresh and the meters around the engine's road. Audio thread only: no lock, no
// allocation.
#include "PluginProcessor.h"

namespace
{
    struct ScopedFlushToZero
    {
        juce::ScopedNoDenormals noDenormals;
    };
}

//==================================================================================================
void VyxQorAmpAudioProcessor::snapshotSettings() noexcept
{
    // Counted before the cells are read: a change that lands during the read bumps it again.
    rackFieldsEpoch = parameterEpoch.load (std::memory_order_acquire);
    rackFieldsRead = true;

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
    // The rack's fields come from cells alone: while no parameter moved they read the same.
    const auto epoch = parameterEpoch.load (std::memory_order_acquire);
    if (rackFieldsRead && epoch == rackFieldsEpoch)
        return;

    EngineSnapshotHost host;
    host.numInputChannels = getTotalNumInputChannels();
    host.numOutputChannels = getTotalNumOutputChannels();
    host.lastHostBpm = lastHostBpm;
    refreshRackEngineSettings (engineSettings, rackParameterPointers, engineParameterPointers, host);
    rackFieldsEpoch = epoch;
    rackFieldsRead = true;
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
VyxQorAmpAudioProcessor::PendingRebuild VyxQorAmpAudioProcessor::refreshSettings (int hostBlockSamples) noexcept
{
    PendingRebuild pending;
    if (hostBlockSamples >= 1)
        pending = takePendingChanges();

    if (hostBlockSamples >= 1 && pending.allSettings)
    {
        const int oldCab1 = engineSettings.cab1Index;
        const int oldCab2 = engineSettings.cab2Index;
        snapshotSettings();
        const double fs = engineSampleRate.load (std::memory_order_relaxed);
        rightChain.catchUpWithLeader();
        leftChain.updateSettings (engineSettings, fs);
        rightChain.updateSettings (engineSettings, fs);

        if (oldCab1 != engineSettings.cab1Index || oldCab2 != engineSettings.cab2Index || pending.cabRoom)
        {
            queueFactoryCabs_ (engineSettings.cab1Index, engineSettings.cab2Index);
            rtAsync.request();
        }
        road.updateGainTargets();
    }
    else if (pending.rackSettings)
    {
        refreshRackSettings();
    }

    // Per-block reads: the chains read the cab delays while they process.
    engineSettings.cab1DelayMs = juce::jlimit (0.0f, 2.0f, cellValue (vyxparams::EngineCells::cab1Delay, engineSettings.cab1DelayMs));
    engineSettings.cab2DelayMs = juce::jlimit (0.0f, 2.0f, cellValue (vyxparams::EngineCells::cab2Delay, engineSettings.cab2DelayMs));
    if (pending.ampHpf)
        engineSettings.ampHpf = cellValue (engineSettings.channelSwitch ? vyxparams::EngineCells::ampCh2HPF : vyxparams::EngineCells::ampCh1HPF, 0.0f) > 0.5f;

    if (engineSettings.delaySync && hostBlockSamples >= 1 && engineSettings.delayOn)
    {
        followHostTempo (hostBlockSamples);
        if (! pending.allSettings && ! pending.rack)
            rack.updateSettings (engineSettings, rackSpec);
    }

    if (hostBlockSamples >= 1 && (pending.forced || pending.rack))
        rack.updateSettings (engineSettings, rackSpec);

    return pending;
}

void VyxQorAmpAudioProcessor::publishMeters (float inputPeak, float outputPeak, float inputGainDb, int n) noexcept
{
    // The editor looks at the meters a few dozen times a second: short blocks are gathered into
    // one reading of at least meterBatchSamples, their peaks and deepest cut kept.
    auto& batch = meterBatch;
    batch.inputPeak = juce::jmax (batch.inputPeak, inputPeak);
    batch.outputPeak = juce::jmax (batch.outputPeak, outputPeak);
    batch.unmudDb = juce::jmax (batch.unmudDb, road.getUnmudReductionDb());
    batch.samples += n;

    if (batch.samples < meterBatchSamples)
        return;

    const float release = meterFactorsFor (batch.samples).peakRelease;
    float held = inputMeterPeak.load (std::memory_order_relaxed);
    inputMeterLevel.store (vyxdsp::out::updatePeakMeter (held, batch.inputPeak, release, inputGainDb), std::memory_order_relaxed);
    inputMeterPeak.store (held, std::memory_order_relaxed);

    publishUnmudMeter (batch.unmudDb, batch.samples);

    held = outputMeterPeak.load (std::memory_order_relaxed);
    outputMeterLevel.store (vyxdsp::out::updatePeakMeter (held, batch.outputPeak, release), std::memory_order_relaxed);
    outputMeterPeak.store (held, std::memory_order_relaxed);

    batch = {};
}

const VyxQorAmpAudioProcessor::MeterFactors& VyxQorAmpAudioProcessor::meterFactorsFor (int n) noexcept
{
    const double sr = getSampleRate();
    auto& f = meterFactors;
    if (n != f.samples || sr != f.sampleRate)
    {
        f.samples = n;
        f.sampleRate = sr;
        f.peakRelease = vyxdsp::out::peakMeterRelease (n, sr);
        f.unmudRise = sr > 1.0 ? std::exp (-((float) n / (float) sr) / 0.008f) : 1.0f;
        f.unmudFall = sr > 1.0 ? std::exp (-((float) n / (float) sr) / 0.09f) : 1.0f;
    }
    return f;
}

void VyxQorAmpAudioProcessor::publishUnmudMeter (float r, int n) noexcept
{
    unmudReductionDb.store (juce::jlimit (0.0f, 24.0f, r), std::memory_order_relaxed);
    unmudMeterSequence.fetch_add (1);

    const float target = r > 0.5f ? 0.55f + 0.45f * (juce::jmin (r, 12.0f) - 0.5f) / 5.5f : 0.0f;
    const auto& factors = meterFactorsFor (n);
    const float k = target > unmudActivityState ? factors.unmudRise : factors.unmudFall;
    unmudActivityState = (1.0f - k) * target + k * unmudActivityState;
    unmudActivity.store (juce::jlimit (0.0f, 1.0f, unmudActivityState), std::memory_order_relaxed);
}

//==================================================================================================
bool VyxQorAmpAudioProcessor::tailIsOver (bool inputSilent, int numSamples) noexcept
{
    // What a silent input leaves behind ends in a faint residue (-100 dBFS and below) that some
    // stages keep for ever; hosts that skip silent plug-ins need exact zeros. Nothing changes
    // while sound plays.
    if (! inputSilent)
    {
        silentInputSamples = 0;
        roomsCleared = false;
        return false;
    }

    const auto silentBefore = silentInputSamples;
    silentInputSamples += numSamples;

    // The reported tail counts from where the chains' own ring (gate, cabinets, filters: under
    // 0.2 s) ends.
    constexpr double chainRingSeconds = 0.5;
    const double wait = (getTailLengthSeconds() + chainRingSeconds) * engineSampleRate.load (std::memory_order_relaxed);

    if (! (std::isfinite (wait) && (double) silentBefore >= wait))
        return false;

    if (! roomsCleared)
    {
        leftChain.clearRooms();
        rightChain.clearRooms();
        roomsCleared = true;
    }

    return true;
}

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
    const int guardedChannels = juce::jmax (numIns, 1);
    float guardedPeak = 0.0f;
    if (! buffer.hasBeenCleared())
        guardedPeak = vyxdsp::out::clampInput (buffer, guardedChannels, n);

    const float inputGainDb = cellValue (vyxparams::EngineCells::inputGain, 0.0f);
    feedTuner (buffer, n, inputGainDb);

    if (! buffer.hasBeenCleared())
        for (int ch = numIns; ch < juce::jmin (numOuts, buffer.getNumChannels()); ++ch)
            buffer.clear (ch, 0, n);

    const bool offlineHostBlock = hostBlockSamples >= 1 && isNonRealtime();

    if (offlineHostBlock)
        settleFirstRunForOfflineRender_();

    readHostTransport (hostBlockSamples >= 1);
    const auto pending = refreshSettings (hostBlockSamples);

    if (offlineHostBlock)
        buildCabsForOfflineBlock_();

    // Input meter: the raw input plus the input gain, which the chains apply. Without inputs the
    // guarded first channel was cleared above; channels past the guarded and output ones are raw.
    float inputPeak = 0.0f;
    if (! buffer.hasBeenCleared())
    {
        inputPeak = numIns >= 1 || numOuts < 1 ? guardedPeak : 0.0f;
        for (int ch = juce::jmax (guardedChannels, numOuts); ch < buffer.getNumChannels(); ++ch)
            inputPeak = juce::jmax (inputPeak, vyxdsp::out::peakMagnitude (buffer.getReadPointer (ch), n));
    }

    const bool silenceAfterTail = tailIsOver (inputPeak == 0.0f, n);

    const bool rackNeeded = engineSettings.delayOn || engineSettings.reverbOn || engineSettings.chorusOn || rack.isActive();
    if (hostBlockSamples >= 1 && rackNeeded && ! pending.allSettings && ! pending.rack)
    {
        refreshRackSettings();
        rack.updateSettings (engineSettings, rackSpec);
    }

    BlockRoad::Block block;
    block.numInputChannels = numIns;
    block.numOutputChannels = numOuts;
    block.rackNeeded = rackNeeded;
    block.tunerMuted = tunerEnabled.load (std::memory_order_relaxed) && tunerMute.load (std::memory_order_relaxed);
    road.process (buffer, n, block);

    if (silenceAfterTail && ! buffer.hasBeenCleared())
        buffer.clear();

    float outputPeak = 0.0f;
    if (! buffer.hasBeenCleared())
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            outputPeak = juce::jmax (outputPeak, vyxdsp::out::peakMagnitude (buffer.getReadPointer (ch), n));
    publishMeters (inputPeak, outputPeak, inputGainDb, n);

    // The first block since the host activated may be what the start-up preset waits for.
    if (processedSampleCount.fetch_add (juce::jmax (n, 0), std::memory_order_relaxed) == 0)
        rtAsync.request();

    if (cabSlotsHaveWork_())
        rtAsync.request();
}
