#include "AudioDeviceWatch.h"

#include "VyxStandalonePluginHolder.h"

namespace juce::vyxqor_standalone
{
namespace
{
    String describeDevice (const XmlElement& setup)
    {
        auto name = setup.getStringAttribute ("audioOutputDeviceName");

        if (name.isEmpty())
            name = setup.getStringAttribute ("audioInputDeviceName");

        return setup.getStringAttribute ("deviceType") + " device \"" + name + "\"";
    }
}

AudioDeviceWatch::AudioDeviceWatch (VyxStandalonePluginHolder& holderToWatch, int intervalMs)
    : holder (holderToWatch)
{
    wasRunning = holder.isDeviceRunning();
    startTimer (intervalMs);
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    stopTimer();
}

void AudioDeviceWatch::poll()
{
    if (holder.isDeviceRunning())
    {
        wasRunning = true;
        lostSetup.reset();
        return;
    }

    if (lostSetup == nullptr)
    {
        // A device that never ran is the settings panel's business, not something to wait for.
        if (! std::exchange (wasRunning, false))
            return;

        lostSetup = holder.deviceManager.createStateXml();

        if (lostSetup == nullptr)
            return;

        holder.reportDeviceProblem ("The " + describeDevice (*lostSetup)
                                    + " went away. vyxQOR opens it again as soon as it is back.");
        return;
    }

    if (! isListedAgain (*lostSetup))
        return;

    auto error = holder.openSavedDevice (lostSetup.get());

    if (error.isEmpty())
        error = VyxStandalonePluginHolder::applyDeviceSetup (holder.deviceManager, holder.settings.get(), 2);

    if (holder.isDeviceRunning())
    {
        wasRunning = true;
        lostSetup.reset();
    }
    else if (error.isNotEmpty())
    {
        holder.reportDeviceProblem ("The " + describeDevice (*lostSetup) + " is back but could not be opened: " + error);
    }
}

bool AudioDeviceWatch::isListedAgain (const XmlElement& setup)
{
    const auto typeName = setup.getStringAttribute ("deviceType");

    for (auto* type : holder.deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != typeName)
            continue;

        type->scanForDevices();

        for (const bool isInput : { false, true })
        {
            const auto name = setup.getStringAttribute (isInput ? "audioInputDeviceName" : "audioOutputDeviceName");

            if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
                return false;
        }

        return true;
    }

    return false;
}

} // namespace juce::vyxqor_standalone
