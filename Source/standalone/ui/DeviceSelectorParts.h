#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce::vyxqor_standalone
{

/** One channel switch of the device selector. It never changes its own state on a click (the
    selector decides), and its on-state fades over 250 ms in "vyx_channel_alpha". */
class ChannelToggle : public ToggleButton,
                      public Timer
{
public:
    static constexpr int fadeMs = 250;

    ChannelToggle();
    ~ChannelToggle() override;

    /** The first call shows the state at once; later changes fade. */
    void setOn (bool on);

    float getAlpha() const noexcept { return alpha; }

    /** One 16 ms step (public for tests driving a fake clock). */
    void timerCallback() override;

private:
    void advance (uint32 now);
    void publish();

    bool initialised = false;
    float alpha = 0.0f, fromAlpha = 0.0f, toAlpha = 0.0f;
    uint32 startMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelToggle)
};

/** The device's raw input level (before the input mute), polled every 50 ms while on screen. */
class StandaloneInputLevelMeter : public Component,
                                  public Timer
{
public:
    explicit StandaloneInputLevelMeter (AudioDeviceManager& deviceManager);
    ~StandaloneInputLevelMeter() override;

    void paint (Graphics&) override;
    void timerCallback() override;

    float getLevel() const noexcept { return level; }

private:
    AudioDeviceManager::LevelMeter::Ptr levelGetter;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneInputLevelMeter)
};

} // namespace juce::vyxqor_standalone
