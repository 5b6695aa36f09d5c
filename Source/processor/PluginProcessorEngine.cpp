// The engine's prepare and release, the tuner's lifetime and the cabinet slots' hand-over to the
// message thread.
#include "PluginProcessor.h"

namespace
{
    void growBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        // Keeps the allocation when it is big enough already; the contents are cleared below.
        buffer.setSize (channels, samples, false, false, true);
        buffer.clear();
    }
}

float VyxQorAmpAudioProcessor::cellValue (int engineCell, float fallback) const noexcept
{
    return readParameterCell (engineParameterPointers[(size_t) engineCell], fallback);
}

void VyxQorAmpAudioProcessor::forEachCabSlot (const std::function<void (CabConvolverSlot&)>& fn)
{
    fn (leftChain.getCab1());
    fn (leftChain.getCab2());
    fn (rightChain.getCab1());
    fn (rightChain.getCab2());
}

//==================================================================================================
void VyxQorAmpAudioProcessor::prepareEngine (double sampleRate, int maximumBlockSize)
{
    const double fs = sampleRate;
    const int maxBlock = juce::jmax (1, maximumBlockSize);

    engineSampleRate.store (fs);
    engineBlockSize.store (maxBlock);
    processedSampleCount.store (0);

    tempoFollower.reset ((int) std::floor (0.3 * fs));
    tempoFollower.setCurrentAndTargetValue (lastHostBpm);
    tempoFollowerStarted = false;

    chainSpec = { fs, (juce::uint32) maxBlock, 1 };
    for (auto* chain : { &leftChain, &rightChain })
    {
        chain->getCab1().setBank (&userIrBanks[0]);
        chain->getCab2().setBank (&userIrBanks[1]);
        chain->getCab1().setMessageQueue (&convolutionQueue);
        chain->getCab2().setMessageQueue (&convolutionQueue);
    }
    leftChain.prepare (chainSpec);
    rightChain.prepare (chainSpec);

    rackSpec = { fs, (juce::uint32) maxBlock, 2 };
    rack.prepare (rackSpec);
    rack.reset();

    for (auto* gain : { &stereoOutputGain, &monoOutputGain })
    {
        gain->prepare (rackSpec);
        gain->setRampDurationSeconds (0.023);
    }

    const bool cabTabBypassed = cellValue (EngineCells::tabBypassCab, 0.0f) > 0.5f;
    const bool eqBypassed = cellValue (EngineCells::cabEqBypass, 1.0f) > 0.5f;
    CabEq::Cells eqCells;
    eqCells.hpf = engineParameterPointers[EngineCells::cabEqHPF];
    eqCells.lpf = engineParameterPointers[EngineCells::cabEqLPF];
    for (int k = 0; k < CabEq::numBands; ++k)
        eqCells.bands[(size_t) k] = engineParameterPointers[(size_t) (EngineCells::eq60 + k)];
    cabEq.prepare (fs, eqCells, cabEqChanged, ! (cabTabBypassed || eqBypassed));

    growBuffer (monoWork, 1, maxBlock);
    growBuffer (stereoWork, 2, maxBlock);
    growBuffer (unmudLinkedWork, 2, maxBlock);
    growBuffer (cabEqMonoWork, 1, maxBlock);
    monoStereoMixCurve.assign ((size_t) maxBlock, 0.0f);
    monoStereoMix.reset ((int) std::floor (0.03 * fs));
    const bool stereoMix = getTotalNumInputChannels() < 2 || cellValue (EngineCells::monoStereoMode, 0.0f) > 0.5f;
    monoStereoMix.setCurrentAndTargetValue (stereoMix ? 1.0f : 0.0f);
    rightChainWarmUp = -1;

    engineSettings.hostPlayStarted = false;   // a prepare is no transport start
    snapshotSettings();

    safeModeLimiter.prepare (fs, getTotalNumOutputChannels(), engineSettings.safeMode);

    {
        const juce::ScopedLock lock (tunerLock);
        tunerMuteStage.prepare (fs, tunerRequested && tunerMute.load());
    }

    leftChain.updateSettings (engineSettings, fs);
    rightChain.updateSettings (engineSettings, fs);
    rack.updateSettings (engineSettings, rackSpec);
    updateGainTargets();

    forEachCabSlot ([this] (CabConvolverSlot& slot)
    {
        const bool isCab1 = &slot == &leftChain.getCab1() || &slot == &rightChain.getCab1();
        slot.setFactoryIndex (isCab1 ? engineSettings.cab1Index : engineSettings.cab2Index);
    });
    forEachCabSlot ([this] (CabConvolverSlot& slot)
    {
        const bool isCab1 = &slot == &leftChain.getCab1() || &slot == &rightChain.getCab1();
        slot.loadNow (isCab1 ? engineSettings.cab1Index : engineSettings.cab2Index);
    });
    rtAsync.request();

    {
        const juce::ScopedLock lock (tunerLock);
        tunerEnabled.store (false);
        stopTunerThread_();
        tunerEngine.reset();
        tunerRing = std::make_unique<TunerSampleRing> (TunerSampleRing::capacityForSampleRate (fs));
        tunerEngine = std::make_unique<TunerEngine> (*tunerRing, tunerResult);
        tunerSampleRate = fs;
        tunerEngine->setFastMode (tunerFastMode.load());
        tunerEngine->prepare (fs);
        tunerEngine->setReferencePitch (TunerEngine::clampReferencePitch (tunerReferenceHz));

        if (tunerRequested)
        {
            tunerEngine->start();
            tunerEnabled.store (true);
        }
    }

    const float unmudOn = cellValue (EngineCells::unmudOn, 0.0f) > 0.5f ? 1.0f : 0.0f;
    const float threshold = juce::jlimit (-48.0f, 0.0f, cellValue (EngineCells::unmudThresh, -6.0f));
    for (auto* unmud : { &unmudLeft, &unmudRight, &unmudLinked })
    {
        unmud->prepare (unmud == &unmudLinked ? 2 : 1, fs);
        unmud->params.stereoLink = unmud == &unmudLinked ? 1.0f : 0.0f;
        unmud->params.thresholdDb = threshold;
        unmud->params.rangeDb = 24.0f;
        unmud->params.enabled = unmudOn;
        unmud->setParameters();
    }
    unmudReductionDb.store (0.0f);
    unmudMeterSequence.store (0);
    unmudActivity.store (0.0f);
    unmudActivityState = 0.0f;

    forcedRefreshBlocks.store (16);
}

