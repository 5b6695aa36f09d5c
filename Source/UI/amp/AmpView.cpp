/*
 * Runs the amp tab with one set of controls shared by two channels. bindChannel_ re-attaches the
 * nine knobs and five of the toggles to the other channel's parameters, while SAFE keeps a single
 * attachment for the view's life. Layout and painting read the channel parameter directly, whereas
 * boundToChannelTwo records what the attachments point at, so after a channel change the two agree
 * only once bindChannel_ has run. A click on the corner icon changes just the parameter;
 * updateTubeLabel_ then refreshes the tube's name and lays the tab out for the channel now
 * selected.
 */
#include "AmpView.h"

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/EditorLooks.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/Palette.h"
#include "UI/kit/ParameterAttachments.h"
#include "UI/kit/UiResources.h"

namespace
{
    // Entry i drives knobs[i], which sits at knobPosition (channel, i), so both tables must keep
    // the same order of roles. Slot 6 is the output on both channels, which is why the constructor
    // sets its tooltip once.
    constexpr std::array<const char*, AmpView::numKnobs> channelOneKnobIds {
        vyxparams::id::ampCh1Vol1, vyxparams::id::ampCh1Vol2, vyxparams::id::ampCh1Bass, vyxparams::id::ampCh1Mid, vyxparams::id::ampCh1Treble,
        vyxparams::id::ampCh1Master, vyxparams::id::ampCh1Output, vyxparams::id::ampCh1Presence, vyxparams::id::ampCh1Depth };
    constexpr std::array<const char*, AmpView::numKnobs> channelTwoKnobIds {
        vyxparams::id::ampCh2Gain, vyxparams::id::ampCh2Bloom, vyxparams::id::ampCh2Bass, vyxparams::id::ampCh2Mid, vyxparams::id::ampCh2Treble,
        vyxparams::id::ampCh2Master, vyxparams::id::ampCh2Output, vyxparams::id::ampCh2Presence, vyxparams::id::ampCh2Depth };

    constexpr int knobSize = 48;
    // The y of this area also places the advanced card in resized, so the card follows the button
    // vertically.
    const juce::Rectangle<int> plusArea (48, 516, 40, 40);
    // One rectangle serves both the invisible click button and the icon painted over it, so the
    // two cannot drift apart.
    const juce::Rectangle<int> channelIconArea (864, 516, 80, 40);

    void drawAmpImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area)
    {
        if (! image.isValid())
            return;

        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (image, area.toFloat());
    }
}

juce::Point<int> AmpView::knobPosition (bool channelTwo, int slot) noexcept
{
    // Channel 1's last knob, slot 8, starts at x 128 + 640 = 768 and ends at 816; channel 2's
    // starts at 176 + 512 = 688 and ends at 736. Both stop 16 pixels short of their channel's
    // switchArea.
    return channelTwo ? juce::Point<int> (176 + 64 * slot, 320) : juce::Point<int> (128 + 80 * slot, 328);
}

juce::Rectangle<int> AmpView::switchArea (bool channelTwo) noexcept
{
    return channelTwo ? juce::Rectangle<int> (752, 304, 112, 72) : juce::Rectangle<int> (832, 304, 72, 128);
}

