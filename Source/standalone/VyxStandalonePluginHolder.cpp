#include "VyxStandalonePluginHolder.h"

#include "processor/PluginProcessor.h"
#include "state/DocumentReading.h"

#include <array>
#include <iostream>

namespace juce::vyxqor_standalone
{
namespace
{
    constexpr const char* lastInputKeyPrefix = "vyxqorStandaloneLastInput_";
    constexpr std::array<int, 8> standardBufferSizes { 16, 32, 64, 128, 256, 512, 1024, 2048 };

    String toLowerHex (uint64 value)
    {
        if (value == 0)
            return "0";

        String text;

        while (value != 0)
        {
            text = String::charToString ("0123456789abcdef"[value & 15]) + text;
            value >>= 4;
        }

        return text;
    }

    int countBits (const BigInteger& bits)  { return bits.countNumberOfSetBits(); }

    // A JACK device is opened again this often at most when it reports fewer connections than it
    // made, each time after a pause twice as long as the last (0.6 s in all), which gives a busy
    // server time to switch to the new graph.
    constexpr int maxJackReopens = 5;
    constexpr int firstJackReopenPauseMs = 20;

    BigInteger withinCount (BigInteger bits, int count)
    {
        if (count < 1)
            bits.clear();
        else if (bits.getHighestBit() >= count)
            bits.setRange (count, bits.getHighestBit() + 1 - count, false);

        return bits;
    }

    /** Whether the device's active channels are those asked for (sides left to the device's
        defaults are not checked). */
    bool reportsRequestedChannels (AudioIODevice& device, const AudioDeviceManager::AudioDeviceSetup& setup)
    {
        const auto outputsMatch = setup.useDefaultOutputChannels
                               || device.getActiveOutputChannels() == withinCount (setup.outputChannels, device.getOutputChannelNames().size());
        const auto inputsMatch = setup.useDefaultInputChannels
                              || device.getActiveInputChannels() == withinCount (setup.inputChannels, device.getInputChannelNames().size());
        return outputsMatch && inputsMatch;
    }

    BigInteger firstChannels (int count)
    {
        BigInteger bits;

        if (count > 0)
            bits.setRange (0, count, true);

        return bits;
    }
}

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

    if (! deviceWasChosen)
        if (auto jack = makeRunningJackSetup (deviceManager))
            savedState = std::move (jack);

    audioInputWanted = enableAudioInput;
    preferredDeviceName = preferredDefaultDeviceName;
    openSavedDevice (savedState.get(), true);

    // A chosen device that is missing (a JACK server not started yet) is waited for; the
    // framework's fallback plays meanwhile.
    if (deviceWasChosen && ! usesDeviceOf (*savedState))
        unopenedSavedSetup = std::move (savedState);

    if (settings != nullptr)
    {
        MemoryBlock data;

        if (vyxstate::decodeBase64Block (settings->getValue ("filterState"), data) && data.getSize() > 0)
            processor->setStateInformation (data.getData(), (int) data.getSize());
    }

    startPlaying();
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

String VyxStandalonePluginHolder::openSavedDevice (const XmlElement* savedState, bool fallBackToDefault)
{
    const bool fromState = savedState != nullptr && savedState->hasTagName ("DEVICESETUP");
    deviceManager.closeAudioDevice();
    const auto error = deviceManager.initialise (wantedInputChannels(), wantedOutputChannels(), fromState ? savedState : nullptr,
                                                 fallBackToDefault, preferredDeviceName, preferredSetup.get());

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr || ! device->isOpen())
        return error;

    auto request = deviceManager.getAudioDeviceSetup();
    request.useDefaultInputChannels = request.useDefaultOutputChannels = false;
    request.inputChannels = firstChannels (wantedInputChannels());
    request.outputChannels = firstChannels (wantedOutputChannels());

    if (fromState && savedState->hasAttribute ("audioDeviceInChans"))
        request.inputChannels.parseString (savedState->getStringAttribute ("audioDeviceInChans"), 2);

    // Outputs saved for a device with more channels than this one: the framework opens what is
    // left of them (often just the right channel), which is nobody's choice. The first ones then.
    bool reopen = false;

    if (fromState && savedState->hasAttribute ("audioDeviceOutChans"))
    {
        request.outputChannels.parseString (savedState->getStringAttribute ("audioDeviceOutChans"), 2);
        const auto n = device->getOutputChannelNames().size();

        if (request.outputChannels.getHighestBit() >= n)
        {
            request.outputChannels = firstChannels (jmin (wantedOutputChannels(), n));
            reopen = true;
        }
    }

    // The framework reads a JACK device's connections back right after making them; a server that
    // has not switched to the new graph yet shows some of them missing, and that short view would
    // be stored as the chosen channels. Ask again for what the state asked for.
    if (device->getTypeName() == "JACK" && ! reportsRequestedChannels (*device, request))
        reopen = true;

    return reopen ? openSetup (deviceManager, request) : error;
}

