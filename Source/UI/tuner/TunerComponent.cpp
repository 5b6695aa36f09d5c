#include "TunerComponent.h"

#include "UI/dialogs/DialogHost.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/UiClock.h"

#include <cmath>

namespace
{
    const juce::Colour textWhite { 0xFFE6E7E8 };
    const juce::Colour fastTitle { 0xFF669CBD };
    const juce::Colour smallText { 0xFF669BBC };
    const juce::Colour meterActive { 0xFF3399FF };
    const juce::Colour meterInTune { 0xFF00E676 };
    const juce::Colour meterIdleCentre { 0xFFFF4040 };
    const juce::Colour meterIdleTick { 0xFFBABCBE };

    constexpr float tickHalfWidth = 3.0f;
    constexpr int tickCount = 51;
    constexpr int centreTick = 25;

    const char* const noteNames[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

    double nowSeconds() noexcept { return Vyxalor::ui::uiNowMs() * 0.001; }

    float ease (double x) noexcept
    {
        const auto c = (float) juce::jlimit (0.0, 1.0, x);
        return c * c * (3.0f - 2.0f * c);
    }

    /** Time constants of the display; fast mode reacts quicker and lets go later. */
    struct Timing { float smallCoefficient, largeCoefficient; double hold, fade; };
    constexpr Timing normalTiming { 0.10f, 0.18f, 0.25, 0.30 };
    constexpr Timing fastTiming { 0.14f, 0.26f, 0.32, 0.38 };

    /** Cents beyond 45 approach 50 without reaching it, so the highlight stays on the meter. */
    float compressCents (float cents) noexcept
    {
        const float a = std::abs (cents);
        if (a <= 45.0f)
            return cents;

        const float over = a - 45.0f;
        return std::copysign (45.0f + 5.0f * over / (over + 5.0f), cents);
    }

    /** The dialog card, a little rounder and with softer edges. */
    CardStyle tunerCardStyle()
    {
        auto style = dialogCardStyle();
        style.shadow1OffsetY = 15.0f;
        style.shadow2OffsetY = 4.0f;
        style.outlineColour = 0x2EFFFFFF;
        style.highlightColour = 0x14FFFFFF;
        style.cornerRadius = 16.0f;
        return style;
    }

    void setUpLabel (juce::Label& label, const juce::Font& font, juce::Colour colour, const juce::String& text)
    {
        label.setJustificationType (juce::Justification::centred);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setInterceptsMouseClicks (false, false);
        label.setText (text, juce::dontSendNotification);
    }
}

//==================================================================================================
juce::String TunerComponent::pitchClassName (int midiNote)
{
    return noteNames[juce::jlimit (0, 127, midiNote) % 12];
}

juce::String TunerComponent::noteNameWithOctave (int midiNote)
{
    const int n = juce::jlimit (0, 127, midiNote);
    return pitchClassName (n) + juce::String (n / 12 - 1);
}

void TunerComponent::Ease::begin (float newTarget, double now, double newDuration)
{
    start = value;
    target = newTarget;
    startTime = now;
    duration = newDuration;
    running = true;
}

void TunerComponent::Ease::evaluate (double now)
{
    const double ratio = (now - startTime) / duration;
    if (ratio >= 1.0)
    {
        value = target;
        running = false;
        return;
    }

    value = start + (target - start) * ease (ratio);
}

//==================================================================================================
TunerComponent::TunerComponent (std::function<Reading()> readingProvider, std::function<void()> closeRequest)
    : provider (std::move (readingProvider)), onClose (std::move (closeRequest))
{
    setUpLabel (titleLabel, makeMediumFont (50.0f), textWhite, "TUNER");

    referenceControl.getPitch = [this] { return getReferencePitch ? getReferencePitch() : 440.0f; };
    referenceControl.setPitch = [this] (float hz) { if (setReferencePitch) setReferencePitch (hz); };

    setUpLabel (noteLabel, makeBoldFont (96.0f), textWhite.withAlpha ((juce::uint8) 0x66), "-");
    setUpLabel (frequencyLabel, makeMediumFont (20.0f), smallText, {});
    setUpLabel (centsLabel, makeMediumFont (20.0f), smallText, {});

    closeButton.setWantsKeyboardFocus (false);
    closeButton.addListener (this);

    muteButton.setWantsKeyboardFocus (false);
    muteButton.setLookAndFeel (&muteLnf);
    muteButton.setClickingTogglesState (true);
    muteButton.setToggleState (true, juce::dontSendNotification);
    muteButton.addListener (this);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &referenceControl, &noteLabel, &frequencyLabel,
                                                                 &centsLabel, &closeButton, &muteButton })
        addAndMakeVisible (child);

    setSize (608, 400);
    startTimer (16);
}

