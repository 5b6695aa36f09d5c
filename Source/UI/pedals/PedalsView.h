#pragma once

#include "UI/editor/AutomationGestureShield.h"
#include "UI/kit/ImagePanelParts.h"
#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/PowerIndicatorFade.h"
#include "UI/kit/TabControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class VyxQorAmpAudioProcessor;

/** The pedals tab: the SNAP, ZERURIDI and ZOVEZ stompboxes on one picture. Nine image knobs and three
    footswitches bound to their parameters, an LED over each footswitch, and the invisible ZOVEZ mode
    switch; the pressed footswitches and the mode switch are drawn over the children. The editor
    repaints the view when "zovezPedalType" changes. Message thread. */
class PedalsView : public TabView
{
public:
    using ImageKnobLookAndFeel = StretchedKnobLook;

    /** A footswitch's LED: follows the footswitch's toggle state with a 250 ms fade (only inside
        fadeArea when one is set) and passes a press on to the footswitch. */
    class LedImage : public juce::Component,
                     public vyxAaxAutomation::ParameterHitTest,
                     private juce::Button::Listener
    {
    public:
        LedImage (juce::Button& footswitch, const juce::Image& ledImage);
        ~LedImage() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        int parameterIndexAt (juce::Point<int>) override;

        PowerIndicatorFade fade { this };
        /** Fractions of the LED's bounds; empty means the whole picture fades. */
        juce::Rectangle<float> fadeArea;
        juce::Image ledImage;
        juce::Button& footswitch;

    private:
        void buttonClicked (juce::Button*) override {}
        void buttonStateChanged (juce::Button*) override;

        JUCE_DECLARE_NON_COPYABLE (LedImage)
    };

    /** Draws nothing; any press flips a boolean parameter as one host gesture. */
    class InvisibleSwitch : public juce::Component
    {
    public:
        InvisibleSwitch (juce::AudioProcessorValueTreeState& state, juce::String parameterID);

        void mouseDown (const juce::MouseEvent&) override;

        juce::AudioProcessorValueTreeState& valueTreeState;
        const juce::String parameterID;
    };

    explicit PedalsView (VyxQorAmpAudioProcessor& processor);
    ~PedalsView() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    VyxQorAmpAudioProcessor& processor;

    juce::Image snapKnobImage, snapLedImage, eleKnobImage, eleLedImage, zovezKnobImage, zovezLedImage,
                      snapToggleImage, eleToggleImage, zovezSwitchImage, zovezToggleImage;

    std::unique_ptr<ImageKnobLookAndFeel> snapKnobLnf, eleKnobLnf, zovezKnobLnf;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    InteractiveSlider snapSensitivityKnob, snapOutputKnob, snapSnapKnob;
    juce::ToggleButton snapFootswitch;
    std::unique_ptr<LedImage> snapLed;
    std::unique_ptr<SliderAttachment> snapSensitivityAttachment, snapSnapAttachment, snapOutputAttachment;
    std::unique_ptr<ButtonAttachment> snapPowerAttachment;

    InteractiveSlider eleDriveKnob, eleToneKnob, eleLevelKnob, eleBiteKnob;
    juce::ToggleButton eleFootswitch;
    std::unique_ptr<LedImage> eleLed;
    std::unique_ptr<SliderAttachment> eleDriveAttachment, eleToneAttachment, eleLevelAttachment, eleBiteAttachment;
    std::unique_ptr<ButtonAttachment> elePowerAttachment;

    InteractiveSlider zovezDriveKnob, zovezLevelKnob;
    juce::ToggleButton zovezFootswitch;
    std::unique_ptr<LedImage> zovezLed;
    std::unique_ptr<SliderAttachment> zovezDriveAttachment, zovezLevelAttachment;
    std::unique_ptr<ButtonAttachment> zovezPowerAttachment;

    std::unique_ptr<InvisibleSwitch> zovezTypeSwitch;

private:
    std::array<InteractiveSlider*, 9> knobs() noexcept;
    void addKnob_ (InteractiveSlider& knob, ImageKnobLookAndFeel& look);
    void addFootswitch_ (juce::ToggleButton& footswitch);
    std::unique_ptr<LedImage> addLed_ (juce::ToggleButton& footswitch, const juce::Image& picture, juce::Rectangle<float> fadeArea);
    static void makeTransparent_ (juce::ToggleButton& footswitch);

    JUCE_DECLARE_NON_COPYABLE (PedalsView)
};
