/*
 * Runs the banner with the title, a status text and the mute, record and settings buttons. Two
 * shared Values hold the muted and recording states; a change in either refreshes the buttons and
 * the status text. Clicks go out through callbacks, and the buttons follow when the Values change.
 * One 16 ms timer drives the blinking record dot, the record button's colour fade and the status
 * message, and it stops once none of them is running.
 */
#include "StandaloneBanner.h"

#include "HoverAnimator.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/UiClock.h"

namespace juce::vyxqor_standalone
{

namespace
{
    using Vyxalor::ui::uiNowMs;

    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
    // it gives 32.
    uint32 since (uint32 start, uint32 now) { return now - start; }
}

StandaloneBanner::StandaloneBanner (Value& mute, Value& recording)
    : muteValue (mute), recordingValue (recording)
{
    buttonLookAndFeel.setColour (TextButton::textColourOffId, Colours::white);
    buttonLookAndFeel.setColour (TextButton::textColourOnId, Colours::white);

    addAndMakeVisible (titleLabel);
    titleLabel.setText (BannerText::title, dontSendNotification);
    titleLabel.setFont (makeBoldFont (16.0f));
    titleLabel.setColour (Label::textColourId, paletteText);
    titleLabel.setJustificationType (Justification::centredLeft);
    titleLabel.setBorderSize ({});

    // A press on a label reaches the banner and drags the window.
    titleLabel.setInterceptsMouseClicks (false, false);
    statusLabel.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (statusLabel);
    statusLabel.setText (BannerText::unmuteHint, dontSendNotification);
    statusLabel.setFont (makeBoldFont (15.0f));
    statusLabel.setColour (Label::textColourId, paletteText);
    statusLabel.setJustificationType (Justification::centredLeft);

    for (auto* b : { &muteButton, &recButton, &settingsButton })
    {
        addAndMakeVisible (*b);
        b->setLookAndFeel (&buttonLookAndFeel);
        attachHoverAnimator (*b);
        b->setTriggeredOnMouseDown (false);
    }

    muteButton.getProperties().set (StandaloneProps::dangerWhenOn, true);
    // With a callback set, the banner leaves muteValue alone, and the callback's owner has to
    // change it for the button to follow. Without one, the click writes the Value directly.
    muteButton.onClick = [this]
    {
        const auto muted = ! (bool) muteValue.getValue();

        if (onMuteToggle)
            onMuteToggle (muted);
        else
            muteValue = muted;
    };
    refreshMuteButton();

    recButton.getProperties().set (StandaloneProps::dangerWhenOff, true);
    recButton.getProperties().set (StandaloneProps::dangerWhenOn, true);
    recButton.getProperties().set (StandaloneProps::dangerAlpha, 1.0);
    refreshRecButton();

    settingsButton.setButtonText (BannerText::settings);

    muteValue.addListener (this);
    recordingValue.addListener (this);
    refreshStatusLabel();
}

// The buttons must let go of buttonLookAndFeel before it is destroyed, since JUCE components keep
// just a pointer to their look.
StandaloneBanner::~StandaloneBanner()
{
    muteValue.removeListener (this);
    recordingValue.removeListener (this);

    for (auto* b : { &muteButton, &recButton, &settingsButton })
        b->setLookAndFeel (nullptr);
}

// The callbacks are looked up at the time of the click, so they may be assigned after this runs,
// and a click with no callback does nothing.
void StandaloneBanner::parentHierarchyChanged()
{
    recButton.onClick = [this] { if (onRecord) onRecord(); };
    settingsButton.onClick = [this] { if (onSettings) onSettings(); };
}

void StandaloneBanner::mouseDown (const MouseEvent&)
{
    if (onWindowDrag)
        onWindowDrag();
}

void StandaloneBanner::setWindowActive (bool active)
{
    titleLabel.setAlpha (active ? 1.0f : 115.0f / 255.0f);
}

//==================================================================================================
void StandaloneBanner::resized()
{
    const auto w = getWidth();
    const auto x0 = (int) std::ceil (trafficLightGap + 24.0f);
    // A banner 66 px high puts the 40 px row at y = 12. Extra height is split evenly, so 86 px
    // gives 22, and a lower banner keeps 12.
    const auto y = 12 + jmax (0, (getHeight() - 66) / 2);

    GlyphArrangement glyphs;
    glyphs.addLineOfText (titleLabel.getFont(), titleLabel.getText(), 0.0f, 0.0f);
    // The mute button's position follows the measured title width, so a change of title or font
    // needs a new layout.
    const auto tw = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());

