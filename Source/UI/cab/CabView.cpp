/*
 * Builds the cabinet tab and keeps its controls in step with the processor's parameters. The
 * constructor caches raw parameter values first, because the blend and EQ helpers read them, then
 * makes the controls, value labels and attachments, and ends by syncing the EQ switch and card.
 * From then on timerTick_ drives what depends on time: alignment steps, status words, click
 * flashes and label fades. syncSelectorAfterPreset_ brings one slot's selector to the cabinet a
 * preset names. The destructor detaches looks, callbacks and attachments in a fixed order before
 * the members go.
 */
#include "CabView.h"

#include "engine/FactoryCabs.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/EditorLooks.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/MasterKnobLook.h"
#include "UI/kit/Palette.h"
#include "UI/kit/ParameterAttachments.h"
#include "UI/kit/UiClock.h"
#include "UI/kit/UiResources.h"

using Vyxalor::ui::uiNowMs;

namespace
{
    // Both images load on the first call, whichever one is asked for, and are kept, so later
    // paints load nothing.
    const juce::Image& ledImage (bool unmud)
    {
        static const juce::Image eq = Vyxalor::ui::loadUiImage ("CAB_EQLED_ON.png");
        static const juce::Image grelm = Vyxalor::ui::loadUiImage ("CAB_GRELMLED_ON.png");
        return unmud ? grelm : eq;
    }

    void drawStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area)
    {
        if (! image.isValid() || area.isEmpty())
            return;
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (image, area.toFloat());
    }
}

