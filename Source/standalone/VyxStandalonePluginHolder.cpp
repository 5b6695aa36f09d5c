#include "VyxStandalonePluginHolder.h"

#include "processor/PluginProcessor.h"
#include "state/DocumentReading.h"

#include <iostream>

namespace juce::vyxqor_standalone
{

//==================================================================================================
VyxStandalonePluginHolder::VyxStandalonePluginHolder (PropertySet* settingsToUse,
                                                      bool takeOwnershipOfSettings,
                                                      const String& preferredDefaultDeviceName,
                                                      const AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                                      const Array<PluginInOuts>& channels)
    : settings (settingsToUse, takeOwnershipOfSettings),
      channelConfiguration (channels)
{
    shouldMuteInput.addListener (this);
    shouldMuteInput = true;

    writerThread.startThread (Thread::Priority::normal);

    createPlugin();

    auto inChannels = channelConfiguration.size() > 0 ? (int) channelConfiguration[0].numIns
                                                      : processor->getMainBusNumInputChannels();

    if (preferredSetupOptions != nullptr)
        preferredSetup = std::make_unique<AudioDeviceManager::AudioDeviceSetup> (*preferredSetupOptions);

    init (inChannels > 0, preferredDefaultDeviceName);

    deviceWatch = std::make_unique<AudioDeviceWatch> (*this);

    if (unopenedSavedSetup != nullptr)
        deviceWatch->waitFor (*std::exchange (unopenedSavedSetup, nullptr));
}

VyxStandalonePluginHolder::~VyxStandalonePluginHolder()
{
    // A device still waited for stays the saved choice, not the one used meanwhile.
    const auto* awaited = deviceWatch != nullptr ? deviceWatch->getAwaitedSetup() : nullptr;
    auto xml = awaited != nullptr ? std::make_unique<XmlElement> (*awaited) : deviceManager.createStateXml();
    deviceWatch = nullptr;
    stopRecordingInternal (false, {});

    if (settings != nullptr)
    {
        settings->setValue ("audioSetup", xml != nullptr ? xml->toString (XmlElement::TextFormat().singleLine().withoutHeader())
                                                         : String());
        settings->setValue ("shouldMuteInput", (bool) shouldMuteInput.getValue());
    }

    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);

    deletePlugin();

    writerThread.stopThread (-1);
}

//==================================================================================================
void VyxStandalonePluginHolder::createPlugin()
{
    // The processor and its editor read the wrapper type to know they run standalone.
    PluginHostType::jucePlugInClientCurrentWrapperType = AudioProcessor::wrapperType_Standalone;
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Standalone);
    auto newProcessor = std::make_unique<VyxQorAmpAudioProcessor>();
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Undefined);

    stopPlaying();
    processor = std::move (newProcessor);

    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (44100.0, 512);

    const auto ins  = channelConfiguration.size() > 0 ? (int) channelConfiguration[0].numIns  : processor->getMainBusNumInputChannels();
    const auto outs = channelConfiguration.size() > 0 ? (int) channelConfiguration[0].numOuts : processor->getMainBusNumOutputChannels();
    processorHasPotentialFeedbackLoop = ins > 0 && outs > 0;
}

void VyxStandalonePluginHolder::deletePlugin()
{
    stopPlaying();
    processor = nullptr;
}

void VyxStandalonePluginHolder::startPlaying()  { player.setProcessor (processor.get()); }
void VyxStandalonePluginHolder::stopPlaying()   { player.setProcessor (nullptr); }

void VyxStandalonePluginHolder::init (bool enableAudioInput, const String& preferredDefaultDeviceName)
{
    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    std::unique_ptr<XmlElement> savedState;

    if (settings != nullptr)
    {
        savedState = vyxstate::parseXmlText (settings->getValue ("audioSetup"));
        shouldMuteInput = settings->getBoolValue ("shouldMuteInput", true);
    }

    // Nothing chosen yet: a running JACK server (or PipeWire's) is where a desktop's audio
    // interface lives; ALSA's "default" there is usually the built-in microphone.
    const bool deviceWasChosen = savedState != nullptr && savedState->hasTagName ("DEVICESETUP");

    auto runningJack = deviceWasChosen ? nullptr : makeRunningJackSetup (deviceManager);
    const bool runningJackFound = runningJack != nullptr;

    if (runningJackFound)
        savedState = std::move (runningJack);

    audioInputWanted = enableAudioInput;
    preferredDeviceName = preferredDefaultDeviceName;
    openSavedDevice (savedState.get(), true);

    // A chosen device that is missing (a JACK server not started yet), or a running JACK server
    // that refused the first client, is waited for; the framework's fallback plays meanwhile.
    if ((deviceWasChosen || runningJackFound) && ! usesDeviceOf (*savedState))
        unopenedSavedSetup = std::move (savedState);

    if (settings != nullptr)
    {
        const auto savedText = settings->getValue ("filterState");
        MemoryBlock data;
        const bool decoded = vyxstate::decodeBase64Block (savedText, data);

        if (decoded && data.getSize() > 0)
            processor->setStateInformation (data.getData(), (int) data.getSize());

        auto* ours = dynamic_cast<VyxQorAmpAudioProcessor*> (processor.get());
        const bool refused = savedText.trim().isNotEmpty() && (! decoded || (data.getSize() > 0 && ours != nullptr && ! ours->stateRestored.load()));

        if (refused)
            keepRefusedState (savedText);
    }

    startPlaying();
}

