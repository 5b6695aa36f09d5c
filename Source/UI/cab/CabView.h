#pragma once

#include "UI/kit/TabControls.h"

class VyxQorAmpAudioProcessor;
class MasterKnobLookAndFeel;

/** The cabs tab: two cabinet slots, their blend, the room and the EQ card. */
class CabView : public TabView
{
public:
    CabView (VyxQorAmpAudioProcessor& processor, MasterKnobLookAndFeel& knobLook);
    ~CabView() override;

    void syncEqPowerButton_() {}
    void refreshEqCardState_() {}
    void updateBlendPad_() {}

    VyxQorAmpAudioProcessor& processor;
    MasterKnobLookAndFeel& knobLook;
};
