#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace juce::vyxqor_standalone
{

class VyxStandalonePluginHolder;

/** Notices that the running audio device went away (a JACK server stopped, an interface
    unplugged), reports it once and opens the saved device again when its type lists it again.
    Polls on the message thread; while the device runs, a poll only reads a flag, and while it is
    gone, only the device type's own scan runs (for JACK a failed connection attempt). */
class AudioDeviceWatch : private Timer
{
public:
    static constexpr int defaultIntervalMs = 3000;

    explicit AudioDeviceWatch (VyxStandalonePluginHolder& holderToWatch, int intervalMs = defaultIntervalMs);
    ~AudioDeviceWatch() override;

    /** One poll, as the timer runs it. */
    void poll();

    /** True while a device that ran has gone away and is waited for. */
    bool isWaitingForDevice() const noexcept { return lostSetup != nullptr; }

private:
    void timerCallback() override { poll(); }
    bool isListedAgain (const XmlElement& setup);

    VyxStandalonePluginHolder& holder;
    std::unique_ptr<XmlElement> lostSetup;
    bool wasRunning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceWatch)
};

} // namespace juce::vyxqor_standalone
