/*
 * Builds the rack tab and keeps its knobs in step with the parameters. Thirteen knobs rely on
 * slider attachments, while TIME is driven by hand because its range and its target switch between
 * two parameters. updateDelayTimeKnob_ carries parameter values into TIME silently, and the
 * handlers from installTimeKnobHandlers_ carry user changes back out inside host gestures.
 * timeKnobShowsDivision records which unit the knob holds, and timeDragParameter pins the target
 * of a running drag. Knob looks must exist before the knobs are set up, and must be detached again
 * before they are destroyed.
 */
#include "SFXView.h"

#include "RackValueTexts.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/kit/ParameterAttachments.h"
#include "UI/kit/UiResources.h"

#include <cmath>
#include <utility>

namespace
{
    using Vyxalor::ui::loadUiImage;

    // The TIME knob turns 135 degrees either side of twelve o'clock (the framework wants positive angles).
    constexpr float timeArcStart = juce::MathConstants<float>::pi * 1.25f;
    // 495 degrees, 270 past the start at 225; the end angle has to be the larger of the two.
    constexpr float timeArcEnd = juce::MathConstants<float>::pi * 2.75f;

    // Zero or one choice gives 0, never -1, so the clamps that use this as their upper bound keep
    // their limits in order.
    int lastChoiceIndex (const juce::AudioParameterChoice& choice)
    {
        const int n = choice.choices.size();
        return n >= 2 ? n - 1 : 0;
    }

    int defaultChoiceIndex (juce::AudioParameterChoice& choice)
    {
        // getDefaultValue is private in JUCE's concrete parameter classes, so it is called through
        // the base class. It returns a 0 to 1 position, which is converted to an index and rounded
        // because the float conversion may land just beside a whole number.
        const auto index = (int) std::nearbyint (choice.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (choice).getDefaultValue()));
        return juce::jlimit (0, lastChoiceIndex (choice), index);
    }

    float defaultTime (juce::AudioParameterFloat& time)
    {
        // The trip through the 0 to 1 form can leave the default slightly off the range's step, so
        // it is snapped back on.
        return time.getNormalisableRange().snapToLegalValue (time.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (time).getDefaultValue()));
    }

    /** Writes a TIME knob value to the parameter it stands for: an index, or milliseconds. */
    void writeTimeParameter (juce::RangedAudioParameter* parameter, double knobValue)
    {
        // Opens no gesture itself; callers must have begun one. A null parameter matches neither
        // cast and nothing is written.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            // A knob value of 2.6 selects index 3, and anything beyond the list is held to its
            // last entry.
            const int index = juce::jlimit (0, lastChoiceIndex (*choice), (int) std::nearbyint (knobValue));
            choice->setValueNotifyingHost (choice->convertTo0to1 ((float) index));
        }
        else if (auto* time = dynamic_cast<juce::AudioParameterFloat*> (parameter))
        {
            time->setValueNotifyingHost (time->convertTo0to1 ((float) knobValue));
        }
    }
}

