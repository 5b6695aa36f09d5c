/*
 * Keeps a cabinet's convolution engines and replaces them when the selection changes. The select
 * calls store the choice in atomics and queue a request without building anything; serviceRequests
 * later takes one request, builds and warms up a complete engine, and publishes it through the
 * single pending pointer. Engines and packages that are no longer needed come back through two
 * rings, which are emptied on the servicing side. prepare must succeed before anything can be
 * built, and loadNow bypasses the queue to install a pair of engines directly.
 */
#include "CabConvolverSlot.h"

#include "CabImpulseLoader.h"
#include "UserIRBank.h"
#include "engine/FactoryCabs.h"

#include <cmath>

namespace
{
    // Replaces a modulo when a position is mapped to a cell, which works only while
    // requestQueueSize is a power of two.
    constexpr int queueMask = CabConvolverSlot::requestQueueSize - 1;

    // The selection generation is left out on purpose of the comparison: choosing the same user
    // slot again counts as no change unless the bank's own generation has moved.
    bool sameSelection (const CabIrIdentity& a, const CabIrIdentity& b) noexcept
    {
        if (a.isUser != b.isUser)
            return false;

        return a.isUser ? (a.userIndex == b.userIndex && a.bankGeneration == b.bankGeneration)
                        : a.factoryNumber == b.factoryNumber;
    }

    bool hasFactoryCab (int number)
    {
        const auto& cabs = getFactoryCabs();
        // Must precede the lookup below, since an empty list has no entry for any number.
        if (cabs.empty())
            return false;

        const auto& entry = cabs[(std::size_t) (vyxdsp::cab::clampCabNumber (number, cabs.size()) - 1)];
        return entry.data != nullptr && entry.size > 0;
    }

    bool isPlayableRecord (const AmpCore::UserIRBank::IR& ir)
    {
        // Infinity would pass the greater-than-zero test alone, hence the separate finiteness
        // check.
        return ir.buffer.getNumChannels() > 0 && ir.buffer.getNumSamples() > 0
            && std::isfinite (ir.sampleRate) && ir.sampleRate > 0.0;
    }

    // The engine's own normalising runs after resampling to the processing rate, which makes a
    // cabinet louder the higher the rate. Normalised at its own rate instead and loaded as it is,
    // the engine's resampling keeps the frequency response, and so the level, at every rate.
    void loadAtOwnRateLevel (ZeroLatencyConvolver& engine, juce::AudioBuffer<float>&& impulse, double rate)
    {
        vyxdsp::cab::normaliseAtOwnRate (impulse);
        engine.loadImpulseResponse (std::move (impulse), rate);
    }

    bool hasUserIr (const AmpCore::UserIRBank* bank, int userIndex)
    {
        if (bank == nullptr || userIndex < 1)
            return false;

        // One snapshot serves both the size check and the access, so the two cannot refer to
        // different states of the bank. User indices start at 1, so index 1 reads element 0.
        const auto snapshot = bank->getSnapshot();
        return (std::size_t) userIndex <= snapshot->size() && isPlayableRecord ((*snapshot)[(std::size_t) userIndex - 1]);
    }
}

//==================================================================================================
bool loadFactoryIrIntoConvolution (ZeroLatencyConvolver& engine, int number)
{
    juce::AudioBuffer<float> impulse;
    double rate = 0.0;

    // Both conditions come before the first use of the engine, so a false return leaves it as it
    // was.
    if (! hasFactoryCab (number) || ! vyxdsp::cab::readFactoryCab (getFactoryCabs(), number, impulse, rate))
        return false;

    loadAtOwnRateLevel (engine, std::move (impulse), rate);
    return true;
}

bool loadUserIrIntoConvolution (const AmpCore::UserIRBank* bank, ZeroLatencyConvolver& engine, int userIndex)
{
    if (bank == nullptr || userIndex < 1)
        return false;

    const auto snapshot = bank->getSnapshot();
    if ((std::size_t) userIndex > snapshot->size())
        return false;

    const auto& ir = (*snapshot)[(std::size_t) userIndex - 1];

    // A zero or non-finite rate would make the engine's resampler divide by zero.
    if (! isPlayableRecord (ir))
        return false;

    // Copies the first channel only, giving the mono response this slot works with. The copy also
    // keeps the normalising away from the bank's own record.
    juce::AudioBuffer<float> impulse (1, ir.buffer.getNumSamples());
    impulse.copyFrom (0, 0, ir.buffer, 0, 0, ir.buffer.getNumSamples());
    loadAtOwnRateLevel (engine, std::move (impulse), ir.sampleRate);
    return true;
}

