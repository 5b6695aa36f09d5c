// VyxStandalonePluginHolder: opening the saved device and enforcing the device preferences.

#include "VyxStandalonePluginHolder.h"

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

    // What the framework's JACK device says when the server would not take its client.
    const char* const refusedJackClient = "No JACK client running";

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

    String getDefaultDeviceName (AudioIODeviceType& type, bool forInput, const StringArray& inputNames,
                                 const StringArray& outputNames)
    {
        const auto& names = forInput ? inputNames : outputNames;

        if (names.isEmpty())
            return {};

        const auto index = type.getDefaultDeviceIndex (forInput);
        return names[isPositiveAndBelow (index, names.size()) ? index : 0];
    }

    //==============================================================================================
    // The steps of applyDeviceSetup, in the order it takes them.

    /** The device type in use, else the first one there is. */
    AudioIODeviceType* findDeviceType (AudioDeviceManager& deviceManager)
    {
        AudioIODeviceType* type = nullptr;

        for (auto* candidate : deviceManager.getAvailableDeviceTypes())
            if (candidate->getTypeName() == deviceManager.getCurrentAudioDeviceType())
                type = candidate;

        return type != nullptr ? type : deviceManager.getAvailableDeviceTypes().getFirst();
    }

    /** Replaces device names the type no longer lists with its defaults; true when one changed. */
    bool pickExistingDevices (AudioIODeviceType& type, AudioDeviceManager::AudioDeviceSetup& setup)
    {
        const auto outputNames = type.getDeviceNames (false);
        const auto inputNames = type.hasSeparateInputsAndOutputs() ? type.getDeviceNames (true) : outputNames;

        const auto oldInputName = setup.inputDeviceName;
        const auto oldOutputName = setup.outputDeviceName;

        if (setup.outputDeviceName.isEmpty() || ! outputNames.contains (setup.outputDeviceName))
            setup.outputDeviceName = getDefaultDeviceName (type, false, inputNames, outputNames);

        if (! type.hasSeparateInputsAndOutputs())
            setup.inputDeviceName = setup.outputDeviceName;
        else if (setup.inputDeviceName.isEmpty() || ! inputNames.contains (setup.inputDeviceName))
            setup.inputDeviceName = getDefaultDeviceName (type, true, inputNames, outputNames);

        return setup.inputDeviceName != oldInputName || setup.outputDeviceName != oldOutputName;
    }

    /** Opens the setup and reads back what the device made of it; the device error, if any. */
    String openAndReadBack (AudioDeviceManager& deviceManager, AudioDeviceManager::AudioDeviceSetup& setup)
    {
        const auto error = VyxStandalonePluginHolder::openSetup (deviceManager, setup);

        if (error.isEmpty())
            setup = deviceManager.getAudioDeviceSetup();

        return error;
    }

    /** The running size when the device offers it, else the one asked for when standard or
        offered, else 128 or the smallest standard size offered. */
    int chooseBufferSize (AudioIODevice& device, int requested)
    {
        const auto offered = device.getAvailableBufferSizes();
        const auto current = device.getCurrentBufferSizeSamples();

        Array<int> candidates;

        for (auto size : standardBufferSizes)
            if (offered.contains (size))
                candidates.add (size);

        if (current > 0 && offered.contains (current))      return current;
        if (candidates.contains (requested))                return requested;
        if (requested > 0 && offered.contains (requested))  return requested;
        if (candidates.isEmpty())                           return current > 0 ? current : requested;
        if (candidates.contains (128))                      return 128;
        return candidates.getFirst();
    }

    /** At most maxOutputChannels of the device's numOutputs outputs, at least one. */
    void limitOutputs (AudioDeviceManager::AudioDeviceSetup& setup, int numOutputs, int maxOutputChannels)
    {
        const auto n = numOutputs;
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

    /** Exactly one input: the one active alone, else the one asked for alone, else the remembered one. */
    void pickOneInput (AudioDeviceManager& deviceManager, PropertySet* settings, AudioIODevice& device,
                       AudioDeviceManager::AudioDeviceSetup& setup)
    {
        const auto inputChannelNames = device.getInputChannelNames();
        const auto m = inputChannelNames.size();
        auto& bits = setup.inputChannels;
        setup.useDefaultInputChannels = false;

        if (m < 1)
        {
            bits.clear();
            return;
        }

        if (bits.getHighestBit() >= m)
            bits.setRange (m, bits.getHighestBit() + 1 - m, false);

        const auto active = device.getActiveInputChannels();
        const auto channel = [&]
        {
            if (countBits (active) == 1 && active.getHighestBit() < m)
                return active.getHighestBit();

            if (countBits (bits) == 1)
                return bits.getHighestBit();

            const auto remembered = inputChannelNames.indexOf (VyxStandalonePluginHolder::loadLastInputName (deviceManager, settings));
            return jmax (0, remembered);
        }();

        bits.clear();
        bits.setBit (channel);
        VyxStandalonePluginHolder::saveLastInputName (deviceManager, settings, inputChannelNames[channel]);
    }

    bool channelsDiffer (const AudioDeviceManager::AudioDeviceSetup& a, const AudioDeviceManager::AudioDeviceSetup& b)
    {
        return a.outputChannels != b.outputChannels || a.inputChannels != b.inputChannels
            || a.useDefaultOutputChannels != b.useDefaultOutputChannels
            || a.useDefaultInputChannels != b.useDefaultInputChannels;
    }

    /** The device may still have opened with no input or several: asks once more for the remembered one. */
    String insistOnOneInput (AudioDeviceManager& deviceManager, PropertySet* settings)
    {
        auto* device = deviceManager.getCurrentAudioDevice();

        if (device == nullptr)
            return {};

        const auto names = device->getInputChannelNames();
        const auto activeCount = countBits (device->getActiveInputChannels());

        if (names.size() < 1 || activeCount == 1)
            return {};

        auto retry = deviceManager.getAudioDeviceSetup();
        retry.useDefaultInputChannels = false;
        retry.inputChannels.clear();

        const auto channel = jmax (0, names.indexOf (VyxStandalonePluginHolder::loadLastInputName (deviceManager, settings)));
        retry.inputChannels.setBit (channel);
        VyxStandalonePluginHolder::saveLastInputName (deviceManager, settings, names[channel]);
        return VyxStandalonePluginHolder::openSetup (deviceManager, retry);
    }
}