SFXView::SFXView (VyxQorAmpAudioProcessor& p)
    : TabView ("QOR_RACK_BG_png"),
      processor (p),
      reverbSwitchOnImage (loadUiImage ("QOR_RACK_REV_SWITCH_ON_png")),
      delaySwitchOnImage (loadUiImage ("QOR_RACK_DLY_SWITCH_ON_png")),
      chorusSwitchOnImage (loadUiImage ("LED_RACK_CHO_SWITCH_ON_png")),
      delayMsImage (loadUiImage ("QOR_DLY_MS_png")),
      delaySyncImage (loadUiImage ("QOR_DLY_SYNC_png")),
      delayChorusImage (loadUiImage ("QOR_DLY_CHO_png")),
      chorusLedOnImage (loadUiImage ("QOR_RACK_CHO_LED_ON_png")),
      chorusLedOffImage (loadUiImage ("QOR_RACK_CHO_LED_OFF_png")),
      delayKnobImage (loadUiImage ("QOR_RACK_DLY_KNOB_png")),
      reverbKnobImage (loadUiImage ("QOR_RACK_REV_KNOB_png")),
      chorusKnobImage (loadUiImage ("QOR_RACK_CHO_KNOB_png"))
{
    auto& state = processor.apvts;
    // A missing parameter, or one of another type, leaves null here, and the TIME code then skips
    // its reads and writes.
    timeParameter = dynamic_cast<juce::AudioParameterFloat*> (state.getParameter (vyxparams::id::delayRackTime));
    divisionParameter = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (vyxparams::id::delayRackDivision));

    // Created before setUpKnob_ runs, since the knobs only borrow a pointer to their look.
    delayKnobLnf = std::make_unique<ImageKnobLookAndFeel> (delayKnobImage);
    reverbKnobLnf = std::make_unique<ImageKnobLookAndFeel> (reverbKnobImage);
    chorusKnobLnf = std::make_unique<ImageKnobLookAndFeel> (chorusKnobImage);

    for (auto* knob : { &timeKnob, &feedbackKnob, &modDepthKnob, &delayMixKnob, &delayLevelKnob })
        setUpKnob_ (*knob, *delayKnobLnf);

    delayPowerSwitch = std::make_unique<ImageToggleButton> (state, vyxparams::id::delayRackOn, delaySwitchOnImage);
    syncSwitch = std::make_unique<ImageToggleButton> (state, vyxparams::id::delayRackSync, delaySyncImage);
    syncSwitch->fadeArea = { 0.27f, 0.30f, 0.53f, 0.58f };
    syncSwitch->syncFade();
    modModeSwitch = std::make_unique<ImageToggleButton> (state, vyxparams::id::delayRackModMode, delayChorusImage);
    modModeSwitch->invertState = true;
    stereoSwitch = std::make_unique<ImageToggleButton> (state, vyxparams::id::delayRackStereoMode, delayMsImage);

    for (auto* s : { delayPowerSwitch.get(), modModeSwitch.get(), stereoSwitch.get(), syncSwitch.get() })
        addAndMakeVisible (*s);

    feedbackAttachment = makeSliderAttachment (state, vyxparams::id::delayRackFeedback, feedbackKnob);
    modDepthAttachment = makeSliderAttachment (state, vyxparams::id::delayRackModDepth, modDepthKnob);
    delayMixAttachment = makeSliderAttachment (state, vyxparams::id::delayRackMix, delayMixKnob);
    delayLevelAttachment = makeSliderAttachment (state, vyxparams::id::delayRackLevel, delayLevelKnob);

    installTimeKnobHandlers_();
    // Sends TIME's mouse events to this view's mouseUp as well, which handles the Alt-click reset;
    // false leaves out the knob's child components.
    timeKnob.addMouseListener (this, false);
    // Re-shapes TIME on the click itself, without waiting for the editor's next call.
    syncSwitch->button.onClick = [this] { updateDelayTimeKnob_(); };

    for (auto* knob : std::initializer_list<juce::Slider*> { &predelayKnob, &decayKnob, &hpfKnob, &lpfKnob, &reverbMixKnob, &tailKnob })
        setUpKnob_ (*knob, *reverbKnobLnf);

    reverbPowerSwitch = std::make_unique<ImageToggleButton> (state, vyxparams::id::reverbRackOn, reverbSwitchOnImage);
    reverbPowerSwitch->fadeArea = { 0.04f, 0.00f, 0.83f, 0.32f };
    reverbPowerSwitch->syncFade();
    addAndMakeVisible (*reverbPowerSwitch);

    predelayAttachment = makeSliderAttachment (state, vyxparams::id::reverbRackPredelay, predelayKnob);
    decayAttachment = makeSliderAttachment (state, vyxparams::id::reverbRackDecay, decayKnob);
    hpfAttachment = std::make_unique<SliderAttachment> (state, vyxparams::id::reverbRackHpf, hpfKnob);
    setAutomationParameterProperty (hpfKnob, state, vyxparams::id::reverbRackHpf);
    lpfAttachment = makeSliderAttachment (state, vyxparams::id::reverbRackLpf, lpfKnob);
    reverbMixAttachment = makeSliderAttachment (state, vyxparams::id::reverbRackMix, reverbMixKnob);
    tailAttachment = makeSliderAttachment (state, vyxparams::id::reverbRackTail, tailKnob);

    for (auto* knob : { &rateKnob, &depthKnob, &chorusMixKnob })
        setUpKnob_ (*knob, *chorusKnobLnf);

    chorusPowerSwitch = std::make_unique<ImageToggleButton> (state, vyxparams::id::chorusRackOn, chorusSwitchOnImage);
    prePostSwitch = std::make_unique<ImageStateButton> (state, vyxparams::id::chorusRackPrePost, chorusLedOffImage, chorusLedOnImage);
    prePostSwitch->fadeArea = { 0.22f, 0.32f, 0.55f, 0.40f };
    prePostSwitch->syncFade();
    addAndMakeVisible (*chorusPowerSwitch);
    addAndMakeVisible (*prePostSwitch);

    rateAttachment = makeSliderAttachment (state, vyxparams::id::chorusRackRate, rateKnob);
    depthAttachment = makeSliderAttachment (state, vyxparams::id::chorusRackDepth, depthKnob);
    chorusMixAttachment = makeSliderAttachment (state, vyxparams::id::chorusRackMix, chorusMixKnob);

    addValueOverlays_();

    // A view on its own is usable at once; the editor re-shapes it again after presets and polls.
    updateDelayTimeKnob_();
}

