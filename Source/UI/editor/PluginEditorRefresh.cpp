/*
 * Keeps the widgets in step with parameter and preset changes. parameterChanged() only turns an id
 * into dirty bits and requests a refresh; refreshFromDirtyBits_() later takes the collected bits
 * and updates the parts they name, so several changes can share one update. Presets go another
 * way: syncPresetDisplay_() copies the processor's preset path and modified mark into the preset
 * controller, and onPresetApplied() refreshes the dependent widgets directly. tearingDown stops
 * both halves of the parameter path.
 */
#include "PluginEditor.h"

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/amp/AmpView.h"
#include "UI/cab/CabView.h"
#include "UI/pedals/PedalsView.h"
#include "UI/presets/PresetBar.h"
#include "UI/presets/PresetController.h"
#include "UI/rack/SFXView.h"
#include "UI/kit/UiClock.h"

juce::uint32 VyxQorAmpAudioProcessorEditor::dirtyBitsFor (const juce::String& id) noexcept
{
    struct Row { const char* id; juce::uint32 bits; };
    // Ids that share a bit share one refresh. The amp bypass carries two bits because its refresh
    // also lays out the amp view again. An id that is not listed yields 0 and is ignored by
    // parameterChanged().
    static constexpr Row rows[] = {
        { vyxparams::id::channelSwitch, ampChannelBit },
        { vyxparams::id::ampCh1PowerAmp6L6, tubeLabelBit },
        { vyxparams::id::ampCh2PowerAmp6L6, tubeLabelBit },
        { vyxparams::id::chorusRackPrePost, chorusPrePostBit },
        { vyxparams::id::tabBypassPedals, tabBypassBit },
        { vyxparams::id::tabBypassAmp, tabBypassBit | ampBypassBit },
        { vyxparams::id::tabBypassCab, tabBypassBit },
        { vyxparams::id::tabBypassSfx, tabBypassBit },
        { vyxparams::id::cabEqBypass, eqPowerBit },
        { vyxparams::id::unmudOn, eqPowerBit },
        { vyxparams::id::delayRackStereoMode, delayStereoBit },
        { vyxparams::id::monoStereoMode, monoStereoBit },
        { vyxparams::id::delayRackSync, delaySyncBit },
        { vyxparams::id::zovezPedalType, zovezTypeBit },
        { vyxparams::id::delayRackTime, delayTimeBit },
        { vyxparams::id::delayRackDivision, delayTimeBit },
        { vyxparams::id::cab1On, blendPadBit },
        { vyxparams::id::cab2On, blendPadBit },
        { vyxparams::id::cabBlend, blendPadBit },
    };

    for (const auto& row : rows)
        if (id == row.id)
            return row.bits;

    return 0;
}

// JUCE may call this on whichever thread changes the parameter, the audio thread included, so no
// component is touched here. The new value is not passed on; the bits only say what to refresh.
void VyxQorAmpAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float)
{
    if (tearingDown.load (std::memory_order_acquire))
        return;

    const auto bits = dirtyBitsFor (parameterID);
    if (bits == 0)
        return;

    // Bits before the flag: a refresh that sees the flag also sees the bits.
    uiDirtyBits.fetch_or (bits, std::memory_order_acq_rel);
    rtParameterUi.request();
}

void VyxQorAmpAudioProcessorEditor::refreshFromDirtyBits_()
{
    if (tearingDown.load (std::memory_order_acquire))
        return;

    // Reads and clears in one atomic step: a bit set after this goes into the next refresh instead
    // of being lost, and the rest of this method works on a fixed copy.
    const auto bits = uiDirtyBits.exchange (0, std::memory_order_acq_rel);
    const auto has = [bits] (juce::uint32 bit) { return (bits & bit) != 0; };

    if (has (blendPadBit) && cabView != nullptr)
        cabView->updateBlendPad_();

    if (has (ampChannelBit))
        rebindAmpChannel_();

    if (has (tubeLabelBit))
        refreshTubeLabel_();

    if (has (chorusPrePostBit) && sfxView != nullptr)
        sfxView->repaint();

    if (has (tabBypassBit))
    {
        refreshTabBypassIndicators_();

        // Reached only with tabBypassBit set, so a table row with ampBypassBit needs both bits.
        if (has (ampBypassBit) && ampView != nullptr)
        {
            ampView->resized();
            ampView->repaint();
        }
    }

    if (has (eqPowerBit) && cabView != nullptr)
    {
        cabView->syncEqPowerButton_();
        cabView->refreshEqCardState_();
        cabView->repaint();
    }

    if (has (delayStereoBit) && sfxView != nullptr)
        sfxView->updateDelayStereoButton();

    if (has (monoStereoBit))
        updateMonoStereoButton_();

    if (has (delaySyncBit) && sfxView != nullptr)
        sfxView->updateDelayTimeKnob_();

    if (has (zovezTypeBit) && pedalsView != nullptr)
        pedalsView->repaint();

    if (has (delayTimeBit) && sfxView != nullptr)
        sfxView->updateDelayTimeKnob_();
}