String VyxStandalonePluginHolder::openSetup (AudioDeviceManager& deviceManager, const AudioDeviceManager::AudioDeviceSetup& setup)
{
    auto error = deviceManager.setAudioDeviceSetup (setup, true);

    for (int attempt = 0; attempt < maxJackReopens && error.isEmpty(); ++attempt)
    {
        auto* device = deviceManager.getCurrentAudioDevice();

        if (device == nullptr || device->getTypeName() != "JACK" || ! device->isOpen()
            || reportsRequestedChannels (*device, setup))
            break;

        Thread::sleep (firstJackReopenPauseMs << attempt);
        error = deviceManager.setAudioDeviceSetup (setup, true);
    }

    return error;
}

bool VyxStandalonePluginHolder::usesDeviceOf (const XmlElement& setup)
{
    if (deviceManager.getCurrentAudioDevice() == nullptr
        || deviceManager.getCurrentAudioDeviceType() != setup.getStringAttribute ("deviceType"))
        return false;

    const auto current = deviceManager.getAudioDeviceSetup();
    const auto nameMatches = [&setup] (const char* attribute, const String& currentName)
    {
        const auto wanted = setup.getStringAttribute (attribute);
        return wanted.isEmpty() || wanted == currentName;
    };

    return nameMatches ("audioOutputDeviceName", current.outputDeviceName)
        && nameMatches ("audioInputDeviceName", current.inputDeviceName);
}

void VyxStandalonePluginHolder::reportDeviceProblem (const String& message)
{
    if (onDeviceProblem)
        onDeviceProblem (message);
    else
        std::cerr << "vyxQOR: Audio device unavailable: " << message << std::endl;
}

std::unique_ptr<XmlElement> VyxStandalonePluginHolder::makeRunningJackSetup (AudioDeviceManager& deviceManager)
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        // The framework lists JACK devices only while a server runs; it never starts one.
        if (type->getTypeName() != "JACK")
            continue;

        type->scanForDevices();
        const auto outputs = type->getDeviceNames (false);
        const auto inputs = type->getDeviceNames (true);

        if (outputs.isEmpty() && inputs.isEmpty())
            return {};

        auto xml = std::make_unique<XmlElement> ("DEVICESETUP");
        xml->setAttribute ("deviceType", type->getTypeName());
        xml->setAttribute ("audioOutputDeviceName", getDefaultDeviceName (*type, false, inputs, outputs));
        xml->setAttribute ("audioInputDeviceName", getDefaultDeviceName (*type, true, inputs, outputs));
        return xml;
    }

    return {};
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

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels,
                                             outputChannelData, numOutputChannels, numSamples, context);

    if (recording)
        pushRecorderBlock (outputChannelData, numOutputChannels, numSamples, activeAmpWriter);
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

//==================================================================================================
String VyxStandalonePluginHolder::makeLastInputKey (AudioDeviceManager& deviceManager, PropertySet* settings)
{
    if (settings == nullptr)
        return {};

    const auto setup = deviceManager.getAudioDeviceSetup();
    auto deviceName = setup.inputDeviceName;

    if (deviceName.isEmpty())
    {
        if (auto* device = deviceManager.getCurrentAudioDevice())
            deviceName = device->getName();
        else
            deviceName = setup.outputDeviceName;
    }

    const auto text = deviceManager.getCurrentAudioDeviceType() + "|" + deviceName;
    uint64 hash = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (uint64) p.getAndAdvance();

    return lastInputKeyPrefix + toLowerHex (hash);
}

String VyxStandalonePluginHolder::loadLastInputName (AudioDeviceManager& deviceManager, PropertySet* settings)
{
    const auto key = makeLastInputKey (deviceManager, settings);
    return key.isEmpty() ? String() : settings->getValue (key);
}

void VyxStandalonePluginHolder::saveLastInputName (AudioDeviceManager& deviceManager, PropertySet* settings,
                                                   const String& channelName)
{
    const auto key = makeLastInputKey (deviceManager, settings);

    if (key.isNotEmpty())
        settings->setValue (key, channelName);
}

String VyxStandalonePluginHolder::getDefaultDeviceName (AudioIODeviceType& type, bool forInput,
                                                        const StringArray& inputNames, const StringArray& outputNames)
{
    const auto& names = forInput ? inputNames : outputNames;

    if (names.isEmpty())
        return {};

    const auto index = type.getDefaultDeviceIndex (forInput);
    return names[isPositiveAndBelow (index, names.size()) ? index : 0];
}

