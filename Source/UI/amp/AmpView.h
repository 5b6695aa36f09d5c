#pragma once

#include "UI/kit/TabControls.h"

class VyxQorAmpAudioProcessor;

/** The amps tab: the faceplate of the selected channel (CLEAN or CRUNCH). */
class AmpView : public TabView
{
public:
    explicit AmpView (VyxQorAmpAudioProcessor& processor);
    ~AmpView() override;

    /** Shows channel 2 (true) or channel 1. */
    void bindChannel_ (bool channelTwo);
    void updateTubeLabel_();
    /** Opens the advanced card when it is closed, else closes it. */
    void toggleAdvancedCard();
    bool isAdvancedCardOpen() const noexcept { return advancedCardOpen; }
    bool isShowingChannelTwo() const noexcept { return channelTwoShown; }

    VyxQorAmpAudioProcessor& processor;

private:
    juce::Image cleanFaceplate, crunchFaceplate;
    bool advancedCardOpen = false;
    bool channelTwoShown = false;
};