void VyxStandalonePluginHolder::keepRefusedState (const String& text)
{
    // The session is overwritten at exit; its text is kept where the settings file's own
    // unreadable copies go.
    String where;

    if (auto* file = dynamic_cast<PropertiesFile*> (settings.get()))
    {
        const auto settingsFile = file->getFile();
        const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable-state-"
                                                        + Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"))
                               .getNonexistentSibling (false);

        if (aside.replaceWithText (text))
            where = " Its text was kept in \"" + aside.getFullPathName() + "\".";
    }

    refusedStateMessage = "The saved session could not be read, so vyxQOR started with its default settings." + where;
    std::cerr << "vyxQOR: " << refusedStateMessage << std::endl;
}

int VyxStandalonePluginHolder::wantedInputChannels() const
{
    if (! audioInputWanted)
        return 0;

    return channelConfiguration.size() > 0 ? (int) channelConfiguration[0].numIns : processor->getMainBusNumInputChannels();
}

int VyxStandalonePluginHolder::wantedOutputChannels() const
{
    const auto ins  = channelConfiguration.size() > 0 ? (int) channelConfiguration[0].numIns  : processor->getMainBusNumInputChannels();
    const auto outs = channelConfiguration.size() > 0 ? (int) channelConfiguration[0].numOuts : processor->getMainBusNumOutputChannels();
    return ins == 0 && outs == 0 && processor->isMidiEffect() ? 1 : outs;
}

void VyxStandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue ("filterState", data.toBase64Encoding());
}

//==================================================================================================
void VyxStandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                                  int numInputChannels,
                                                                  float* const* outputChannelData,
                                                                  int numOutputChannels,
                                                                  int numSamples,
                                                                  const AudioIODeviceCallbackContext& context)
{
    // Read once: a take that starts during this block must not get its Amp block without the DI
    // one. A stop cannot fall inside the block, it waits for the callback lock.
    const bool recording = recordingActive.load();
    deviceBlocks.fetch_add (1, std::memory_order_relaxed);

    // The raw inputs are recorded whatever happens to the outputs below.
    if (recording)
        pushRecorderBlock (inputChannelData, numInputChannels, numSamples, activeDiWriter);

    // The player was prepared for the device's outputs when it started; a block with another count
    // (JACK can deliver one while its ports are being reconnected) would hand the processor missing
    // channels. Such a block is played as silence, and the take counts it as missed.
    if (numOutputChannels != preparedOutputChannels.load())
    {
        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr)
                FloatVectorOperations::clear (outputChannelData[ch], numSamples);

        if (recording)
            skipRecorderBlock (numSamples, activeAmpWriter, ampStatus);

        return;
    }

    if (inputMuted.load())
    {
        silentInputBuffer.clear();

        // A block that the buffer cannot cover (a server changing its period without a restart)
        // gets no inputs at all, which the player turns into silence as well.
        const bool fits = numSamples <= silentInputBuffer.getNumSamples()
                       && numInputChannels <= silentInputBuffer.getNumChannels();
        inputChannelData = fits ? silentInputBuffer.getArrayOfReadPointers() : nullptr;
        numInputChannels = fits ? numInputChannels : 0;
    }

    // The player copies the inputs into the buffers it is given and the processor works in them:
    // a device that reads its outputs late (JACK on an overloaded machine) must find a finished
    // block there or the previous one, never a half-processed one. A block too long for the
    // holder's buffers (a server that changed its period without a restart) is processed in place.
    const bool ownBufferFits = numOutputChannels <= processedOutput.getNumChannels()
                            && numSamples <= processedOutput.getNumSamples();
    auto* const* processed = ownBufferFits ? processedOutput.getArrayOfWritePointers() : outputChannelData;

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels,
                                             processed, numOutputChannels, numSamples, context);

    if (ownBufferFits)
        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr)
                FloatVectorOperations::copy (outputChannelData[ch], processed[ch], numSamples);

    if (recording)
        pushRecorderBlock (processed, numOutputChannels, numSamples, activeAmpWriter);
}

/** Whether the processor takes one of the layouts the player tries for a device with these
    active channels (the device's own, or for at most one input the processor's inputs or as many
    inputs as outputs). */
static bool processorAcceptsDevice (const AudioProcessor& processor, int inputs, int outputs)
{
    const auto accepts = [&processor] (int ins, int outs)
    {
        AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (AudioChannelSet::canonicalChannelSet (ins));
        layout.outputBuses.add (AudioChannelSet::canonicalChannelSet (outs));
        return processor.checkBusesLayoutSupported (layout);
    };

    if (accepts (inputs, outputs))
        return true;

    return (inputs == 0 || inputs == 1)
        && (accepts (processor.getMainBusNumInputChannels(), outputs) || accepts (outputs, outputs));
}