//==================================================================================================
CabConvolverSlot::CabConvolverSlot()
{
    // A sequence equal to the position marks a cell as free for that position, so cell i starts at
    // i and the first pass round the ring can fill every cell.
    for (int i = 0; i < requestQueueSize; ++i)
        requests[(std::size_t) i].sequence.store ((std::uint64_t) i, std::memory_order_relaxed);

    for (auto& e : retiredEngines)
        e.store (nullptr, std::memory_order_relaxed);
    for (auto& p : retiredPackages)
        p.store (nullptr, std::memory_order_relaxed);
}

CabConvolverSlot::~CabConvolverSlot()
{
    prepared = false;
    crossfading = false;
    // The pending package and the ring entries are raw owning pointers, which no destructor would
    // free for them.
    deletePending();
    drainRetired();
    scratch.setSize (0, 0);
    primeBuffer.setSize (0, 0);
    crossfadeTable = {};
    engines[1].reset();
    engines[0].reset();
}

//==================================================================================================
void CabConvolverSlot::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    // Cleared first and set again only at the end, so the builders refuse to work with a
    // half-changed setup; after a rejected spec it stays false.
    prepared = false;
    spec = newSpec;

    // The negated comparison also catches a NaN rate, which a plain test for zero or less would
    // let through.
    if (! (spec.sampleRate > 0.0) || spec.maximumBlockSize == 0 || spec.numChannels != 1)
    {
        engines[0].reset();
        engines[1].reset();
        deletePending();
        drainRetired();
        hasEngine.store (false, std::memory_order_relaxed);
        crossfading = false;
        crossfadeSamples = crossfadeTotal = crossfadePos = 0;
        primeLength = 0;
        scratch.setSize (1, 0);
        primeBuffer.setSize (1, 0);
        crossfadeTable = {};
        crossfadeTableSize = 0;
        offeredValid = unbuildableValid = false;
        return;
    }

    for (auto& engine : engines)
    {
        engine = makeEngine();
        engine->prepare (spec);
    }

    const auto maxBlock = (int) spec.maximumBlockSize;
    scratch.setSize (1, maxBlock);
    scratch.clear();
    primeLength = juce::jmax (1, maxBlock);
    primeBuffer.setSize (1, primeLength);
    primeBuffer.clear();

    const auto rate = spec.sampleRate;
    // The crossfade lasts 5 ms, held between 3 and 10 ms: at 48 kHz lo is 144, hi is 480 and the
    // result 240 samples. The lower bounds of 1 and lo + 1 keep the range valid at very low rates.
    const auto lo = juce::jmax (1L, std::lround (0.003 * rate));
    const auto hi = juce::jmax (lo + 1, std::lround (0.01 * rate));
    crossfadeSamples = (std::int32_t) juce::jlimit (lo, hi, std::lround (0.005 * rate));

    crossfadeTableSize = juce::jmax (2048, crossfadeSamples + 8);
    crossfadeTable.assign ((std::size_t) crossfadeTableSize, 0.0f);
    // Raised-cosine ramp: with 240 samples, entry 0 is 0, entry 120 is 0.5 and entry 239 is just
    // below 1. The entries after the ramp keep the zero from assign.
    for (int i = 0; i < crossfadeSamples; ++i)
        crossfadeTable[(std::size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) i / (float) crossfadeSamples);

    reset();

    prepared = engines[0] != nullptr && engines[1] != nullptr
            && 0 < crossfadeSamples && crossfadeSamples < crossfadeTableSize;
}

// Returns the slot to having no active engine and to factory number 1, dropping the pending
// package and all queued requests. The user index is not touched, so a chosen user response
// remains the selection.
void CabConvolverSlot::reset()
{
    deletePending();
    drainRetired();

    for (auto& engine : engines)
        if (engine != nullptr)
            engine->reset();

    hasEngine.store (false, std::memory_order_relaxed);
    standbyIndex = 1;
    selectedFactoryNumber.store (1, std::memory_order_relaxed);

    discardRequests();
    overflowFlag.store (false);

    crossfading = false;
    fadeInPending = false;
    fadeInRemaining = fadeInLength = 0;
    fadeInGain = 0.0f;
    crossfadeTotal = crossfadePos = 0;
    incomingIdentity = {};
    incomingIdentityValid = false;
    scratch.clear();
    activeIdentity = {};

    // With no valid offer on record, the next serviceRequests call that finds the queue empty
    // builds the current selection instead of assuming it is already in place.
    offeredValid = unbuildableValid = false;
}

