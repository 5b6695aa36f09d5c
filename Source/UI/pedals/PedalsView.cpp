/*
 * Puts live controls over a background picture of three stompboxes. The constructor goes pedal by
 * pedal: knobs, footswitch, LED, then the attachments that tie them to parameters. A footswitch
 * click changes its toggle state, which the attachment passes to the parameter and the LED picks
 * up as a button listener; a press on the LED clicks the footswitch in turn. The footswitches are
 * transparent, so their pressed look and the ZOVEZ switch position are painted in
 * paintOverChildren from the current button and parameter state, which needs a repaint of the view
 * when that state changes.
 */
#include "PedalsView.h"

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/kit/Palette.h"
#include "UI/kit/ParameterAttachments.h"
#include "UI/kit/UiResources.h"

namespace
{
    using Vyxalor::ui::loadUiImage;

    // Only the lamp of the ZOVEZ LED fades; its bezel switches at once.
    const juce::Rectangle<float> zovezLampArea (0.20f, 0.43f, 0.59f, 0.33f);

    // Stretches the picture to the target's bounds. Those are in the parent's coordinates, so g
    // must be the parent's context, as it is in paintOverChildren.
    void drawOver (juce::Graphics& g, const juce::Image& picture, const juce::Component& target)
    {
        if (! picture.isValid())
            return;

        const auto area = target.getBounds();
        // Scale first, then move: the other order would scale the offset too. A 96 pixel wide
        // picture over a 48 pixel switch at x = 144 is halved and then moved to 144; reversed, it
        // would land at 72.
        g.drawImageTransformed (picture, juce::AffineTransform::scale ((float) area.getWidth() / (float) picture.getWidth(),
                                                                       (float) area.getHeight() / (float) picture.getHeight())
                                             .translated ((float) area.getX(), (float) area.getY()));
    }
}

//==================================================================================================
PedalsView::LedImage::LedImage (juce::Button& switchToFollow, const juce::Image& picture)
    : ledImage (picture), footswitch (switchToFollow)
{
    footswitch.addListener (this);
    // Called by hand once, so the fade has a target before the footswitch sends its first change.
    buttonStateChanged (&footswitch);
    setInterceptsMouseClicks (true, false);
}

// Needs the footswitch to be still alive. PedalsView declares each footswitch before its LED, so
// the LED is destroyed first; keep that order.
PedalsView::LedImage::~LedImage()
{
    footswitch.removeListener (this);
}

// Button reports hover and press changes here as well as toggles, so the toggle state is read
// afresh instead of being flipped.
void PedalsView::LedImage::buttonStateChanged (juce::Button* button)
{
    if (button != &footswitch)
        return;

    fade.setTarget (footswitch.getToggleState());
    repaint();
}

void PedalsView::LedImage::mouseDown (const juce::MouseEvent&)
{
    // triggerClick() posts the click and returns, so the toggle state changes a little later. The
    // LED then hears of it through buttonStateChanged, just as for a direct click.
    footswitch.triggerClick();
}

void PedalsView::LedImage::paint (juce::Graphics& g)
{
    if (! ledImage.isValid())
        return;

    drawFadeAreaPicture (g, ledImage, { getWidth(), getHeight() }, fadeArea, footswitch.getToggleState(), fade.getLevel());
}

// Answers with the index stored on the footswitch, so the LED and its switch stand for the same
// parameter. The result is -1 when the switch is disabled or carries no index.
int PedalsView::LedImage::parameterIndexAt (juce::Point<int>)
{
    // isEnabled() also answers for the parents.
    if (! footswitch.isEnabled())
        return -1;

    const auto* index = footswitch.getProperties().getVarPointer (vyxAaxAutomationParameter);
    return index != nullptr ? (int) *index : -1;
}

//==================================================================================================
PedalsView::InvisibleSwitch::InvisibleSwitch (juce::AudioProcessorValueTreeState& state, juce::String id)
    : valueTreeState (state), parameterID (std::move (id))
{
}

// Acts on the press, not the release. The parameter is changed before the repaint is requested, so
// the next paint reads the new value.
void PedalsView::InvisibleSwitch::mouseDown (const juce::MouseEvent&)
{
    toggleBooleanParameter (valueTreeState, parameterID);

    // The view draws the switch's position; only the covered part changes.
    if (auto* parent = getParentComponent())
        parent->repaint (getBounds());
}