SFXView::~SFXView()
{
    // The view owns the looks as well as the knobs, so the knobs let go of them before either is
    // destroyed.
    for (auto* knob : knobsInOrder())
        knob->setLookAndFeel (nullptr);
    // The knob member outlives this body, and must not keep a listener that is already being torn
    // down.
    timeKnob.removeMouseListener (this);
}

std::array<juce::Slider*, SFXView::numKnobs> SFXView::knobsInOrder() noexcept
{
    // The position in this list is a shared index: the rows in addValueOverlays_, the places in
    // resized and the slots of knobOverlays use the same order. Moving a knob here means moving it
    // in the other tables too. Indices 11 to 13 are the chorus knobs, which resized relies on.
    return { &timeKnob, &feedbackKnob, &modDepthKnob, &delayMixKnob, &delayLevelKnob,
             &predelayKnob, &decayKnob, &hpfKnob, &lpfKnob, &reverbMixKnob, &tailKnob,
             &rateKnob, &depthKnob, &chorusMixKnob };
}

// The look is not owned by the knob and must stay alive until the destructor clears it.
void SFXView::setUpKnob_ (juce::Slider& knob, ImageKnobLookAndFeel& look)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (&look);
    addAndMakeVisible (knob);
}

bool SFXView::synced() const
{
    // The raw value is a float even for a switch, so above 0.5 counts as on. The parameter has to
    // exist in the state.
    return processor.apvts.getRawParameterValue (vyxparams::id::delayRackSync)->load() > 0.5f;
}

