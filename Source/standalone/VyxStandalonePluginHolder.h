#pragma once

#include "AudioDeviceWatch.h"
#include "Recorder.h"
#include "RetryingJackType.h"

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
    /** Opens the device of a saved device state (null: the default one) for the processor's channel
        counts, as init does; another device is tried only when fallBackToDefault is set. */
    String openSavedDevice (const XmlElement* savedState, bool fallBackToDefault = false);
    void savePluginState();
    /** Whether the open device is the one a device state names (names it leaves empty match any). */
    bool usesDeviceOf (const XmlElement& setup);

    /** Enforces the device preferences: a standard buffer size, at most maxOutputChannels
        outputs and exactly one input, remembered per device. Returns the device error, if any. */
    static String applyDeviceSetup (AudioDeviceManager& deviceManager, PropertySet* settings, int maxOutputChannels);
    /** setAudioDeviceSetup as a chosen device, for every caller that opens one. A JACK device that
        reports fewer connections than it was asked for is opened again, a few times at most. */
    static String openSetup (AudioDeviceManager& deviceManager, const AudioDeviceManager::AudioDeviceSetup& setup);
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
    /** Tells the user about a device problem (message thread): through onDeviceProblem when set,
        else on standard error. */
    void reportDeviceProblem (const String& message);

    /** True from a device start to its stop; the device watch reads it. */
    bool isDeviceRunning() const noexcept { return deviceRunning.load(); }

    /** Counts the device's blocks; one that stops counting while running has stalled. */
    uint32 getDeviceBlockCount() const noexcept { return deviceBlocks.load (std::memory_order_relaxed); }

    //==============================================================================================
    std::function<void (const String&)> onRecordingError;
    std::function<void (int)> onRecordingFinished;
    /** Set by whatever shows device problems to the user; standard error while it is empty. */
    std::function<void (const String&)> onDeviceProblem;

    /** Set at start when the saved session was there but could not be restored: what the user
        is told, once. The unreadable text is kept beside the settings file. */
    String refusedStateMessage;

    OptionalScopedPointer<PropertySet> settings;
    std::unique_ptr<AudioProcessor> processor;
    RetryingJackDeviceManager deviceManager;
    AudioProcessorPlayer player;
    Array<PluginInOuts> channelConfiguration;
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> inputMuted { true };
    Value shouldMuteInput;
    Value recordingValue;
    AudioBuffer<float> silentInputBuffer;
    /** Where the player processes: the device's output buffers get only the finished block. */
    AudioBuffer<float> processedOutput;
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

    /** Re-opens the saved device when it comes back after going away. */
    std::unique_ptr<AudioDeviceWatch> deviceWatch;

private:
    /** Blocks up to this long (or the device's buffer size, if longer) are processed in the
        holder's own buffers; room for a server that lengthens its period without a restart. */
    static constexpr int maxOwnBufferSamples = 8192;

    /** Output count of the running device, as the player was prepared for it. */
    std::atomic<int> preparedOutputChannels { -1 };
    std::atomic<bool> deviceRunning { false };
    std::atomic<uint32> deviceBlocks { 0 };
    std::unique_ptr<XmlElement> unopenedSavedSetup;
    bool audioInputWanted = true;
    String preferredDeviceName;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void valueChanged (Value& value) override;

    void detachTakeForDeviceStop();
    void keepRefusedState (const String& text);
    int wantedInputChannels() const;
    int wantedOutputChannels() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VyxStandalonePluginHolder)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyxStandalonePluginHolder)
};

} // namespace juce::vyxqor_standalone
