#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace juce::vyxqor_standalone
{

/** The framework's JACK type, with a scan that a busy server refused made again.

    A busy JACK server refuses a client now and then (more often while other servers run on the
    machine, or right after a client of the same name left), and the framework scans under one
    fixed client name: a scan can come back empty while the server runs. An empty scan is made
    again a few times, after short pauses (15 ms in all), when the last one listed devices or the
    server's socket is there. */
class RetryingJackType final : public AudioIODeviceType,
                               private AudioIODeviceType::Listener
{
public:
    /** The type to use for `type`: wrapped when it is JACK, else `type` itself. */
    static std::unique_ptr<AudioIODeviceType> wrapIfJack (std::unique_ptr<AudioIODeviceType> type);

    /** `serverSeemsToRun` (by default: the server's socket is there) tells a first scan that
        lists nothing from one a server refused. */
    explicit RetryingJackType (std::unique_ptr<AudioIODeviceType> jackType,
                               std::function<bool()> serverSeemsToRun = serverSocketExists);
    ~RetryingJackType() override;

    void scanForDevices() override;
    StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    AudioIODevice* createDevice (const String& outputDeviceName, const String& inputDeviceName) override;

    static constexpr int maxRescans = 4;
    static constexpr int firstRescanPauseMs = 1;

private:
    static bool serverSocketExists();
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }
    bool listsNothing() const;

    std::unique_ptr<AudioIODeviceType> inner;
    const std::function<bool()> serverSeemsToRun;
    bool lastScanListed = false;
};

/** A device manager whose JACK type is a `RetryingJackType`. */
class RetryingJackDeviceManager final : public AudioDeviceManager
{
protected:
    void createAudioDeviceTypes (OwnedArray<AudioIODeviceType>& types) override;
};

} // namespace juce::vyxqor_standalone
