#include "AudioDeviceWatch.h"

#include "RetryingJackType.h"
#include "VyxStandalonePluginHolder.h"

#include <utility>
#include <vector>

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

    bool listsDevicesOf (const AudioIODeviceType& type, const XmlElement& setup)
    {
        for (const bool isInput : { false, true })
        {
            const auto name = setup.getStringAttribute (isInput ? "audioInputDeviceName" : "audioOutputDeviceName");

            if (name.isNotEmpty() && ! type.getDeviceNames (isInput).contains (name))
                return false;
        }

        return true;
    }
}

//==================================================================================================
/** Runs one probe at a time: a fresh device type scans for the devices a state names. */
class AudioDeviceWatch::Prober final : public Thread
{
public:
    Prober (AudioDeviceWatch& ownerToTell, TypeFactory factoryToUse)
        : Thread ("vyxQOR Device Watch"), owner (ownerToTell), factory (std::move (factoryToUse))
    {
        startThread (Priority::low);
    }

    ~Prober() override
    {
        signalThreadShouldExit();
        notify();
        // A probe ends by itself: a JACK connection attempt fails fast while no server runs.
        stopThread (-1);
    }

    void ask (const XmlElement& setup)
    {
        {
            const ScopedLock sl (lock);
            job = std::make_unique<XmlElement> (setup);
        }

        notify();
    }

    /** The last answer, once; negative while none has come. */
    int takeAnswer() noexcept { return answer.exchange (-1); }

    /** The scanned type behind the last answer when it was `listed`, once (message thread). */
    std::unique_ptr<AudioIODeviceType> takeListingType()
    {
        const ScopedLock sl (lock);
        return std::move (listingType);
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<XmlElement> next;

            {
                const ScopedLock sl (lock);
                next = std::move (job);
            }

            if (next == nullptr)
            {
                wait (-1);
                continue;
            }

            auto type = factory != nullptr ? factory (next->getStringAttribute ("deviceType")) : nullptr;
            auto result = unknown;

            if (type != nullptr)
            {
                type->scanForDevices();
                result = listsDevicesOf (*type, *next) ? listed : notListed;
            }

            if (result != listed)
                type.reset();

            {
                const ScopedLock sl (lock);
                std::swap (listingType, type);
            }

            // The one kept before, deleted here rather than on the message thread.
            type.reset();
            answer.store (result);
            owner.triggerAsyncUpdate();
        }
    }

    AudioDeviceWatch& owner;
    const TypeFactory factory;
    CriticalSection lock;
    std::unique_ptr<XmlElement> job;
    std::unique_ptr<AudioIODeviceType> listingType;
    std::atomic<int> answer { -1 };
};

//==================================================================================================
AudioDeviceWatch::AudioDeviceWatch (VyxStandalonePluginHolder& holderToWatch, int intervalMs, TypeFactory factory)
    : holder (holderToWatch),
      typeFactory (std::move (factory)),
      prober (std::make_unique<Prober> (*this, typeFactory)),
      refusalGraceMs ((uint32) jmax (0, (reopensBeforeReport - 1) * intervalMs))
{
    wasRunning = holder.isDeviceRunning();
    lastBlockCount = holder.getDeviceBlockCount();
    lastBlockTime = Time::getMillisecondCounter();
    startTimer (intervalMs);
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    stopTimer();
    prober = nullptr;
    cancelPendingUpdate();
}

std::unique_ptr<AudioIODeviceType> AudioDeviceWatch::createDeviceType (const String& typeName)
{
    std::unique_ptr<AudioIODeviceType> type;

    if (typeName == "JACK")
        type = RetryingJackType::wrapIfJack (std::unique_ptr<AudioIODeviceType> (AudioIODeviceType::createAudioIODeviceType_JACK()));
    else if (typeName == "ALSA")
        type.reset (AudioIODeviceType::createAudioIODeviceType_ALSA());

    return type != nullptr && type->getTypeName() == typeName ? std::move (type) : nullptr;
}

String AudioDeviceWatch::currentIdentity() const
{
    auto& manager = holder.deviceManager;

    if (manager.getCurrentAudioDevice() == nullptr)
        return {};

    const auto setup = manager.getAudioDeviceSetup();
    return manager.getCurrentAudioDeviceType() + "\n" + setup.inputDeviceName + "\n" + setup.outputDeviceName;
}

