#pragma once

#include "AmpControls.h"
#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/TabControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class VyxQorAmpAudioProcessor;

/** The amps tab: the faceplate of the selected channel (1 CLEAN, 2 CRUNCH) with its nine knobs, the
    power switch, the corner icon that switches channel, and the "+" card of voicing toggles. The view
    follows "channelSwitch" only when the editor re-binds it. Message thread. */
class AmpView : public TabView
{
public:
    static constexpr int numKnobs = 9;

    explicit AmpView (VyxQorAmpAudioProcessor& processor);
    ~AmpView() override;

    /** Binds the knobs and the channel toggles to channel 2 (true) or channel 1. */
    void bindChannel_ (bool channelTwo);
    /** "6973" or "EL84" from the selected channel's power-amp parameter; lays out again. */
    void updateTubeLabel_();
    /** Opens the advanced card when it is closed, else closes it. */
    void toggleAdvancedCard();

    bool isAdvancedCardOpen() const noexcept { return advancedCard.isVisible(); }
    bool isShowingChannelTwo() const noexcept { return boundToChannelTwo; }

    /** Top-left corner of knob `slot` (0-based) on the channel's faceplate. */
    static juce::Point<int> knobPosition (bool channelTwo, int slot) noexcept;
    /** The power switch picture's rectangle, which is also the bypass hotspot. */
    static juce::Rectangle<int> switchArea (bool channelTwo) noexcept;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    VyxQorAmpAudioProcessor& processor;
    const std::atomic<float>* channelValue = nullptr;
    const std::atomic<float>* bypassValue = nullptr;

    juce::Image cleanFaceplate, crunchFaceplate, cleanKnobImage, crunchKnobImage,
                crunchSwitchImage, cleanSwitchImage, channelOneIcon, channelTwoIcon;

    std::array<InteractiveSlider, numKnobs> knobs;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numKnobs> knobAttachments;
    std::array<std::unique_ptr<KnobLookAndFeel>, 2> knobLooks;

    juce::TextButton brightToggle, hpfToggle, tubeToggle, tightToggle, safeToggle, sagToggle;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>
        brightAttachment, hpfAttachment, tubeAttachment, safeAttachment, tightAttachment, sagAttachment;

    AdvancedAmpCard advancedCard;
    juce::TextButton plusButton { "advanced" };
    juce::TextButton channelHitArea { "A" };
    AmpBypassHotspot bypassHotspot;

private:
    bool channelTwoSelected() const noexcept;
    void makeAdvancedToggle_ (juce::TextButton& button, const juce::String& text);
    static int measureButtonWidth_ (const juce::String& text);
    /** The toggles in card order: HPF, TIGHT, BRIGHT, SAG, tube, SAFE. */
    std::array<juce::TextButton*, 6> cardToggles() noexcept;

    bool boundToChannelTwo = false;

    JUCE_DECLARE_NON_COPYABLE (AmpView)
};