// Installs the selection at once, without the queue or a crossfade. It allocates, builds two
// engines and destroys the old ones, so nothing else may be using the engines meanwhile. Does
// nothing unless prepare has succeeded.
void CabConvolverSlot::loadNow (int number)
{
    if (! prepared)
        return;

    const auto clamped = vyxdsp::cab::clampCabNumber (number, getFactoryCabs().size());
    std::unique_ptr<PreparedCabEngine> first, second;
    bool retryUser = false;

    const auto user = userIndex.load (std::memory_order_relaxed);
    if (user > 0 && bank != nullptr)
    {
        const CabIrIdentity wanted { true, 0, user, selectionGeneration.load(), bank->getGeneration() };
        // Two separate engines are built from one identity, as the active and the standby position
        // each need their own.
        first = buildUserEngine (wanted);
        second = first != nullptr ? buildUserEngine (wanted) : nullptr;

        if (first == nullptr || second == nullptr)
        {
            // Falls back to the factory cabinet but records the user response as unbuildable, so
            // the idle check in serviceRequests does not try it again until the selection or the
            // bank generation changes.
            unbuildableIdentity = wanted;
            unbuildableValid = true;
            first = buildFactoryEngine (clamped);
            second = first != nullptr ? buildFactoryEngine (clamped) : nullptr;
            retryUser = first != nullptr && second != nullptr;
        }
    }
    else
    {
        first = buildFactoryEngine (clamped);
        second = first != nullptr ? buildFactoryEngine (clamped) : nullptr;
    }

    // Nothing has been replaced up to here, so a failed build keeps the engines that were there.
    if (first == nullptr || second == nullptr)
        return;

    if (retryUser)
        overflowFlag.store (true);

    engines[0] = std::move (first->engine);
    engines[1] = std::move (second->engine);
    activeIdentity = first->identity;
    standbyIndex = 1;
    crossfadeTotal = crossfadePos = 0;
    crossfading = false;
    // Anything still pending or queued is older than what was just installed and would otherwise
    // replace it.
    deletePending();
    discardRequests();
    selectedFactoryNumber.store (clamped, std::memory_order_relaxed);
    fadeInPending = true;
    fadeInRemaining = fadeInLength = 0;
    fadeInGain = 0.0f;
    hasEngine.store (true, std::memory_order_relaxed);

    // Recording the installed engine as the last offer keeps the next idle check from building the
    // same cabinet again.
    offeredIdentity = activeIdentity;
    offeredValid = true;
}

//==================================================================================================
void CabConvolverSlot::enqueue (const CabIrIdentity& identity) noexcept
{
    // Lock-free ring for several producers. A cell whose sequence equals pos is free. A smaller
    // sequence means the ring is full, and a larger one means another producer took the position.
    // With N cells, position 0 is written as sequence 1 and released by dequeue as N, which is
    // what position N waits for.
    auto pos = enqueuePos.load (std::memory_order_acquire);

    for (;;)
    {
        auto& cell = requests[(std::size_t) (pos & queueMask)];
        const auto seq = cell.sequence.load (std::memory_order_acquire);
        const auto diff = (std::int64_t) (seq - pos);

        if (diff == 0)
        {
            // Claims the position before writing. On failure pos receives the current value and
            // the loop tries again with it.
            if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                cell.identity = identity;
                // The release store publishes the identity; dequeue reads it only after seeing
                // this sequence.
                cell.sequence.store (pos + 1, std::memory_order_release);
                return;
            }
        }
        else if (diff < 0)
        {
            // The request is dropped instead of waiting. The selection itself is already stored,
            // so the flag lets serviceRequests recover it from there.
            overflowCount.fetch_add (1);
            overflowFlag.store (true);
            return;
        }
        else
        {
            pos = enqueuePos.load (std::memory_order_acquire);
        }
    }
}

