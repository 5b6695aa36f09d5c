#include "PluginEditor.h"

// The keys belong to the editor (or its newest dialog) whenever its window has them: a window that
// takes the focus for itself, as on a start or when a file chooser or another window closes,
// hands it on, and keys that reach the bare window are passed to the same place.

juce::Component& VyxQorAmpAudioProcessorEditor::keyboardTarget_()
{
    const auto& hosts = dialogHosts.getHosts();
    return hosts.empty() ? static_cast<juce::Component&> (*this) : *hosts.back();
}

bool VyxQorAmpAudioProcessorEditor::windowHoldsNoFocus_() const
{
    auto* window = getTopLevelComponent();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused == nullptr || focused == window || ! window->isParentOf (focused);
}

void VyxQorAmpAudioProcessorEditor::offerKeyboardFocus_()
{
    if (tearingDown.load() || ! isShowing() || ! windowHoldsNoFocus_())
        return;

    if (auto& target = keyboardTarget_(); target.isShowing())
        target.grabKeyboardFocus();
}

void VyxQorAmpAudioProcessorEditor::globalFocusChanged (juce::Component* focused)
{
    if (tearingDown.load() || focused == nullptr || ! isShowing())
        return;

    // The window took the focus for itself, or the editor has it while a dialog waits for an answer.
    const bool windowItself = focused == getTopLevelComponent() && focused != this;
    const bool behindADialog = focused == this && dialogHosts.hasOpenDialogs();

    if (windowItself || behindADialog)
        if (auto& target = keyboardTarget_(); target.isShowing() && &target != focused)
            target.grabKeyboardFocus();
}

void VyxQorAmpAudioProcessorEditor::parentHierarchyChanged()
{
    watchWindowKeys_ (getTopLevelComponent());
}

void VyxQorAmpAudioProcessorEditor::watchWindowKeys_ (juce::Component* window)
{
    if (window == this)
        window = nullptr;

    if (window == keyWatchedWindow.getComponent())
        return;

    if (auto* previous = keyWatchedWindow.getComponent())
        previous->removeKeyListener (&windowKeyRelay);

    keyWatchedWindow = window;

    if (window != nullptr)
        window->addKeyListener (&windowKeyRelay);
}

bool VyxQorAmpAudioProcessorEditor::WindowKeyRelay::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A key that bubbled up from a focused component inside the window was that component's to take.
    if (editor.tearingDown.load() || ! editor.isShowing() || ! editor.windowHoldsNoFocus_())
        return false;

    auto& target = editor.keyboardTarget_();
    editor.offerKeyboardFocus_();
    return target.keyPressed (key);
}
