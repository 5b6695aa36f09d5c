/*
 * Builds the audio settings card and shows it as an overlay in the content's scaled layer.
 * showAudioSettingsDialog creates the card, wraps it in a host and stores that in the content's
 * settingsHost slot. The host dims the background, centres the card and closes on Escape, a click
 * beside the card or the close button. Closing starts a fade, and a message posted from its
 * callback deletes the host. The card's height follows the selector's: when the selector changes
 * size, the card has its parent lay it out again.
 */
#include "StandaloneSettings.h"

#include "HoverAnimator.h"
#include "StandaloneContent.h"
#include "StandaloneLooks.h"
#include "standalone/VyxStandalonePluginHolder.h"
#include "UI/dialogs/ShadowedCard.h"
#include "UI/kit/Fonts.h"

#include <cmath>

namespace juce::vyxqor_standalone
{

namespace
{
    const auto headerText = Colour::fromString ("#FFF2F0E9");
    const auto dimming = Colour::fromString ("#80000000");
    const auto divider = Colour::fromString ("#D92A2A2A");

    CardStyle cardStyle()
    {
        CardStyle s;
        s.shadow1Colour = 0x7A000000;
        s.shadow1Radius = 52;
        s.shadow1Spread = 8.0f;
        s.shadow1OffsetY = 16.0f;
        s.shadow2Colour = 0x3B000000;
        s.shadow2Radius = 32;
        s.shadow2Spread = 4.0f;
        s.shadow2OffsetY = 5.0f;
        s.bodyTopColour = 0xDE0F0F12;
        s.bodyBottomColour = 0xD1030305;
        s.outlineColour = 0x33FFFFFF;
        s.highlightColour = 0x1AFFFFFF;
        s.shadeColour = 0x3D000000;
        s.cornerRadius = 12.0f;
        s.outlineWidth = 1.0f;
        return s;
    }
}

//==================================================================================================
void StandaloneSettingsComponent::HeaderLabel::paint (Graphics& g)
{
    g.setColour (findColour (Label::textColourId));
    g.setFont (getFont());
    // Text that is too long is cut at the box, without an ellipsis.
    g.drawText (getText(), getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), false);
}

StandaloneSettingsComponent::StandaloneSettingsComponent (VyxStandalonePluginHolder& h, AudioDeviceManager& deviceManager,
                                                          int outputChannelLimit,
                                                          std::function<void (const String&)> onDeviceMessage)
    : holder (h),
      muteValue (h.shouldMuteInput),
      selector (deviceManager, outputChannelLimit, settingsLookAndFeel, h.settings.get(), std::move (onDeviceMessage))
{
    // The card's body colours are partly transparent, so what lies behind must be painted first.
    setOpaque (false);
    setLookAndFeel (&settingsLookAndFeel);

    titleLabel.setText ("Vyxalor  |", dontSendNotification);
    titleLabel.setFont (makeBoldFont (16.0f));
    headingLabel.setText ("Audio Settings", dontSendNotification);
    headingLabel.setFont (makeMediumFont (16.0f));

    // The title's box is exactly its text; the heading keeps a small gap after the bar.
    titleLabel.setBorderSize ({});
    headingLabel.setBorderSize ({ 0, 6, 0, 0 });

    for (auto* label : { &titleLabel, &headingLabel })
    {
        label->setColour (Label::textColourId, headerText);
        label->setJustificationType (Justification::centredLeft);
        addAndMakeVisible (label);
    }

    // The viewport does not own the selector, which is a member of this class; the destructor
    // takes it out again.
    viewport.setViewedComponent (&selector, false);
    viewport.setScrollBarsShown (true, true);
    selector.addComponentListener (this);
    addAndMakeVisible (viewport);

    closeButton.setLookAndFeel (&settingsLookAndFeel);
    attachHoverAnimator (closeButton);
    closeButton.onClick = [this]
    {
        // In a host the callback starts the fade. A card placed in a plain DialogWindow ends that
        // dialog instead.
        if (onCloseRequested)
            onCloseRequested();
        else if (auto* dialog = findParentComponentOfClass<DialogWindow>())
            dialog->exitModalState (0);
    };
    addAndMakeVisible (closeButton);

    // muteValue refers to the holder's own value, so a change made elsewhere also arrives in
    // valueChanged and updates the button.
    muteValue.addListener (this);

    // Without a possible feedback loop the button is not added, so it stays unseen although
    // updateMuteButton and resized still set it up.
    if (holder.processorHasPotentialFeedbackLoop)
    {
        muteButton.setLookAndFeel (&settingsLookAndFeel);
        muteButton.getProperties().set (StandaloneProps::dangerWhenOn, true);
        attachHoverAnimator (muteButton);
        muteButton.onClick = [this] { muteValue = ! (bool) muteValue.getValue(); };
        addAndMakeVisible (muteButton);
        updateMuteButton();
    }

    // The first size lays out the children; the second takes its height from the selector as it
    // stands after that layout.
    setSize (cardWidth, cardHeight);
    setSize (cardWidth, cardHeightFor (selector.getHeight()));
}