void VyxStandalonePluginHolder::audioDeviceAboutToStart (AudioIODevice* device)
{
    const auto bufferSize = device->getCurrentBufferSizeSamples();
    silentInputBuffer.setSize (device->getActiveInputChannels().countNumberOfSetBits(), bufferSize);
    silentInputBuffer.clear();
    processedOutput.setSize (juce::jmax (1, device->getActiveOutputChannels().countNumberOfSetBits()),
                             juce::jmax (bufferSize, maxOwnBufferSamples));
    processedOutput.clear();

    // A layout the processor refuses (a device with no output open) would leave it set up for
    // another one, and the player's blocks would then lack the channels it writes to: such a
    // device plays silence, and the player is not asked to force the layout on the processor.
    const auto inputs = device->getActiveInputChannels().countNumberOfSetBits();
    const auto outputs = device->getActiveOutputChannels().countNumberOfSetBits();
    const bool layoutAccepted = processor != nullptr && outputs > 0 && processorAcceptsDevice (*processor, inputs, outputs);

    if (layoutAccepted)
        player.audioDeviceAboutToStart (device);
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());

    const bool processorFits = layoutAccepted && processor->getTotalNumOutputChannels() == outputs;
    preparedOutputChannels.store (processorFits ? outputs : -1);
    deviceRunning.store (true);
}

void VyxStandalonePluginHolder::audioDeviceStopped()
{
    deviceRunning.store (false);
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    silentInputBuffer.setSize (0, 0);
    processedOutput.setSize (0, 0);

    if (recordingActive.load())
        detachTakeForDeviceStop();
}

void VyxStandalonePluginHolder::detachTakeForDeviceStop()
{
    // Runs on whichever thread stops the device (a server shutting down calls in from its own
    // thread). Only detach the taps here; files, reports and parameters belong to the message thread.
    {
        const ScopedLock sl (deviceManager.getAudioCallbackLock());

        if (! recordingActive.exchange (false))
            return;

        activeDiWriter.store (nullptr);
        activeAmpWriter.store (nullptr);
        takeEndedByDevice.store (true);
    }

    MessageManager::callAsync ([weak = WeakReference<VyxStandalonePluginHolder> (this)]
    {
        if (auto* holder = weak.get())
            holder->stopRecordingInternal (true, {});
    });
}

void VyxStandalonePluginHolder::valueChanged (Value& value)
{
    if (value.refersToSameSourceAs (shouldMuteInput))
        inputMuted.store ((bool) shouldMuteInput.getValue());
}

//==================================================================================================
void VyxStandalonePluginHolder::stopRecordingInternal (bool shouldRestoreSafeMode, String errorMessage)
{
    bool wasRunning = false;
    int takeNumber = 0;
    std::unique_ptr<RecordingWriter> oldDi, oldAmp;

    {
        const ScopedLock sl (deviceManager.getAudioCallbackLock());

        wasRunning = recordingActive.exchange (false);

        if (takeEndedByDevice.exchange (false))
        {
            wasRunning = true;

            if (errorMessage.isEmpty())
                errorMessage = RecorderText::deviceStopped;
        }

        takeNumber = std::exchange (currentTakeNumber, 0);
        activeDiWriter.store (nullptr);
        activeAmpWriter.store (nullptr);
        oldDi = std::move (diWriter);
        oldAmp = std::move (ampWriter);
    }

    // Deleting a threaded writer writes what is left in its FIFO and closes the file.
    oldDi.reset();
    oldAmp.reset();

    if (shouldRestoreSafeMode)
        restoreSafeMode();

    updateRecordingValueAsync (false);

    if (! wasRunning)
        return;

    const auto lost = describeLostAudio (takeNumber, currentTakeSampleRate, diStatus, diFile, ampStatus, ampFile);

    // A take started on a full disk got no audio into its files: they are not left behind empty.
    for (const auto& [file, status] : { std::pair (&diFile, &diStatus), std::pair (&ampFile, &ampStatus) })
        if (status->writeFailed.load() && file->existsAsFile() && ! wavHoldsAudio (*file))
            file->deleteFile();

    if (lost.isNotEmpty())
        errorMessage = errorMessage.isEmpty() ? lost : errorMessage + "\n\n" + lost;

    if (errorMessage.isNotEmpty())
    {
        if (onRecordingError)
            MessageManager::callAsync ([callback = onRecordingError, errorMessage] { callback (errorMessage); });
    }
    else if (takeNumber > 0 && onRecordingFinished)
    {
        MessageManager::callAsync ([callback = onRecordingFinished, takeNumber] { callback (takeNumber); });
    }
}

void VyxStandalonePluginHolder::restoreSafeMode()
{
    if (safeModeForced)
        setSafeModeParameter (processor.get(), false);

    safeModeForced = false;
}

void VyxStandalonePluginHolder::updateRecordingValueAsync (bool isRecording)
{
    MessageManager::callAsync ([weak = WeakReference<VyxStandalonePluginHolder> (this), isRecording]
    {
        if (auto* holder = weak.get())
            holder->recordingValue = isRecording;
    });
}

} // namespace juce::vyxqor_standalone
