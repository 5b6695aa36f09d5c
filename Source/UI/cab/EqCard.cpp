/*
 * Runs the cabinet EQ card, a row of vertical sliders whose thumbs and reduction meter the card
 * paints itself because the sliders draw nothing. The control table fixes ids, texts and column
 * positions, and its order ties sliders, captions and faders together by index. Attachments link
 * the sliders to the parameters, and touching a slider whose section is off switches that section
 * on. setActiveStates sets the on/off goals, while tick drives the meter, the caption faders and
 * the dimming that paint reads.
 */
#include "EqCard.h"

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/kit/EditorLooks.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/Palette.h"
#include "UI/kit/ParameterAttachments.h"
#include "UI/kit/UiResources.h"

#include <cmath>

namespace
{
    struct Control { const char* id; const char* caption; const char* tooltip; float column; };

    // Row order is the index used throughout: unmudIndex has to be the UNMUD row, and the EQ rows
    // must come before it, because setActiveStates dims the indices below it as one group.
    constexpr Control controls[CabEqCard::numControls] = {
        { vyxparams::id::cabEqHPF,    "HPF",    "High-pass cutoff (post-cab)", 6.0f },
        { vyxparams::id::eq60,        "60 Hz",  "60 Hz bell",  11.0f },
        { vyxparams::id::eq125,       "125 Hz", "125 Hz bell", 16.0f },
        { vyxparams::id::eq250,       "250 Hz", "250 Hz bell", 20.5f },
        { vyxparams::id::eq500,       "500 Hz", "500 Hz bell", 25.0f },
        { vyxparams::id::eq1k,        "1 kHz",  "1 kHz bell",  30.0f },
        { vyxparams::id::eq2k,        "2 kHz",  "2 kHz bell",  35.0f },
        { vyxparams::id::eq4k,        "4 kHz",  "4 kHz bell",  39.5f },
        { vyxparams::id::eq8k,        "8 kHz",  "8 kHz bell",  44.0f },
        { vyxparams::id::cabEqLPF,    "LPF",    "Low-pass cutoff (post-cab)", 49.0f },
        { vyxparams::id::unmudThresh, "UNMUD",  "Unmud threshold (-48 to 0 dB); up to 24 dB reduction", 54.0f },
    };

    constexpr float trackTop = 40.0f, trackTravel = 176.0f, sliderThumbSize = 96.0f;

    const juce::Image& thumbImage (int which)
    {
        static const juce::Image green = Vyxalor::ui::loadUiImage ("QOR_CAB_SLIDER_GREEN.png");
        static const juce::Image red = Vyxalor::ui::loadUiImage ("QOR_CAB_SLIDER_RED.png");
        static const juce::Image black = Vyxalor::ui::loadUiImage ("QOR_CAB_SLIDER_BLACK.png");
        return which == 0 ? green : which == 1 ? red : black;
    }

    void setAlphaIfChanged (juce::Component& c, float alpha)
    {
        if (c.getAlpha() != alpha)
            c.setAlpha (alpha);
    }

    float moveToward (float value, float target, float step)
    {
        return value < target ? juce::jmin (target, value + step) : juce::jmax (target, value - step);
    }
}

// Columns are in units of 16 pixels: HPF at 6.0 gives x = 96 and 250 Hz at 20.5 gives 328. An
// index outside the table is clamped to it.
int CabEqCard::columnCentre (int index) noexcept
{
    return juce::roundToInt (controls[juce::jlimit (0, numControls - 1, index)].column * 16.0f);
}

// A proportion of 1 sits at y = 40, 0.5 at 128 and 0 at 216, since y grows downwards.
float CabEqCard::thumbCentreY (double proportion) noexcept
{
    return trackTop + trackTravel - trackTravel * (float) juce::jlimit (0.0, 1.0, proportion);
}

float CabEqCard::meterBarHeight (float db) noexcept
{
    return juce::jlimit (0.0f, 1.0f, db / 12.0f) * trackTravel;
}