// The raw parameter pointers are looked up once and then read at each layout and paint. Controls
// are styled first and bound last, and the closing updateTubeLabel_ gives the first layout. That
// layout works before the view has a size because resized uses fixed coordinates.
AmpView::AmpView (VyxQorAmpAudioProcessor& p)
    : TabView (nullptr, 0),
      processor (p),
      channelValue (p.apvts.getRawParameterValue (vyxparams::id::channelSwitch)),
      bypassValue (p.apvts.getRawParameterValue (vyxparams::id::tabBypassAmp)),
      cleanFaceplate (Vyxalor::ui::loadUiImage ("QOR_AMP_VADE_BG_png")),
      crunchFaceplate (Vyxalor::ui::loadUiImage ("QOR_AMP_RIZI_BG_png")),
      cleanKnobImage (Vyxalor::ui::loadUiImage ("QOR_AMP_VADE_KNOB_png")),
      crunchKnobImage (Vyxalor::ui::loadUiImage ("QOR_AMP_RIZI_KNOB_png")),
      crunchSwitchImage (Vyxalor::ui::loadUiImage ("QOR_AMP_RIZI_SWITCH_png")),
      cleanSwitchImage (Vyxalor::ui::loadUiImage ("QOR_AMP_VADE_SWITCH_png")),
      channelOneIcon (Vyxalor::ui::loadUiImage ("QOR_CH1_Icon_png")),
      channelTwoIcon (Vyxalor::ui::loadUiImage ("QOR_CH2_Icon_png")),
      bypassHotspot (p)
{
    // Index 0 is channel 1's look and index 1 channel 2's; resized picks between them by the
    // selected channel.
    knobLooks[0] = std::make_unique<KnobLookAndFeel> (cleanKnobImage);
    knobLooks[1] = std::make_unique<KnobLookAndFeel> (crunchKnobImage);

    for (auto& knob : knobs)
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setLookAndFeel (knobLooks[0].get());
        addAndMakeVisible (knob);
    }
    knobs[6].setTooltip ("Amp Output (post power amp)");

    makeAdvancedToggle_ (hpfToggle, "HPF");
    makeAdvancedToggle_ (tightToggle, "TIGHT");
    makeAdvancedToggle_ (brightToggle, "BRIGHT");
    makeAdvancedToggle_ (sagToggle, "SAG");
    makeAdvancedToggle_ (tubeToggle, "EL84");
    // Off is a choice of its own for this toggle, the EL84, rather than a feature left out.
    tubeToggle.getProperties().set (Vyxalor::ui::props::forceWhiteOffText, true);
    makeAdvancedToggle_ (safeToggle, "SAFE");

    // The text fades from the colour on screen, which the look tints by hover.
    for (auto* toggle : cardToggles())
    {
        // A handler already on the toggle is moved aside and run last, so the fade is added to it
        // and does not replace it.
        auto previous = std::move (toggle->onClick);
        toggle->onClick = [safe = juce::Component::SafePointer<juce::TextButton> (toggle), previous]
        {
            auto* button = safe.getComponent();
            if (button == nullptr)
                return;

            const auto off = AdvancedAmpToggleButtonLookAndFeel::restingTextColour (*button, false);
            // JUCE flips the toggle before it calls onClick, so this is the new state: switched on
            // fades from the resting colour to white, switched off fades back.
            if (button->getToggleState())
                startTextFade (*button, off, juce::Colours::white);
            else
                startTextFade (*button, juce::Colours::white, off);

            button->repaint();
            if (previous)
                previous();
        };
    }

    // SAFE has one parameter for both channels, so it is attached here and bindChannel_ leaves it
    // alone.
    safeAttachment = makeButtonAttachment (processor.apvts, vyxparams::id::safeMode, safeToggle);

    // Added hidden, so the tab starts with the card closed. It is also added after the toggles and
    // would cover them, which is why resized brings them to the front when the card is open.
    addChildComponent (advancedCard);

    addAndMakeVisible (plusButton);
    plusButton.setClickingTogglesState (true);
    plusButton.setButtonText ("+");
    plusButton.setLookAndFeel (&presetSelectorButtonLook());
    plusButton.getProperties().set (Vyxalor::ui::props::suppressToggleOverlay, true);
    registerHoverTarget (plusButton, false);
    // The cast selects the 0 to 255 overload of withAlpha: 0xE6 is 230, about 90% opaque.
    plusButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha ((juce::uint8) 0xE6));
    plusButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white.withAlpha ((juce::uint8) 0xE6));
    plusButton.onClick = [this] { toggleAdvancedCard(); };

    addAndMakeVisible (channelHitArea);
    // The button keeps no on/off state; the channel lives in the parameter alone, and the icon is
    // drawn by paintOverChildren.
    channelHitArea.setClickingTogglesState (false);
    channelHitArea.setButtonText ({});
    registerHoverTarget (channelHitArea, false);
    channelHitArea.setLookAndFeel (&noDrawLook());
    channelHitArea.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    channelHitArea.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
    channelHitArea.setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
    setAutomationParameterProperty (channelHitArea, processor.apvts, vyxparams::id::channelSwitch);
    channelHitArea.onClick = [this] { toggleBooleanParameter (processor.apvts, vyxparams::id::channelSwitch); };

    bypassHotspot.setOpaque (false);
    bypassHotspot.setInterceptsMouseClicks (true, true);
    bypassHotspot.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setAutomationParameterProperty (bypassHotspot, processor.apvts, vyxparams::id::tabBypassAmp);
    addAndMakeVisible (bypassHotspot);
    bypassHotspot.setEnabled (true);
    bypassHotspot.toFront (false);

    bindChannel_ (channelTwoSelected());
    updateTubeLabel_();
}