TunerComponent::~TunerComponent()
{
    stopTimer();
    closeButton.removeListener (this);
    muteButton.removeListener (this);
    muteButton.setLookAndFeel (nullptr);
}

//==================================================================================================
TunerComponent::Rows TunerComponent::rows_() const noexcept
{
    int remaining = juce::jmax (0, getHeight() - 16);
    auto take = [&remaining] (int wanted) { const int h = juce::jmin (wanted, remaining); remaining -= h; return h; };

    Rows r {};
    r.header = take (40);
    r.note = take (160);
    r.frequency = take (30);
    r.meter = take (128);
    r.cents = take (24);
    r.innerWidth = juce::jmax (0, getWidth() - 16);
    return r;
}

void TunerComponent::resized()
{
    const auto r = rows_();
    const int w = getWidth();

    titleLabel.setBounds (18, 40, 192, 40);
    referenceControl.setBounds ((w - 96) / 2, 40, 96, 40);
    muteButton.setBounds (w - 128, 40, 96, 40);
    closeButton.setBounds (w - 36, 8, 28, 28);
    noteLabel.setBounds (8, r.header + 8, r.innerWidth, r.note);
    frequencyLabel.setBounds (8, r.header + r.note - 8, r.innerWidth, r.frequency);
    centsLabel.setBounds (8, r.header + r.note + r.frequency + r.meter - 8, r.innerWidth, r.cents);
}

void TunerComponent::applyTitleColour_()
{
    titleLabel.setColour (juce::Label::textColourId, fastModeShown ? fastTitle : textWhite);
}

void TunerComponent::refreshTitleFromFastMode()
{
    if (getFastMode)
        fastModeShown = getFastMode();
    applyTitleColour_();
}

//==================================================================================================
void TunerComponent::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        if (onClose)
            onClose();
        return;
    }

    if (button == &muteButton)
    {
        if (onMuteChanged)
            onMuteChanged (muteButton.getToggleState());

        clickFlashStart = nowSeconds();
        clickFlashRunning = true;
        repaint();
    }
}

void TunerComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! getLocalBounds().contains (e.getPosition()) && onClose)
        onClose();
}

void TunerComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! titleLabel.getBounds().contains (e.x, e.y))
        return;

    fastModeShown = ! fastModeShown;
    if (setFastMode)
        setFastMode (fastModeShown);
    applyTitleColour_();
    repaint (titleLabel.getBounds().getIntersection (getLocalBounds()));
}

//==================================================================================================
void TunerComponent::stepHover_ (Ease& fade, bool hovered, double now)
{
    const float target = hovered ? 1.0f : 0.0f;

    if (hovered != fade.lastHover)
    {
        fade.begin (target, now, 0.25);
        fade.lastHover = hovered;
    }
    else if (! fade.running)
    {
        fade.value = target;
        return;
    }

    fade.evaluate (now);
}

void TunerComponent::timerCallback()
{
    const double now = nowSeconds();

    stepControls_ (now);

    if (provider)
    {
        latest = provider();
        if (latest.timestamp <= 0.0)
            latest.timestamp = now;
    }

    const bool fresh = stepCents_ (now);
    stepNoteText_ (now, fresh);
    stepLabels_ (now, fresh);

    // The card lies over the whole editor, so each repaint redraws the views beneath it too: only
    // when something drawn here moved (the labels repaint themselves).
    const auto step = [] (float v, float perUnit) { return std::isfinite (v) ? juce::roundToInt (v * perUnit) : 0; };
    const std::array<int, 7> drawn { step (displayedCents, 100.0f), step (highlightAlpha, 1000.0f), step (activity.value, 1000.0f),
                                     step (muteHover.value, 1000.0f), step (referenceHover.value, 1000.0f),
                                     step (clickFlash, 1000.0f), decaying ? 1 : 0 };
    if (drawn != paintedState)
    {
        paintedState = drawn;
        repaint();
    }
}