String VyxStandalonePluginHolder::applyDeviceSetup (AudioDeviceManager& deviceManager, PropertySet* settings,
                                                    int maxOutputChannels)
{
    const auto apply = [&deviceManager] (const AudioDeviceManager::AudioDeviceSetup& setup)
    {
        return openSetup (deviceManager, setup);
    };

    // 1-3: the device type and its devices.
    AudioIODeviceType* type = nullptr;

    for (auto* candidate : deviceManager.getAvailableDeviceTypes())
        if (candidate->getTypeName() == deviceManager.getCurrentAudioDeviceType())
            type = candidate;

    if (type == nullptr)
        type = deviceManager.getAvailableDeviceTypes().getFirst();

    if (type == nullptr)
        return {};

    type->scanForDevices();
    auto setup = deviceManager.getAudioDeviceSetup();
    const auto outputNames = type->getDeviceNames (false);
    const auto inputNames = type->hasSeparateInputsAndOutputs() ? type->getDeviceNames (true) : outputNames;

    const auto oldInputName = setup.inputDeviceName;
    const auto oldOutputName = setup.outputDeviceName;

    if (setup.outputDeviceName.isEmpty() || ! outputNames.contains (setup.outputDeviceName))
        setup.outputDeviceName = getDefaultDeviceName (*type, false, inputNames, outputNames);

    if (! type->hasSeparateInputsAndOutputs())
        setup.inputDeviceName = setup.outputDeviceName;
    else if (setup.inputDeviceName.isEmpty() || ! inputNames.contains (setup.inputDeviceName))
        setup.inputDeviceName = getDefaultDeviceName (*type, true, inputNames, outputNames);

    if (setup.inputDeviceName != oldInputName || setup.outputDeviceName != oldOutputName)
    {
        const auto error = apply (setup);

        if (error.isNotEmpty())
            return error;

        setup = deviceManager.getAudioDeviceSetup();
    }

    // 4-5: the buffer size.
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return {};

    {
        const auto offered = device->getAvailableBufferSizes();
        const auto current = device->getCurrentBufferSizeSamples();
        const auto requested = setup.bufferSize;

        Array<int> candidates;

        for (auto size : standardBufferSizes)
            if (offered.contains (size))
                candidates.add (size);

        const auto chosen = [&]
        {
            if (current > 0 && offered.contains (current))      return current;
            if (candidates.contains (requested))                return requested;
            if (requested > 0 && offered.contains (requested))  return requested;
            if (candidates.isEmpty())                           return current > 0 ? current : requested;
            if (candidates.contains (128))                      return 128;
            return candidates.getFirst();
        }();

        if (chosen != setup.bufferSize)
        {
            setup.bufferSize = chosen;
            const auto error = apply (setup);

            if (error.isNotEmpty())
                return error;

            setup = deviceManager.getAudioDeviceSetup();
        }
    }

    device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return {};

    // 6: at most maxOutputChannels outputs, at least one.
    const auto oldSetup = setup;
    {
        const auto n = device->getOutputChannelNames().size();
        const auto limit = jmax (1, maxOutputChannels);
        auto& bits = setup.outputChannels;

        if (n < 1)
            bits.clear();
        else if (bits.getHighestBit() >= n)
            bits.setRange (n, bits.getHighestBit() + 1 - n, false);

        if (n >= 1 && bits.isZero())
            bits.setRange (0, jmin (limit, n), true);

        if (countBits (bits) > limit)
        {
            BigInteger kept;

            for (int bit = bits.findNextSetBit (0), taken = 0; bit >= 0 && taken < limit; bit = bits.findNextSetBit (bit + 1), ++taken)
                kept.setBit (bit);

            bits = kept;
        }

        setup.useDefaultOutputChannels = false;
    }

    // 7: exactly one input, the remembered one when nothing better is known.
    const auto inputChannelNames = device->getInputChannelNames();
    {
        const auto m = inputChannelNames.size();
        auto& bits = setup.inputChannels;
        setup.useDefaultInputChannels = false;

        if (m < 1)
        {
            bits.clear();
        }
        else
        {
            if (bits.getHighestBit() >= m)
                bits.setRange (m, bits.getHighestBit() + 1 - m, false);

            const auto active = device->getActiveInputChannels();
            const auto channel = [&]
            {
                if (countBits (active) == 1 && active.getHighestBit() < m)
                    return active.getHighestBit();

                if (countBits (bits) == 1)
                    return bits.getHighestBit();

                const auto remembered = inputChannelNames.indexOf (loadLastInputName (deviceManager, settings));
                return jmax (0, remembered);
            }();

            bits.clear();
            bits.setBit (channel);
            saveLastInputName (deviceManager, settings, inputChannelNames[channel]);
        }
    }

    // 8
    if (setup.outputChannels != oldSetup.outputChannels || setup.inputChannels != oldSetup.inputChannels
        || setup.useDefaultOutputChannels != oldSetup.useDefaultOutputChannels
        || setup.useDefaultInputChannels != oldSetup.useDefaultInputChannels)
    {
        const auto error = apply (setup);

        if (error.isNotEmpty())
            return error;
    }

    // 9: the device may still have opened with no input or several.
    device = deviceManager.getCurrentAudioDevice();

    if (device != nullptr)
    {
        const auto names = device->getInputChannelNames();
        const auto activeCount = countBits (device->getActiveInputChannels());

        if (names.size() >= 1 && activeCount != 1)
        {
            auto retry = deviceManager.getAudioDeviceSetup();
            retry.useDefaultInputChannels = false;
            retry.inputChannels.clear();

            const auto channel = jmax (0, names.indexOf (loadLastInputName (deviceManager, settings)));
            retry.inputChannels.setBit (channel);
            saveLastInputName (deviceManager, settings, names[channel]);
            return apply (retry);
        }
    }

    return {};
}

} // namespace juce::vyxqor_standalone
