/*
 * Turns single keys into editor commands and switches between the four tab views. keyPressed first
 * rules out the situations in which a key belongs elsewhere, then maps letters to actions; tab
 * keys, tab clicks and the constructor all go through selectTab, which keeps the views, the
 * buttons and the processor's remembered tab in step.
 */
#include "PluginEditor.h"

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/amp/AmpView.h"
#include "UI/cab/CabView.h"
#include "UI/kit/ParameterAttachments.h"
#include "UI/pedals/PedalsView.h"
#include "UI/presets/PresetDialogs.h"
#include "UI/rack/SFXView.h"

// Returning false leaves the key unconsumed, so it can travel on to a parent or the host; true
// ends its journey.
bool VyxQorAmpAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (dialogHosts.hasOpenDialogs())
        return false;

    // These overlays are direct children of the editor and are not counted by dialogHosts, so they
    // need their own check.
    for (auto* child : getChildren())
        if (dynamic_cast<Vyxalor::presets::ModalOverlay*> (child) != nullptr)
            return false;

    if (! vyxUiShortcuts::shortcutsEnabled (ampProcessor))
        return false;

    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return false;

    // Shift is not tested, so Shift+P still selects the pedals tab.
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    // Climbs the parents too, so focus on a component nested inside a text editor also counts as
    // typing.
    for (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr; focused = focused->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (focused) != nullptr)
            return false;

    // Folds lower case to upper: 'p' is 112, minus 32 gives 80, 'P'.
    int code = key.getKeyCode();
    if (code >= 'a' && code <= 'z')
        code -= 'a' - 'A';

    switch (code)
    {
        case 'P': selectTab (0); return true;
        case 'A': selectTab (1); return true;
        case 'C': selectTab (2); return true;
        case 'S': selectTab (3); return true;
        case 'M': toggleBooleanParameter (ampProcessor.apvts, vyxparams::id::channelSwitch); return true;
        case 'T': setTunerVisible_ (! tunerVisible); return true;
        case 'I':
            if (ampView != nullptr)
                ampView->toggleAdvancedCard();
            return true;
        default:
            return false;
    }
}

void VyxQorAmpAudioProcessorEditor::selectTab (int index)
{
    currentTab = index;
    // The unsigned comparison also catches negatives: 2 is stored as 2, while -1 wraps to a huge
    // value and is stored as 3.
    ampProcessor.uiLastTab.store ((unsigned int) index < 3u ? index : 3);

    const std::array<juce::Component*, 4> views { pedalsView.get(), ampView.get(), cabView.get(), sfxView.get() };
    for (int i = 0; i < 4; ++i)
    {
        if (views[(size_t) i] != nullptr)
            views[(size_t) i]->setVisible (i == currentTab);

        tabButtons[(size_t) i]->setSelected (i == currentTab);
        tabButtons[(size_t) i]->repaint();
    }

    // The strip and the marker drawn 8 to 16 pixels above the selected button.
    juce::Rectangle<int> strip;
    // Buttons without bounds are skipped. During construction this runs before the first layout,
    // so the strip stays empty and no repaint is requested.
    for (auto* tab : tabButtons)
        if (! tab->getBounds().isEmpty())
            strip = strip.isEmpty() ? tab->getBounds() : strip.getUnion (tab->getBounds());

    // Growing by 32 pixels above and below takes in the marker; a strip spanning y 100 to 130
    // repaints 68 to 162, clipped to the editor.
    if (auto area = strip.expanded (0, 32).getIntersection (getLocalBounds()); ! area.isEmpty())
        repaint (area);
}
