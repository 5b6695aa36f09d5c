#pragma once

#include "Recorder.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>

namespace juce::vyxqor_standalone
{

/** Connects the processor to the audio device: device manager, processor player, input mute,
    saved device and plug-in state, device preferences and the recorder's state. */
class VyxStandalonePluginHolder : private AudioIODeviceCallback,
                                  private Value::Listener
{
public:
    struct PluginInOuts
    {
        short numIns, numOuts;
    };

    VyxStandalonePluginHolder (PropertySet* settingsToUse,
                               bool takeOwnershipOfSettings,
                               const String& preferredDefaultDeviceName,
                               const AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                               const Array<PluginInOuts>& channels);
    ~VyxStandalonePluginHolder() override;

    void createPlugin();
    void deletePlugin();
    void startPlaying();
    void stopPlaying();
    void init (bool enableAudioInput, const String& preferredDefaultDeviceName);
    void savePluginState();

    /** Enforces the device preferences: a standard buffer size, at most maxOutputChannels
        outputs and exactly one input, remembered per device. Returns the device error, if any. */
    static String applyDeviceSetup (AudioDeviceManager& deviceManager, PropertySet* settings, int maxOutputChannels);
    /** A device state for JACK's default devices when a JACK server is running, else null. */
    static std::unique_ptr<XmlElement> makeRunningJackSetup (AudioDeviceManager& deviceManager);
    static String makeLastInputKey (AudioDeviceManager& deviceManager, PropertySet* settings);
    static String loadLastInputName (AudioDeviceManager& deviceManager, PropertySet* settings);
    static void saveLastInputName (AudioDeviceManager& deviceManager, PropertySet* settings, const String& channelName);

    //==============================================================================================
    // Recorder (message thread).
    void stopRecordingInternal (bool shouldRestoreSafeMode, String errorMessage);
    void restoreSafeMode();
    void updateRecordingValueAsync (bool isRecording);

    /** True while a take is running or ended by the device but not yet finished. */
    bool isTakeOpen() const noexcept { return recordingActive.load() || takeEndedByDevice.load(); }

    //==============================================================================================
    std::function<void (const String&)> onRecordingError;
    std::function<void (int)> onRecordingFinished;

    OptionalScopedPointer<PropertySet> settings;
    std::unique_ptr<AudioProcessor> processor;
    AudioDeviceManager deviceManager;
    AudioProcessorPlayer player;
    Array<PluginInOuts> channelConfiguration;
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> inputMuted { true };
    Value shouldMuteInput;
    Value recordingValue;
    AudioBuffer<float> silentInputBuffer;
    std::unique_ptr<AudioDeviceManager::AudioDeviceSetup> preferredSetup;
    TimeSliceThread writerThread { "vyxQOR Recorder Writer" };

    // Declared before the writers: their streams report into these until they are deleted.
    RecordingStreamStatus diStatus, ampStatus;
    std::unique_ptr<RecordingWriter> diWriter, ampWriter;
    std::atomic<RecordingWriter*> activeDiWriter { nullptr }, activeAmpWriter { nullptr };
    std::atomic<bool> recordingActive { false };
    File diFile, ampFile;
    bool safeModeForced = false;
    int currentTakeNumber = 0;
    double currentTakeSampleRate = 0.0;

    /** Set by a device stop during a take: the taps are detached, the take still has to be
        finished on the message thread. */
    std::atomic<bool> takeEndedByDevice { false };

private:
    /** Output count of the running device, as the player was prepared for it. */
    std::atomic<int> preparedOutputChannels { -1 };

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void valueChanged (Value& value) override;

    void detachTakeForDeviceStop();
    static String getDefaultDeviceName (AudioIODeviceType& type, bool forInput, const StringArray& inputNames,
                                        const StringArray& outputNames);

    JUCE_DECLARE_WEAK_REFERENCEABLE (VyxStandalonePluginHolder)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyxStandalonePluginHolder)
};

} // namespace juce::vyxqor_standalone
