#include "PedalsView.h"

PedalsView::PedalsView (VyxQorAmpAudioProcessor& p) : TabView ("QOR_PEDALS_BG_png"), processor (p) {}

PedalsView::~PedalsView() = default;