CabEqCard::CabEqCard (VyxQorAmpAudioProcessor& p)
    : processor (p)
{
    faders.reserve (numControls);

    for (int i = 0; i < numControls; ++i)
    {
        const auto& control = controls[i];

        auto& slider = *sliders.emplace_back (std::make_unique<InteractiveSlider>());
        slider.setSliderStyle (juce::Slider::LinearBarVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setSliderSnapsToMousePosition (false);
        slider.setLookAndFeel (&noDrawLook());
        // A bar slider without a text box still outlines itself in this colour.
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        slider.setTooltip (control.tooltip);
        addAndMakeVisible (slider);

        auto& caption = *captions.emplace_back (std::make_unique<juce::Label>());
        caption.setText (control.caption, juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (caption);

        // The attachment is made before onValueChange is set, so a value it sets while being built
        // does not raise cabEqChanged.
        attachments.push_back (makeSliderAttachment (processor.apvts, control.id, slider));
        auto* parameter = processor.apvts.getParameter (control.id);

        slider.onValueChange = [this]
        {
            processor.cabEqChanged.store (true);
            // The thumb image is 96 pixels square and the slider 48 wide, so repainting just the
            // slider's bounds would leave parts of the old thumb behind.
            repaint();
        };
        slider.onResetGesture = [this, i] { applyTouchRule_ (i); };
        slider.onDragStart = [this, i, previous = slider.onDragStart]
        {
            if (previous)
                previous();
            applyTouchRule_ (i);
        };

        auto& fader = *faders.emplace_back (std::make_unique<ValueLabelFader> (slider, caption, [parameter]
        {
            return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
        }, control.caption));
        fader.font = makeSemiBoldFont (18.0f);
        fader.textColour = juce::Colour (0xCC161616);
        caption.setFont (fader.font);
        caption.setColour (juce::Label::textColourId, fader.textColour);
        caption.getProperties().set (Vyxalor::ui::props::vyxKeepFont, true);
    }
}

CabEqCard::~CabEqCard()
{
    // Faders and attachments refer to the sliders, so they are released first. The shared look is
    // then detached before the sliders are destroyed.
    for (auto it = faders.rbegin(); it != faders.rend(); ++it)
        it->reset();
    for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
        it->reset();
    for (auto& slider : sliders)
        slider->setLookAndFeel (nullptr);
}

void CabEqCard::applyTouchRule_ (int index)
{
    const bool unmud = index == unmudIndex;
    auto* parameter = dynamic_cast<juce::AudioParameterBool*> (processor.apvts.getParameter (unmud ? vyxparams::id::unmudOn : vyxparams::id::cabEqBypass));
    if (parameter == nullptr)
        return;

    const float value = static_cast<juce::AudioProcessorParameter*> (parameter)->getValue();
    // The two switches have opposite senses: unmudOn is off below 0.5, while cabEqBypass turns the
    // EQ off at 0.5 and above. Returning when the section is already on keeps further touches from
    // sending the host needless edits.
    const bool off = unmud ? value < 0.5f : value >= 0.5f;
    if (! off)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (unmud ? 1.0f : 0.0f);
    parameter->endChangeGesture();
}

void CabEqCard::setActiveStates (bool eqActive, bool unmudActive)
{
    // Before the first tick there is no time base for a fade, so the alphas jump to their goals.
    // Afterwards this method sets the goals and advanceDimFade moves the alphas.
    const bool clockStopped = lastFadeTickMs == 0;

    eqEnabled = eqActive;
    if (clockStopped)
        eqAlpha = eqActive ? 1.0f : 0.0f;
    for (size_t i = 0; i < juce::jmin (sliders.size(), (size_t) unmudIndex) && i < captions.size(); ++i)
        setAlphaIfChanged (*captions[i], eqAlpha);

    const bool unmudChanged = unmudEnabled != unmudActive;
    unmudEnabled = unmudActive;
    if (clockStopped)
        unmudAlpha = unmudActive ? 1.0f : 0.0f;
    if ((clockStopped || unmudChanged) && sliders.size() > (size_t) unmudIndex && captions.size() > (size_t) unmudIndex)
        setAlphaIfChanged (*captions[unmudIndex], unmudAlpha);

    repaint();
}

void CabEqCard::advanceDimFade (juce::uint32 nowMs)
{
    if (lastFadeTickMs == 0)
    {
        lastFadeTickMs = nowMs;
        return;
    }

    // A full fade takes 250 ms, so a 50 ms tick moves the alpha by 0.2. The 100 ms cap limits a
    // step to 0.4 after a stalled timer.
    const auto dt = juce::jmin ((juce::uint32) 100, (juce::uint32) (nowMs - lastFadeTickMs));
    lastFadeTickMs = nowMs;
    const float step = juce::jmin (1.0f, (float) dt / 250.0f);

    const float oldEq = eqAlpha, oldUnmud = unmudAlpha;
    eqAlpha = moveToward (eqAlpha, eqEnabled ? 1.0f : 0.0f, step);
    unmudAlpha = moveToward (unmudAlpha, unmudEnabled ? 1.0f : 0.0f, step);

    for (size_t i = 0; i < captions.size(); ++i)
        setAlphaIfChanged (*captions[i], i == (size_t) unmudIndex ? unmudAlpha : eqAlpha);

    if (std::abs (eqAlpha - oldEq) > 0.0001f || std::abs (unmudAlpha - oldUnmud) > 0.0001f)
        repaint();
}

void CabEqCard::updateUnmudMeter (float reductionDb, int blockCounter)
{
    float target = reductionDb;
    // An unchanged counter means no new block has arrived. The reading is used for five repeats,
    // and from the sixth the target is 0, so the meter falls when audio stops.
    if (blockCounter == lastMeterCounter)
    {
        const int stale = meterStaleTicks;
        meterStaleTicks = juce::jmin (stale, 5) + 1;
        if (stale > 4)
            target = 0.0f;
    }
    else
    {
        meterStaleTicks = 0;
        lastMeterCounter = blockCounter;
    }

    // A NaN would pass through the clamp and stick in unmudMeterDb, since the next value is built
    // from the last.
    if (! std::isfinite (target))
        target = 0.0f;
    target = juce::jlimit (0.0f, 12.0f, target);

    // The peak rises at once and drops by at most 1.3125 dB per tick. The bar closes 45% of the
    // gap to it going up and 15% going down, so from rest a 6 dB reduction shows 2.7, then 4.185.
    const float peak = unmudPeakDb > target ? juce::jmax (unmudPeakDb - 1.3125f, target) : target;
    const float coefficient = peak > unmudMeterDb ? 0.45f : 0.15f;
    float shown = unmudMeterDb + (peak - unmudMeterDb) * coefficient;
    // Snapping the last 0.002 dB lets the value settle, so the repaints stop.
    if (std::abs (shown - peak) <= 0.002f)
        shown = peak;

    const bool changed = shown != unmudMeterDb;
    unmudPeakDb = peak;
    unmudMeterDb = shown;

    // The bar lies between y 40 and 216, inside the slider's 16 to 240, so repainting those bounds
    // covers it.
    if (changed && sliders.size() > (size_t) unmudIndex)
        if (auto area = sliders[unmudIndex]->getBounds().getIntersection (getLocalBounds()); ! area.isEmpty())
            repaint (area);
}

void CabEqCard::tick (juce::uint32 nowMs)
{
    updateUnmudMeter (processor.unmudReductionDb.load (std::memory_order_relaxed),
                      processor.unmudMeterSequence.load (std::memory_order_relaxed));
    for (auto& fader : faders)
        fader->tick (nowMs);
    advanceDimFade (nowMs);
}

void CabEqCard::resized()
{
    for (size_t i = 0; i < juce::jmin (sliders.size(), (size_t) numControls); ++i)
    {
        const int x = columnCentre ((int) i);
        sliders[i]->setBounds (x - 24, 16, 48, 224);
        if (i < captions.size())
            captions[i]->setBounds (x - 56, 226, 112, 16);
    }
}

void CabEqCard::paint (juce::Graphics& g)
{
    // Deeper reductions than 12 dB show a full bar.
    const float h = meterBarHeight (unmudMeterDb);
    // Painted before the thumbs, so the red thumb covers it. The bar grows down from the top of
    // the track: 6 dB is 88 pixels.
    if (h >= 0.5f && sliders.size() > (size_t) unmudIndex)
    {
        const auto& unmud = *sliders[unmudIndex];
        const float bx = (float) (unmud.getX() + unmud.getWidth() / 2) - 1.5f;
        g.setColour (juce::Colour (0x4CBE1E2E));
        g.fillRoundedRectangle (bx - 1.0f, 39.5f, 5.0f, juce::jmax (h + 1.0f, 0.0f), 2.5f);
        g.setColour (juce::Colour (0xFFBE1E2E));
        g.fillRoundedRectangle (bx, 40.0f, 3.0f, h, 1.5f);
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto& black = thumbImage (2);
    for (size_t i = 0; i < juce::jmin (sliders.size(), (size_t) numControls); ++i)
    {
        const bool unmud = i == (size_t) unmudIndex;
        const auto& colour = thumbImage (unmud ? 1 : 0);
        if (! colour.isValid())
            continue;

        auto& slider = *sliders[i];
        const double p = juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (slider.getValue()));
        const float cx = (float) slider.getX() + (float) slider.getWidth() * 0.5f;
        const juce::Rectangle<float> square (cx - sliderThumbSize / 2.0f, thumbCentreY (p) - sliderThumbSize / 2.0f, sliderThumbSize, sliderThumbSize);

        const float a = juce::jlimit (0.0f, 1.0f, unmud ? unmudAlpha : eqAlpha);
        const bool on = unmud ? unmudEnabled : eqEnabled;
        // The black thumb lies at full opacity under the coloured one while the section is off or
        // fading, and the coloured one's alpha blends between them. Once the section is fully on,
        // the black one is skipped.
        const float blackOpacity = (on && a >= 0.999f) ? 0.0f : 1.0f;

        if (blackOpacity > 0.0f && black.isValid())
        {
            g.setOpacity (blackOpacity);
            g.drawImage (black, square);
        }
        if (a > 0.0f)
        {
            g.setOpacity (a);
            g.drawImage (colour, square);
        }
        g.setOpacity (1.0f);
    }
}
