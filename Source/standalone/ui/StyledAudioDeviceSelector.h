#pragma once

#include "DeviceSelectorParts.h"

#include <functional>

namespace juce::vyxqor_standalone
{
class SettingsLookAndFeel;

/** The device part of the audio settings panel: rate, buffer size, output and input device and
    their channels, the test tone and the input meter. Every change passes the holder's device
    rules (at most outputChannelLimit outputs, exactly one input remembered per device) before it
    is shown; device errors go to onDeviceMessage, never into the selector. */
class StyledAudioDeviceSelector : public Component,
                                  private ChangeListener
{
public:
    static constexpr int width = 580, height = 480;
    static constexpr int bufferSizes[] = { 16, 32, 64, 128, 256, 512, 1024, 2048 };

    class ChannelGridContent : public Component
    {
    public:
        ChannelGridContent (LookAndFeel& toggleLook, bool isInputGrid);
        ~ChannelGridContent() override;

        void setChannelNames (const StringArray& names);
        void resized() override;

        int getNumToggles() const noexcept { return toggles.size(); }
        ChannelToggle* getToggle (int index) const noexcept { return toggles[index]; }

        std::function<void (int channelIndex, bool isInput)> onToggle;

    private:
        LookAndFeel& look;
        const bool isInput;
        OwnedArray<ChannelToggle> toggles;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelGridContent)
    };

    StyledAudioDeviceSelector (AudioDeviceManager&, int outputChannelLimit, SettingsLookAndFeel&,
                               PropertySet* settings, std::function<void (const String&)> onDeviceMessage);
    ~StyledAudioDeviceSelector() override;

    void refresh();
    /** newDevice: the setup names another device, whose remembered input is brought back. */
    void applySetup (const AudioDeviceManager::AudioDeviceSetup&, bool newDevice = false);
    void deviceChosen (bool inputBoxChanged);
    void channelToggled (int channelIndex, bool isInput);
    void updateDeviceBox (ComboBox&, bool isInput);

    void paint (Graphics&) override;
    void resized() override;

    // For tests and the panel's snapshots.
    ComboBox& getSampleRateBox() noexcept { return sampleRateBox; }
    ComboBox& getBufferSizeBox() noexcept { return bufferSizeBox; }
    ComboBox& getOutputDeviceBox() noexcept { return outputDeviceBox; }
    ComboBox& getInputDeviceBox() noexcept { return inputDeviceBox; }
    TextButton& getTestButton() noexcept { return testButton; }
    StandaloneInputLevelMeter& getMeter() noexcept { return meter; }
    ChannelGridContent& getOutputGrid() noexcept { return outputGrid; }
    ChannelGridContent& getInputGrid() noexcept { return inputGrid; }
    Viewport& getOutputViewport() noexcept { return outputViewport; }
    Viewport& getInputViewport() noexcept { return inputViewport; }
    Label& getRowLabel (int row) noexcept { return labels[row]; }

    /** The JACK server sets rate and buffer size; their only items say so. */
    static constexpr const char* jackServerSuffix = ", set by the JACK server";

private:
    void changeListenerCallback (ChangeBroadcaster*) override;
    AudioIODeviceType* currentType() const;
    StringArray deviceNamesFor (AudioIODeviceType*, bool isInput) const;
    void runPreferences();
    void restoreRememberedInput();
    void report (const String& message);

    AudioDeviceManager& deviceManager;
    const int outputChannelLimit;
    SettingsLookAndFeel& settingsLookAndFeel;
    Label labels[6];
    ComboBox sampleRateBox, bufferSizeBox, outputDeviceBox, inputDeviceBox;
    TextButton testButton { "TEST" };
    StandaloneInputLevelMeter meter;
    Viewport outputViewport, inputViewport;
    ChannelGridContent outputGrid, inputGrid;
    std::function<void (const String&)> onDeviceMessage;
    bool refreshing = false, applying = false, preferencesRunning = false, preferencesFailed = false;
    PropertySet* settings = nullptr;
    Rectangle<int> outputFrame, inputFrame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyledAudioDeviceSelector)
};

} // namespace juce::vyxqor_standalone
