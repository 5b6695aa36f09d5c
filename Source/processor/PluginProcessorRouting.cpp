// Parameter changes into engine flags and the modified mark; the message-thread side of both.
#include "PluginProcessor.h"
#include "params/ParameterIds.h"

// The host's component handler is a VST3 type, known only where that plug-in is built.
#if JucePlugin_Build_VST3
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
#endif

namespace
{
    void raise (std::atomic<bool>& flag) noexcept { flag.exchange (true); }

    std::atomic<bool>& changeFlag (VyxQorAmpAudioProcessor& p, vyxparams::ChangeFlag flag) noexcept
    {
        using F = vyxparams::ChangeFlag;

        switch (flag)
        {
            case F::ampHpf:        return p.ampHpfChanged;
            case F::toneStack:     return p.toneStackChanged;
            case F::presenceDepth: return p.presenceDepthChanged;
            case F::cabRoom:       return p.cabRoomChanged;
            case F::cabEq:         return p.cabEqChanged;
            case F::rack:          return p.rackChanged;
            case F::general:       break;
        }

        return p.generalChanged;
    }
}

//==================================================================================================
// Any thread, the audio thread included: no lock, no allocation.
void VyxQorAmpAudioProcessor::parameterChanged (const juce::String& id, float)
{
    namespace ids = vyxparams::id;

    constexpr int cab1Parameter = vyxparams::indexOfParameter (ids::cab1Index);
    constexpr int cab2Parameter = vyxparams::indexOfParameter (ids::cab2Index);
    static_assert (cab1Parameter >= 0 && cab2Parameter >= 0);

    // An ID outside the layout (the panel-visibility keys) raises the general flag alone.
    static constexpr vyxparams::ParameterRoute unlisted { "", vyxparams::ChangeFlag::general };

    const int index = vyxparams::indexOfParameter (id.toRawUTF8());
    const auto& route = index >= 0 ? vyxparams::parameterRoutes[(size_t) index] : unlisted;

    if (route.cabIr == vyxparams::CabIr::reload)
        cabIrGeneration.fetch_add (1);

    raise (changeFlag (*this, route.flag));
    parameterEpoch.fetch_add (1, std::memory_order_release);

    if (index == cab1Parameter || index == cab2Parameter)
    {
        const auto cabNumber = [] (const std::atomic<float>* cell)
        {
            return cell != nullptr ? (int) cell->load (std::memory_order_relaxed) : 1;
        };

        queueFactoryCabs_ (cabNumber (engineParameterPointers[vyxparams::EngineCells::cab1Index]),
                           cabNumber (engineParameterPointers[vyxparams::EngineCells::cab2Index]));
        rtAsync.request();
    }

    const bool isPanelState = id == ids::advancedPanelVisible || id == ids::pedalsPanelVisible;

    if (isPanelState || applyingPreset.load())
        return;

    auto& table = cleanSnapshotTable;
    const int snapshotIndex = table.indexOf (id, id.hashCode());

    if (snapshotIndex < 0)
        return;

    float current = 0.0f;

    if (auto* parameter = apvts.getParameter (table.ids[(size_t) snapshotIndex]))
        current = juce::jlimit (0.0f, 1.0f, parameter->getValue());

    table.setModified (snapshotIndex, std::abs (current - table.cleanValues[(size_t) snapshotIndex].load()) > 1.0e-6f);

    const bool modified = table.userIrModified.load() || table.anyModified();

    if (presetModified.exchange (modified) != modified)
        requestChangeMessage();
}

void VyxQorAmpAudioProcessor::requestChangeMessage() noexcept
{
    // Only the thread that raises changePending asks the poller, so one tick sends one message.
    if (! changePending.exchange (true))
        rtAsync.request();
}

//==================================================================================================
VyxQorAmpAudioProcessor::PendingRebuild VyxQorAmpAudioProcessor::takePendingChanges() noexcept
{
    PendingRebuild pending;

    // Most blocks find nothing: plain loads spare them the locked exchanges.
    if (! (generalChanged.load (std::memory_order_relaxed) || ampHpfChanged.load (std::memory_order_relaxed)
           || toneStackChanged.load (std::memory_order_relaxed) || presenceDepthChanged.load (std::memory_order_relaxed)
           || cabRoomChanged.load (std::memory_order_relaxed) || rackChanged.load (std::memory_order_relaxed)
           || forcedRefreshBlocks.load (std::memory_order_relaxed) > 0))
        return pending;

    // Each flag must be consumed even when an earlier one already decided the outcome.
    const bool general = generalChanged.exchange (false);
    const bool hpf = ampHpfChanged.exchange (false);
    const bool tone = toneStackChanged.exchange (false);
    const bool presence = presenceDepthChanged.exchange (false);
    const bool cabRoom = cabRoomChanged.exchange (false);
    const bool rackMoved = rackChanged.exchange (false);

    bool forced = false;
    int remaining = forcedRefreshBlocks.load();

    while (remaining > 0)
    {
        if (forcedRefreshBlocks.compare_exchange_weak (remaining, remaining - 1))
        {
            forced = true;
            break;
        }
    }

    pending.forced = forced;
    pending.cabRoom = cabRoom;
    pending.rack = rackMoved;
    pending.allSettings = general || tone || presence || cabRoom || forced;
    pending.rackSettings = ! pending.allSettings && rackMoved;
    pending.ampHpf = ! pending.allSettings && hpf;
    return pending;
}