void SFXView::installTimeKnobHandlers_()
{
    // Handlers already on the knob are kept and called from the new ones, so behaviour installed
    // earlier still runs. Call this once: a second call would wrap the first set, and each change
    // would be written twice.
    auto previousValueChange = std::move (timeKnob.onValueChange);
    auto previousDragStart = std::move (timeKnob.onDragStart);
    auto previousDragEnd = std::move (timeKnob.onDragEnd);

    timeKnob.onValueChange = [this, previousValueChange]
    {
        if (timeDragParameter != nullptr)
        {
            // The drag's gesture is already open, so only the value is written, to the parameter
            // chosen when the drag began.
            writeTimeParameter (timeDragParameter, timeKnob.getValue());
        }
        else if (auto* target = timeKnobParameter())
        {
            // A reset outside a drag is still one host gesture.
            target->beginChangeGesture();
            writeTimeParameter (target, timeKnob.getValue());
            target->endChangeGesture();
        }

        if (previousValueChange)
            previousValueChange();
    };

    timeKnob.onDragStart = [this, previousDragStart]
    {
        if (previousDragStart)
            previousDragStart();

        // If a drag starts while an earlier one never reported its end, the old gesture is closed
        // first, keeping begins and ends paired for the host.
        if (timeDragParameter != nullptr)
            timeDragParameter->endChangeGesture();

        // Chosen by the knob's present shape and not by the sync switch, because the values about
        // to arrive are in the unit of that shape.
        timeDragParameter = timeKnobParameter();
        if (timeDragParameter != nullptr)
            timeDragParameter->beginChangeGesture();
    };

    timeKnob.onDragEnd = [this, previousDragEnd]
    {
        if (previousDragEnd)
            previousDragEnd();

        // The pointer is cleared before the gesture ends, so code that reacts to the end already
        // sees no drag and may re-shape the knob.
        if (auto* parameter = std::exchange (timeDragParameter, nullptr))
            parameter->endChangeGesture();
    };
}

void SFXView::updateDelayTimeKnob_()
{
    const bool division = synced();
    // Done before the early return, so the automation property follows the sync switch even while
    // the knob is held.
    setAutomationParameterProperty (timeKnob, processor.apvts, division ? vyxparams::id::delayRackDivision : vyxparams::id::delayRackTime);

    // A new range under a running drag would change the meaning of its values, such as index 3
    // turning into 3 ms. The shape stays as it is until a later call finds the knob free.
    if (timeKnob.isMouseButtonDown() || timeDragParameter != nullptr)
        return;

    // The conditional passes null for the mode that is not active, so at most one branch runs. If
    // the active parameter is missing, range, value and flag all stay as they were.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (division ? divisionParameter : nullptr))
    {
        const int last = lastChoiceIndex (*choice);
        // Interval 1 makes the knob stop on whole indices; eight choices give a range of 0 to 7.
        timeKnob.setNormalisableRange (juce::NormalisableRange<double> (0.0, (double) last, 1.0));
        timeKnob.setValue (std::nearbyint ((double) choice->getIndex()), juce::dontSendNotification);
        // The modifier argument makes a single Alt-click reset the knob as a double-click does.
        timeKnob.setDoubleClickReturnValue (true, defaultChoiceIndex (*choice), juce::ModifierKeys::altModifier);
        // Must change together with the range, since timeKnobParameter uses this flag to decide
        // where a knob value is written.
        timeKnobShowsDivision = true;
    }
    else if (auto* time = dynamic_cast<juce::AudioParameterFloat*> (division ? nullptr : timeParameter))
    {
        const auto& r = time->getNormalisableRange();
        // The slider works in double and the parameter in float, so the range is rebuilt from its
        // numbers. It is set before the value, which would otherwise be clamped to the old range:
        // 400 ms against 0 to 7 would end up as 7.
        timeKnob.setNormalisableRange (juce::NormalisableRange<double> (r.start, r.end, r.interval, r.skew, false));
        timeKnob.setValue (time->get(), juce::dontSendNotification);
        timeKnob.setDoubleClickReturnValue (true, defaultTime (*time), juce::ModifierKeys::altModifier);
        timeKnobShowsDivision = false;
    }

    // The last argument stops the knob at the ends of its arc instead of letting it wrap round.
    timeKnob.setRotaryParameters (timeArcStart, timeArcEnd, true);
}