//==================================================================================================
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

    // A busy JACK server refuses a client now and then, as it does a scan (see RetryingJackType).
    for (int attempt = 0; attempt < RetryingJackType::maxRescans && error == refusedJackClient
                              && deviceManager.getCurrentAudioDeviceType() == "JACK"; ++attempt)
    {
        Thread::sleep (RetryingJackType::firstRescanPauseMs << attempt);
        error = deviceManager.setAudioDeviceSetup (setup, true);
    }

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

String VyxStandalonePluginHolder::applyDeviceSetup (AudioDeviceManager& deviceManager, PropertySet* settings,
                                                    int maxOutputChannels)
{
    auto* type = findDeviceType (deviceManager);

    if (type == nullptr)
        return {};

    type->scanForDevices();
    auto setup = deviceManager.getAudioDeviceSetup();

    if (pickExistingDevices (*type, setup))
        if (const auto error = openAndReadBack (deviceManager, setup); error.isNotEmpty())
            return error;

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return {};

    if (const auto bufferSize = chooseBufferSize (*device, setup.bufferSize); bufferSize != setup.bufferSize)
    {
        setup.bufferSize = bufferSize;

        if (const auto error = openAndReadBack (deviceManager, setup); error.isNotEmpty())
            return error;
    }

    device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return {};

    const auto oldSetup = setup;
    limitOutputs (setup, device->getOutputChannelNames().size(), maxOutputChannels);
    pickOneInput (deviceManager, settings, *device, setup);

    if (channelsDiffer (setup, oldSetup))
        if (const auto error = openSetup (deviceManager, setup); error.isNotEmpty())
            return error;

    return insistOnOneInput (deviceManager, settings);
}

} // namespace juce::vyxqor_standalone
