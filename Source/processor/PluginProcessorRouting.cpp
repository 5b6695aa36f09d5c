// Parameter changes into engine flags and the modified mark; the message-thread side of both.
#include "PluginProcessor.h"

namespace
{
    bool isOneOf (const juce::String& id, std::initializer_list<const char*> candidates) noexcept
    {
        for (const auto* candidate : candidates)
            if (id == candidate)
                return true;

        return false;
    }

    void raise (std::atomic<bool>& flag) noexcept { flag.exchange (true); }
}

//==================================================================================================
// Any thread, the audio thread included: no lock, no allocation.
void VyxQorAmpAudioProcessor::parameterChanged (const juce::String& id, float)
{
    if (isOneOf (id, { "cab1Index", "cab2Index", "cab1Delay", "cab2Delay", "cab1PhaseFlip", "cab2PhaseFlip" }))
        cabIrGeneration.fetch_add (1);

    const bool isPanelState = id == "advancedPanelVisible" || id == "pedalsPanelVisible";

    if (id.startsWith ("cabEq") || id.startsWith ("eq") || id == "unmudThresh")
        raise (cabEqChanged);
    else if (id == "ampCh1HPF" || id == "ampCh2HPF")
        raise (ampHpfChanged);
    else if (id.startsWith ("delayRack") || id.startsWith ("reverbRack") || id.startsWith ("chorusRack"))
        raise (rackChanged);
    else if (isOneOf (id, { "ampCh1Bass", "ampCh1Mid", "ampCh1Treble", "ampCh2Bass", "ampCh2Mid", "ampCh2Treble" }))
        raise (toneStackChanged);
    else if (isOneOf (id, { "ampCh1Presence", "ampCh1Depth", "ampCh2Presence", "ampCh2Depth" }))
        raise (presenceDepthChanged);
    else if (id.startsWith ("cab") || id.contains ("Room"))
        raise (cabRoomChanged);
    else
        raise (generalChanged);

    if (id == "cab1Index" || id == "cab2Index")
    {
        const auto cabNumber = [] (const std::atomic<float>* cell)
        {
            return cell != nullptr ? (int) cell->load (std::memory_order_relaxed) : 1;
        };

        queueFactoryCabs_ (cabNumber (engineParameterPointers[EngineCells::cab1Index]),
                           cabNumber (engineParameterPointers[EngineCells::cab2Index]));
        rtAsync.request();
    }

    if (isPanelState || applyingPreset.load())
        return;

    auto& table = cleanSnapshotTable;
    const int index = table.indexOf (id, id.hashCode());

    if (index < 0)
        return;

    float current = 0.0f;

    if (auto* parameter = apvts.getParameter (table.ids[(size_t) index]))
        current = juce::jlimit (0.0f, 1.0f, parameter->getValue());

    table.setModified (index, std::abs (current - table.cleanValues[(size_t) index].load()) > 1.0e-6f);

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
void VyxQorAmpAudioProcessor::handleAsyncUpdate()
{
    serviceCabSlots_();

    if (changePending.exchange (false))
        sendChangeMessage();
}

void VyxQorAmpAudioProcessor::timerCallback()
{
    if (! factoryPresetsInstalled.exchange (true))
        installFactoryPresets();

    if (! stateRestored.load() && ! defaultPresetHandled.exchange (true))
        loadDefaultPreset();
}
