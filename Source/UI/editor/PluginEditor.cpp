/*
 * Builds the plug-in editor's objects, wires them to the processor and takes them down again.
 * Construction goes from the looks and the preset provider to the preset bar and the four tab
 * views, then to the buttons, knobs, faders, attachments and listeners; the timers start near the
 * end, just before the size is set. User actions go out through the processor's parameters, and
 * parameter changes come back through the listeners and the poller that runs
 * refreshFromDirtyBits_. Teardown silences the callbacks first and releases the objects
 * afterwards, because many of them hold references to one another.
 */
#include "PluginEditor.h"

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/amp/AmpView.h"
#include "UI/cab/CabView.h"
#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/EditorLooks.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/Palette.h"
#include "UI/kit/ParameterAttachments.h"
#include "UI/kit/UiClock.h"
#include "UI/kit/UiResources.h"
#include "UI/kit/VyxGlobalLNF.h"
#include "UI/menu/SharedMenu.h"
#include "UI/pedals/PedalsView.h"
#include "UI/presets/PresetBar.h"
#include "UI/presets/PresetController.h"
#include "UI/presets/PresetDialogs.h"
#include "UI/presets/VyxQorPresetImpl.h"
#include "UI/rack/SFXView.h"
#include "UI/tuner/TunerComponent.h"

namespace
{
    // Indexed by tab number (0 pedals, 1 amp, 2 cab, 3 SFX), so the order must match tabIcons,
    // tabButtons and the view array in selectTab.
    constexpr const char* tabBypassIds[4] = { vyxparams::id::tabBypassPedals, vyxparams::id::tabBypassAmp,
                                              vyxparams::id::tabBypassCab, vyxparams::id::tabBypassSfx };

    struct TabIcons { const char* off; const char* on; };
    constexpr TabIcons tabIcons[4] = { { "JUX_ICON_PED_OFF_png", "JUX_ICON_PED_ON_png" },
                                       { "JUX_ICON_AMP_OFF_png", "JUX_ICON_AMP_ON_png" },
                                       { "JUX_ICON_CAB_OFF_png", "JUX_ICON_CAB_ON_png" },
                                       { "JUX_ICON_SFX_OFF_png", "JUX_ICON_SFX_ON_png" } };
}

// The size 26 is part of the type declared in the header, so an added ID needs it raised there
// too. With fewer entries than the size, the remaining slots would be null pointers that the
// constructor and destructor loops still walk over.
const std::array<const char*, 26> VyxQorAmpAudioProcessorEditor::listenedParameterIds {
    vyxparams::id::monoStereoMode, vyxparams::id::channelSwitch, vyxparams::id::ampCh1PowerAmp6L6,
    vyxparams::id::ampCh2PowerAmp6L6, vyxparams::id::cab1On, vyxparams::id::cab2On, vyxparams::id::cabBlend,
    vyxparams::id::cabBypass, vyxparams::id::cabEqBypass, vyxparams::id::unmudOn, vyxparams::id::tabBypassPedals,
    vyxparams::id::tabBypassAmp, vyxparams::id::tabBypassCab, vyxparams::id::tabBypassSfx,
    vyxparams::id::snapPedalOn, vyxparams::id::zeruridiPedalOn, vyxparams::id::zovezPedalOn,
    vyxparams::id::zovezPedalType, vyxparams::id::delayRackOn, vyxparams::id::reverbRackOn,
    vyxparams::id::chorusRackOn, vyxparams::id::chorusRackPrePost, vyxparams::id::delayRackStereoMode,
    vyxparams::id::delayRackSync, vyxparams::id::delayRackTime, vyxparams::id::delayRackDivision
};