void SFXView::updateDelayStereoButton()
{
    if (stereoSwitch == nullptr)
        return;

    // Only mono in with mono out disables the switch; one input with two outputs leaves it usable.
    const bool enabled = ! (processor.getTotalNumInputChannels() == 1 && processor.getTotalNumOutputChannels() == 1);
    const bool on = processor.apvts.getRawParameterValue (vyxparams::id::delayRackStereoMode)->load() > 0.5f;
    // Changes the picture only: in mono the switch shows off while the parameter keeps its value,
    // so the stored choice reappears once the channel counts allow it.
    stereoSwitch->button.setToggleState (on && enabled, juce::dontSendNotification);
    stereoSwitch->button.setEnabled (enabled);
    stereoSwitch->setEnabled (enabled);
    stereoSwitch->repaint();
}

void SFXView::mouseUp (const juce::MouseEvent& e)
{
    // This view's own mouse events arrive here too, so the source is checked. Only an Alt-click
    // without movement is a reset; an Alt-drag remains a normal edit.
    if (e.eventComponent != &timeKnob || ! e.mods.isAltDown() || e.mouseWasDraggedSinceMouseDown())
        return;

    // Reads the live sync state and not the knob's shape, which may lag behind it; the end of this
    // method deals with that difference.
    const bool division = synced();
    juce::RangedAudioParameter* target = nullptr;
    double value = 0.0;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (division ? divisionParameter : nullptr))
    {
        target = choice;
        value = defaultChoiceIndex (*choice);
    }
    else if (auto* time = dynamic_cast<juce::AudioParameterFloat*> (division ? nullptr : timeParameter))
    {
        target = time;
        value = defaultTime (*time);
    }

    if (target == nullptr)
        return;

    // The reset forms a complete host gesture of its own, with the value converted from an index
    // or milliseconds to the 0 to 1 form the host expects.
    target->beginChangeGesture();
    target->setValueNotifyingHost (target->convertTo0to1 ((float) value));
    target->endChangeGesture();

    // Silently: the knob's own handler would write the parameter a second time. A knob still
    // shaped for the other parameter takes its new shape instead.
    if (target == timeKnobParameter())
        timeKnob.setValue (value, juce::dontSendNotification);
    else
        updateDelayTimeKnob_();
    timeKnob.repaint();
}

void SFXView::addKnobOverlay_ (juce::Slider& knob, std::function<juce::String()> textFunction, size_t slot)
{
    // Held for 2500 ms after the release, with a fade-in of 50 ms and a fade-out of 250 ms.
    auto bubble = std::make_unique<rackKnobValueOverlay> (knob, std::move (textFunction), 2500, 50, 250);
    bubble->repaint();
    // Unlike addAndMakeVisible, this adds the bubble without showing it.
    addChildComponent (*bubble);
    // The slot owns the bubble and the parent only refers to it. Filling a used slot destroys the
    // earlier bubble, which detaches itself from this view.
    knobOverlays[slot] = std::move (bubble);
}

void SFXView::addValueOverlays_()
{
    using F = RackValueFormat;
    struct Row { const char* id; F format; };
    // Row i describes knob i of knobsInOrder; a swapped pair would show one knob's value over
    // another. The array size does not catch a forgotten row: the last entries would simply have a
    // null ID.
    static constexpr Row rows[numKnobs] = {
        { vyxparams::id::delayRackTime, F::delayTime },          { vyxparams::id::delayRackFeedback, F::percentOfValue },
        { vyxparams::id::delayRackModDepth, F::percentOfTravel }, { vyxparams::id::delayRackMix, F::percentOfTravel },
        { vyxparams::id::delayRackLevel, F::decibels },           { vyxparams::id::reverbRackPredelay, F::milliseconds },
        { vyxparams::id::reverbRackDecay, F::decaySeconds },      { vyxparams::id::reverbRackHpf, F::hertz },
        { vyxparams::id::reverbRackLpf, F::hertz },               { vyxparams::id::reverbRackMix, F::percentOfTravel },
        { vyxparams::id::reverbRackTail, F::percentOfTravel },    { vyxparams::id::chorusRackRate, F::hertzTwoDecimals },
        { vyxparams::id::chorusRackDepth, F::percentOfTravel },   { vyxparams::id::chorusRackMix, F::percentOfTravel },
    };

    const auto knobs = knobsInOrder();
    for (size_t i = 0; i < knobs.size(); ++i)
        addKnobOverlay_ (*knobs[i], makeRackValueText (processor.apvts, rows[i].id, rows[i].format), i);
}