void TunerComponent::stepControls_ (double now)
{
    if (getFastMode)
    {
        const bool fast = getFastMode();
        if (fast != fastModeShown)
        {
            fastModeShown = fast;
            applyTitleColour_();
        }
    }

    stepHover_ (muteHover, muteButton.isMouseOverOrDragging(), now);
    muteButton.getProperties().set ("vyx_muteHoverMix", (double) muteHover.value);

    clickFlash = 0.0f;
    if (clickFlashRunning)
    {
        const double ratio = (now - clickFlashStart) / 0.25;
        if (ratio >= 1.0)
            clickFlashRunning = false;
        else
            clickFlash = 1.0f - ease (ratio);
    }
    muteButton.getProperties().set ("vyx_muteClickFlashMix", (double) clickFlash);

    stepHover_ (referenceHover, referenceControl.isMouseOverOrDragging(), now);
    referenceControl.getProperties().set ("vyx_refHoverMix", (double) referenceHover.value);
}

bool TunerComponent::stepCents_ (double now)
{
    const Timing& timing = fastModeShown ? fastTiming : normalTiming;

    // Following: fresh readings, and the hold after them in which the display keeps the last one.
    const bool fresh = latest.hasNote && now - latest.timestamp <= 0.35;
    if (fresh)
        lastFreshTime = now;
    const bool follow = fresh || now - lastFreshTime < timing.hold;
    const bool wasDecaying = decaying;

    if (follow)
    {
        decaying = false;
        const float target = compressCents (latest.cents);
        const float coefficient = std::abs (target) < 4.0f ? timing.smallCoefficient : timing.largeCoefficient;
        displayedCents += (target - displayedCents) * coefficient;
        clampedCents = juce::jlimit (-50.0f, 50.0f, displayedCents);
        highlightAlpha = 1.0f;
    }
    else
    {
        decaying = true;
        displayedCents *= 0.93f;
        clampedCents = displayedCents;
        if (! decayStarted)
        {
            decayStartTime = now;
            decayStartAlpha = highlightAlpha > 0.0f ? highlightAlpha : 1.0f;
        }
        highlightAlpha = (1.0f - ease ((now - decayStartTime) / timing.fade)) * decayStartAlpha;
    }

    if (! std::isfinite (clampedCents))
        clampedCents = 0.0f;
    if (! std::isfinite (displayedCents))
        displayedCents = clampedCents;
    decayStarted = decaying;

    if (decaying != wasDecaying)
        activity.begin (decaying ? 0.0f : 1.0f, now, decaying ? 0.3 : 0.1);
    else if (! activity.running)
        activity.value = decaying ? 0.0f : 1.0f;
    if (activity.running)
        activity.evaluate (now);

    return fresh;
}

void TunerComponent::stepNoteText_ (double now, bool fresh)
{
    // While holding, a cross-fade already under way finishes towards its pending text.
    if (fresh)
    {
        pendingNote = pitchClassName (latest.midiNote);
        pendingNoteAlpha = 1.0f;
    }
    else if (decaying)
    {
        pendingNote = "-";
        pendingNoteAlpha = 0.4f;
    }

    if (notePhase == NotePhase::idle)
    {
        noteMix = 1.0f;
        if (shownNote != pendingNote || shownNoteAlpha != pendingNoteAlpha)
        {
            notePhase = NotePhase::fadingOut;
            notePhaseStart = now;
        }
    }
    if (notePhase == NotePhase::fadingOut)
    {
        const double ratio = (now - notePhaseStart) / 0.1;
        noteMix = 1.0f - ease (ratio);
        if (ratio >= 1.0)
        {
            shownNote = pendingNote;
            shownNoteAlpha = pendingNoteAlpha;
            notePhase = NotePhase::fadingIn;
            notePhaseStart = now;
        }
    }
    else if (notePhase == NotePhase::fadingIn)
    {
        const double ratio = (now - notePhaseStart) / 0.1;
        noteMix = ease (ratio);
        if (ratio >= 1.0)
        {
            noteMix = 1.0f;
            notePhase = NotePhase::idle;
        }
    }
    noteLabel.setText (shownNote, juce::dontSendNotification);
    noteLabel.setColour (juce::Label::textColourId, textWhite.withAlpha (shownNoteAlpha * noteMix));
}