bool CabConvolverSlot::dequeue (CabIrIdentity& identity) noexcept
{
    // The position is moved without a compare-and-swap, so only one thread at a time may dequeue.
    // That includes reset and loadNow, which empty the queue through discardRequests.
    const auto pos = dequeuePos.load (std::memory_order_relaxed);
    auto& cell = requests[(std::size_t) (pos & queueMask)];

    // True for an empty queue and also for a cell that a producer has claimed but not finished
    // writing.
    if (cell.sequence.load (std::memory_order_acquire) != pos + 1)
        return false;

    identity = cell.identity;
    cell.sequence.store (pos + requestQueueSize, std::memory_order_release);
    dequeuePos.store (pos + 1, std::memory_order_relaxed);
    return true;
}

void CabConvolverSlot::discardRequests() noexcept
{
    CabIrIdentity dropped;
    while (dequeue (dropped)) {}
}

void CabConvolverSlot::setFactoryIndex (int number) noexcept
{
    const auto clamped = vyxdsp::cab::clampCabNumber (number, getFactoryCabs().size());

    // The exchange stores and compares in one step, so repeating the same number costs no queue
    // entry.
    if (selectedFactoryNumber.exchange (clamped, std::memory_order_relaxed) == clamped)
        return;

    // While a user response is selected the number is only remembered; selectFactoryIR queues it
    // when the slot goes back to the factory cabinets.
    if (userIndex.load (std::memory_order_relaxed) != 0)
        return;

    enqueue ({ false, clamped, 0, 0, 0 });
}

void CabConvolverSlot::selectUserIR (int index) noexcept
{
    // Stored before the request is queued, so the choice survives a full queue. The index is not
    // checked here; a build with an index outside the bank returns null.
    userIndex.store (index, std::memory_order_relaxed);
    const auto generation = selectionGeneration.fetch_add (1) + 1;
    const auto bankGeneration = bank != nullptr ? bank->getGeneration() : 0;
    enqueue ({ true, 0, index, generation, bankGeneration });
}

void CabConvolverSlot::selectFactoryIR() noexcept
{
    userIndex.store (0, std::memory_order_relaxed);
    selectionGeneration.fetch_add (1);
    enqueue ({ false, selectedFactoryNumber.load (std::memory_order_relaxed), 0, 0, 0 });
}

//==================================================================================================
CabIrIdentity CabConvolverSlot::currentSelection() const noexcept
{
    const auto user = userIndex.load (std::memory_order_relaxed);

    // A user index without a bank falls through to the factory number.
    if (user > 0 && bank != nullptr)
        return { true, 0, user, selectionGeneration.load(), bank->getGeneration() };

    const auto number = vyxdsp::cab::clampCabNumber (selectedFactoryNumber.load (std::memory_order_relaxed),
                                                getFactoryCabs().size());
    return { false, number, 0, 0, 0 };
}

// Deletes, allocates and builds engines, so it does not belong on the audio thread. Each call
// handles one request at most.
void CabConvolverSlot::serviceRequests()
{
    drainRetired();

    // Only one package can wait at a time. Until it has been taken, requests stay in the queue in
    // their order.
    if (! prepared || pending.load() != nullptr)
        return;

    CabIrIdentity wanted;

    if (! dequeue (wanted))
    {
        const bool requestLost = overflowFlag.exchange (false);
        wanted = currentSelection();

        // Besides lost requests, producers on two threads can enqueue in an order that differs
        // from the order in which they stored the selection; end on the stored selection.
        if (! requestLost && offeredValid && sameSelection (offeredIdentity, wanted))
            return;

        // Without this, a response that cannot be built would be tried again on every idle call. A
        // request taken from the queue skips the check and gets a fresh attempt.
        if (unbuildableValid && sameSelection (unbuildableIdentity, wanted))
            return;
    }

    auto package = build (wanted);

    if (package == nullptr)
    {
        unbuildableIdentity = wanted;
        unbuildableValid = true;
        return;
    }

    auto* offered = package.get();
    PreparedCabEngine* expected = nullptr;

    // Ownership leaves the unique_ptr only if the exchange succeeds; otherwise the package is
    // destroyed when the function returns.
    if (pending.compare_exchange_strong (expected, offered))
    {
        package.release();
        offeredIdentity = offered->identity;
        offeredValid = true;
        unbuildableValid = false;
    }
}

std::unique_ptr<ZeroLatencyConvolver> CabConvolverSlot::makeEngine() const
{
    return std::make_unique<ZeroLatencyConvolver>();
}

