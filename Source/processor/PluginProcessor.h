#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "MessageThreadPoller.h"
#include "engine/EngineSettings.h"
#include "engine/cab/UserIRBank.h"
#include "engine/chain/AmpChain.h"
#include "engine/post/BlockRoad.h"
#include "engine/rack/RackEffectsEngine.h"
#include "tuner/TunerEngine.h"
#include "tuner/TunerResult.h"
#include "tuner/TunerSampleRing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Clean (preset) values of every tracked parameter and the mask of those that differ from them.
    `parameterChanged` updates one bit from any thread; the rest is written on the message thread. */
struct CleanSnapshotTable
{
    static constexpr int capacity = 128;

    std::array<juce::String, capacity> ids;
    std::array<int, capacity> hashes {};
    std::array<std::atomic<float>, capacity> cleanValues {};   // read by parameterChanged on any thread
    int count = 0;

    /** Bit i of word i / 64 is set while entry i differs from its clean value. */
    std::array<std::atomic<std::uint64_t>, 2> mask {};

    /** The user impulse-response signature differs from the clean one. */
    std::atomic<bool> userIrModified { false };

    /** Guarded by the processor's presetLock. */
    juce::String cleanUserIrSignature;

    /** Index of the entry for `id` (whose juce::String hash is `hash`), or -1. */
    int indexOf (const juce::String& id, int hash) const noexcept;
    void setModified (int index, bool isModified) noexcept;
    bool anyModified() const noexcept;
    void clearMask() noexcept;
};

class VyxQorAmpAudioProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener,
                                public juce::ChangeBroadcaster,
                                public juce::AsyncUpdater,
                                public juce::Timer,
                                public juce::VST3ClientExtensions
{
public:
    VyxQorAmpAudioProcessor();
    ~VyxQorAmpAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    //==============================================================================================
    // Engine entry points (audio thread / prepare).
    void prepareEngine (double sampleRate, int maximumBlockSize);
    void processSubBlock (juce::AudioBuffer<float>& buffer, int hostBlockSamples);

    /** Splits a host block into sub-blocks of at most blockSize samples without copying and calls
        subBlock (chunk, hostBlockSamples) for each, hostBlockSamples being the host block length
        on the first chunk and 0 after. Allocation-free for fewer than 32 channels (the framework's
        buffer keeps larger channel tables on the heap). */
    template <typename SubBlockFn>
    static void forEachSubBlock (juce::AudioBuffer<float>& buffer, const std::atomic<int>& blockSize, SubBlockFn&& subBlock);

    static constexpr int maxChunkedChannels = 64;

    //==============================================================================================
    // Preset bookkeeping (message thread).
    void setCurrentPreset (const juce::String& path);
    void refreshUserIRModified();
    void installFactoryPresets();
    void loadDefaultPreset();

    /** In the LV2 plug-in, has every parameter's current value sent to the host on the message
        thread, changed or not: after the wrapper starts listening, after the processor replaced
        the values, and when the host asks for all of them. Any thread, the audio thread
        included: one atomic store. */
    void requestParameterAnnouncement() noexcept;

    /** In the VST3 plug-in, has the host told to read every parameter value again once it has
        activated the plug-in: for values the processor took by itself (its start-up preset, a
        state, a preset from the editor) whose notifications a host may have dropped while it set
        up. Any thread: atomic stores. */
    void requestHostValueRefresh() noexcept;

    /** The VST3 wrapper hands over the host's component handler when it connects the controller. */
    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    /** The processor constructed last on the calling thread, for an entry point that wraps the
        framework's and needs the instance it just had made. */
    static VyxQorAmpAudioProcessor* lastConstructedOnThisThread() noexcept;

    /** Installs the factory presets and loads the default preset, each at most once, the default
        preset never after a restored state; under the state lock, so a thread that waits for it
        finds both done. Message thread, or a render thread that may wait. */
    void runFirstRunStep();

    /** Adopts a stored clean snapshot as the reference (clean values and signature) without
        touching the parameters; false, changing nothing, when the text is no document. */
    bool compareWithSnapshot (const juce::String& snapshotText);
    void rebuildModifiedMask();

    /** The live user impulse-response selection: left-chain slot indices and both banks' paths. */
    juce::String makeUserIRSignature();

    //==============================================================================================
    // Cabinet selectors. A slot number of 2 means cab 2; any other value cab 1.

    /** Takes the slot back from its user impulse response to its remembered factory cabinet on
        both chains, and has the poller service the slots. Message thread. */
    void useFactoryCab (int slot);

    /** Puts the slot on user impulse response userIndex (1-based) on both chains, bumps
        cabIrGeneration and has the poller service the slots. Message thread. */
    void selectUserCab (int slot, int userIndex);

    /** Display names of the slot's user impulse responses, in bank order. Any thread. */
    juce::StringArray getUserIrNames (int slot) const;

    /** The user impulse response the left chain plays in cab 1 / cab 2, 1-based; below 1 while
        the slot plays a factory cabinet. */
    int cab1UserIrIndex() noexcept;
    int cab2UserIrIndex() noexcept;

    /** Runs the pending work of the four cabinet slots (the editor's timer calls it too). Message thread. */
    void serviceCabSlots() { serviceCabSlots_(); }

private:
    // Where the state code meets the user impulse-response banks and the chains' cabinet slots.
    AmpCore::UserIRBank& getUserIrBank_ (int slot) noexcept;      // slot 1 or 2
    int getCabUserIrIndex_ (int slot) noexcept;                    // left chain; 0 = factory cabinet
    void selectCabUserIr_ (int slot, int userIndex) noexcept;      // both chains
    void selectCabFactoryIr_ (int slot) noexcept;                  // both chains
    void fixUpMissingCabIndex_ (juce::ValueTree& blockTree, const char* indexParameterId);

public:

    //==============================================================================================
    /** Loader threads handed over to be joined when the processor goes away. */
    struct BackgroundThreads
    {
        std::mutex mutex;
        std::vector<std::thread*> threads;
        std::vector<std::shared_ptr<std::atomic<bool>>> cancelFlags;

        /** Takes ownership of a thread the caller gives up: raises its cancel flag, then appends
            both under the mutex. A thread that is not joinable is simply deleted. */
        void handOver (std::thread* thread, std::shared_ptr<std::atomic<bool>> cancelFlag);
    };

    /** Host blocks that rebuild every setting after a prepare, a preset or a restored state. */
    static constexpr int refreshBlocksAfterChange = 16;

    //==============================================================================================
    // Shared state, used directly by the editor, the views, the state code and the tuner overlay.
    // Who owns each field: "audio" is written only on the audio thread (and by prepare or release
    // while audio is stopped); "message" only on the message thread (the host's state calls
    // included); "atomic" is shared across threads; a lock named beside a field guards it.
    std::atomic<bool> tunerMute { false };                         // atomic: the overlay sets it
    juce::AudioProcessorValueTreeState apvts;                      // message or stateLock; the cells are atomic
    std::atomic<std::int64_t> cabIrGeneration { 0 };               // atomic
    Vyxalor::rt::MessageThreadPoller rtAsync;                      // atomic request, message-thread callback
    std::atomic<bool> stateRestored { false };                     // atomic
    std::atomic<bool> factoryPresetsInstalled { false };           // atomic
    std::atomic<bool> defaultPresetHandled { false };              // atomic
    std::atomic<bool> parameterAnnouncementPending { false };      // atomic
    std::atomic<bool> hostValueRefreshPending { false };           // atomic
    std::atomic<bool> activeForHost { false };                     // atomic: between prepare and release
    std::atomic<bool> preparedOnce { false };                      // atomic

    // Whole-state reads and replacements. Some hosts (LV2 ones) save and restore the state on a
    // thread of their own while the message thread loads the default preset.
    juce::CriticalSection stateLock;
    juce::CriticalSection presetLock;
    juce::String currentPresetPath { "Factory/Default" };          // message, presetLock
    juce::String cleanSnapshot;                                    // message, presetLock
    bool cleanSnapshotValid = false;                               // message, presetLock
    std::atomic<bool> presetModified { false };                    // atomic
    std::atomic<bool> applyingPreset { false };                    // atomic
    CleanSnapshotTable cleanSnapshotTable;                         // message; its mask and values atomic
    std::atomic<bool> changePending { false };                     // atomic

    // Unmud meter: written by the audio thread, read by the editor.
    std::atomic<float> unmudReductionDb { 0.0f };                  // atomic
    std::atomic<int> unmudMeterSequence { 0 };                     // atomic
    std::atomic<float> unmudActivity { 0.0f };                     // atomic
    float unmudActivityState = 0.0f;                               // audio

    BackgroundThreads backgroundThreads;                           // its mutex

    /** User impulse responses of cabinet slot 1 and slot 2. */
    std::array<AmpCore::UserIRBank, 2> userIrBanks;                // message writes; readers take snapshots
    AmpCore::UserIRBank& userIrBank1 { userIrBanks[0] };
    AmpCore::UserIRBank& userIrBank2 { userIrBanks[1] };
    /** Bit 0 / bit 1: a restored state named a user response for cab 1 / cab 2 that could not be
        loaded. The cabinet tab exchanges it with 0 while shown and says "NO IR". */
    std::atomic<int> userIrAttention { 0 };                        // atomic

    AmpChain leftChain, rightChain;                                // audio; cabinet requests from any thread
    RackEffectsEngine rack;                                        // audio
    EngineSettings engineSettings;                                 // audio

    // Change flags: raised by exchange on any thread, consumed by exchange.
    std::atomic<bool> generalChanged { false };                    // atomic
    std::atomic<bool> ampHpfChanged { false };                     // atomic
    std::atomic<bool> toneStackChanged { false };                  // atomic
    std::atomic<bool> presenceDepthChanged { false };              // atomic
    std::atomic<bool> cabRoomChanged { false };                    // atomic
    std::atomic<bool> cabEqChanged { false };                      // atomic
    std::atomic<bool> rackChanged { false };                       // atomic

    /** Bumped after every parameter change, once the new value is in its cell: what read the
        cells at one count need not read them again while it stands. */
    std::atomic<std::uint32_t> parameterEpoch { 0 };               // atomic

    std::atomic<double> engineSampleRate { 0.0 };                  // atomic; written by prepare and release
    std::atomic<int> engineBlockSize { 0 };                        // atomic; written by prepare

    juce::CriticalSection tunerLock;
    double tunerSampleRate = 44100.0;                              // message, tunerLock
    bool tunerRequested = false;                                   // message, tunerLock
    float tunerReferenceHz = 440.0f;                               // message, tunerLock
    std::atomic<int> uiLastTab { 1 };                              // atomic
    std::unique_ptr<TunerSampleRing> tunerRing;                    // made by prepare under tunerLock; its indices atomic
    TunerResult tunerResult;                                       // its own mutex
    std::unique_ptr<TunerEngine> tunerEngine;                      // message, tunerLock
    std::atomic<bool> tunerEnabled { false };                      // atomic
    std::atomic<bool> tunerFastMode { false };                     // atomic

    /** Opens or closes the tuner's analysis (the overlay calls these, under no lock of its own). */
    void setTunerRequested (bool shouldRun);
    void setTunerReferenceHz (float hz);
    void setTunerFastMode (bool shouldBeFast);

    // Meters: written by the audio thread, read by the editor.
    std::atomic<float> inputMeterPeak { 0.0f };                    // atomic
    std::atomic<float> outputMeterPeak { 0.0f };                   // atomic
    std::atomic<float> inputMeterLevel { 0.0f };                   // atomic
    std::atomic<float> outputMeterLevel { 0.0f };                  // atomic
    std::atomic<std::int64_t> processedSampleCount { 0 };          // atomic

    vyxparams::EngineCells::EnginePointers engineParameterPointers {};        // set by the constructor, then read-only
    vyxparams::EngineCells::RackPointers rackParameterPointers {};            // set by the constructor, then read-only

    float lastHostBpm = 120.0f;                                    // audio
    bool tempoFollowerStarted = false;                             // audio; a host tempo has been read since the last prepare
    bool hostWasPlaying = false;                                   // audio
    std::atomic<int> forcedRefreshBlocks { 0 };                    // atomic; see requestFullRefresh
    // Bit 0: single-key shortcuts on; bit 1: the value is settled for this process (see ShortcutPreference.h).
    std::atomic<std::int32_t> uiShortcutsEnabled { 1 };            // atomic

private:
    /** Which rebuilds the change flags ask for at the start of a host block. */
    struct PendingRebuild
    {
        bool allSettings = false;
        bool rackSettings = false;
        bool ampHpf = false;
        bool forced = false;
        bool cabRoom = false;
        bool rack = false;
    };

    PendingRebuild takePendingChanges() noexcept;
    void requestChangeMessage() noexcept;
    void announceParameterValues_();
    void refreshHostValues_();
    void dropComponentHandler_();
    bool firstRunWaitsForHost_() const noexcept;
    std::atomic<Steinberg::FUnknown*> componentHandler { nullptr };   // atomic; holds a reference
    void forEachRangedParameter (const std::function<void (juce::RangedAudioParameter&)>& fn);

    /** Raises the change flags and has the next refreshBlocksAfterChange host blocks rebuild all
        settings: for a preset or state that replaced the parameters wholesale. Any thread. */
    void requestFullRefresh() noexcept;

    // Hooks for the engine, cabinet, tuner and state parts (see PluginProcessorEngine.cpp).
    void resetEngineState_();
    void stopTunerThread_();
    void queueFactoryCabs_ (int cab1Number, int cab2Number) noexcept;
    void serviceCabSlots_();

    /** An offline render (isNonRealtime) waits for what real-time playback lets arrive later:
        the first-run default preset before its first block, the cabinets asked for before each
        block. The same state, input and blocks then give the same samples in every run. */
    void settleFirstRunForOfflineRender_();
    void buildCabsForOfflineBlock_();
    bool cabSlotsHaveWork_() noexcept;
    std::mutex cabServiceLock;                                     // message thread and offline renders
    bool offlineFirstRunSettled = false;                           // audio
    juce::String buildCleanSnapshotText_();

    std::atomic<float>* shortRoomMixValue = nullptr;               // set by the constructor, then read-only

    /** Counts exact-zero input; true when the silence before this block already outlasts the
        reported tail and the chains' own ring, so the block is to come out as exact zeros. */
    bool tailIsOver (bool inputSilent, int numSamples) noexcept;
    std::int64_t silentInputSamples = 0;                           // audio
    bool roomsCleared = false;                                     // audio

    //==============================================================================================
    // Host glue of one sub-block (audio thread).
    void snapshotSettings() noexcept;
    /** Re-reads the rack's fields, unless no parameter moved since they were last read. */
    void refreshRackSettings() noexcept;
    PendingRebuild refreshSettings (int hostBlockSamples) noexcept;
    void feedTuner (const juce::AudioBuffer<float>& buffer, int numSamples, float inputGainDb) noexcept;
    void followHostTempo (int hostBlockSamples) noexcept;
    void readHostTransport (bool firstSubBlock) noexcept;
    void publishMeters (float inputPeak, float outputPeak, float inputGainDb, int numSamples) noexcept;
    void publishUnmudMeter (float reductionDb, int numSamples) noexcept;

    static constexpr int meterBatchSamples = 64;
    struct MeterBatch { float inputPeak = 0.0f, outputPeak = 0.0f, unmudDb = 0.0f; int samples = 0; };
    MeterBatch meterBatch;                                         // audio
    // The meters' decay factors for a batch length and rate: batches are nearly always the same length.
    struct MeterFactors { int samples = -1; double sampleRate = 0.0; float peakRelease = 1.0f, unmudRise = 1.0f, unmudFall = 1.0f; };
    MeterFactors meterFactors;                                     // audio
    const MeterFactors& meterFactorsFor (int numSamples) noexcept;
    float cellValue (int engineCell, float fallback) const noexcept;
    void forEachCabSlot (const std::function<void (CabConvolverSlot&)>& fn);

    std::uint32_t rackFieldsEpoch = 0;                             // audio: parameterEpoch when the rack's fields were read
    bool rackFieldsRead = false;                                   // audio

    juce::dsp::ProcessSpec chainSpec { 44100.0, 1, 1 };            // audio; set by prepare
    juce::dsp::ProcessSpec rackSpec { 44100.0, 1, 2 };             // audio; set by prepare
    juce::SmoothedValue<float> tempoFollower;                      // audio

    /** The chains onwards: cab EQ, unmud, rack, output gains, limiter, tuner mute and their work
        buffers. Audio, prepared and reset with the engine. */
    BlockRoad road { { leftChain, rightChain, rack, engineSettings, engineParameterPointers, parameterEpoch } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyxQorAmpAudioProcessor)
};

