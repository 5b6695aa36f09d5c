#pragma once

#include "BrandedAlert.h"
#include "SettingsLookAndFeel.h"
#include "StyledAudioDeviceSelector.h"

#include <functional>
#include <memory>

namespace juce::vyxqor_standalone
{
class VyxStandalonePluginHolder;
class StandaloneContent;

/** The audio settings card: title, the device selector in a viewport, MUTED/LIVE (only when the
    processor could feed back) and CLOSE. */
class StandaloneSettingsComponent : public Component,
                                    private ComponentListener,
                                    private Value::Listener
{
public:
    static constexpr int cardWidth = 644, cardHeight = 608;

    /** The card's height for a selector of the given height. */
    static int cardHeightFor (int selectorHeight) noexcept { return selectorHeight < 497 ? cardHeight : selectorHeight + 112; }

    StandaloneSettingsComponent (VyxStandalonePluginHolder& holder, AudioDeviceManager& deviceManager,
                                 int outputChannelLimit, std::function<void (const String&)> onDeviceMessage);
    ~StandaloneSettingsComponent() override;

    void paint (Graphics&) override;
    void resized() override;

    void updateMuteButton();

    std::function<void()> onCloseRequested;

    // For tests and snapshots.
    StyledAudioDeviceSelector& getSelector() noexcept { return selector; }
    Viewport& getViewport() noexcept { return viewport; }
    TextButton& getCloseButton() noexcept { return closeButton; }
    /** Null when the processor cannot feed back. */
    TextButton* getMuteButton() noexcept { return muteButton.getParentComponent() != nullptr ? &muteButton : nullptr; }

private:
    /** Draws in its own font: the panel's look gives every other label the row font. */
    struct HeaderLabel : public Label
    {
        void paint (Graphics&) override;
    };

    void componentMovedOrResized (Component&, bool wasMoved, bool wasResized) override;
    void valueChanged (Value&) override;

    VyxStandalonePluginHolder& holder;
    Value muteValue;
    SettingsLookAndFeel settingsLookAndFeel;
    StyledAudioDeviceSelector selector;
    Viewport viewport;
    HeaderLabel titleLabel, headingLabel;
    TextButton muteButton, closeButton { "CLOSE" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSettingsComponent)
};

/** The dimmed full-window layer that holds the card; Escape or a click beside the card closes it. */
class StandaloneSettingsHost : public vyxStandaloneUi::AnimatedOverlay
{
public:
    StandaloneSettingsHost (std::unique_ptr<StandaloneSettingsComponent> card, std::function<void()> onClosed);
    ~StandaloneSettingsHost() override;

    void mouseUp (const MouseEvent&) override;
    void paint (Graphics&) override;
    bool keyPressed (const KeyPress&) override;
    void resized() override;

    void close();

    StandaloneSettingsComponent* getCard() const noexcept { return card.get(); }

private:
    std::unique_ptr<StandaloneSettingsComponent> card;
    std::function<void()> onClosed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSettingsHost)
};

/** Opens the audio settings over the content (or brings back the open panel, also while it fades
    out). Device errors from the panel come up as "Audio device unavailable" alerts above it. */
void showAudioSettingsDialog (StandaloneContent& content, VyxStandalonePluginHolder& holder);

/** The most output channels the panel lets the user switch on: the processor's main output. */
int settingsOutputChannelLimit (const VyxStandalonePluginHolder& holder);

} // namespace juce::vyxqor_standalone
