/*
 * Builds, prepares, releases and tears down the plug-in processor, and answers the host's
 * questions about tail, bus layout and editor. The constructor fills the table of clean values and
 * caches pointers to the parameter cells, then starts the timers. Audio arrives in host blocks,
 * which are cut into sub-blocks for the engine. The table's mask is shared: its bits can change on
 * any thread, so they are touched only through atomics. Teardown runs in a fixed order: callbacks
 * first, then the loader threads, the parameter listeners and the tuner.
 */
#include "PluginProcessor.h"

#include "engine/rack/DudDelay.h"
#include "engine/rack/VavReverbSection.h"
#include "UI/editor/PluginEditor.h"
#include "UI/kit/Fonts.h"
#include "UI/rescale/RescaleEditor.h"

#include "ParameterLayout.h"

#include <cmath>
#include <limits>

//==================================================================================================
int CleanSnapshotTable::indexOf (const juce::String& id, int hash) const noexcept
{
    // Comparing the hashes first spares most string comparisons; the text is still compared
    // because two IDs can share a hash.
    for (int i = 0; i < count; ++i)
        if (hashes[(size_t) i] == hash && ids[(size_t) i] == id)
            return i;

    return -1;
}

void CleanSnapshotTable::setModified (int index, bool isModified) noexcept
{
    // The -1 that indexOf gives for an untracked parameter ends here, so its result can be passed
    // on unchecked.
    if (index < 0 || index >= capacity)
        return;

    // Entry 70, for example, is bit 6 of word 1: 70 % 64 = 6 and 70 / 64 = 1.
    const auto bit = std::uint64_t { 1 } << (index % 64);
    auto& word = mask[(size_t) (index / 64)];

    // Atomic read-modify-write, so threads changing different bits of one word at the same time do
    // not undo each other's change.
    if (isModified)
        word.fetch_or (bit, std::memory_order_acq_rel);
    else
        word.fetch_and (~bit, std::memory_order_acq_rel);
}

bool CleanSnapshotTable::anyModified() const noexcept
{
    // The words are loaded one after the other, so a bit changed meanwhile may show only at the
    // next call.
    return (mask[0].load (std::memory_order_acquire) | mask[1].load (std::memory_order_acquire)) != 0;
}

void CleanSnapshotTable::clearMask() noexcept
{
    mask[0].store (0, std::memory_order_release);
    mask[1].store (0, std::memory_order_release);
}

//==================================================================================================
void VyxQorAmpAudioProcessor::BackgroundThreads::handOver (std::thread* thread,
                                                           std::shared_ptr<std::atomic<bool>> cancelFlag)
{
    if (thread == nullptr)
        return;

    // Raised before the mutex is taken, so the loader can start winding down even while this call
    // waits.
    if (cancelFlag != nullptr)
        cancelFlag->store (true);

    if (! thread->joinable())
    {
        delete thread;
        return;
    }

    // The destructor empties both lists under this mutex. A null flag is stored as well, which is
    // why the destructor tests each one.
    const std::lock_guard<std::mutex> lock (mutex);
    cancelFlags.push_back (std::move (cancelFlag));
    threads.push_back (thread);
}

//==================================================================================================
namespace
{
    // One pointer per thread, so processors constructed on different threads at the same time do
    // not overwrite each other's entry.
    thread_local VyxQorAmpAudioProcessor* constructedLast = nullptr;
}

VyxQorAmpAudioProcessor* VyxQorAmpAudioProcessor::lastConstructedOnThisThread() noexcept
{
    return constructedLast;
}

