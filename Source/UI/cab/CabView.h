#pragma once

#include "BlendValueLabel.h"
#include "CabAlignment.h"
#include "CabSelector.h"
#include "CabStyles.h"
#include "EqCard.h"
#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/SmallButtons.h"
#include "UI/kit/TabControls.h"
#include "UI/kit/ValueLabelFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

class VyxQorAmpAudioProcessor;
class MasterKnobLookAndFeel;

/** The cabs tab: two cabinet slots (selector, power, phase, VOL, DELAY), their blend pad, the room
    bar, the EQ card with the EQ and unmud power switches, and RANDO / ALIGN. RANDO and ALIGN only arm
    `alignment`; the editor timer's `timerTick_` measures on a worker thread and applies the result.
    Message thread. */
class CabView : public TabView
{
public:
    using EqCard = CabEqCard;
    using CabViewLNF = Vyxalor::ui::cab::CabViewLNF;
    using XYSliderLookAndFeel = Vyxalor::ui::cab::XYSliderLookAndFeel;
    using CabToggleButton = Vyxalor::ui::cab::CabToggleButton;

    CabView (VyxQorAmpAudioProcessor& processor, MasterKnobLookAndFeel& knobLook);
    ~CabView() override;

    void syncEqPowerButton_();
    void refreshEqCardState_();
    void updateBlendPad_();
    void armAlignment_ (int mode);
    void onRandoClicked_();
    void onAlignClicked_();
    void onEqPowerClicked_();

    /** The RANDO choice with the shared generator. */
    static std::optional<int> pickRandomCab_ (int count, int current, int other);

    /** One editor tick: the alignment step always, the animations only while `visible`. A restored
        state's "NO IR" starts only once the window is `onScreen`, so its 1200 ms are seen. */
    void timerTick_ (juce::uint32 now, bool visible, bool onScreen = true);

    void showAlignmentDelays (float cab1Ms, float cab2Ms);
    void showSelectorStatus (int slot, const juce::String& text);

    /** After a preset load: puts the slot's selector on user impulse response `index` (clamped to the
        bank; the parameter's default factory cabinet when the bank is empty) or on factory cabinet `index`. */
    void syncSelectorAfterPreset_ (int slot, bool useUser, int index);

    /** Where the selectors' loader messages go (the editor shows an OK dialog). */
    void setMessageHandler (std::function<void (const juce::String& title, const juce::String& text)> handler);

    /** The longest time one alignment step of the timer took, in ms (for the benchmark note). */
    double longestAlignmentStepMs = 0.0;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<EqCard> eqCard;
    CabToggleButton eqPowerToggle, unmudToggle;
    CabIconButton randoButton { 0 }, alignButton { 1 };
    Vyxalor::ui::align::CabAlignmentRequest alignment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> unmudAttachment;
    juce::AudioParameterBool* cabEqBypassParam = nullptr;
    std::unique_ptr<CabViewLNF> viewLookAndFeel;
    VyxQorAmpAudioProcessor& processor;
    MasterKnobLookAndFeel& knobLook;
    const std::atomic<float>* cab1OnValue = nullptr;
    const std::atomic<float>* cab2OnValue = nullptr;
    const std::atomic<float>* unmudOnValue = nullptr;
    const std::atomic<float>* cabEqBypassValue = nullptr;
    std::unique_ptr<CabSelector> cab1Selector, cab2Selector;
    InteractiveSlider cab1VolSlider, cab1DelaySlider, cab2VolSlider, cab2DelaySlider;
    PhaseFlipButton cab1PhaseButton, cab2PhaseButton;
    OnOffButton cab1PowerButton, cab2PowerButton;
    InteractiveSlider blendPad, roomBar;
    juce::Label cab1VolLabel, cab1DelayLabel, cab2VolLabel, cab2DelayLabel, roomLabel;
    BlendValueLabel blendValueLabel;
    std::unique_ptr<ValueLabelFader> cab1VolFader, cab1DelayFader, cab2VolFader, cab2DelayFader;
    juce::String pendingAlignMessage;
    int pendingAlignMessageSlot = 0;
    std::unique_ptr<ValueLabelFader> roomFader;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::unique_ptr<XYSliderLookAndFeel> barLookAndFeel;

private:
    void setupFader_ (InteractiveSlider& slider, juce::Label& label, const juce::String& caption);
    void blendChanged_();
    bool cabOn_ (int slot) const noexcept;
    std::int32_t bankGenerations_() const noexcept;
    void alignmentStep_ (juce::uint32 now);
    void applyAlignment_ (const Vyxalor::ui::align::AlignmentOutcome& outcome, std::uint8_t mode);
    void flushParkedMessage_ (juce::uint32 now);
    void runFirstRunGuarantee_();
    void randomiseSlot_ (CabSelector& selector, bool userSlot, int current, std::optional<int> pick, bool& changed);

    Vyxalor::ui::align::BackgroundAlignment measurement;
    std::int64_t measurementGeneration = 0;
    std::int32_t measurementBankGenerations = 0;

    JUCE_DECLARE_NON_COPYABLE (CabView)
};