//==================================================================================================
CabView::CabView (VyxQorAmpAudioProcessor& p, MasterKnobLookAndFeel& look)
    : TabView ("CAB_BG_png"),
      processor (p),
      knobLook (look),
      cab1PhaseButton (p.apvts, vyxparams::id::cab1PhaseFlip), cab2PhaseButton (p.apvts, vyxparams::id::cab2PhaseFlip),
      cab1PowerButton (p.apvts, vyxparams::id::cab1On), cab2PowerButton (p.apvts, vyxparams::id::cab2On)
{
    // Starting drag distances for all six sliders. The delay knobs and the two bars get their own
    // values further down, so 500 and 4000 last only for the volume knobs.
    for (auto* slider : { &cab1VolSlider, &cab1DelaySlider, &cab2VolSlider, &cab2DelaySlider, &blendPad, &roomBar })
    {
        slider->dragExtent = 500;
        slider->shiftDragExtent = 4000;
    }

    auto& state = processor.apvts;
    // These point at the parameters' atomics, or are null for an unknown id; cabOn_ and
    // refreshEqCardState_ count null as off. They must be set before blendChanged_ is first called
    // below.
    cab1OnValue = state.getRawParameterValue (vyxparams::id::cab1On);
    cab2OnValue = state.getRawParameterValue (vyxparams::id::cab2On);
    unmudOnValue = state.getRawParameterValue (vyxparams::id::unmudOn);
    cabEqBypassValue = state.getRawParameterValue (vyxparams::id::cabEqBypass);

    viewLookAndFeel = std::make_unique<CabViewLNF>();
    // The component does not own its look, so viewLookAndFeel has to outlive this use of it; the
    // destructor detaches it first.
    setLookAndFeel (viewLookAndFeel.get());
    setOpaque (false);
    barLookAndFeel = std::make_unique<XYSliderLookAndFeel>();

    cab1Selector = std::make_unique<CabSelector> (processor, vyxparams::id::cab1Index, vyxparams::id::cab1On, "CAB 1");
    cab2Selector = std::make_unique<CabSelector> (processor, vyxparams::id::cab2Index, vyxparams::id::cab2On, "CAB 2");
    for (juce::Component* c : { (juce::Component*) cab1Selector.get(), (juce::Component*) cab2Selector.get(),
                                (juce::Component*) &cab1PowerButton, (juce::Component*) &cab2PowerButton,
                                (juce::Component*) &cab1PhaseButton, (juce::Component*) &cab2PhaseButton })
        addAndMakeVisible (*c);

    buttonAttachments.push_back (makeButtonAttachment (state, vyxparams::id::cab1On, cab1PowerButton));
    buttonAttachments.push_back (makeButtonAttachment (state, vyxparams::id::cab2On, cab2PowerButton));

    setupFader_ (cab1VolSlider, cab1VolLabel, "VOL");
    setupFader_ (cab1DelaySlider, cab1DelayLabel, "DELAY");
    setupFader_ (cab2VolSlider, cab2VolLabel, "VOL");
    setupFader_ (cab2DelaySlider, cab2DelayLabel, "DELAY");
    for (auto* delay : { &cab1DelaySlider, &cab2DelaySlider })
    {
        // Coarser with shift on purpose: the delays are set by ear in two speeds.
        delay->dragExtent = 2200;
        delay->shiftDragExtent = 1100;
    }

    // The lambdas refer to the processor's parameter tree itself, not to the local reference, so
    // they stay valid after the constructor returns for as long as the processor lives.
    cab1VolFader = std::make_unique<ValueLabelFader> (cab1VolSlider, cab1VolLabel, [&state] { return Vyxalor::ui::cab::levelText (state, vyxparams::id::cab1Vol); }, "VOL");
    cab1DelayFader = std::make_unique<ValueLabelFader> (cab1DelaySlider, cab1DelayLabel, [&state] { return Vyxalor::ui::cab::delayText (state, vyxparams::id::cab1Delay); }, "DELAY");
    cab2VolFader = std::make_unique<ValueLabelFader> (cab2VolSlider, cab2VolLabel, [&state] { return Vyxalor::ui::cab::levelText (state, vyxparams::id::cab2Vol); }, "VOL");
    cab2DelayFader = std::make_unique<ValueLabelFader> (cab2DelaySlider, cab2DelayLabel, [&state] { return Vyxalor::ui::cab::delayText (state, vyxparams::id::cab2Delay); }, "DELAY");

    for (auto* knob : { &cab1VolSlider, &cab1DelaySlider, &cab2VolSlider, &cab2DelaySlider })
        holdHoverWhileDragged (*knob);

    for (auto* bar : { &blendPad, &roomBar })
    {
        bar->setSliderStyle (juce::Slider::LinearHorizontal);
        bar->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // With snapping off, a press on the track does not make the thumb jump; the value moves by
        // the distance dragged, which is what the drag extents below scale.
        bar->setSliderSnapsToMousePosition (false);
        bar->setLookAndFeel (barLookAndFeel.get());
        bar->dragExtent = 425;
        bar->shiftDragExtent = 3400;
        addAndMakeVisible (*bar);
    }
    // The pad is a balance, 0 for cabinet 1 alone and 1 for cabinet 2 alone, so it shows a thumb
    // without a filled part.
    blendPad.getProperties().set (Vyxalor::ui::props::vyxHideProgressFill, true);

    roomLabel.setJustificationType (juce::Justification::centred);
    roomLabel.setFont (makeMediumFont (18.0f));
    roomLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (roomLabel);
    roomFader = std::make_unique<ValueLabelFader> (roomBar, roomLabel, [this] { return Vyxalor::ui::cab::roomText (roomBar.getValue()); }, "ROOM");

    for (auto* bar : { &blendPad, &roomBar })
    {
        registerHoverTarget (*bar, false);
        holdHoverWhileDragged (*bar);
    }

    blendValueLabel.setJustificationType (juce::Justification::centred);
    blendValueLabel.setFont (makeMediumFont (18.0f));
    blendValueLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    // resized() puts this label at y 486 while the enlarged pad reaches down to 492. The label
    // lies on top, so it would take the presses in those 6 px if it accepted the mouse.
    blendValueLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (blendValueLabel);

    // Set before the blend attachment exists, so that a value change the attachment announces
    // already reaches the label. Assigning the callback does not run it, hence the direct call for
    // the first text.
    blendPad.onValueChange = [this] { blendChanged_(); };
    blendChanged_();

    for (auto [id, slider] : { std::pair<const char*, juce::Slider*> { vyxparams::id::cab1Vol, &cab1VolSlider }, { vyxparams::id::cab1Delay, &cab1DelaySlider },
                               { vyxparams::id::cab2Vol, &cab2VolSlider }, { vyxparams::id::cab2Delay, &cab2DelaySlider },
                               { vyxparams::id::cabBlend, &blendPad }, { vyxparams::id::shortRoomMix, &roomBar } })
        sliderAttachments.push_back (makeSliderAttachment (state, id, *slider));
    buttonAttachments.push_back (makeButtonAttachment (state, vyxparams::id::cab1PhaseFlip, cab1PhaseButton));
    buttonAttachments.push_back (makeButtonAttachment (state, vyxparams::id::cab2PhaseFlip, cab2PhaseButton));

    // Has to follow the attachments: the pad must end up on the value that matches the power
    // switches, not on the stored blend when only one cabinet is on.
    updateBlendPad_();

    eqCard = std::make_unique<EqCard> (processor);
    addAndMakeVisible (*eqCard);

    for (auto* toggle : { &eqPowerToggle, &unmudToggle })
    {
        addAndMakeVisible (*toggle);
        // The button flips its state before onClick runs, so onEqPowerClicked_ reads the new
        // state. The look draws nothing because the lit artwork comes from paintOverChildren.
        toggle->setClickingTogglesState (true);
        toggle->setButtonText ({});
        toggle->setLookAndFeel (&noDrawLook());
    }
    // This switch is on while the bypass parameter is off. Because of that inversion it gets no
    // button attachment as unmudToggle does; onEqPowerClicked_ writes the parameter and
    // syncEqPowerButton_ reads it back.
    setAutomationParameterProperty (eqPowerToggle, state, vyxparams::id::cabEqBypass);
    cabEqBypassParam = dynamic_cast<juce::AudioParameterBool*> (state.getParameter (vyxparams::id::cabEqBypass));
    if (const bool eqActive = cabEqBypassParam != nullptr && cabEqBypassParam->get() == false; eqPowerToggle.getToggleState() != eqActive)
        eqPowerToggle.setToggleState (eqActive, juce::dontSendNotification);
    unmudAttachment = makeButtonAttachment (state, vyxparams::id::unmudOn, unmudToggle);

    addAndMakeVisible (randoButton);
    randoButton.setTooltip ("Picks two random cabinets, then aligns them.");
    randoButton.onClick = [this] { onRandoClicked_(); };
    addAndMakeVisible (alignButton);
    alignButton.setTooltip ("Align the timing and polarity of the two selected cabinets.");
    alignButton.onClick = [this] { onAlignClicked_(); };

    eqPowerToggle.onClick = [this] { onEqPowerClicked_(); };

    syncEqPowerButton_();
    refreshEqCardState_();
}