StandaloneSettingsComponent::~StandaloneSettingsComponent()
{
    // Undoes the constructor's links while all members still exist. The look and feel is a member
    // too, so the components using it must let go before it is destroyed.
    selector.removeComponentListener (this);
    viewport.setViewedComponent (nullptr, false);
    muteValue.removeListener (this);

    for (auto* c : std::initializer_list<Component*> { &muteButton, &closeButton, &selector, this })
        c->setLookAndFeel (nullptr);
}

void StandaloneSettingsComponent::updateMuteButton()
{
    const auto muted = (bool) muteValue.getValue();
    // The toggle state is what turns the button red, through dangerWhenOn. It is set without a
    // notification because it only mirrors the value.
    muteButton.setToggleState (muted, dontSendNotification);
    muteButton.setButtonText (muted ? "MUTED" : "LIVE");
    muteButton.repaint();
}

void StandaloneSettingsComponent::valueChanged (Value&)
{
    updateMuteButton();
}

void StandaloneSettingsComponent::componentMovedOrResized (Component& c, bool, bool wasResized)
{
    // Scrolling moves the selector inside the viewport and also ends up here; only a new size
    // calls for a new layout.
    if (&c != &selector || ! wasResized)
        return;

    // The parent decides the final bounds, since it may have less room than the card wants.
    if (auto* parent = getParentComponent())
        parent->resized();
    else
        setSize (cardWidth, cardHeightFor (selector.getHeight()));
}

void StandaloneSettingsComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Takes 16 units off each side, and stops at 0 so that a tiny card gets no negative width.
    const auto t = w < 33 ? 0 : w - 32;
    const auto inner = jmax (0, h - 32);
    // When height is short the header is served first, then the footer, and the viewport gets the
    // rest. A height of 500 leaves 468, split into 32, 48 and 388; a height of 80 leaves 48, split
    // into 32, 16 and 0.
    const auto hdr = jmin (inner, 32);
    const auto foot = jmin (inner - hdr, 48);
    const auto vp = inner - hdr - foot;
    // Rounded up so the last letter is not cut; the heading starts where the title ends.
    const auto a = jmin (t, (int) std::ceil (titleLabel.getFont().getStringWidthFloat (titleLabel.getText())));

    titleLabel.setBounds (16, 8, a, hdr);
    headingLabel.setBounds (16 + a, 8, t - a, hdr);
    viewport.setBounds (16, hdr + 16, t, vp);

    // The buttons start 8 below the viewport, which itself begins at hdr + 16.
    const auto y = hdr + vp + 24;
    // The right edge is t - 94 + 110 = t + 16, which keeps the 16 margin on the right.
    closeButton.setBounds (t - 94, y, 110, 32);
    muteButton.setBounds (16, y, 110, 32);
}

void StandaloneSettingsComponent::paint (Graphics& g)
{
    drawShadowedCard (g, cardStyle(), getLocalBounds().toFloat());
    g.setColour (divider);
    // The line sits where the viewport starts under a full header. On a card 48 high or less it
    // falls just outside the bounds and is not seen.
    g.fillRect (16, jmin (getHeight(), 48), getWidth() - 32, 1);
}

//==================================================================================================
StandaloneSettingsHost::StandaloneSettingsHost (std::unique_ptr<StandaloneSettingsComponent> c, std::function<void()> closed)
    : card (std::move (c)), onClosed (std::move (closed))
{
    // Starts invisible, so the panel does not flash at full strength before the fade.
    setAlpha (0.0f);
    setOpaque (false);
    // The host needs the focus to receive Escape, but a click on the dimmed area should not pull
    // it away from a control in the card.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (*card);
    card->onCloseRequested = [this] { close(); };
    fadeIn();
}

StandaloneSettingsHost::~StandaloneSettingsHost()
{
    onClosed = nullptr;
    card = nullptr;
}

void StandaloneSettingsHost::close()
{
    // The close button, Escape and a click beside the card all end up here, so they share one fade
    // and one callback.
    dismiss (onClosed);
}

void StandaloneSettingsHost::mouseUp (const MouseEvent& e)
{
    // The point of release decides: a press that starts on the dimmed area and ends over the card
    // keeps the panel open.
    if (card != nullptr && ! card->getBounds().contains (e.getPosition()))
        close();
}