void AudioDeviceWatch::poll()
{
    // A wait begun at start-up starts once the message loop runs.
    if (startPending)
        return;

    if (awaitedSetup != nullptr)
    {
        if (holder.isDeviceRunning() && holder.usesDeviceOf (*awaitedSetup))
        {
            awaitedSetup.reset();
            wasRunning = true;
            lastBlockTime = Time::getMillisecondCounter();
        }
        else if (currentIdentity() != identityWhileWaiting)
        {
            // Another device was chosen meanwhile: that choice stands.
            awaitedSetup.reset();
            wasRunning = holder.isDeviceRunning();
        }
        else
        {
            requestProbe (Probe::returning, *awaitedSetup);
        }

        return;
    }

    if (holder.isDeviceRunning())
    {
        // A device whose own thread gave up (the framework's ALSA device on an unplugged
        // interface) still counts as running; only its blocks stop.
        const auto now = Time::getMillisecondCounter();
        const auto blocks = holder.getDeviceBlockCount();

        if (! std::exchange (wasRunning, true) || blocks != lastBlockCount)
        {
            lastBlockCount = blocks;
            lastBlockTime = now;
        }
        else if (now - lastBlockTime >= stallMs)
        {
            if (auto setup = holder.deviceManager.createStateXml())
                requestProbe (Probe::stalled, *setup);
        }

        return;
    }

    // A device that never ran is the settings panel's business, not something to wait for.
    if (! std::exchange (wasRunning, false))
        return;

    if (auto setup = holder.deviceManager.createStateXml())
        startWaiting (std::move (setup), " went away. vyxQOR opens it again as soon as it is back.");
}

void AudioDeviceWatch::waitFor (const XmlElement& savedSetup)
{
    awaitedSetup = std::make_unique<XmlElement> (savedSetup);
    failedReopens = 0;
    refusalReport = " could not be opened: ";
    startReportOwed = true;
    listedAtStart = false;

    // A device the start-up scan found but could not open is there, only refusing for now (a
    // loaded JACK server refuses clients that are slow to register).
    for (auto* type : holder.deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == savedSetup.getStringAttribute ("deviceType"))
            listedAtStart = listsDevicesOf (*type, savedSetup);

    // Probed once the message loop runs, so whatever shows device problems is listening by any
    // report; the device used meanwhile is taken then too, after the program's own setup of it.
    startPending = true;
    triggerAsyncUpdate();
}

void AudioDeviceWatch::startWaiting (std::unique_ptr<XmlElement> setup, const String& report)
{
    awaitedSetup = std::move (setup);
    failedReopens = 0;
    refusalReport = " is back but could not be opened: ";
    startReportOwed = false;
    identityWhileWaiting = currentIdentity();
    wasRunning = false;
    holder.reportDeviceProblem ("The " + describeDevice (*awaitedSetup) + report);
}

void AudioDeviceWatch::requestProbe (Probe purpose, const XmlElement& setup)
{
    if (probeInFlight != Probe::none)
        return;

    probeInFlight = purpose;
    probedIdentity = currentIdentity();
    prober->ask (setup);
}

void AudioDeviceWatch::handleAsyncUpdate()
{
    if (std::exchange (startPending, false) && awaitedSetup != nullptr)
    {
        identityWhileWaiting = currentIdentity();
        requestProbe (Probe::returning, *awaitedSetup);
    }

    const auto answer = prober->takeAnswer();

    if (answer < 0)
        return;

    const auto purpose = std::exchange (probeInFlight, Probe::none);

    // The device changed while the probe ran: its answer is about another one.
    if (currentIdentity() != probedIdentity)
        return;

    if (purpose == Probe::stalled && answer == notListed && awaitedSetup == nullptr
        && holder.isDeviceRunning() && holder.getDeviceBlockCount() == lastBlockCount)
    {
        if (auto setup = holder.deviceManager.createStateXml())
        {
            // Closing stops what the device's thread left running, a take included.
            holder.deviceManager.closeAudioDevice();
            startWaiting (std::move (setup), " went away. vyxQOR opens it again as soon as it is back.");
        }
    }
    else if (purpose == Probe::returning && answer == listed && awaitedSetup != nullptr)
    {
        reopen();
    }
    else if (purpose == Probe::returning && awaitedSetup != nullptr && startReportOwed
             && (! listedAtStart || refusedLongEnough()))
    {
        // Missing at start-up (or gone since the scan found it): told at once, then waited for.
        startReportOwed = false;
        holder.reportDeviceProblem ("The " + describeDevice (*awaitedSetup) + " is not available. vyxQOR opens it as soon as it is back.");
    }
}