void VyxQorAmpAudioProcessor::resetEngineState_()
{
    leftChain.reset();
    rightChain.reset();
    rack.reset();
    cabEq.reset();
    for (auto* unmud : { &unmudLeft, &unmudRight, &unmudLinked })
        unmud->reset();
    tempoFollower.setCurrentAndTargetValue (120.0f);
    tempoFollowerStarted = false;
    hostWasPlaying = false;
}

//==================================================================================================
void VyxQorAmpAudioProcessor::stopTunerThread_()
{
    // Waits without a time limit: the thread checks its exit flag every hop and never blocks.
    if (tunerEngine != nullptr)
        tunerEngine->stop();
}

void VyxQorAmpAudioProcessor::setTunerRequested (bool shouldRun)
{
    const juce::ScopedLock lock (tunerLock);
    tunerRequested = shouldRun;

    if (tunerEngine == nullptr)
        return;

    if (shouldRun)
    {
        if (tunerEnabled.load())
            return;
        if (tunerRing != nullptr)
            tunerRing->resetOverflowCounters();
        if (! tunerEngine->isThreadRunning())
            tunerEngine->resetDetectionState();
        tunerEngine->start();
        tunerEnabled.store (true);
    }
    else
    {
        tunerEnabled.store (false);
        tunerEngine->stop();
    }
}

void VyxQorAmpAudioProcessor::setTunerReferenceHz (float hz)
{
    const juce::ScopedLock lock (tunerLock);
    tunerReferenceHz = TunerEngine::clampReferencePitch (hz);
    if (tunerEngine != nullptr)
        tunerEngine->setReferencePitch (tunerReferenceHz);
}

void VyxQorAmpAudioProcessor::setTunerFastMode (bool shouldBeFast)
{
    const juce::ScopedLock lock (tunerLock);
    switchTunerFastMode (shouldBeFast, tunerFastMode, tunerEnabled, tunerEngine.get(), tunerSampleRate, tunerResult);
}

//==================================================================================================
void VyxQorAmpAudioProcessor::queueFactoryCabs_ (int cab1Number, int cab2Number) noexcept
{
    leftChain.getCab1().setFactoryIndex (cab1Number);
    leftChain.getCab2().setFactoryIndex (cab2Number);
    rightChain.getCab1().setFactoryIndex (cab1Number);
    rightChain.getCab2().setFactoryIndex (cab2Number);
}

void VyxQorAmpAudioProcessor::serviceCabSlots_()
{
    forEachCabSlot ([] (CabConvolverSlot& slot) { slot.serviceRequests(); });
}