void StandaloneSettingsHost::paint (Graphics& g)
{
    g.fillAll (dimming);
}

bool StandaloneSettingsHost::keyPressed (const KeyPress& key)
{
    if (key.getKeyCode() != KeyPress::escapeKey)
        return false;

    close();
    return true;
}

void StandaloneSettingsHost::resized()
{
    if (card == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    // Margins are 16, or a quarter of a small host: a width of 40 gives 10 on each side and 20 for
    // the card.
    const auto mx = jmin (w / 4, 16), my = jmin (h / 4, 16);
    const auto cw = jmax (0, w - 2 * mx), ch = jmax (0, h - 2 * my);
    const auto cardW = jmin (cw, StandaloneSettingsComponent::cardWidth);
    // The card is as tall as its selector needs, up to the room there is; beyond that the viewport
    // scrolls.
    const auto cardH = jmin (ch, StandaloneSettingsComponent::cardHeightFor (card->getSelector().getHeight()));
    card->setBounds (mx + (cw - cardW) / 2, my + (ch - cardH) / 2, cardW, cardH);
}

//==================================================================================================
int settingsOutputChannelLimit (const VyxStandalonePluginHolder& holder)
{
    int n = 0;

    if (! holder.channelConfiguration.isEmpty())
        n = jmax (0, (int) holder.channelConfiguration.getReference (0).numOuts);

    // The first output bus replaces the configured count when there is one. With neither source
    // the result stays 0.
    if (auto* processor = holder.processor.get())
        if (auto* bus = processor->getBus (false, 0))
            n = jmax (0, bus->getDefaultLayout().size());

    return n;
}

void showAudioSettingsDialog (StandaloneContent& content, VyxStandalonePluginHolder& holder)
{
    const auto focusIfShowing = [] (Component& c)
    {
        // A hidden or minimised window cannot take the focus; the panel still shows when it comes back.
        c.toFront (c.isShowing());

        if (c.isShowing())
            c.grabKeyboardFocus();
    };

    // An alert stays above the panel and keeps the focus.
    const auto raise = [&content, focusIfShowing] (Component& host)
    {
        focusIfShowing (host);

        // The panel was just brought to the front, so a visible alert has to be raised after it.
        if (auto* alert = content.getBrandedAlert(); alert != nullptr && alert->isVisible())
            focusIfShowing (*alert);

        content.setWindowControlsAlpha();
    };

    if (auto* open = content.settingsHost.get())
    {
        // A panel that is fading out is brought back instead of building a second one.
        if (open->isDismissing())
            open->fadeIn();

        raise (*open);
        return;
    }

    const auto weak = WeakReference<StandaloneContent> (&content);

    auto card = std::make_unique<StandaloneSettingsComponent> (holder, holder.deviceManager, settingsOutputChannelLimit (holder),
        [weak] (const String& message)
        {
            // Posting lets a message raised while the card is still being built wait until the
            // host is in place, so the alert opens above it. The weak reference covers a content
            // deleted in the meantime.
            MessageManager::callAsync ([weak, message]
            {
                if (auto* c = weak.get())
                    c->showBrandedAlert ("Audio device unavailable", message);
            });
        });

    card->setSize (StandaloneSettingsComponent::cardWidth,
                   StandaloneSettingsComponent::cardHeightFor (card->getSelector().getHeight()));

    // Runs from the host's own fade: the host is deleted afterwards, never inside its callback.
    auto onClosed = [weak]
    {
        MessageManager::callAsync ([weak]
        {
            // A reopen before this ran keeps the panel.
            if (auto* c = weak.get(); c != nullptr && c->settingsHost != nullptr && c->settingsHost->isDismissing())
            {
                c->settingsHost = nullptr;

                // The deleted panel may have held the keyboard focus, so it goes back to the
                // editor.
                if (auto* editor = c->getEditor(); editor != nullptr && editor->isShowing())
                    editor->grabKeyboardFocus();

                c->repaint();
                c->setWindowControlsAlpha();
            }
        });
    };

    // The slot is filled before raise runs, because setWindowControlsAlpha reads it to dim and
    // block the window buttons.
    content.settingsHost = std::make_unique<StandaloneSettingsHost> (std::move (card), std::move (onClosed));
    auto& host = *content.settingsHost;
    auto& chrome = content.getScaledChrome();
    chrome.addAndMakeVisible (host);
    // The host fills the layer in unscaled units, and this first size also centres the card. Later
    // changes come from StandaloneContent::resized.
    host.setBounds (chrome.getLocalBounds());
    raise (host);
}

} // namespace juce::vyxqor_standalone
