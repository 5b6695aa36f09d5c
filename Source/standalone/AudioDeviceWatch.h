#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace juce::vyxqor_standalone
{

class VyxStandalonePluginHolder;

/** Notices that the audio device went away (a JACK server stopped, an interface unplugged, or a
    saved device that was missing at start-up), reports it once and opens the saved device again
    when its type lists it again.

    A timer on the message thread only reads flags and counters there. Asking a device type
    whether the device is listed (for JACK a connection attempt, for ALSA a scan) runs on a thread
    of its own, with a device type made for it, and its answer comes back to the message thread.
    A manager's type that cannot list a device found after its first scan (the framework's ALSA
    type) is replaced there by the probe's type, which found it. */
class AudioDeviceWatch : private Timer,
                         private AsyncUpdater
{
public:
    /** Makes a fresh device type of this name for a probe (null: unknown type). */
    using TypeFactory = std::function<std::unique_ptr<AudioIODeviceType> (const String& typeName)>;

    static constexpr int defaultIntervalMs = 3000;
    /** A running device that has delivered no block for this long is checked for in its list. */
    static constexpr uint32 stallMs = 1000;
    /** Failed reopens of a listed device before it is reported: a JACK server that has just come
        back can refuse its first clients. The refusals must also span as long as that many of the
        timer's polls would. */
    static constexpr int reopensBeforeReport = 3;

    explicit AudioDeviceWatch (VyxStandalonePluginHolder& holderToWatch, int intervalMs = defaultIntervalMs,
                               TypeFactory typeFactory = createDeviceType);
    ~AudioDeviceWatch() override;

    /** One poll, as the timer runs it; any probe it starts answers later. */
    void poll();

    /** Waits for a saved device that could not be opened at start-up. One that is missing is
        reported at once; one that is there but refuses to open is tried again at each poll and
        reported only while it keeps refusing, as for a device that comes back. */
    void waitFor (const XmlElement& savedSetup);

    /** True while a device is waited for. */
    bool isWaitingForDevice() const noexcept { return awaitedSetup != nullptr; }

    /** The device state waited for (null when none): what the settings keep meanwhile. */
    const XmlElement* getAwaitedSetup() const noexcept { return awaitedSetup.get(); }

    /** The framework's JACK and ALSA types by name. */
    static std::unique_ptr<AudioIODeviceType> createDeviceType (const String& typeName);

private:
    enum class Probe { none, stalled, returning };
    enum Answer { unknown, listed, notListed };
    class Prober;

    void timerCallback() override { poll(); }
    void handleAsyncUpdate() override;
    void startWaiting (std::unique_ptr<XmlElement> setup, const String& report);
    void reopen();
    /** Counts a refusal; true once refusals have gone on for as many tries and as long as a report needs. */
    bool refusedLongEnough();
    /** Puts fresh in stale's place in the manager, closing the open device; leaves the types as
        they are when it cannot make those that follow stale. */
    void replaceDeviceType (AudioIODeviceType& stale, std::unique_ptr<AudioIODeviceType> fresh);
    void requestProbe (Probe purpose, const XmlElement& setup);
    String currentIdentity() const;

    VyxStandalonePluginHolder& holder;
    const TypeFactory typeFactory;
    std::unique_ptr<Prober> prober;
    std::unique_ptr<XmlElement> awaitedSetup;
    String identityWhileWaiting, probedIdentity, lastReopenError, refusalReport;
    Probe probeInFlight = Probe::none;
    int failedReopens = 0;
    const uint32 refusalGraceMs;
    uint32 firstRefusalTime = 0;
    bool wasRunning = false, startPending = false, startReportOwed = false, listedAtStart = false;
    uint32 lastBlockCount = 0, lastBlockTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceWatch)
};

} // namespace juce::vyxqor_standalone