void VyxQorAmpAudioProcessorEditor::rebindAmpChannel_()
{
    if (ampView == nullptr)
        return;

    const auto* channel = ampProcessor.apvts.getRawParameterValue (vyxparams::id::channelSwitch);
    // The channel is bound before the label, layout and repaint, so these work on the new one. A
    // value above 0.5 passes true; a missing parameter passes false.
    ampView->bindChannel_ (channel != nullptr && channel->load() > 0.5f);
    ampView->updateTubeLabel_();
    ampView->resized();
    ampView->repaint();
}

void VyxQorAmpAudioProcessorEditor::refreshTubeLabel_()
{
    if (ampView == nullptr)
        return;

    ampView->updateTubeLabel_();
    ampView->repaint();
}

void VyxQorAmpAudioProcessorEditor::ampChannelRefresh_()
{
    rebindAmpChannel_();
    refreshTubeLabel_();
}

void VyxQorAmpAudioProcessorEditor::refreshTabBypassIndicators_()
{
    const std::pair<TabButton*, const char*> tabs[] = { { &cabsTabButton, vyxparams::id::tabBypassCab },
                                                        { &pedalsTabButton, vyxparams::id::tabBypassPedals },
                                                        { &sfxTabButton, vyxparams::id::tabBypassSfx },
                                                        { &ampsTabButton, vyxparams::id::tabBypassAmp } };
    for (const auto& [tab, id] : tabs)
    {
        const auto* value = ampProcessor.apvts.getRawParameterValue (id);
        // The fade target is the inverse of the bypass: a value of 1 gives false, while 0 or a
        // missing parameter gives true.
        tab->powerFade.setTarget (! (value != nullptr && value->load() > 0.5f));
        tab->repaint();
    }
}

void VyxQorAmpAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &ampProcessor)
        syncPresetDisplay_();
}

void VyxQorAmpAudioProcessorEditor::syncPresetDisplay_()
{
    if (presetController == nullptr)
        return;

    juce::String key;
    {
        // The lock covers just the copy of the path, so it is released before the controller and
        // its display are touched.
        const juce::ScopedLock lock (ampProcessor.presetLock);
        key = ampProcessor.currentPresetPath.trim();
    }
    if (key.isEmpty())
        key = "Factory/Default";

    const bool modified = ampProcessor.presetModified.load();

    // Compared with what the controller holds, not with what was pushed last: its rescans clear
    // the mark by themselves, and the processor's mark may be set already when nothing changes.
    if (key == presetController->currentKey && modified == presetController->modified)
        return;

    // Both fields are stored before the display is updated, and they make the next call return
    // early until something changes.
    presetController->currentKey = key;
    presetController->modified = modified;
    presetController->updateDisplay_();
}

void VyxQorAmpAudioProcessorEditor::onPresetApplied()
{
    barFlashStartMs = Vyxalor::ui::uiNowMs();
    if (presetBar != nullptr)
        if (auto area = presetBar->getBounds().getIntersection (getLocalBounds()); ! area.isEmpty())
            repaint (area);

    // These calls refresh the widgets at once, without waiting for dirty bits.
    refreshTabBypassIndicators_();
    ampChannelRefresh_();

    if (sfxView != nullptr)
        sfxView->updateDelayTimeKnob_();
    if (cabView != nullptr)
        cabView->updateBlendPad_();

    repaint();
}