// rtParameterUi is declared before ampProcessor and so is initialised first; its callback captures
// just this and reads the members when it runs, which makes that order harmless.
VyxQorAmpAudioProcessorEditor::VyxQorAmpAudioProcessorEditor (VyxQorAmpAudioProcessor& p)
    : vyxAaxAutomation::Editor (p),
      rtParameterUi ([this] { refreshFromDirtyBits_(); }),
      ampProcessor (p)
{
    auto& state = ampProcessor.apvts;
    dialogHosts.restackOverlays = [this] { bringOverlaysToFront_(); };

    // onShortcutsChanged has an empty body because keyPressed asks for the preference at each key
    // press, so there is no cached state to refresh.
    vyxUiShortcuts::loadShortcutPreference (ampProcessor, shortcutSubscription, [this] { onShortcutsChanged(); });

    backgroundImage = Vyxalor::ui::loadUiImage ("JUX_Z0_BG_png");
    tunerIcon = Vyxalor::ui::loadUiImage ("TUNER_ICON_png");

    // Must exist before CabView, which takes it by reference, and before setupMasterKnob_, which
    // hands its raw pointer to the three knobs.
    masterKnobLnf = std::make_unique<MasterKnobLookAndFeel>();

    // Provider, controller and bar form a chain in which each is built on a reference to the one
    // before, so they are created in this order and the destructor drops the bar before the
    // controller.
    presetProvider = std::make_unique<PresetImpl> (ampProcessor);
    presetProvider->onPresetApplied = [this] { onPresetApplied(); };

    // Children without a look of their own draw with the preset browser's look.
    presetLook = std::make_unique<Vyxalor::presets::VyxGlobalLNF>();
    setLookAndFeel (presetLook.get());
    presetController = std::make_unique<Vyxalor::presets::Controller> (*presetProvider, ".vyx", "/");
    presetBar = std::make_unique<PresetBar> (*presetController);
    connectPresetDialogs_();
    addAndMakeVisible (*presetBar);
    // With false, the editor's mouseDown receives presses on the bar itself but not those on
    // components nested inside it.
    presetBar->addMouseListener (this, false);

    presetBarLnf = std::make_unique<PresetBarLNF>();
    presetBar->setLookAndFeel (presetBarLnf.get());

    syncPresetDisplay_();

    pedalsView = std::make_unique<PedalsView> (ampProcessor);
    ampView = std::make_unique<AmpView> (ampProcessor);
    cabView = std::make_unique<CabView> (ampProcessor, *masterKnobLnf);
    cabView->setMessageHandler ([this] (const juce::String& title, const juce::String& text)
    {
        showOkDialog_ (title, text, {}, "OK");
    });
    // The provider outlives the view during teardown, where cabView is reset explicitly and the
    // provider goes later with the members; hence the null checks in this handler and the next.
    presetProvider->syncCabSelector = [this] (int slot, bool useUser, int index)
    {
        if (cabView != nullptr)
            cabView->syncSelectorAfterPreset_ (slot, useUser, index);
    };
    // Slot 2 reads the second selector and any other slot the first; without a view or selector
    // the default selection is returned. The index has two meanings: with sourceMode 1 and
    // userIndex 3 the result is useUser true and index 3, otherwise index is the combo box's
    // selected ID.
    presetProvider->readCabSelector = [this] (int slot)
    {
        PresetImpl::CabSelection selection;
        if (auto* selector = cabView == nullptr ? nullptr : (slot == 2 ? cabView->cab2Selector : cabView->cab1Selector).get())
        {
            selection.useUser = selector->sourceMode == 1;
            selection.index = selection.useUser ? selector->userIndex : selector->comboBox.getSelectedId();
        }
        return selection;
    };
    sfxView = std::make_unique<SFXView> (ampProcessor);
    addAndMakeVisible (*pedalsView);
    addAndMakeVisible (*ampView);
    addAndMakeVisible (*cabView);
    addAndMakeVisible (*sfxView);

    // The array points at member buttons and has to be filled before selectTab, which dereferences
    // its entries without a null check.
    tabButtons = { &pedalsTabButton, &ampsTabButton, &cabsTabButton, &sfxTabButton };
    for (auto* tab : tabButtons)
        addAndMakeVisible (*tab);

    for (size_t i = 0; i < tabButtons.size(); ++i)
    {
        tabButtons[i]->offImage = Vyxalor::ui::loadUiImage (tabIcons[i].off);
        tabButtons[i]->onImage = Vyxalor::ui::loadUiImage (tabIcons[i].on);
        tabButtons[i]->repaint();
    }

    addAndMakeVisible (tuneButton);
    tuneButton.setLookAndFeel (&presetSelectorButtonLook());
    tuneButton.setClickingTogglesState (true);
    tuneButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    tuneButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // The button is constructed with "TUNER" as both name and text; this clears the text and
    // leaves the component name.
    tuneButton.setButtonText ({});
    tuneButton.setTooltip ("Tuner");
    // Works from tunerVisible, not from the button's toggle state, which has already flipped when
    // onClick runs. The T key makes the same call, so either can undo the other.
    tuneButton.onClick = [this] { setTunerVisible_ (! tunerVisible); };

    registerHoverTarget (tuneButton, true);
    registerHoverTarget (monoStereoButton, true);

    setWantsKeyboardFocus (true);

    setupMasterKnob_ (inputKnob, inputLabel, "INPUT");
    setupMasterKnob_ (gateKnob, gateLabel, "GATE");
    setupMasterKnob_ (outputKnob, outputLabel, "OUTPUT");

    inputFader = std::make_unique<ValueLabelFader> (inputKnob, inputLabel, valueTextOf (vyxparams::id::inputGain), "INPUT");
    gateFader = std::make_unique<ValueLabelFader> (gateKnob, gateLabel, valueTextOf (vyxparams::id::gateThreshold), "GATE");
    outputFader = std::make_unique<ValueLabelFader> (outputKnob, outputLabel, valueTextOf (vyxparams::id::outputGain), "OUTPUT");

    for (auto* knob : { &inputKnob, &gateKnob, &outputKnob })
        holdHoverWhileDragged_ (*knob);

    addAndMakeVisible (monoStereoButton);
    monoStereoButton.setClickingTogglesState (true);
    monoStereoButton.setLookAndFeel (&presetSelectorButtonLook());
    monoStereoButton.getProperties().set (Vyxalor::ui::props::suppressToggleOverlay, true);
    monoStereoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    monoStereoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    updateMonoStereoButton_();
    setAutomationParameterProperty (monoStereoButton, state, vyxparams::id::monoStereoMode);
    // The toggle state is already the new one here. convertTo0to1 maps a choice index to the
    // normalised range the host expects; with two choices, index 1 becomes 1.0. The letter is set
    // at once instead of waiting for the poller.
    monoStereoButton.onClick = [this]
    {
        const bool on = monoStereoButton.getToggleState();
        if (auto* mode = dynamic_cast<juce::AudioParameterChoice*> (ampProcessor.apvts.getParameter (vyxparams::id::monoStereoMode)))
            mode->setValueNotifyingHost (mode->convertTo0to1 (on ? 1.0f : 0.0f));

        const juce::String text (on ? "S" : "M");
        if (monoStereoButton.getButtonText() != text)
            monoStereoButton.setButtonText (text);
    };
    state.addParameterListener (vyxparams::id::monoStereoMode, this);

    for (int i = 0; i < 4; ++i)
    {
        auto* tab = tabButtons[(size_t) i];
        const juce::String bypassId (tabBypassIds[i]);
        // The index and the ID are captured by value, since the handlers run long after this loop
        // has ended.
        tab->onClick = [this, i] { selectTab (i); };
        tab->onSecondaryClick = [this, bypassId] { toggleTabBypass_ (bypassId); };
        setAutomationParameterProperty (*tab, state, bypassId);
        // A double click forwards to the secondary-click handler, so both gestures toggle the
        // bypass along one path.
        tab->onDoubleClick = [tab] { if (tab->onSecondaryClick) tab->onSecondaryClick(); };
    }

    refreshTabBypassIndicators_();

    inputAttachment = makeSliderAttachment (state, vyxparams::id::inputGain, inputKnob);
    outputAttachment = makeSliderAttachment (state, vyxparams::id::outputGain, outputKnob);
    gateAttachment = makeSliderAttachment (state, vyxparams::id::gateThreshold, gateKnob);

    // monoStereoMode was registered above, so it is skipped here; the destructor removes the whole
    // list in one loop.
    for (auto* id : listenedParameterIds)
        if (juce::String (id) != vyxparams::id::monoStereoMode)
            state.addParameterListener (id, this);
    ampProcessor.addChangeListener (this);

    // A stored tab outside 0..3 is clamped, so 7 opens tab 3 and -1 opens tab 0. The call also
    // hides the three other views, which addAndMakeVisible left showing.
    selectTab (juce::jlimit (0, 3, ampProcessor.uiLastTab.load()));
    // Listeners report later changes only, so the present state is pulled once by hand.
    ampChannelRefresh_();
    refreshTabBypassIndicators_();
    sfxView->updateDelayTimeKnob_();

    rtParameterUi.startTimer (16);
    lastHoverTickMs = Vyxalor::ui::uiNowMs();
    startTimer (16);

    // Setting the size runs resized() synchronously, so it comes after the children that the
    // layout places have been created.
    setSize (editorWidth, editorHeight);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // The flag is copied under the lock, which is released before the overlay opens. tunerVisible
    // is still false at this point, so its negation asks for the tuner to be shown.
    bool tunerWasRequested = false;
    {
        const juce::ScopedLock lock (ampProcessor.tunerLock);
        tunerWasRequested = ampProcessor.tunerRequested;
    }
    if (tunerWasRequested && tunerOverlay == nullptr)
        setTunerVisible_ (! tunerVisible);
}