void TunerComponent::stepLabels_ (double now, bool fresh)
{
    const bool nowInTune = fresh && std::abs (displayedCents) <= 1.0f;
    if (nowInTune && ! inTune)
        inTuneSince = now;
    inTune = nowInTune;

    const auto labelColour = inTuneSince > 0.0 && now - inTuneSince <= 0.25 ? meterInTune : smallText;
    if (fresh || decaying)
    {
        frequencyLabel.setColour (juce::Label::textColourId, labelColour);
        centsLabel.setColour (juce::Label::textColourId, labelColour);
    }
    if (fresh)
    {
        const auto cents = (int) std::lround (clampedCents);
        frequencyLabel.setText (latest.frequency > 0.0f ? juce::String (std::lround (latest.frequency)) + " Hz" : juce::String(),
                                juce::dontSendNotification);
        centsLabel.setText ((cents >= 0 ? "+" : "") + juce::String (cents) + " Cents", juce::dontSendNotification);
    }
    else if (decaying)
    {
        frequencyLabel.setText ({}, juce::dontSendNotification);
        centsLabel.setText ({}, juce::dontSendNotification);
    }
}

//==================================================================================================
void TunerComponent::paint (juce::Graphics& g)
{
    drawShadowedCard (g, tunerCardStyle(), getLocalBounds().toFloat());
    paintMeter_ (g);
}

void TunerComponent::paintMeter_ (juce::Graphics& g) const
{
    const auto r = rows_();
    const float bandTop = (float) (r.header + r.note + r.frequency - 2);
    const float bandHeight = (float) juce::jmax (0, r.meter - 12);
    const float tickTop = bandTop + 6.0f;
    const float tickHeight = juce::jmax (1.0f, (bandTop + bandHeight - 6.0f) - tickTop);
    const float spacing = juce::jmax (1.0f, (float) juce::jmax (0, r.innerWidth - 40) - 40.0f) / 50.0f;

    auto drawTick = [&] (int index, float width, juce::Colour colour)
    {
        const float x = std::floor (48.0f + (float) index * spacing) + 0.5f;
        g.setColour (colour);
        g.fillRoundedRectangle (x - width * 0.5f, tickTop, width, tickHeight, juce::jmin (width * 0.5f, tickHeight * 0.5f));
    };

    const float plainWidth = juce::jmax (1.0f, 2.0f * tickHalfWidth);
    const float wideWidth = juce::jmax (1.0f, 2.0f * 3.6f);

    const float active = juce::jlimit (0.0f, 1.0f, activity.value);
    const float idle = 1.0f - active;
    const float base = decaying ? active : juce::jmax (active, 0.18f);

    if (idle > 0.0005f)
    {
        for (int i = 0; i < tickCount; ++i)
            drawTick (i, plainWidth, meterIdleTick.withAlpha (0.3f * idle));
        drawTick (centreTick, wideWidth, meterIdleCentre.withAlpha (idle));
    }

    if (base <= 0.0005f)
        return;

    for (int i = 0; i < tickCount; ++i)
        drawTick (i, plainWidth, meterActive.withAlpha (0.05f * base));
    drawTick (centreTick, wideWidth, meterInTune.withAlpha (0.05f * base));

    const bool finite = std::isfinite (displayedCents);
    const float k = base * (decaying ? highlightAlpha : 1.0f);
    const float p = finite ? juce::jlimit (0.0f, 50.0f, (displayedCents + 50.0f) * 0.5f) : 25.0f;
    const int nearest = juce::jlimit (0, 50, (int) std::floor (p + 0.5f));
    const float distance = finite ? std::abs (displayedCents) : 0.0f;
    const float closeness = ease (juce::jlimit (0.0f, 1.0f, 1.0f - 0.25f * distance));

    for (int i = 0; i < tickCount; ++i)
    {
        const float z = ((float) i - p) / 0.65f;
        const float weight = std::exp (-0.5f * z * z);
        if (weight < 0.01f)
            continue;

        const float alpha = k * weight * (std::abs (i - nearest) == 1 ? 0.5f : 1.0f);
        const auto colour = meterActive.interpolatedWith (meterInTune, juce::jlimit (0.0f, 1.0f, 1.25f * weight * closeness));
        drawTick (i, juce::jmax (1.0f, 6.0f * (1.0f + 0.3f * weight)), colour.withAlpha (alpha));
    }

    if (distance <= 3.0f)
    {
        drawTick (centreTick - 1, wideWidth, meterInTune.withAlpha (0.25f * k));
        drawTick (centreTick, wideWidth, meterInTune.withAlpha (k));
        drawTick (centreTick + 1, wideWidth, meterInTune.withAlpha (0.25f * k));
    }
}