CabView::~CabView()
{
    // The sliders and toggles are members and outlive this body, so they must let go of their
    // looks here. barLookAndFeel in particular is deleted a few lines down, and JUCE does not
    // allow a look to be deleted while a component still uses it.
    for (juce::Component* c : { (juce::Component*) &cab1VolSlider, (juce::Component*) &cab1DelaySlider,
                                (juce::Component*) &cab2VolSlider, (juce::Component*) &cab2DelaySlider,
                                (juce::Component*) &blendPad, (juce::Component*) &roomBar,
                                (juce::Component*) &unmudToggle, (juce::Component*) &eqPowerToggle })
        c->setLookAndFeel (nullptr);
    // Both callbacks capture this view.
    randoButton.onClick = nullptr;
    alignButton.onClick = nullptr;
    setLookAndFeel (nullptr);
    barLookAndFeel.reset();

    // Attachments and faders go before the controls they hold; the selectors before the view's look.
    buttonAttachments.clear();
    sliderAttachments.clear();
    roomFader.reset();
    cab2DelayFader.reset();
    cab2VolFader.reset();
    cab1DelayFader.reset();
    cab1VolFader.reset();
    cab2Selector.reset();
    cab1Selector.reset();
    unmudAttachment.reset();
}

// Shared set-up of the four rotary knobs. The caption is only the label's first text; the
// ValueLabelFader made afterwards gets the same caption together with a function for the value
// text. The knob look is borrowed from the caller of the constructor, not owned.
void CabView::setupFader_ (InteractiveSlider& slider, juce::Label& label, const juce::String& caption)
{
    slider.setLookAndFeel (&knobLook);
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (slider);
    registerHoverTarget (slider, false);
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (makeMediumFont (18.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (label);
}

// Slot 2 means the second cabinet, any other number the first. The index counts from 1, and
// numbers below that are raised to 1. A user response is handed to selectUserIr and ends the call;
// the factory path runs otherwise, including when no user response is loaded.
void CabView::syncSelectorAfterPreset_ (int slot, bool useUser, int index)
{
    auto* selector = (slot == 2 ? cab2Selector : cab1Selector).get();
    if (selector == nullptr)
        return;

    index = juce::jmax (1, index);
    if (useUser)
    {
        const int n = processor.getUserIrNames (selector->slot).size();
        if (n >= 1)
        {
            // With 3 responses loaded, a preset index of 9 selects number 3.
            selector->selectUserIr (juce::jmin (index, n));
            return;
        }

        // The preset asks for user impulse responses that are not loaded: the default factory cabinet.
        auto* parameter = processor.apvts.getParameter (selector->indexParamID);
        // The parameter stores its default in the 0..1 range, so it is converted back to a cabinet
        // number first. Without the parameter, slot 2 falls back to 7 and slot 1 to 1.
        index = parameter != nullptr ? juce::roundToInt (parameter->convertFrom0to1 (parameter->getDefaultValue()))
                                     : (selector->slot == 2 ? 7 : 1);
    }
    else
    {
        index = juce::jmin (index, getFactoryCabCount());
    }

    // The processor and sourceMode are switched before the box changes, so whatever reacts to the
    // box's notification already finds the factory source.
    processor.useFactoryCab (selector->slot);
    selector->sourceMode = 0;
    // Clearing the text also drops the selected id. Without this, choosing the id the box already
    // held could count as no change, and setSelectedId would send no notification.
    selector->comboBox.setText ({}, juce::dontSendNotification);
    selector->comboBox.setSelectedId (index, juce::sendNotification);
}

void CabView::setMessageHandler (std::function<void (const juce::String&, const juce::String&)> handler)
{
    // Each selector gets its own copy of the handler, so a later change needs another call here.
    for (auto* selector : { cab1Selector.get(), cab2Selector.get() })
        if (selector != nullptr)
            selector->onMessage = handler;
}

//==================================================================================================
bool CabView::cabOn_ (int slot) const noexcept
{
    const auto* value = slot == 2 ? cab2OnValue : cab1OnValue;
    return value != nullptr && value->load() > 0.5f;
}

// Puts the pad where the sound is: the stored blend with both cabinets on, 0 with only the first,
// 1 with only the second, and 0.5 with neither. It can be moved only while both are on.
void CabView::updateBlendPad_()
{
    const bool on1 = cabOn_ (1), on2 = cabOn_ (2);
    const double value = on1 && on2 ? Vyxalor::ui::cab::rawValueOr (processor.apvts, vyxparams::id::cabBlend, 0.5f)
                       : on1        ? 0.0
                       : on2        ? 1.0
                                    : 0.5;
    // Shown without notification: the pad shows what is heard, "cabBlend" keeps what was set.
    blendPad.setValue (value, juce::dontSendNotification);
    // The silent setValue above does not run the callback, so it is called by hand to refresh the
    // value label.
    if (blendPad.onValueChange)
        blendPad.onValueChange();
    blendPad.setEnabled (on1 && on2);
}

// Holds the pad in place when the stored blend changes while a cabinet is off: with only cabinet 2
// on, an incoming 0.3 is put back to 1. The correction is silent, so it neither calls this method
// again nor overwrites the parameter.
void CabView::blendChanged_()
{
    const bool on1 = cabOn_ (1), on2 = cabOn_ (2);
    if (! (on1 && on2))
        blendPad.setValue (on1 ? 0.0 : on2 ? 1.0 : 0.5, juce::dontSendNotification);
    blendValueLabel.showBlend (blendPad.getValue());
}

void CabView::syncEqPowerButton_()
{
    const bool eqActive = cabEqBypassParam != nullptr && cabEqBypassParam->get() == false;
    if (eqPowerToggle.getToggleState() != eqActive)
        eqPowerToggle.setToggleState (eqActive, juce::dontSendNotification);

    // The EQ light is painted by this view over the toggle, so the view's own area must be
    // redrawn. Before the first layout the area is empty and nothing is requested.
    if (auto area = eqPowerToggle.getBounds().getIntersection (getLocalBounds()); ! area.isEmpty())
        repaint (area);
}

void CabView::refreshEqCardState_()
{
    if (eqCard == nullptr)
        return;
    const bool eqActive = cabEqBypassParam != nullptr && cabEqBypassParam->get() == false;
    const bool unmudActive = unmudOnValue != nullptr && unmudOnValue->load() > 0.5f;
    eqCard->setActiveStates (eqActive, unmudActive);
}

// A switch turned on writes 0 to the bypass, turned off writes 1. The begin and end calls mark the
// change as one gesture for the host's automation. The sync then takes the state from the
// parameter, so without a parameter the switch drops back to off.
void CabView::onEqPowerClicked_()
{
    const bool on = eqPowerToggle.getToggleState();
    if (cabEqBypassParam != nullptr)
    {
        cabEqBypassParam->beginChangeGesture();
        cabEqBypassParam->setValueNotifyingHost (on ? 0.0f : 1.0f);
        cabEqBypassParam->endChangeGesture();
    }
    syncEqPowerButton_();
    refreshEqCardState_();
    if (eqCard != nullptr)
        eqCard->repaint();
}

void CabView::timerTick_ (juce::uint32 now, bool visible, bool onScreen)
{
    {
        // Alignment goes on while the tab is hidden, which is why it comes before the visibility
        // check. The longest step so far is kept in milliseconds.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        alignmentStep_ (now);
        longestAlignmentStepMs = juce::jmax (longestAlignmentStepMs, juce::Time::getMillisecondCounterHiRes() - started);
    }

    if (! visible)
        return;

    // A restored state named a user response that could not be loaded; the word waits in the
    // processor until this tab is shown on screen.
    const int noIr = onScreen ? processor.userIrAttention.exchange (0) : 0;
    for (int slot = 1; slot <= 2; ++slot)
        if ((noIr & (1 << (slot - 1))) != 0)
            showSelectorStatus (slot, "NO IR");

    for (auto* selector : { cab1Selector.get(), cab2Selector.get() })
    {
        if (selector == nullptr || selector->statusText.isEmpty())
            continue;
        // A status lasts 1200 ms in three phases of 400 ms; at 850 ms the phase is 2. The box is
        // repainted only when the phase changes, not on each tick. Resetting the phase to -1 makes
        // the next status repaint at its phase 0.
        const auto elapsed = now - selector->statusStartMs;
        if (elapsed >= 1200)
        {
            selector->statusText.clear();
            selector->statusBlinkPhase = -1;
            selector->comboBox.repaint();
        }
        else if (const int phase = (int) (elapsed / 400); phase != selector->statusBlinkPhase)
        {
            selector->statusBlinkPhase = phase;
            selector->comboBox.repaint();
        }
    }

    // A start time of 0 means no flash. Repainting continues through 339 ms after a click, then
    // stops by itself.
    for (auto* button : { &randoButton, &alignButton })
        if (button->clickFlashStartMs != 0 && now - button->clickFlashStartMs <= 339)
            button->repaint();

    for (auto* fader : { cab1VolFader.get(), cab1DelayFader.get(), cab2VolFader.get(), cab2DelayFader.get() })
        if (fader != nullptr)
            fader->tick (now);

    flushParkedMessage_ (now);

    if (roomFader != nullptr)
        roomFader->tick (now);

    if (eqCard != nullptr)
        eqCard->tick (now);

    // The same scheme for the step buttons, with a limit of 349 ms. The repaint covers the
    // selector's whole area, clipped to the view.
    for (auto* selector : { cab1Selector.get(), cab2Selector.get() })
        if (selector != nullptr && selector->clickFlashStartMs != 0 && now - selector->clickFlashStartMs <= 349)
            if (auto area = selector->getBounds().getIntersection (getLocalBounds()); ! area.isEmpty())
                repaint (area);
}

//==================================================================================================
void CabView::paint (juce::Graphics& g)
{
    TabView::paint (g);
}

void CabView::paintOverChildren (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    // When only the align button is being redrawn, as during its flash, nothing is left of the
    // clip and the lights are skipped. The saved state restores the clip on leaving.
    g.excludeClipRegion (alignButton.getBounds());
    if (g.isClipEmpty())
        return;

    // The lights follow the parameters, not the toggles' own state, so they also show changes that
    // come from the host or a preset once the area is repainted.
    if (cabEqBypassParam != nullptr && cabEqBypassParam->get() == false)
        drawStretched (g, ledImage (false), eqPowerToggle.getBounds());
    if (unmudOnValue != nullptr && unmudOnValue->load() > 0.5f)
        drawStretched (g, ledImage (true), unmudToggle.getBounds());
}

void CabView::resized()
{
    // The layout is in fixed pixels and does not look at the view's size. In this row the
    // selectors end at 432 and start again at 560, with the two 40 px buttons between them at 448
    // and 504, leaving 16 px gaps.
    if (cab1Selector != nullptr)
        cab1Selector->setBounds (48, 392, 384, 40);
    if (cab2Selector != nullptr)
        cab2Selector->setBounds (560, 392, 384, 40);

    cab1VolSlider.setBounds (104, 448, 64, 64);
    cab1PowerButton.setBounds (184, 456, 40, 40);
    cab1PhaseButton.setBounds (240, 456, 40, 40);
    cab1DelaySlider.setBounds (296, 448, 64, 64);
    cab2VolSlider.setBounds (616, 448, 64, 64);
    cab2PowerButton.setBounds (696, 456, 40, 40);
    cab2PhaseButton.setBounds (752, 456, 40, 40);
    cab2DelaySlider.setBounds (808, 448, 64, 64);

    // Centres a 96 px label under each 64 px knob: the first knob starts at 104, its middle is
    // 136, so its label starts at 88.
    for (auto [knob, label] : { std::pair<juce::Slider*, juce::Label*> { &cab1VolSlider, &cab1VolLabel }, { &cab1DelaySlider, &cab1DelayLabel },
                                { &cab2VolSlider, &cab2VolLabel }, { &cab2DelaySlider, &cab2DelayLabel } })
        label->setBounds (knob->getX() + knob->getWidth() / 2 - 48, knob->getBottom(), 96, 16);

    // Labels sit under the nominal bars; the bars then grow so the thumb has room at both ends.
    const juce::Rectangle<int> padArea (400, 464, 192, 22), roomArea (400, 512, 192, 22);
    blendValueLabel.setBounds (padArea.getX(), padArea.getBottom(), padArea.getWidth(), 24);
    roomLabel.setBounds (roomArea.getX(), roomArea.getBottom(), roomArea.getWidth(), 24);
    // The pad grows from 192 by 22 to 204 by 34, and 34 is twice the thumb radius of 17 that the
    // look reports.
    blendPad.setBounds (padArea.expanded (6));
    roomBar.setBounds (roomArea.expanded (6));

    // These bounds are both the click areas and the rectangles the LED images are stretched into,
    // so moving a toggle moves its light.
    eqPowerToggle.setBounds (344, 288, 112, 96);
    unmudToggle.setBounds (544, 288, 112, 96);
    if (eqCard != nullptr)
        eqCard->setBounds (16, 16, 960, 272);

    randoButton.setBounds (448, 392, 40, 40);
    alignButton.setBounds (504, 392, 40, 40);
}
