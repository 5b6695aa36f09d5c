/*
 * Wraps the framework's JACK device type so that an empty scan is repeated before it is believed.
 * RetryingJackDeviceManager passes the framework's types through wrapIfJack, and the wrapper then
 * owns the inner type, forwards queries to it and relays its list changes. The outcome of one scan
 * is kept for the next, where it helps to decide whether an empty list deserves a retry.
 */
#include "RetryingJackType.h"

#include <cstdlib>
#include <unistd.h>

namespace juce::vyxqor_standalone
{

std::unique_ptr<AudioIODeviceType> RetryingJackType::wrapIfJack (std::unique_ptr<AudioIODeviceType> type)
{
    // An already wrapped type reports the inner name, "JACK", so without the cast it would be
    // wrapped a second time.
    if (type == nullptr || type->getTypeName() != "JACK" || dynamic_cast<RetryingJackType*> (type.get()) != nullptr)
        return type;

    return std::make_unique<RetryingJackType> (std::move (type));
}

// The type must not be null. The base class is initialised first, so the name is read before the
// move empties jackType.
RetryingJackType::RetryingJackType (std::unique_ptr<AudioIODeviceType> jackType, std::function<bool()> serverSeemsToRunToUse)
    : AudioIODeviceType (jackType->getTypeName()), inner (std::move (jackType)), serverSeemsToRun (std::move (serverSeemsToRunToUse))
{
    inner->addListener (this);
}

RetryingJackType::~RetryingJackType()
{
    inner->removeListener (this);
}

bool RetryingJackType::listsNothing() const
{
    return inner->getDeviceNames (false).isEmpty() && inner->getDeviceNames (true).isEmpty();
}

bool RetryingJackType::serverSocketExists()
{
    // Where the JACK 2 server listens for clients.
    const auto* name = std::getenv ("JACK_DEFAULT_SERVER");
    // An unset or empty variable gives "default"; for user id 1000 the path is then
    // /dev/shm/jack_default_1000_0.
    const String server = name != nullptr && *name != 0 ? String (name) : String ("default");
    return File ("/dev/shm/jack_" + server + "_" + String ((int) getuid()) + "_0").exists();
}

void RetryingJackType::scanForDevices()
{
    inner->scanForDevices();

    if (! listsNothing())
    {
        lastScanListed = true;
        return;
    }

    const bool serverThere = lastScanListed || (serverSeemsToRun != nullptr && serverSeemsToRun());

    for (int attempt = 0; attempt < maxRescans && serverThere && listsNothing(); ++attempt)
    {
        // Blocks the calling thread for 1, 2, 4, then 8 ms; a scan that lists something ends the
        // loop early.
        Thread::sleep (firstRescanPauseMs << attempt);
        inner->scanForDevices();
    }

    // After retries that all came back empty this is false, so the next empty scan is repeated
    // only if serverSeemsToRun says so.
    lastScanListed = ! listsNothing();
}

StringArray RetryingJackType::getDeviceNames (bool wantInputNames) const
{
    return inner->getDeviceNames (wantInputNames);
}

int RetryingJackType::getDefaultDeviceIndex (bool forInput) const
{
    return inner->getDefaultDeviceIndex (forInput);
}

int RetryingJackType::getIndexOfDevice (AudioIODevice* device, bool asInput) const
{
    return inner->getIndexOfDevice (device, asInput);
}

bool RetryingJackType::hasSeparateInputsAndOutputs() const
{
    return inner->hasSeparateInputsAndOutputs();
}

AudioIODevice* RetryingJackType::createDevice (const String& outputDeviceName, const String& inputDeviceName)
{
    return inner->createDevice (outputDeviceName, inputDeviceName);
}

//==================================================================================================
void RetryingJackDeviceManager::createAudioDeviceTypes (OwnedArray<AudioIODeviceType>& types)
{
    OwnedArray<AudioIODeviceType> framework;
    AudioDeviceManager::createAudioDeviceTypes (framework);

    // Taking from the front keeps the framework's order, and release passes each type's ownership
    // on to the caller's list.
    while (! framework.isEmpty())
        types.add (RetryingJackType::wrapIfJack (std::unique_ptr<AudioIODeviceType> (framework.removeAndReturn (0))).release());
}

} // namespace juce::vyxqor_standalone