std::unique_ptr<PreparedCabEngine> CabConvolverSlot::build (const CabIrIdentity& identity)
{
    return identity.isUser ? buildUserEngine (identity) : buildFactoryEngine (identity.factoryNumber);
}

std::unique_ptr<PreparedCabEngine> CabConvolverSlot::buildFactoryEngine (int number)
{
    if (! prepared || ! hasFactoryCab (number))
        return nullptr;

    auto package = std::make_unique<PreparedCabEngine>();
    package->engine = makeEngine();

    if (! loadFactoryIrIntoConvolution (*package->engine, number))
        return nullptr;

    // The identity carries the clamped number because currentSelection clamps too; an unclamped
    // one would look like a different cabinet and cause another build.
    const auto clamped = vyxdsp::cab::clampCabNumber (number, getFactoryCabs().size());
    return finishBuild (std::move (package), { false, clamped, 0, 0, 0 });
}

std::unique_ptr<PreparedCabEngine> CabConvolverSlot::buildUserEngine (const CabIrIdentity& identity)
{
    if (! prepared || ! hasUserIr (bank, identity.userIndex))
        return nullptr;

    auto package = std::make_unique<PreparedCabEngine>();
    package->engine = makeEngine();

    if (! loadUserIrIntoConvolution (bank, *package->engine, identity.userIndex))
        return nullptr;

    // Keeps the bank generation from the request. If the bank has changed since, the next idle
    // check sees a newer generation and builds again.
    return finishBuild (std::move (package), { true, 0, identity.userIndex, identity.generation, identity.bankGeneration });
}

std::unique_ptr<PreparedCabEngine> CabConvolverSlot::finishBuild (std::unique_ptr<PreparedCabEngine> package,
                                                                  const CabIrIdentity& identity)
{
    // prepare resamples the loaded response and makes the transform plans here, off the audio
    // thread, so the engine plays the impulse response from its first block.
    package->engine->prepare (spec);

    // Fewer than two samples after preparation counts as a failed build, which the callers see as
    // null.
    if (package->engine->getCurrentIRSize() < 2)
        return nullptr;

    primeEngine (*package->engine);
    package->identity = identity;
    return package;
}

void CabConvolverSlot::primeEngine (ZeroLatencyConvolver& engine)
{
    // Runs one block of silence through the engine, so that whatever its first process call has to
    // set up happens here. The second reset removes the state left by that block.
    engine.reset();

    if (primeLength > 0 && primeBuffer.getNumChannels() > 0 && primeBuffer.getNumSamples() >= primeLength)
    {
        juce::ScopedNoDenormals noDenormals;
        // Processing replaces the buffer's contents, and every build shares this buffer, so it is
        // cleared before and after use and builds must not overlap.
        primeBuffer.clear();
        juce::dsp::AudioBlock<float> block (primeBuffer.getArrayOfWritePointers(), 1, (std::size_t) primeLength);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
        engine.reset();
        primeBuffer.clear();
    }
}

void CabConvolverSlot::deletePending() noexcept
{
    // The exchange hands the package to exactly one taker, so it cannot be deleted here and also
    // used by a thread that takes it from pending.
    delete pending.exchange (nullptr);
}

void CabConvolverSlot::drainRetired()
{
    {
        // Equal read and write positions mean an empty ring. The acquire load makes the entries
        // stored before that write position visible here.
        const auto w = retiredEngineWrite.load (std::memory_order_acquire);
        auto i = retiredEngineRead.load (std::memory_order_relaxed);

        while (i != w)
        {
            delete retiredEngines[(std::size_t) i].exchange (nullptr, std::memory_order_relaxed);
            i = (i + 1) & ringMask;
            // Published after the delete and one entry at a time, so a cell counts as free only
            // once its old engine is gone.
            retiredEngineRead.store (i, std::memory_order_release);
        }
    }

    {
        // The packages have a ring and positions of their own, drained in the same way.
        const auto w = retiredPackageWrite.load (std::memory_order_acquire);
        auto i = retiredPackageRead.load (std::memory_order_relaxed);

        while (i != w)
        {
            delete retiredPackages[(std::size_t) i].exchange (nullptr, std::memory_order_relaxed);
            i = (i + 1) & ringMask;
            retiredPackageRead.store (i, std::memory_order_release);
        }
    }
}