// Components do not own their look. knobLooks is declared after knobs and so is destroyed before
// them, which means the knobs must let go of it here. The knob attachments are likewise declared
// after the sliders they listen to, so they go first.
AmpView::~AmpView()
{
    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);
    for (auto* toggle : cardToggles())
        toggle->setLookAndFeel (nullptr);
    plusButton.setLookAndFeel (nullptr);
    channelHitArea.setLookAndFeel (nullptr);
    bypassHotspot.setLookAndFeel (nullptr);
}

bool AmpView::channelTwoSelected() const noexcept
{
    // A missing parameter counts as channel 1. The atomic is read afresh on each call, so the
    // answer can change between two layouts without any call into the view.
    return channelValue != nullptr && channelValue->load() > 0.5f;
}

std::array<juce::TextButton*, 6> AmpView::cardToggles() noexcept
{
    return { &hpfToggle, &tightToggle, &brightToggle, &sagToggle, &tubeToggle, &safeToggle };
}

void AmpView::makeAdvancedToggle_ (juce::TextButton& button, const juce::String& text)
{
    button.setClickingTogglesState (true);
    button.setButtonText (text);
    button.setLookAndFeel (&advancedToggleLook());
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addAndMakeVisible (button);
    registerHoverTarget (button, false);
}

void AmpView::bindChannel_ (bool channelTwo)
{
    // The old attachments must all go before new ones are made. A new attachment pushes its
    // parameter's value into the control, and an old one still listening would write that value
    // into the other channel: channel 2's bass would overwrite channel 1's.
    for (auto& attachment : knobAttachments)
        attachment.reset();
    brightAttachment.reset();
    hpfAttachment.reset();
    tightAttachment.reset();
    sagAttachment.reset();
    tubeAttachment.reset();

    const auto& ids = channelTwo ? channelTwoKnobIds : channelOneKnobIds;
    for (size_t i = 0; i < knobs.size(); ++i)
        knobAttachments[i] = makeSliderAttachment (processor.apvts, ids[i], knobs[i]);

    namespace pid = vyxparams::id;
    auto& state = processor.apvts;
    brightAttachment = makeButtonAttachment (state, channelTwo ? pid::ampCh2Bright : pid::ampCh1Bright, brightToggle);
    hpfAttachment = makeButtonAttachment (state, channelTwo ? pid::ampCh2HPF : pid::ampCh1HPF, hpfToggle);
    // The toggle labelled TIGHT drives the Djent parameters.
    tightAttachment = makeButtonAttachment (state, channelTwo ? pid::ampCh2Djent : pid::ampCh1Djent, tightToggle);
    sagAttachment = makeButtonAttachment (state, channelTwo ? pid::ampCh2SagOn : pid::ampCh1SagOn, sagToggle);
    tubeAttachment = makeButtonAttachment (state, channelTwo ? pid::ampCh2PowerAmp6L6 : pid::ampCh1PowerAmp6L6, tubeToggle);

    // Only the first two slots change role between channels; the other seven keep theirs, so their
    // tooltips need no update here.
    knobs[0].setTooltip (channelTwo ? "7170 Gain" : "ampCh1 Vol1");
    knobs[1].setTooltip (channelTwo ? "7170 Bloom" : "ampCh1 Vol2");
    boundToChannelTwo = channelTwo;
}

void AmpView::updateTubeLabel_()
{
    // The parameter is read rather than the toggle, so the name is right even while the toggle is
    // still bound to the other channel.
    const auto* tube = processor.apvts.getRawParameterValue (channelTwoSelected() ? vyxparams::id::ampCh2PowerAmp6L6
                                                                                  : vyxparams::id::ampCh1PowerAmp6L6);
    const juce::String text = (tube != nullptr && tube->load() > 0.5f) ? "6973" : "EL84";

    if (tubeToggle.getButtonText() != text)
    {
        tubeToggle.setButtonText (text);
        tubeToggle.repaint();
    }
    // Needed even when the text is unchanged, since a channel change also moves the knobs, swaps
    // their look and moves the power switch.
    resized();
}

void AmpView::toggleAdvancedCard()
{
    // The card's visibility is the one record of open or closed; the button and the toggles are
    // set from it.
    const bool open = ! advancedCard.isVisible();

    // A click has already flipped the button, but a direct call has not, so the state is set from
    // the card. Without a notification, onClick does not run again.
    plusButton.setToggleState (open, juce::dontSendNotification);
    if (const juce::String text = open ? "-" : "+"; plusButton.getButtonText() != text)
    {
        plusButton.setButtonText (text);
        plusButton.repaint();
    }

    advancedCard.setVisible (open);
    for (auto* toggle : cardToggles())
        toggle->setVisible (open);

    resized();
    repaint();
}