VyxQorAmpAudioProcessorEditor::~VyxQorAmpAudioProcessorEditor()
{
    shortcutSubscription.unsubscribe();
    shortcutSubscription.onChanged = nullptr;

    rtParameterUi.stopTimer();
    rtParameterUi.pending.store (false);
    // From here on the focus handlers and the window key relay return early, so closing dialogs
    // and removing children below cannot pull the keyboard focus back into a half-destroyed
    // editor.
    tearingDown.store (true);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // The top-level window can outlive the editor and would keep a pointer to the relay, which is
    // a member, so the relay is taken off here.
    watchWindowKeys_ (nullptr);
    dialogHosts.beginTeardown();
    stopTimer();

    Vyxalor::presets::dismissActiveSharedMenu();

    if (presetBar != nullptr)
        presetBar->removeMouseListener (this);

    purgeRegistriesUnder (*this);

    // Open dialogs go unanswered: their actions may reach members that are about to go.
    presetDialogs.reset();
    dialogHosts.closeAllUnanswered();

    // A look must not be destroyed while a component still points to it. masterKnobLnf is declared
    // after the knobs and is therefore destroyed before them, so their pointers are cleared by
    // hand.
    tuneButton.setLookAndFeel (nullptr);
    monoStereoButton.setLookAndFeel (nullptr);
    for (auto* knob : { &inputKnob, &gateKnob, &outputKnob })
        knob->setLookAndFeel (nullptr);
    if (presetBar != nullptr)
        Vyxalor::ui::clearLookAndFeelTree (*presetBar);

    for (auto* id : listenedParameterIds)
        ampProcessor.apvts.removeParameterListener (id, this);
    ampProcessor.removeChangeListener (this);

    // The tuner's analysis belongs to the open overlay; a closed editor leaves the request as it is
    // so that the next editor opens the tuner again.
    tunerOverlay.reset();
    tunerClickCatcher.reset();

    // The faders give the knobs their own handlers back before the knobs go.
    resetValueLabelFader (inputFader);
    resetValueLabelFader (gateFader);
    resetValueLabelFader (outputFader);

    presetBar.reset();   // closes an open preset list
    presetController.reset();
    cabView.reset();     // its knobs draw with masterKnobLnf, which is declared after it
    // presetLook is a member and goes before the Component base class, so the editor must let go
    // of it first.
    setLookAndFeel (nullptr);
}

