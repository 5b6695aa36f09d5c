#pragma once

#include "UI/kit/TabControls.h"

class VyxQorAmpAudioProcessor;

/** The pedals tab: the SNAP, ZERURIDI and ZOVEZ faceplates. */
class PedalsView : public TabView
{
public:
    explicit PedalsView (VyxQorAmpAudioProcessor& processor);
    ~PedalsView() override;

    VyxQorAmpAudioProcessor& processor;
};