// Rounds the text width up so the last letter is not cut, then adds 8 pixels on each side: a text
// 41.2 wide gives 42 + 16 = 58.
int AmpView::measureButtonWidth_ (const juce::String& text)
{
    constexpr int sideMargin = 8;
    if (text.isEmpty())
        return 2 * sideMargin;

    return (int) std::ceil (makeMediumFont (18.0f).getStringWidthFloat (text)) + 2 * sideMargin;
}

void AmpView::resized()
{
    const bool channelTwo = channelTwoSelected();

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t) i];
        knob.setLookAndFeel (knobLooks[channelTwo ? 1 : 0].get());
        knob.setBounds (juce::Rectangle<int> (knobSize, knobSize).withPosition (knobPosition (channelTwo, i)));
    }

    plusButton.setBounds (plusArea);
    channelHitArea.setBounds (channelIconArea);

    // The tube toggle keeps the width of "EL84" whichever tube it names, so the row never shifts.
    const auto toggles = cardToggles();
    std::array<int, 6> widths {};
    int total = 0;
    for (size_t i = 0; i < toggles.size(); ++i)
    {
        widths[i] = measureButtonWidth_ (toggles[i] == &tubeToggle ? juce::String ("EL84") : toggles[i]->getButtonText());
        total += widths[i];
    }

    // The card starts 8 pixels right of the plus button, which ends at 88. The extra 72 is 16 at
    // each end plus five gaps of 8 between six toggles.
    const juce::Rectangle<int> card (96, plusArea.getY(), total + 72, 40);
    advancedCard.setBounds (card);

    if (advancedCard.isVisible())
    {
        int x = card.getX() + 16;
        // Centres the 24 pixel toggles in the 40 pixel card: 516 + 8 = 524.
        const int y = card.getY() + (card.getHeight() - 24) / 2;
        for (size_t i = 0; i < toggles.size(); ++i)
        {
            toggles[i]->setBounds (x, y, widths[i], 24);
            toggles[i]->setVisible (true);
            // The card is a sibling placed above the toggles, so without this it would cover them
            // and take their clicks.
            toggles[i]->toFront (false);
            x += widths[i] + 8;
        }
    }
    else
    {
        for (auto* toggle : toggles)
            toggle->setVisible (false);
    }

    // The switch sits elsewhere on each faceplate, so the click area has to move with the channel.
    bypassHotspot.setBounds (switchArea (channelTwo));
    bypassHotspot.setEnabled (true);
    bypassHotspot.setVisible (true);
    bypassHotspot.toFront (false);
}

void AmpView::paint (juce::Graphics& g)
{
    const bool channelTwo = channelTwoSelected();
    const auto& faceplate = channelTwo ? crunchFaceplate : cleanFaceplate;

    if (faceplate.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Width and height are scaled separately so the picture fills the view. The controls do
        // not scale with it, so they line up with the artwork only at the size their coordinates
        // were chosen for.
        g.drawImageTransformed (faceplate, juce::AffineTransform::scale ((float) getWidth() / (float) faceplate.getWidth(),
                                                                         (float) getHeight() / (float) faceplate.getHeight()));
    }
    else
    {
        g.fillAll (juce::Colour (0xFF555555));
    }

    // The faceplate shows the switch off; the picture on top turns it on.
    if (bypassValue != nullptr && ! (bypassValue->load() > 0.5f))
        drawAmpImage (g, channelTwo ? crunchSwitchImage : cleanSwitchImage, switchArea (channelTwo));
}

void AmpView::paintOverChildren (juce::Graphics& g)
{
    // Shows the channel a click would switch to, not the current one: channel 2 shows channel 1's
    // icon.
    drawAmpImage (g, channelTwoSelected() ? channelOneIcon : channelTwoIcon, channelIconArea);

    float h = 0.0f;
    // With no hover value to read, the highlight jumps between 0 and 1 with the pointer instead of
    // fading.
    if (! getHoverMix (channelHitArea, h))
        h = channelHitArea.isMouseOver (true) ? 1.0f : 0.0f;
    h = juce::jmin (h, 1.0f);

    if (h > 0.0f)
    {
        // A full hover gives 255 x 0.15 = 38.25, rounded to an alpha of 38.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (255.0f * h * 0.15f)));
        g.fillRoundedRectangle (channelHitArea.getBounds().toFloat(), 12.0f);
    }
}