Vyxalor::ui::DialogHost* VyxQorAmpAudioProcessorEditor::showOkDialog_ (const juce::String& title, const juce::String& message,
                                                                      std::function<void()> onOk, const juce::String& buttonText)
{
    return dialogHosts.showOkDialog_ (title, message, std::move (onOk), buttonText);
}

Vyxalor::ui::DialogHost* VyxQorAmpAudioProcessorEditor::showConfirmDialog_ (const juce::String& title, const juce::String& message,
                                                                           std::function<void()> onConfirm, std::function<void()> onCancel,
                                                                           const juce::String& confirmText, const juce::String& cancelText)
{
    return dialogHosts.showConfirmDialog_ (title, message, std::move (onConfirm), std::move (onCancel), confirmText, cancelText);
}

std::function<juce::String()> VyxQorAmpAudioProcessorEditor::valueTextOf (const juce::String& parameterID)
{
    // The parameter is looked up at each call, so the text is current; an unknown ID gives an
    // empty string. The function captures this and must not outlive the editor.
    return [this, parameterID]
    {
        auto* parameter = ampProcessor.apvts.getParameter (parameterID);
        return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
    };
}

void VyxQorAmpAudioProcessorEditor::holdHoverWhileDragged_ (InteractiveSlider& knob)
{
    holdHoverWhileDragged (knob);
}