//==================================================================================================
void VyxQorAmpAudioProcessor::requestParameterAnnouncement() noexcept
{
    // LV2 only: its wrapper sends the host the values as they are when it runs. A VST3 host reads
    // the values itself and plays every report back to the processor later, over whatever it set
    // or restored in between.
    if (wrapperType != wrapperType_LV2)
        return;

    parameterAnnouncementPending.store (true);
    rtAsync.request();
}

void VyxQorAmpAudioProcessor::requestHostValueRefresh() noexcept
{
    hostValueRefreshPending.store (true);
    rtAsync.request();
}

void VyxQorAmpAudioProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
   #if JucePlugin_Build_VST3
    if (handler != nullptr)
        handler->addRef();

    if (auto* previous = componentHandler.exchange (handler))
        previous->release();

    requestHostValueRefresh();
   #else
    juce::ignoreUnused (handler);
   #endif
}

void VyxQorAmpAudioProcessor::dropComponentHandler_()
{
   #if JucePlugin_Build_VST3
    if (auto* handler = componentHandler.exchange (nullptr))
        handler->release();
   #endif
}

void VyxQorAmpAudioProcessor::refreshHostValues_()
{
    // A host sets up before it activates and tears down after it deactivates: between the two it
    // is whole, so a request made meanwhile waits for the next activation.
    if (! activeForHost.load() || ! hostValueRefreshPending.exchange (false))
        return;

    // The wrapper keeps its controller's values in step with the processor on this thread; the
    // host reads them all again and takes those that differ from its copy as the plug-in's own
    // changes (no edit of its own, so nothing is played back to the processor).
   #if JucePlugin_Build_VST3
    if (auto* handler = componentHandler.load())
        static_cast<Steinberg::Vst::IComponentHandler*> (handler)->restartComponent (Steinberg::Vst::kParamValuesChanged);
   #endif
}

void VyxQorAmpAudioProcessor::announceParameterValues_()
{
    // The framework's wrapper tells the host only about values that changed, and nothing of what
    // happened before it started listening: every value goes, as it stands.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void VyxQorAmpAudioProcessor::handleAsyncUpdate()
{
    serviceCabSlots_();

    if (wrapperType == wrapperType_VST3 && ! firstRunWaitsForHost_() && ! defaultPresetHandled.load())
        runFirstRunStep();

    if (parameterAnnouncementPending.exchange (false))
        announceParameterValues_();

    refreshHostValues_();

    if (changePending.exchange (false))
        sendChangeMessage();
}

void VyxQorAmpAudioProcessor::timerCallback()
{
    if (factoryPresetsInstalled.load() && defaultPresetHandled.load())
        return;

    if (firstRunWaitsForHost_())
    {
        // The factory files now, so that the preset is quick to load once the host is ready.
        const juce::ScopedLock stateScope (stateLock);

        if (! factoryPresetsInstalled.exchange (true))
            installFactoryPresets();

        return;
    }

    runFirstRunStep();
}

bool VyxQorAmpAudioProcessor::firstRunWaitsForHost_() const noexcept
{
    // A VST3 host may build its copy of the values while it sets the plug-in up and drop the
    // notifications that come meanwhile (Ardour does, and activates the plug-in before it is
    // done): the start-up preset waits for the first block the host has it play, so that it
    // arrives as a change the host takes.
    return wrapperType == wrapperType_VST3
        && ! (activeForHost.load() && processedSampleCount.load (std::memory_order_relaxed) > 0);
}

void VyxQorAmpAudioProcessor::runFirstRunStep()
{
    // One step for a host restoring its state meanwhile, so the default preset never replaces it,
    // and for an offline render waiting for the preset to be complete.
    const juce::ScopedLock stateScope (stateLock);

    if (! factoryPresetsInstalled.exchange (true))
        installFactoryPresets();

    // Parameters a host set before this are its settings, as a restored state would be: the
    // default preset does not replace them, whichever came first, the tick or the host's audio.
    if (! stateRestored.load() && ! defaultPresetHandled.exchange (true) && ! presetModified.load())
        loadDefaultPreset();
}
