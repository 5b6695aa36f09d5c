#include "AmpView.h"

#include "UI/kit/UiResources.h"

AmpView::AmpView (VyxQorAmpAudioProcessor& p)
    : TabView ("QOR_AMP_VADE_BG_png"),
      processor (p),
      cleanFaceplate (background),
      crunchFaceplate (Vyxalor::ui::loadUiImage ("QOR_AMP_RIZI_BG_png"))
{
}

AmpView::~AmpView() = default;

void AmpView::bindChannel_ (bool channelTwo)
{
    channelTwoShown = channelTwo;
    background = channelTwo ? crunchFaceplate : cleanFaceplate;
}

void AmpView::updateTubeLabel_() {}

void AmpView::toggleAdvancedCard()
{
    advancedCardOpen = ! advancedCardOpen;
    resized();
    repaint();
}