void SFXView::tickValueOverlays (juce::uint32 nowMs)
{
    // All bubbles are stepped with the same time, so fades that start together stay together.
    for (auto& bubble : knobOverlays)
        if (bubble != nullptr)
            bubble->tick (nowMs);
}

void SFXView::resized()
{
    // A control whose picture failed to load gets no bounds here. Coordinates are fixed pixels of
    // the tab, so its current size plays no part.
    const auto place = [] (juce::Component* control, const juce::Image& picture, juce::Rectangle<int> area)
    {
        if (control != nullptr && picture.isValid())
            control->setBounds (area);
    };

    place (delayPowerSwitch.get(), delaySwitchOnImage, { 888, 96, 64, 64 });
    place (syncSwitch.get(), delaySyncImage, { 312, 87, 80, 80 });
    place (modModeSwitch.get(), delayChorusImage, { 560, 96, 32, 64 });
    place (stereoSwitch.get(), delayMsImage, { 688, 96, 32, 64 });
    place (reverbPowerSwitch.get(), reverbSwitchOnImage, { 848, 225, 96, 112 });
    place (chorusPowerSwitch.get(), chorusSwitchOnImage, { 792, 416, 64, 64 });

    // List order is not screen order: the tail knob comes last in its row of the table but sits at
    // x 472, between decay at 376 and HPF at 568.
    const std::pair<juce::Slider*, juce::Point<int>> knobPlaces[numKnobs] = {
        { &timeKnob, { 400, 96 } },     { &feedbackKnob, { 480, 96 } },  { &modDepthKnob, { 608, 96 } },
        { &delayMixKnob, { 736, 96 } }, { &delayLevelKnob, { 816, 96 } },
        { &predelayKnob, { 280, 256 } }, { &decayKnob, { 376, 256 } },  { &hpfKnob, { 568, 256 } },
        { &lpfKnob, { 664, 256 } },      { &reverbMixKnob, { 760, 256 } }, { &tailKnob, { 472, 256 } },
        { &rateKnob, { 360, 416 } },     { &depthKnob, { 488, 416 } },  { &chorusMixKnob, { 616, 416 } },
    };

    for (size_t i = 0; i < (size_t) numKnobs; ++i)
    {
        auto* knob = knobPlaces[i].first;
        const juce::Rectangle<int> area (knobPlaces[i].second.x, knobPlaces[i].second.y, 64, 64);
        knob->setBounds (area);

        if (auto* bubble = knobOverlays[i].get())
        {
            // Chorus bubbles are 16 pixels larger than their knob and slightly offset. For the
            // rate knob at 360, 416 with size 64, the bubble lies at 353, 407 with size 80. The
            // other bubbles cover their knob exactly.
            const bool chorus = i >= 11;
            auto bubbleArea = chorus ? juce::Rectangle<int> (area.getX() - 7, area.getY() - 9,
                                                             juce::jmax (0, area.getWidth() + 16), juce::jmax (0, area.getHeight() + 16))
                                     : area;
            bubble->setBounds (bubbleArea);
            // Keeps the bubble above the knobs; false means that raising it does not take the
            // keyboard focus.
            bubble->toFront (false);
        }
    }

    place (prePostSwitch.get(), chorusLedOnImage, { 704, 416, 64, 64 });
}
