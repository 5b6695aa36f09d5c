#include "CabView.h"

CabView::CabView (VyxQorAmpAudioProcessor& p, MasterKnobLookAndFeel& look)
    : TabView ("CAB_BG_png"), processor (p), knobLook (look)
{
}

CabView::~CabView() = default;
