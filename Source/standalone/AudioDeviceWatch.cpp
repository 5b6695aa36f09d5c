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

            answer.store (probe (*next));
            owner.triggerAsyncUpdate();
        }
    }

    Answer probe (const XmlElement& setup) const
    {
        auto type = factory != nullptr ? factory (setup.getStringAttribute ("deviceType")) : nullptr;

        if (type == nullptr)
            return unknown;

        type->scanForDevices();

        for (const bool isInput : { false, true })
        {
            const auto name = setup.getStringAttribute (isInput ? "audioInputDeviceName" : "audioOutputDeviceName");

            if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
                return notListed;
        }

        return listed;
    }

    AudioDeviceWatch& owner;
    const TypeFactory factory;
    CriticalSection lock;
    std::unique_ptr<XmlElement> job;
    std::atomic<int> answer { -1 };
};

//==================================================================================================
AudioDeviceWatch::AudioDeviceWatch (VyxStandalonePluginHolder& holderToWatch, int intervalMs, TypeFactory typeFactory)
    : holder (holderToWatch),
      prober (std::make_unique<Prober> (*this, std::move (typeFactory)))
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
        type.reset (AudioIODeviceType::createAudioIODeviceType_JACK());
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
    // A wait begun at start-up starts once it has been told.
    if (pendingReport.isNotEmpty())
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

    // Told once the message loop runs, so whatever shows device problems is listening by then;
    // the device used meanwhile is taken then too, after the program's own setup of it.
    pendingReport = "The " + describeDevice (savedSetup) + " is not available. vyxQOR opens it as soon as it is back.";
    triggerAsyncUpdate();
}

void AudioDeviceWatch::startWaiting (std::unique_ptr<XmlElement> setup, const String& report)
{
    awaitedSetup = std::move (setup);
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
    if (pendingReport.isNotEmpty())
    {
        identityWhileWaiting = currentIdentity();
        holder.reportDeviceProblem (std::exchange (pendingReport, {}));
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
}

void AudioDeviceWatch::reopen()
{
    auto& manager = holder.deviceManager;
    const auto fallback = manager.getCurrentAudioDevice() != nullptr ? manager.createStateXml() : nullptr;

    // The manager's own type still lists what it found before the device went away.
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == awaitedSetup->getStringAttribute ("deviceType"))
            type->scanForDevices();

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

    if (error.isNotEmpty() && error != std::exchange (lastReopenError, error))
        holder.reportDeviceProblem ("The " + describeDevice (*awaitedSetup) + " is back but could not be opened: " + error);
}

} // namespace juce::vyxqor_standalone
