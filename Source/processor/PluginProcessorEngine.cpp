// The engine's prepare and release, the tuner's lifetime and the cabinet slots' hand-over to the
// message thread.
#include "PluginProcessor.h"

// Brings both amp chains, the rack, the road and the tuner to a given sample rate and block size,
// clears their running state, and handles tuner and cabinet requests between threads. Preparing
// takes one settings snapshot, and the chains, rack and cabinet slots are then set from it. Tuner
// calls share tunerLock and leave their wishes in plain fields, so a request made before an engine
// exists is picked up by the next prepare. Cabinet numbers are queued on the four slots first and
// serviced later under cabServiceLock.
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
    // A host block size of zero or less becomes 1, so the specs below never carry an empty block.
    const int maxBlock = juce::jmax (1, maximumBlockSize);

    engineSampleRate.store (fs);
    engineBlockSize.store (maxBlock);
    // Back at zero, the count makes the next processed block ask for an async update again, and a
    // VST3 first run waits for that block.
    processedSampleCount.store (0);

    // Tempo glides last 0.3 s: 14400 samples at 48 kHz.
    tempoFollower.reset ((int) std::floor (0.3 * fs));
    tempoFollower.setCurrentAndTargetValue (lastHostBpm);
    tempoFollowerStarted = false;
    silentInputSamples = 0;
    roomsCleared = false;

    chainSpec = { fs, (juce::uint32) maxBlock, 1 };
    for (auto* chain : { &leftChain, &rightChain })
    {
        chain->getCab1().setBank (&userIrBanks[0]);
        chain->getCab2().setBank (&userIrBanks[1]);
    }
    leftChain.prepare (chainSpec);
    rightChain.prepare (chainSpec);

    rackSpec = { fs, (juce::uint32) maxBlock, 2 };
    rack.prepare (rackSpec);
    rack.reset();

    engineSettings.hostPlayStarted = false;   // a prepare is no transport start
    // Must come after the line above, because the snapshot takes hostPlayStarted from
    // engineSettings, and before the updateSettings calls that read the result.
    snapshotSettings();

    bool tunerMuted = false;
    {
        const juce::ScopedLock lock (tunerLock);
        // Uses the request, not tunerEnabled, which rises only at the end of this prepare.
        tunerMuted = tunerRequested && tunerMute.load();
    }
    // The road is handed cabEqChanged itself; takePendingChanges does not consume that flag.
    road.prepare (fs, maxBlock, getTotalNumInputChannels(), getTotalNumOutputChannels(), cabEqChanged, tunerMuted);

    leftChain.updateSettings (engineSettings, fs);
    rightChain.updateSettings (engineSettings, fs);
    rack.updateSettings (engineSettings, rackSpec);
    road.updateGainTargets();

    forEachCabSlot ([this] (CabConvolverSlot& slot)
    {
        // Slots are told apart by address: cab 1 on either side gets cab1Index, the other two
        // cab2Index.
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
        // Order matters: feedTuner stops pushing once the flag is down, then the thread ends, and
        // the engine goes before the ring it was built on is replaced.
        tunerEnabled.store (false);
        stopTunerThread_();
        tunerEngine.reset();
        tunerRing = std::make_unique<TunerSampleRing> (TunerSampleRing::capacityForSampleRate (fs));
        tunerEngine = std::make_unique<TunerEngine> (*tunerRing, tunerResult);
        tunerSampleRate = fs;
        tunerEngine->setFastMode (tunerFastMode.load());
        tunerEngine->prepare (fs);
        tunerEngine->setReferencePitch (TunerEngine::clampReferencePitch (tunerReferenceHz));

        // A tuner that was running before the prepare starts again here, since tunerRequested
        // outlives the engine.
        if (tunerRequested)
        {
            tunerEngine->start();
            tunerEnabled.store (true);
        }
    }

    unmudReductionDb.store (0.0f);
    unmudMeterSequence.store (0);
    unmudActivity.store (0.0f);
    unmudActivityState = 0.0f;
    meterBatch = {};

    // takePendingChanges counts this down by one per call and forces a full rebuild each time.
    forcedRefreshBlocks.store (refreshBlocksAfterChange);
}

void VyxQorAmpAudioProcessor::requestFullRefresh() noexcept
{
    // The amp-HPF flag stays down: the full rebuild reads that switch as well.
    for (auto* flag : { &generalChanged, &toneStackChanged, &presenceDepthChanged, &cabRoomChanged, &cabEqChanged, &rackChanged })
        flag->exchange (true);

    forcedRefreshBlocks.store (refreshBlocksAfterChange);
}

void VyxQorAmpAudioProcessor::resetEngineState_()
{
    leftChain.reset();
    rightChain.reset();
    rack.reset();
    road.reset();
    tempoFollower.setCurrentAndTargetValue (120.0f);
    tempoFollowerStarted = false;
    // If the transport is still rolling after a reset, the next host block counts as a fresh
    // start.
    hostWasPlaying = false;
    silentInputSamples = 0;
    roomsCleared = false;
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
        // Already running: the overflow counters and detection state are left as they are.
        if (tunerEnabled.load())
            return;
        if (tunerRing != nullptr)
            tunerRing->resetOverflowCounters();
        // Detection state is cleared only while no tuner thread is working on it.
        if (! tunerEngine->isThreadRunning())
            tunerEngine->resetDetectionState();
        tunerEngine->start();
        tunerEnabled.store (true);
    }
    else
    {
        // Lowered before the stop, so the audio thread no longer feeds a ring that nobody reads.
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
    // Only numbers are set here; callers follow with rtAsync.request() to have the slots serviced.
    leftChain.getCab1().setFactoryIndex (cab1Number);
    leftChain.getCab2().setFactoryIndex (cab2Number);
    rightChain.getCab1().setFactoryIndex (cab1Number);
    rightChain.getCab2().setFactoryIndex (cab2Number);
}

void VyxQorAmpAudioProcessor::serviceCabSlots_()
{
    // The async update and an offline render can both get here, so the lock lets one service the
    // slots at a time.
    const std::lock_guard<std::mutex> lock (cabServiceLock);
    forEachCabSlot ([] (CabConvolverSlot& slot) { slot.serviceRequests(); });
}

//==================================================================================================
// Offline renders only: these wait, lock, allocate and read files on the render thread, which
// real-time playback never does.
void VyxQorAmpAudioProcessor::settleFirstRunForOfflineRender_()
{
    if (offlineFirstRunSettled)
        return;

    offlineFirstRunSettled = true;

    // Under the state lock: waits for a default preset or a restored state that another thread
    // is applying, even when the once-flags say it has started.
    runFirstRunStep();
}

void VyxQorAmpAudioProcessor::buildCabsForOfflineBlock_()
{
    // Runs after refreshSettings and before the road, so a cabinet change queued in this block is
    // serviced before its audio is processed.
    if (cabSlotsHaveWork_())
        serviceCabSlots_();
}

bool VyxQorAmpAudioProcessor::cabSlotsHaveWork_() noexcept
{
    return leftChain.getCab1().hasPendingWork() || leftChain.getCab2().hasPendingWork()
        || rightChain.getCab1().hasPendingWork() || rightChain.getCab2().hasPendingWork();
}
