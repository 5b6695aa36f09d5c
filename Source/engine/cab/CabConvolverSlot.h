#pragma once

#include "ZeroLatencyConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace AmpCore { class UserIRBank; }

/** Which impulse response a request, a package or the playing engine stands for. */
struct CabIrIdentity
{
    bool isUser = false;
    std::int32_t factoryNumber = 0;  // 0 in user requests
    std::int32_t userIndex = 0;      // 1-based record of the slot's bank; 0 for factory
    std::int32_t generation = 0;     // the slot's selection generation of a user request
    std::int32_t bankGeneration = 0; // the bank's generation of a user request
};

/** One cell of the request queue. */
struct CabIrRequest
{
    std::atomic<std::uint64_t> sequence { 0 };
    CabIrIdentity identity;
};

/** A loaded, prepared and primed engine on its way from the message thread to the audio thread. */
struct PreparedCabEngine
{
    std::unique_ptr<ZeroLatencyConvolver> engine;
    CabIrIdentity identity;
};

/** Loads factory cabinet `number` (clamped) into the engine for its next prepare; false when there is no such cabinet. */
bool loadFactoryIrIntoConvolution (ZeroLatencyConvolver& engine, int number);

/** Loads a copy of record userIndex - 1 of the bank into the engine for its next prepare; false when there is none. */
bool loadUserIrIntoConvolution (const AmpCore::UserIRBank* bank, ZeroLatencyConvolver& engine, int userIndex);

/**
    One mono cabinet convolution.

    Any thread asks for an impulse response through a lock-free request queue; the message thread
    builds a complete engine per request and offers it through one atomic pointer; the audio thread
    takes it at the start of a block, fades or crossfades to it, and hands what it lets go of back
    through two retire rings, which the message thread empties. The audio thread never builds,
    frees, locks or waits.

    prepare, reset, loadNow and the destructor run on the message thread while process cannot run.
*/
class CabConvolverSlot
{
public:
    static constexpr int requestQueueSize = 256;
    static constexpr int retireRingSize = 256;
    static constexpr int ringMask = retireRingSize - 1;

    CabConvolverSlot();
    ~CabConvolverSlot();

    //==============================================================================================
    // Message thread

    /** The user bank of this slot's cabinet number; set before prepare. */
    void setBank (AmpCore::UserIRBank* newBank) noexcept { bank = newBank; }

    void prepare (const juce::dsp::ProcessSpec& newSpec);
    void reset();

    /** Installs the current selection (or factory cabinet `number`) at once; audio must be stopped. */
    void loadNow (int number);

    /** Frees retired objects and builds at most one engine for the next request. */
    void serviceRequests();

    std::unique_ptr<PreparedCabEngine> buildFactoryEngine (int number);
    std::unique_ptr<PreparedCabEngine> buildUserEngine (const CabIrIdentity& identity);
    void primeEngine (ZeroLatencyConvolver& engine);
    std::unique_ptr<ZeroLatencyConvolver> makeEngine() const;
    void drainRetired();

    //==============================================================================================
    // Any thread, the audio thread included

    /** Remembers factory cabinet `number` and asks for it unless a user impulse response plays. */
    void setFactoryIndex (int number) noexcept;

    /** Asks for record `index` of the bank (what AmpChain::selectUserIR does on one slot). */
    void selectUserIR (int index) noexcept;

    /** Goes back to the remembered factory cabinet (what AmpChain::selectFactoryIR does on one slot). */
    void selectFactoryIR() noexcept;

    /** True when the message thread has something to do here: requests, a lost request, an
        untaken engine or retired objects. Asked every block, so inline. */
    bool hasPendingWork() const noexcept
    {
        return enqueuePos.load (std::memory_order_relaxed) != dequeuePos.load (std::memory_order_relaxed)
            || overflowFlag.load (std::memory_order_relaxed)
            || pending.load (std::memory_order_relaxed) != nullptr
            || retiredEngineWrite.load (std::memory_order_relaxed) != retiredEngineRead.load (std::memory_order_relaxed)
            || retiredPackageWrite.load (std::memory_order_relaxed) != retiredPackageRead.load (std::memory_order_relaxed);
    }

    int getUserIndex() const noexcept { return userIndex.load (std::memory_order_relaxed); }
    int getSelectedFactoryNumber() const noexcept { return selectedFactoryNumber.load (std::memory_order_relaxed); }
    bool hasActiveEngine() const noexcept { return hasEngine.load (std::memory_order_relaxed); }
    int getOverflowCount() const noexcept { return overflowCount.load(); }
    int getRetiredEngineOverflows() const noexcept { return retiredEngineOverflows.load(); }
    int getRetiredPackageOverflows() const noexcept { return retiredPackageOverflows.load(); }