VyxQorAmpAudioProcessor::VyxQorAmpAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "VyxQorAmpParameters", createParameterLayout()),
      rtAsync ([this] { handleAsyncUpdate(); })
{
    // The parameters exist by now because apvts was built from the layout in the initialiser list.
    forEachRangedParameter ([this] (juce::RangedAudioParameter& p) { apvts.addParameterListener (p.getParameterID(), this); });

    for (auto& value : cleanSnapshotTable.cleanValues)
        value.store (0.0f);

    cleanSnapshotTable.clearMask();
    cleanSnapshotTable.count = 0;

    // The panel-visibility IDs are UI state, never part of what makes a preset "modified".
    forEachRangedParameter ([this] (juce::RangedAudioParameter& p)
    {
        auto& table = cleanSnapshotTable;
        const auto id = p.getParameterID();

        // Skipped parameters take no slot, so the entries stay contiguous. Any parameter beyond
        // the 128th entry would stay untracked.
        if (table.count >= CleanSnapshotTable::capacity || id == vyxparams::id::advancedPanelVisible
            || id == vyxparams::id::pedalsPanelVisible)
            return;

        const auto i = (size_t) table.count++;
        table.ids[i] = id;
        table.hashes[i] = id.hashCode();
        // Stored normalised, 0 to 1, as getValue returns it, not in the parameter's own units,
        // which are what parameterChanged receives.
        table.cleanValues[i].store (p.getValue());
    });

    // The position in the ID list is the index used to read the cell later, so both must keep the
    // same order. The pointers spare the audio thread a lookup by string.
    for (size_t i = 0; i < vyxparams::EngineCells::engineCellIds.size(); ++i)
        engineParameterPointers[i] = apvts.getRawParameterValue (vyxparams::EngineCells::engineCellIds[i].id);

    for (size_t i = 0; i < vyxparams::EngineCells::rackCellIds.size(); ++i)
        rackParameterPointers[i] = apvts.getRawParameterValue (vyxparams::EngineCells::rackCellIds[i].id);

    shortRoomMixValue = apvts.getRawParameterValue (vyxparams::id::shortRoomMix);

    setCurrentPreset ("Factory/Default");

    // Started only after the table and pointers are filled, so no callback finds them half built.
    rtAsync.startTimer (16);
    startTimer (50);
    constructedLast = this;
}

VyxQorAmpAudioProcessor::~VyxQorAmpAudioProcessor()
{
    // A newer processor made on this thread may have taken the entry already, and it must keep it.
    if (constructedLast == this)
        constructedLast = nullptr;

    {
        // Hosts may delete a plug-in on a thread of their own (LV2 hosts do). Holding the message
        // thread, no timer or async callback is left running on this processor or still to come.
        std::unique_ptr<juce::MessageManagerLock> messageThread;
        // No lock is needed without a message manager or when already on its thread. The lock ends
        // with this block, so the message thread is not held during the joins below.
        if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
            messages != nullptr && ! messages->isThisTheMessageThread())
            messageThread = std::make_unique<juce::MessageManagerLock>();

        rtAsync.stopTimer();
        rtAsync.pending.store (false);
        stopTimer();
        cancelPendingUpdate();

        // A change message still queued goes now, to no one, rather than to a half-deleted processor.
        if (messageThread != nullptr)
        {
            removeAllChangeListeners();
            dispatchPendingMessages();
        }
    }

    changePending.store (false);
    applyingPreset.store (false);
    dropComponentHandler_();

    // Moved out first so a loader still waiting for the mutex cannot block the join.
    std::vector<std::thread*> threads;
    std::vector<std::shared_ptr<std::atomic<bool>>> flags;
    {
        const std::lock_guard<std::mutex> lock (backgroundThreads.mutex);
        threads.swap (backgroundThreads.threads);
        flags.swap (backgroundThreads.cancelFlags);
    }

    // Every flag goes up before the first join, so the loaders wind down side by side instead of
    // one after another.
    for (auto& flag : flags)
        if (flag != nullptr)
            flag->store (true);

    for (auto* thread : threads)
        if (thread != nullptr && thread->joinable())
            thread->join();

    flags.clear();

    // Deleted only after the joins: destroying a std::thread that is still joinable terminates the
    // process.
    for (auto* thread : threads)
        delete thread;

    forEachRangedParameter ([this] (juce::RangedAudioParameter& p) { apvts.removeParameterListener (p.getParameterID(), this); });

    tunerEnabled.store (false);
    stopTunerThread_();
}

juce::AudioProcessorValueTreeState::ParameterLayout VyxQorAmpAudioProcessor::createParameterLayout()
{
    return vyxparams::createParameterLayout();
}

void VyxQorAmpAudioProcessor::forEachRangedParameter (const std::function<void (juce::RangedAudioParameter&)>& fn)
{
    // Visits the parameters in the processor's own order and skips those that are not ranged.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            fn (*ranged);
}

//==================================================================================================
const juce::String VyxQorAmpAudioProcessor::getName() const { return "vyxQOR"; }

void VyxQorAmpAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    prepareEngine (sampleRate, maximumBlockSize);

    // The LV2 wrapper starts listening to the parameters only after making the processor, and
    // prepares it after that.
    if (! preparedOnce.exchange (true))
        requestParameterAnnouncement();

    // Set only once the engine is prepared. Unlike the announcement above, the value refresh is
    // requested at every prepare.
    activeForHost.store (true);
    requestHostValueRefresh();
}

void VyxQorAmpAudioProcessor::releaseResources()
{
    activeForHost.store (false);
    cancelPendingUpdate();
    changePending.store (false);

    {
        // The tuner thread is stopped before its engine and ring are destroyed, all under the lock
        // that guards them.
        const juce::ScopedLock lock (tunerLock);
        tunerEnabled.store (false);
        stopTunerThread_();
        tunerEngine.reset();
        tunerRing.reset();
    }

    resetEngineState_();

    // These go back to the values the members are declared with, as in a new processor.
    engineSampleRate.store (0.0);
    lastHostBpm = 120.0f;

    processedSampleCount.store (0, std::memory_order_relaxed);
    forcedRefreshBlocks.store (0);
}

void VyxQorAmpAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // With an engine block of 512, a host block of 1200 gives chunks of 512, 512 and 176 samples,
    // and hostBlockSamples is 1200, 0 and 0.
    forEachSubBlock (buffer, engineBlockSize, [this] (juce::AudioBuffer<float>& chunk, int hostBlockSamples)
    {
        processSubBlock (chunk, hostBlockSamples);
    });
}

//==================================================================================================
double VyxQorAmpAudioProcessor::getTailLengthSeconds() const
{
    constexpr double infinite = std::numeric_limits<double>::infinity();

    const auto value = [] (const std::atomic<float>* cell) -> double
    {
        return cell != nullptr ? (double) cell->load (std::memory_order_relaxed) : 0.0;
    };

    const auto rackValue = [&] (int index) { return value (rackParameterPointers[(size_t) index]); };

    // The room falls by 100 dB about 2 s after a full-scale note stops; a host that stopped after
    // 1 s would cut it at about -55 dBFS.
    const double room = value (shortRoomMixValue) > 0.0 ? 2.5 : 0.0;

    const double delay = rackValue (vyxparams::EngineCells::delayRackOn) > 0.5
                           ? DudDelay::tailSeconds (rackValue (vyxparams::EngineCells::delayRackFeedback), rackValue (vyxparams::EngineCells::delayRackTime),
                                                    rackValue (vyxparams::EngineCells::delayRackSync) > 0.5)
                           : 0.0;

    const double reverb = rackValue (vyxparams::EngineCells::reverbRackOn) > 0.5
                            ? VavReverbSection::tailSeconds (rackValue (vyxparams::EngineCells::reverbRackDecay), rackValue (vyxparams::EngineCells::reverbRackPredelay),
                                                             rackValue (vyxparams::EngineCells::reverbRackTail) > 0.0)
                            : 0.0;

    // Added up rather than taking the longest, so the reported tail is never shorter than any
    // single part.
    const double total = room + delay + reverb;

    // Keeps the tail, counted in samples, inside a signed 32-bit count.
    const double sampleRate = getSampleRate();
    // Up to 768 kHz, or while the rate is unknown, the limit is about 2796 s. At 1536 kHz it
    // halves to about 1398 s.
    const double limit = std::isfinite (sampleRate) && sampleRate > 768000.0 ? 2147483646.0 / sampleRate
                                                                             : 2147483646.0 / 768000.0;

    // An endless delay or reverb tail also ends here, as does a sum that is not a number.
    if (! std::isfinite (total) || ! (total < limit))
        return infinite;

    return total;
}

//==================================================================================================
bool VyxQorAmpAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    // A disabled output is refused here too, since it is neither mono nor stereo.
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    if (in == out)
        return true;

    // Mono into stereo is the only unequal pair accepted; stereo into mono is refused.
    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* VyxQorAmpAudioProcessor::createEditor()
{
    // The caller owns the returned editor, which in turn receives ownership of the inner one.
    return new vyxRescale::Editor (*this, std::make_unique<VyxQorAmpAudioProcessorEditor> (*this), "vyxQOR", makeMediumFont (18.0f));
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VyxQorAmpAudioProcessor();
}