//==================================================================================================
PedalsView::PedalsView (VyxQorAmpAudioProcessor& p)
    : TabView ("QOR_PEDALS_BG_png"),
      processor (p),
      snapKnobImage (loadUiImage ("QOR_SNAP_KNOB_png")),
      snapLedImage (loadUiImage ("QOR_SNAP_LED_png")),
      eleKnobImage (loadUiImage ("QOR_ELE_KNOB_png")),
      eleLedImage (loadUiImage ("QOR_ELE_LED_png")),
      zovezKnobImage (loadUiImage ("QOR_ZOVEZ_KNOB_png")),
      zovezLedImage (loadUiImage ("QOR_ZOVEZ_LED_png")),
      snapToggleImage (loadUiImage ("QOR_SNAP_TOGGLE_png")),
      eleToggleImage (loadUiImage ("QOR_ELE_TOGGLE_png")),
      zovezSwitchImage (loadUiImage ("QOR_ZOVEZ_SWITCH_png")),
      zovezToggleImage (loadUiImage ("QOR_ZOVEZ_TOGGLE_png"))
{
    // The looks must exist before the addKnob_ calls below dereference them.
    snapKnobLnf = std::make_unique<ImageKnobLookAndFeel> (snapKnobImage);
    eleKnobLnf = std::make_unique<ImageKnobLookAndFeel> (eleKnobImage);
    zovezKnobLnf = std::make_unique<ImageKnobLookAndFeel> (zovezKnobImage);

    auto& state = processor.apvts;

    for (auto* knob : { &snapSensitivityKnob, &snapOutputKnob, &snapSnapKnob })
        addKnob_ (*knob, *snapKnobLnf);
    addFootswitch_ (snapFootswitch);
    // The LED is made before the power attachment, so the attachment's initial update of the
    // toggle state reaches it through the listener.
    snapLed = addLed_ (snapFootswitch, snapLedImage, {});
    snapSensitivityAttachment = makeSliderAttachment (state, vyxparams::id::snapPedalSensitivity, snapSensitivityKnob);
    snapSnapAttachment = makeSliderAttachment (state, vyxparams::id::snapPedalSnap, snapSnapKnob);
    snapOutputAttachment = makeSliderAttachment (state, vyxparams::id::snapPedalOutput, snapOutputKnob);
    snapPowerAttachment = makeButtonAttachment (state, vyxparams::id::snapPedalOn, snapFootswitch);

    for (auto* knob : { &eleDriveKnob, &eleToneKnob, &eleLevelKnob, &eleBiteKnob })
        addKnob_ (*knob, *eleKnobLnf);
    addFootswitch_ (eleFootswitch);
    eleLed = addLed_ (eleFootswitch, eleLedImage, {});
    eleDriveAttachment = makeSliderAttachment (state, vyxparams::id::zeruridiPedalDrive, eleDriveKnob);
    eleToneAttachment = makeSliderAttachment (state, vyxparams::id::zeruridiPedalTone, eleToneKnob);
    eleBiteAttachment = makeSliderAttachment (state, vyxparams::id::zeruridiPedalBite, eleBiteKnob);
    eleLevelAttachment = makeSliderAttachment (state, vyxparams::id::zeruridiPedalLevel, eleLevelKnob);
    elePowerAttachment = makeButtonAttachment (state, vyxparams::id::zeruridiPedalOn, eleFootswitch);

    for (auto* knob : { &zovezDriveKnob, &zovezLevelKnob })
        addKnob_ (*knob, *zovezKnobLnf);
    addFootswitch_ (zovezFootswitch);
    // The one LED with a fade area; the other two pass an empty rectangle.
    zovezLed = addLed_ (zovezFootswitch, zovezLedImage, zovezLampArea);
    zovezDriveAttachment = makeSliderAttachment (state, vyxparams::id::zovezPedalDrive, zovezDriveKnob);
    zovezLevelAttachment = makeSliderAttachment (state, vyxparams::id::zovezPedalLevel, zovezLevelKnob);
    zovezPowerAttachment = makeButtonAttachment (state, vyxparams::id::zovezPedalOn, zovezFootswitch);

    // This switch has no attachment object, because it writes the parameter itself. Its parameter
    // is therefore recorded on it separately in the next step.
    zovezTypeSwitch = std::make_unique<InvisibleSwitch> (state, vyxparams::id::zovezPedalType);
    setAutomationParameterProperty (*zovezTypeSwitch, state, vyxparams::id::zovezPedalType);
    zovezTypeSwitch->setInterceptsMouseClicks (true, false);
    zovezTypeSwitch->setOpaque (false);
    addAndMakeVisible (*zovezTypeSwitch);
}

// JUCE wants a custom look detached before it is deleted. Doing it here, while knobs and looks
// both exist, avoids relying on the order in which the members are destroyed.
PedalsView::~PedalsView()
{
    for (auto* knob : knobs())
        knob->setLookAndFeel (nullptr);
}

// Has to list each knob that got a look in the constructor: 3 + 4 + 2 = 9. A new knob needs an
// entry here and a larger array size, here and in the header.
std::array<InteractiveSlider*, 9> PedalsView::knobs() noexcept
{
    return { &snapSensitivityKnob, &snapOutputKnob, &snapSnapKnob, &eleDriveKnob, &eleToneKnob,
             &eleLevelKnob, &eleBiteKnob, &zovezDriveKnob, &zovezLevelKnob };
}

