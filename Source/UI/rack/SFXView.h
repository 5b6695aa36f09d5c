#pragma once

#include "RackSwitches.h"
#include "RackValueOverlay.h"
#include "UI/kit/ImagePanelParts.h"
#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/TabControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class VyxQorAmpAudioProcessor;

/** The sfx tab: the DUD delay, VAV reverb and DD chorus rack. Fourteen image knobs with value bubbles,
    six picture switches and the chorus Pre/Post selector. The delay's TIME knob has no attachment: it
    edits "delayRackDivision" while "delayRackSync" is on and "delayRackTime" otherwise, and the editor
    re-shapes it through updateDelayTimeKnob_(). Message thread. */
class SFXView : public TabView
{
public:
    using ImageKnobLookAndFeel = StretchedKnobLook;
    using ImageToggleButton = RackImageToggleButton;
    using ImageStateButton = RackImageStateButton;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    static constexpr int numKnobs = 14;

    explicit SFXView (VyxQorAmpAudioProcessor& processor);
    ~SFXView() override;

    /** Makes the TIME knob follow "delayRackSync" (a note value while synced, else milliseconds). The
        value is set without notification, so nothing is written; a held knob is left alone. */
    void updateDelayTimeKnob_();
    /** Ties the delay's stereo switch to the channel counts and "delayRackStereoMode". */
    void updateDelayStereoButton();
    /** Steps the fourteen value bubbles; the editor's timer calls it while the tab is shown. */
    void tickValueOverlays (juce::uint32 nowMs);

    /** The knobs in bubble order: TIME, FEEDBACK, MOD DEPTH, MIX, LEVEL, PREDELAY, DECAY, HPF, LPF,
        MIX, TAIL, RATE, DEPTH, MIX. */
    std::array<juce::Slider*, numKnobs> knobsInOrder() noexcept;

    /** The parameter the TIME knob's current shape stands for: the division while it shows note
        values, else the time. It follows "delayRackSync" whenever the knob is re-shaped. */
    juce::RangedAudioParameter* timeKnobParameter() const noexcept { return timeKnobShowsDivision ? divisionParameter : timeParameter; }

    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;

    VyxQorAmpAudioProcessor& processor;

    juce::Image reverbSwitchOnImage, delaySwitchOnImage, chorusSwitchOnImage, delayMsImage, delaySyncImage,
                      delayChorusImage, chorusLedOnImage, chorusLedOffImage, delayKnobImage, reverbKnobImage, chorusKnobImage;

    std::unique_ptr<ImageKnobLookAndFeel> delayKnobLnf, reverbKnobLnf, chorusKnobLnf;

    InteractiveSlider timeKnob, feedbackKnob, modDepthKnob, delayMixKnob, delayLevelKnob;
    std::unique_ptr<ImageToggleButton> stereoSwitch, delayPowerSwitch, syncSwitch, modModeSwitch;

    std::array<std::unique_ptr<rackKnobValueOverlay>, numKnobs> knobOverlays;

    std::unique_ptr<SliderAttachment> feedbackAttachment, modDepthAttachment, delayMixAttachment, delayLevelAttachment;

    InteractiveSlider predelayKnob, decayKnob, lpfKnob, reverbMixKnob, tailKnob;
    ReverbHpfSlider hpfKnob;

    std::unique_ptr<ImageToggleButton> reverbPowerSwitch;
    std::unique_ptr<SliderAttachment> predelayAttachment, decayAttachment, hpfAttachment, lpfAttachment,
                                      reverbMixAttachment, tailAttachment;

    InteractiveSlider rateKnob, depthKnob, chorusMixKnob;

    std::unique_ptr<ImageStateButton> prePostSwitch;
    std::unique_ptr<ImageToggleButton> chorusPowerSwitch;
    std::unique_ptr<SliderAttachment> rateAttachment, depthAttachment, chorusMixAttachment;

private:
    void setUpKnob_ (juce::Slider& knob, ImageKnobLookAndFeel& look);
    void installTimeKnobHandlers_();
    void addKnobOverlay_ (juce::Slider& knob, std::function<juce::String()> textFunction, size_t slot);
    void addValueOverlays_();
    bool synced() const;

    juce::RangedAudioParameter* timeParameter = nullptr;
    juce::RangedAudioParameter* divisionParameter = nullptr;
    /** The parameter a TIME drag writes, fixed at the drag's start: automation may flip the sync
        mid-drag, and the gesture must begin and end on one parameter in one unit. */
    juce::RangedAudioParameter* timeDragParameter = nullptr;
    /** Whether the knob's range is the division's; a knob value is only ever written in its own unit. */
    bool timeKnobShowsDivision = false;

    JUCE_DECLARE_NON_COPYABLE (SFXView)
};
