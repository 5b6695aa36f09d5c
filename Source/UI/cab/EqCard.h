#pragma once

#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/ValueLabelFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class VyxQorAmpAudioProcessor;

/** The post-cabinet EQ card: high-pass, eight bells, low-pass (the EQ section, 0..9) and the unmud
    threshold (10), each a vertical fader whose thumb the card draws from pictures, dimmed while its
    section is off, plus the unmud gain-reduction meter. Pressing a fader of a switched-off section
    switches the section on. Message thread. */
class CabEqCard : public juce::Component
{
public:
    static constexpr int numControls = 11;
    static constexpr int unmudIndex = 10;

    explicit CabEqCard (VyxQorAmpAudioProcessor& processor);
    ~CabEqCard() override;

    void setActiveStates (bool eqActive, bool unmudActive);
    void updateUnmudMeter (float reductionDb, int blockCounter);
    void advanceDimFade (juce::uint32 nowMs);
    /** The editor timer's step: meter, the faders' ticks, then the dim fade. */
    void tick (juce::uint32 nowMs);

    /** Switches on the section of control i when it is off, as one host gesture. */
    void applyTouchRule_ (int index);

    /** Column centre x of control i. */
    static int columnCentre (int index) noexcept;
    /** Thumb centre y for a slider proportion 0..1 (clamped). */
    static float thumbCentreY (double proportion) noexcept;
    /** Bar height of the unmud meter for a shown reduction (12 dB fills 176 px). */
    static float meterBarHeight (float db) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::vector<std::unique_ptr<InteractiveSlider>> sliders;
    std::vector<std::unique_ptr<juce::Label>> captions;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> attachments;
    std::vector<std::unique_ptr<ValueLabelFader>> faders;
    VyxQorAmpAudioProcessor& processor;
    bool eqEnabled = true, unmudEnabled = true;
    float eqAlpha = 1.0f, unmudAlpha = 1.0f;
    float unmudMeterDb = 0.0f, unmudPeakDb = 0.0f;
    int lastMeterCounter = 0;
    int meterStaleTicks = 6;
    juce::uint32 lastFadeTickMs = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (CabEqCard)
};