    titleLabel.setBounds (x0, y, tw + 2, 40);
    muteButton.setBounds (x0 + tw + 18, y, 112, 40);
    settingsButton.setBounds (w - 128, y, 112, 40);
    recButton.setBounds (settingsButton.getX() - 120, y, 112, 40);
    // The status text gets the space between the mute and record buttons, less 8 px on each side,
    // and shrinks to zero width when they come too close. At a width of 800, settings starts at
    // 672 and record at 552.
    statusLabel.setBounds (muteButton.getRight() + 8, y, jmax (0, recButton.getX() - muteButton.getRight() - 16), 40);
}

void StandaloneBanner::paint (Graphics& g)
{
    g.setColour (paletteButton);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

// The ring and dot lie on top of the record button, so they have to be drawn after the children.
// Both are centred 28 px from the button's left edge; the dot comes and goes with blinkOn while
// the ring stays.
void StandaloneBanner::paintOverChildren (Graphics& g)
{
    if (! recButton.isVisible() || ! recButton.getToggleState())
        return;

    const auto r = recButton.getBounds().toFloat();
    g.setColour (Colours::white.withAlpha ((uint8) 0xE6));
    g.drawEllipse (r.getX() + 22.0f, r.getY() + r.getHeight() / 2.0f - 6.0f, 12.0f, 12.0f, 1.0f);

    if (blinkOn)
        g.fillEllipse (r.getX() + 23.5f, r.getY() + r.getHeight() / 2.0f - 4.5f, 9.0f, 9.0f);
}

//==================================================================================================
void StandaloneBanner::refreshMuteButton()
{
    const bool muted = (bool) muteValue.getValue();

    // True when the record button's enabled state is about to flip. This must be tested before
    // setEnabled below, and it keeps a change of the recording state from restarting the fade.
    // Starting from the current alpha lets a quick mute and unmute reverse without a jump.
    if (recButton.isEnabled() == muted)
    {
        recFadeFrom = recDangerAlpha;
        recFadeTo = muted ? 0.0f : 1.0f;
        recFadeStartMs = uiNowMs();
        recFading = true;
    }

    muteButton.setToggleState (muted, dontSendNotification);
    const String text (muted ? BannerText::muted : BannerText::live);

    if (muteButton.getButtonText() != text)
        muteButton.setButtonText (text);

    // Recording is not offered while the input is muted.
    recButton.setEnabled (! muted);

    muteButton.repaint();
    recButton.repaint();
    settingsButton.repaint();
}

void StandaloneBanner::refreshRecButton()
{
    const bool recording = (bool) recordingValue.getValue();
    recButton.setToggleState (recording, dontSendNotification);
    recButton.setButtonText (recording ? BannerText::stop : BannerText::rec);
    // Shows the dot as soon as recording starts; the timer takes over the blinking from there.
    blinkOn = recording;
    recButton.repaint();

    // The audio settings cannot change under a running take.
    settingsButton.setEnabled (! recording);
    settingsButton.repaint();
    repaint();
}

// A running message comes first, then the unmute hint while muted, and otherwise the label is
// hidden. Phase 0 means that no message is running, 1 is fading in, 2 holding and 3 fading out.
void StandaloneBanner::refreshStatusLabel()
{
    if (statusPhase != 0)
    {
        statusLabel.setText (statusText, dontSendNotification);

        if (statusLabel.getAlpha() != statusAlpha)
            statusLabel.setAlpha (statusAlpha);

        statusLabel.setVisible (statusAlpha > 0.0f);
    }
    else if ((bool) muteValue.getValue())
    {
        statusLabel.setText (BannerText::unmuteHint, dontSendNotification);
        statusLabel.setAlpha (1.0f);
        statusLabel.setVisible (true);
    }
    else
    {
        statusLabel.setVisible (false);
        statusLabel.setAlpha (0.0f);
    }
}

// Replaces a message that is still showing and starts again from the fade in at zero alpha.
void StandaloneBanner::showStatusMessage (const String& text)
{
    statusText = text;
    statusPhase = 1;
    statusPhaseStartMs = uiNowMs();
    statusAlpha = 0.0f;
    statusLabel.setText (text, dontSendNotification);
    statusLabel.setAlpha (0.0f);
    statusLabel.setVisible (true);
    refreshStatusLabel();

    if (! isTimerRunning())
        startTimer (16);
}

// Either Value may have changed, so both are read again. The timer is updated last because
// refreshMuteButton may just have started a fade.
void StandaloneBanner::valueChanged (Value&)
{
    refreshMuteButton();
    refreshRecButton();
    refreshStatusLabel();
    updateTimer();
}

void StandaloneBanner::updateTimer()
{
    if (statusPhase == 0 && ! (bool) recordingValue.getValue() && ! recFading)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (16);
}

// Advances whichever animations are active, using elapsed time rather than tick counts, so late
// ticks do not slow them down.
void StandaloneBanner::timerCallback()
{
    const auto now = uiNowMs();
    const bool recording = (bool) recordingValue.getValue();
    bool changed = false;

    if (recording && since (lastBlinkMs, now) >= (uint32) blinkMs)
    {
        lastBlinkMs = now;
        blinkOn = ! blinkOn;
        changed = true;
    }
    else if (! recording && blinkOn)
    {
        blinkOn = false;
        changed = true;
    }

    if (recFading)
    {
        // Linear and capped at 1, so the last step writes the exact target into the property.
        // Halfway through a fade from 1 to 0 the alpha is 0.5.
        const auto t = jmin (1.0f, (float) since (recFadeStartMs, now) / (float) recFadeMs);
        recDangerAlpha = recFadeFrom + (recFadeTo - recFadeFrom) * t;
        recButton.getProperties().set (StandaloneProps::dangerAlpha, (double) recDangerAlpha);
        recButton.repaint();
        recFading = t < 1.0f;
        changed = true;
    }

    // Steps the message through its phases, restarting the phase clock at each change so that the
    // next one is timed from this tick.
    if (statusPhase != 0)
    {
        const auto d = (float) since (statusPhaseStartMs, now);

        if (statusPhase == 1)
        {
            statusAlpha = jmin (1.0f, d / (float) messageFadeMs);

            if (d >= (float) messageFadeMs)
            {
                statusPhase = 2;
                statusAlpha = 1.0f;
                statusPhaseStartMs = now;
            }
        }
        else if (statusPhase == 2)
        {
            statusAlpha = 1.0f;

            if (d >= (float) messageHoldMs)
            {
                statusPhase = 3;
                statusPhaseStartMs = now;
            }
        }
        else
        {
            statusAlpha = jlimit (0.0f, 1.0f, 1.0f - d / (float) messageFadeMs);

            if (d >= (float) messageFadeMs)
            {
                statusPhase = 0;
                statusAlpha = 0.0f;
            }
        }

        changed = true;
        // Runs after the phase update, so when a message ends in this tick the label goes straight
        // back to the unmute hint or disappears.
        refreshStatusLabel();
    }

    // Checked after the steps above, so the tick that ends the last animation also stops the
    // timer. The condition matches the one in updateTimer and should be kept in step with it.
    if (statusPhase == 0 && ! recording && ! recFading)
        stopTimer();

    if (changed)
        repaint();
}

} // namespace juce::vyxqor_standalone
