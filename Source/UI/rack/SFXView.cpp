#include "SFXView.h"

SFXView::SFXView (VyxQorAmpAudioProcessor& p) : TabView ("QOR_RACK_BG_png"), processor (p) {}

SFXView::~SFXView() = default;