void AudioDeviceWatch::reopen()
{
    auto& manager = holder.deviceManager;
    // What played meanwhile, to go back to should this attempt fail. Not the awaited device's own
    // remains (a JACK device shut down by its server stays current): reopening those would make a
    // failed attempt look like a success at one check and a failure at the next.
    const auto fallback = manager.getCurrentAudioDevice() != nullptr && ! holder.usesDeviceOf (*awaitedSetup)
                              ? manager.createStateXml() : nullptr;
    const auto typeName = awaitedSetup->getStringAttribute ("deviceType");
    auto probedType = prober->takeListingType();

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != typeName)
            continue;

        // The manager's own type still lists what it found before the device went away.
        type->scanForDevices();

        // The framework's ALSA type lists only what its first scan found, so an interface plugged
        // in later is never in it: the probe's type, which found it, takes its place.
        if (probedType != nullptr && ! listsDevicesOf (*type, *awaitedSetup))
            replaceDeviceType (*type, std::move (probedType));

        break;
    }

    auto error = holder.openSavedDevice (awaitedSetup.get());

    if (error.isEmpty())
        error = VyxStandalonePluginHolder::applyDeviceSetup (manager, holder.settings.get(), 2);

    if (holder.isDeviceRunning() && holder.usesDeviceOf (*awaitedSetup))
    {
        awaitedSetup.reset();
        lastReopenError.clear();
        wasRunning = true;
        lastBlockCount = holder.getDeviceBlockCount();
        lastBlockTime = Time::getMillisecondCounter();
        return;
    }

    // Back to what played meanwhile, and try again at a later poll.
    if (fallback != nullptr)
        holder.openSavedDevice (fallback.get(), true);

    identityWhileWaiting = currentIdentity();

    if (error.isNotEmpty() && refusedLongEnough() && error != std::exchange (lastReopenError, error))
    {
        startReportOwed = false;
        holder.reportDeviceProblem ("The " + describeDevice (*awaitedSetup) + refusalReport + error);
    }
}

bool AudioDeviceWatch::refusedLongEnough()
{
    // Timed as well as counted: whoever polls faster than the timer (a test, a burst of device
    // changes) must not use up in a few milliseconds the tries a server just back may need.
    const auto now = Time::getMillisecondCounter();

    if (failedReopens++ == 0)
        firstRefusalTime = now;

    return failedReopens >= reopensBeforeReport && now - firstRefusalTime >= refusalGraceMs;
}

void AudioDeviceWatch::replaceDeviceType (AudioIODeviceType& stale, std::unique_ptr<AudioIODeviceType> fresh)
{
    auto& manager = holder.deviceManager;
    const auto& types = manager.getAvailableDeviceTypes();
    const auto index = types.indexOf (&stale);

    if (index < 0)
        return;

    // The manager only appends types: those after this one are made afresh too, so the list (and
    // with it the manager's choice of a fallback type) keeps its order.
    std::vector<std::unique_ptr<AudioIODeviceType>> replacements;
    replacements.push_back (std::move (fresh));

    for (int i = index + 1; i < types.size(); ++i)
    {
        auto later = typeFactory != nullptr ? typeFactory (types[i]->getTypeName()) : nullptr;

        if (later == nullptr)
            return;

        later->scanForDevices();
        replacements.push_back (std::move (later));
    }

    // The device playing meanwhile is closed for the reopen anyway; closed first, as a device may
    // call back into the type that made it (the framework's JACK one does).
    manager.closeAudioDevice();

    while (types.size() > index)
        manager.removeAudioDeviceType (types.getLast());

    for (auto& type : replacements)
        manager.addAudioDeviceType (std::move (type));
}

} // namespace juce::vyxqor_standalone
