#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace juce::vyxqor_standalone
{

/** The framework's JACK type, with a scan that a busy server refused made again.

    A JACK server refuses now and then a client whose name was in use a moment before (its
    semaphore is still being taken down), and the framework scans under one fixed client name:
    a scan right after another can come back empty while the server runs. An empty scan after
    one that listed devices is made again a few times, after short pauses (15 ms in all when
    the server really went away). */
class RetryingJackType final : public AudioIODeviceType,
                               private AudioIODeviceType::Listener
{
public:
    /** The type to use for `type`: wrapped when it is JACK, else `type` itself. */
    static std::unique_ptr<AudioIODeviceType> wrapIfJack (std::unique_ptr<AudioIODeviceType> type);

    explicit RetryingJackType (std::unique_ptr<AudioIODeviceType> jackType);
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
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }
    bool listsNothing() const;

    std::unique_ptr<AudioIODeviceType> inner;
    bool lastScanListed = false;
};

/** A device manager whose JACK type is a `RetryingJackType`. */
class RetryingJackDeviceManager final : public AudioDeviceManager
{
protected:
    void createAudioDeviceTypes (OwnedArray<AudioIODeviceType>& types) override;
};

} // namespace juce::vyxqor_standalone