// The slider keeps a reference to the look without owning it; the view's unique_ptr does.
void PedalsView::addKnob_ (InteractiveSlider& knob, ImageKnobLookAndFeel& look)
{
    addAndMakeVisible (knob);
    knob.setLookAndFeel (&look);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

// Hides what the default look would draw, leaving the pedal picture visible while the button still
// takes clicks. Static, so that the captureless lambda in resized() can call it.
void PedalsView::makeTransparent_ (juce::ToggleButton& footswitch)
{
    footswitch.setOpaque (false);
    footswitch.setColour (juce::ToggleButton::textColourId, juce::Colours::transparentBlack);
    footswitch.setColour (juce::ToggleButton::tickColourId, juce::Colours::transparentBlack);
    footswitch.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
}

void PedalsView::addFootswitch_ (juce::ToggleButton& footswitch)
{
    addAndMakeVisible (footswitch);
    footswitch.setClickingTogglesState (true);
    footswitch.setButtonText ({});
    makeTransparent_ (footswitch);
    footswitch.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::transparentBlack);

    // The pressed picture is drawn over the children while the switch is down: clear it on release.
    footswitch.onClick = [this] { repaint(); };
}

// The caller must keep the returned pointer, since addAndMakeVisible does not take ownership. An
// LED is made even when its picture failed to load.
std::unique_ptr<PedalsView::LedImage> PedalsView::addLed_ (juce::ToggleButton& footswitch, const juce::Image& picture,
                                                           juce::Rectangle<float> fadeArea)
{
    auto led = std::make_unique<LedImage> (footswitch, picture);
    led->fadeArea = fadeArea;
    addAndMakeVisible (*led);
    return led;
}

// Positions are fixed pixels of the view, independent of its current size. They have to match the
// background picture.
void PedalsView::resized()
{
    const auto placeLed = [] (LedImage* led, juce::Rectangle<int> area)
    {
        // An LED without a picture keeps its empty bounds and so takes no mouse presses.
        if (led != nullptr && led->ledImage.isValid())
            led->setBounds (area);
    };
    const auto placeFootswitch = [] (juce::ToggleButton& footswitch, juce::Rectangle<int> area)
    {
        footswitch.setBounds (area);
        makeTransparent_ (footswitch);
    };

    snapSensitivityKnob.setBounds (64, 96, 80, 80);
    snapOutputKnob.setBounds (192, 96, 80, 80);
    snapSnapKnob.setBounds (128, 176, 80, 80);
    placeLed (snapLed.get(), { 136, 272, 64, 64 });
    placeFootswitch (snapFootswitch, { 144, 344, 48, 48 });

    eleDriveKnob.setBounds (400, 96, 80, 80);
    eleLevelKnob.setBounds (512, 96, 80, 80);
    eleToneKnob.setBounds (400, 208, 80, 80);
    eleBiteKnob.setBounds (512, 208, 80, 80);
    placeLed (eleLed.get(), { 464, 336, 64, 64 });
    placeFootswitch (eleFootswitch, { 472, 400, 48, 48 });

    zovezDriveKnob.setBounds (720, 112, 80, 80);
    zovezLevelKnob.setBounds (848, 112, 80, 80);
    if (zovezTypeSwitch != nullptr)
        zovezTypeSwitch->setBounds (800, 184, 48, 48);
    // The LED ends at y = 352 and the footswitch starts at 336, so they overlap by 16 pixels. The
    // LED was added later and lies in front; presses in that strip reach the footswitch through
    // LedImage::mouseDown.
    placeLed (zovezLed.get(), { 784, 272, 80, 80 });
    placeFootswitch (zovezFootswitch, { 800, 336, 48, 48 });
}

void PedalsView::paintOverChildren (juce::Graphics& g)
{
    // Reads the parameter's plain value, null if the ID is unknown. Above 0.5 the switched picture
    // is drawn; otherwise the background shows through.
    const auto* type = processor.apvts.getRawParameterValue (vyxparams::id::zovezPedalType);
    if (zovezTypeSwitch != nullptr && type != nullptr && type->load() > 0.5f)
        drawOver (g, zovezSwitchImage, *zovezTypeSwitch);

    // isDown() is true while the switch is held, whatever its toggle state, so this shows the
    // press and the LED shows on or off.
    const std::pair<const juce::Image*, const juce::ToggleButton*> pressed[] = {
        { &snapToggleImage, &snapFootswitch }, { &eleToggleImage, &eleFootswitch }, { &zovezToggleImage, &zovezFootswitch } };
    for (const auto& [picture, footswitch] : pressed)
        if (footswitch->isDown())
            drawOver (g, *picture, *footswitch);
}