//==================================================================================================
template <typename SubBlockFn>
void VyxQorAmpAudioProcessor::forEachSubBlock (juce::AudioBuffer<float>& buffer,
                                               const std::atomic<int>& blockSize,
                                               SubBlockFn&& subBlock)
{
    const int numSamples = buffer.getNumSamples();

    if (numSamples < 1)
        return;

    const int firstBlockSize = blockSize.load (std::memory_order_relaxed);

    if (firstBlockSize >= numSamples || firstBlockSize < 1)
    {
        subBlock (buffer, numSamples);
        return;
    }

    const int numChannels = buffer.getNumChannels();

    if (numChannels <= 0)
        return;

    if (numChannels > maxChunkedChannels)
    {
        buffer.clear();
        return;
    }

    std::array<float*, maxChunkedChannels> channels {};
    auto* const* hostChannels = buffer.getArrayOfWritePointers();

    for (int position = 0; position < numSamples;)
    {
        const int chunkLimit = juce::jmax (1, blockSize.load (std::memory_order_relaxed));
        const int length = juce::jmin (numSamples - position, chunkLimit);

        for (int ch = 0; ch < numChannels; ++ch)
            channels[(size_t) ch] = hostChannels[ch] + position;

        juce::AudioBuffer<float> chunk (channels.data(), numChannels, length);
        subBlock (chunk, position == 0 ? numSamples : 0);
        position += length;
    }
}
