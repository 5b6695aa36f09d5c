#pragma once

#include "UI/kit/TabControls.h"

class VyxQorAmpAudioProcessor;

/** The sfx tab: the DUD delay, VAV reverb and DD chorus rack. */
class SFXView : public TabView
{
public:
    explicit SFXView (VyxQorAmpAudioProcessor& processor);
    ~SFXView() override;

    /** Makes the TIME knob follow "delayRackSync" (a note value while synced, else milliseconds). */
    void updateDelayTimeKnob_() {}
    /** Ties the delay's stereo switch to the channel counts and "delayRackStereoMode". */
    void updateDelayStereoButton() {}

    VyxQorAmpAudioProcessor& processor;
};