    //==============================================================================================
    // Audio thread

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** The same for one channel from `input` to `output`, which may be the same samples. */
    void process (const float* input, float* output, int numSamples) noexcept
    {
        // Nearly every block: an engine playing on its own, nothing offered, no fade.
        auto* engine = engines[(std::size_t) (standbyIndex ^ 1)].get();
        if (engine != nullptr && pending.load (std::memory_order_relaxed) == nullptr
            && hasEngine.load (std::memory_order_relaxed) && ! fadeInPending && crossfadeTotal <= 0
            && fadeInRemaining <= 0 && numSamples >= 0 && numSamples <= (int) spec.maximumBlockSize)
            engine->process (input, output, (std::size_t) numSamples);
        else
            processWithChanges (input, output, numSamples);
    }

    /** For a slot not played now: takes an offered engine as process would, so that the message
        thread is not kept offering it; its fade waits for the next process. */
    void takeOffered() noexcept;

    //==============================================================================================
    // Read only while process cannot run

    bool isReady() const noexcept { return prepared; }
    CabIrIdentity getActiveIdentity() const noexcept { return activeIdentity; }
    bool isCrossfading() const noexcept { return crossfading; }
    int getCrossfadeSamples() const noexcept { return crossfadeSamples; }
    int getCrossfadeTableSize() const noexcept { return crossfadeTableSize; }

private:
    void enqueue (const CabIrIdentity& identity) noexcept;
    bool dequeue (CabIrIdentity& identity) noexcept;
    void discardRequests() noexcept;

    CabIrIdentity currentSelection() const noexcept;
    std::unique_ptr<PreparedCabEngine> build (const CabIrIdentity& identity);
    std::unique_ptr<PreparedCabEngine> finishBuild (std::unique_ptr<PreparedCabEngine> package, const CabIrIdentity& identity);
    void deletePending() noexcept;

    bool retireRingsHaveRoom() const noexcept;
    void takePendingPackage() noexcept;
    void retireEngine (ZeroLatencyConvolver* engine) noexcept;
    void retirePackage (PreparedCabEngine* package) noexcept;
    void processWithChanges (const float* input, float* output, int numSamples) noexcept;
    void applyFadeIn (float* samples, int numSamples) noexcept;
    void processCrossfade (const float* input, float* output, int numSamples) noexcept;

    //==============================================================================================
    std::array<std::unique_ptr<ZeroLatencyConvolver>, 2> engines;
    std::uint8_t standbyIndex = 1; // engines[standbyIndex ^ 1] plays
    AmpCore::UserIRBank* bank = nullptr;
    std::atomic<bool> hasEngine { false };
    std::atomic<std::int32_t> selectedFactoryNumber { 1 };
    std::atomic<std::int32_t> userIndex { 0 };
    std::atomic<std::int32_t> selectionGeneration { 0 };
    std::atomic<PreparedCabEngine*> pending { nullptr };
    bool prepared = false;

    std::array<CabIrRequest, requestQueueSize> requests;
    std::atomic<std::uint64_t> enqueuePos { 0 };
    std::atomic<std::uint64_t> dequeuePos { 0 }; // written by the message thread only
    std::atomic<bool> overflowFlag { false };
    std::atomic<std::int32_t> overflowCount { 0 };

    CabIrIdentity activeIdentity, incomingIdentity;
    bool incomingIdentityValid = false;
    bool crossfading = false;

    std::array<std::atomic<ZeroLatencyConvolver*>, retireRingSize> retiredEngines {};
    std::array<std::atomic<PreparedCabEngine*>, retireRingSize> retiredPackages {};
    std::atomic<std::int32_t> retiredEngineWrite { 0 }, retiredEngineRead { 0 };
    std::atomic<std::int32_t> retiredPackageWrite { 0 }, retiredPackageRead { 0 };
    std::atomic<std::int32_t> retiredEngineOverflows { 0 }, retiredPackageOverflows { 0 };

    bool fadeInPending = false;
    std::int32_t fadeInRemaining = 0, fadeInLength = 0;
    float fadeInGain = 0.0f;

    std::int32_t crossfadeSamples = 0, crossfadeTotal = 0, crossfadePos = 0;
    std::vector<float> crossfadeTable;
    std::int32_t crossfadeTableSize = 0;

    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> primeBuffer;
    std::int32_t primeLength = 0;

    juce::dsp::ProcessSpec spec {};

    // Message thread only: what was last offered to the audio thread, and the last selection
    // found impossible to build, so the service neither repeats a build nor leaves a stale one.
    CabIrIdentity offeredIdentity, unbuildableIdentity;
    bool offeredValid = false, unbuildableValid = false;

    JUCE_DECLARE_NON_COPYABLE (CabConvolverSlot)
};