//==================================================================================================
void VyxQorAmpAudioProcessorEditor::setupMasterKnob_ (InteractiveSlider& knob, juce::Label& label, const juce::String& caption)
{
    // Expects masterKnobLnf to exist already. The slider gets no text box because its label,
    // shared with a ValueLabelFader, carries the caption and the value.
    addAndMakeVisible (knob);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (masterKnobLnf.get());
    registerHoverTarget (knob, false);
    // 270 degrees centred on straight up; angles kept positive for the framework.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    addAndMakeVisible (label);
    label.setJustificationType (juce::Justification::centred);
    label.setText (caption, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (makeMediumFont (18.0f));
}

void VyxQorAmpAudioProcessorEditor::toggleTabBypass_ (const juce::String& parameterID)
{
    toggleBooleanParameter (ampProcessor.apvts, parameterID);
}

void VyxQorAmpAudioProcessorEditor::connectPresetDialogs_()
{
    using Vyxalor::presets::VyxDialog;
    // The controller reaches the user through the three function hooks set below, so it must have
    // been created before this runs. The hooks capture the editor, and the destructor resets this
    // object while the controller is still alive.
    presetDialogs = std::make_unique<Vyxalor::presets::ScopedPresetDialogs> (*this);

    presetController->showMessage = [this] (const Vyxalor::presets::Controller::Message& m)
    {
        VyxDialog::showOK (*this, m.title, m.text, {}, m.button);
    };
    presetController->askQuestion = [this] (const Vyxalor::presets::Controller::Question& q, std::function<void()> onConfirm)
    {
        // The empty handler between the two is the cancel action: declining runs nothing, and only
        // onConfirm carries the operation on.
        VyxDialog::showConfirm (*this, q.title, q.text, std::move (onConfirm), {}, q.confirmButton, q.cancelButton);
    };
    presetController->askName = [this] (const Vyxalor::presets::Controller::NamePrompt& n,
                                        std::function<void (const juce::String&)> onSubmit)
    {
        // The wrapper takes the text by value, passes it on by reference and tolerates an empty
        // onSubmit.
        VyxDialog::showTextInput (*this, n.title, n.prompt, n.initialText, true,
                                  [submit = std::move (onSubmit)] (juce::String text) { if (submit) submit (text); },
                                  {}, n.confirmButton);
    };
}
