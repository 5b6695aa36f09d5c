// CTest: threaded jack-and-x
#include "standalone/AudioDeviceWatch.h"
#include "standalone/RetryingJackType.h"
#include "standalone/VyxStandalonePluginHolder.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The device watch against scripted device types: a device that goes away is reported once and
// opened again when it is back, one that refuses to open is tried again, and a saved device missing
// at start-up is waited for.

namespace
{
    using Holder = juce::vyxqor_standalone::VyxStandalonePluginHolder;
    using vyxtest::deviceWith;
    using vyxtest::oneInTwoOuts;

    /** Refusals a scripted device keeps up until the test lets it open. */
    constexpr int untilTold = 1 << 20;

    /** A holder playing a fake one-in, two-out device; the problems it reports collect in `reports`. */
    struct WatchedDevice : ::testing::Test
    {
        // Members are built in this order and destroyed in reverse, so the holder goes first,
        // while the settings it was given by pointer, the JUCE initialiser and the temporary home
        // are still there. Keep the holder below them.
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;
        Holder holder { &settings, false, {}, nullptr, oneInTwoOuts() };
        // Const, yet the tests switch the device through it: `unplugged` and `opensToRefuse` are
        // reached through pointers, so a change made here also shows in the copies held by the
        // device types and by the watch's factory.
        const vyxtest::FakeDeviceProfile profile = deviceWith (1, 2, { 128 }, 128);
        juce::StringArray reports;

        // Opens the fake device first and sets the callback last, so `reports` starts without
        // anything said while the device was being set up. An ASSERT that fails here keeps the
        // test body from running.
        void SetUp() override
        {
            ASSERT_NE (vyxtest::useFakeDevice (holder.deviceManager, profile), nullptr);
            ASSERT_EQ (Holder::applyDeviceSetup (holder.deviceManager, &settings, 2), juce::String());
            holder.onDeviceProblem = [this] (const juce::String& message) { reports.add (message); };
        }

        // Polls the watch by hand before each check of `done`, so a test need not wait for the
        // watch's own timer. The watch is looked up on each pass, which lets a test replace
        // `holder.deviceWatch` beforehand.
        bool watchUntil (const std::function<bool()>& done)
        {
            return vyxtest::runMessageLoopUntil ([&] { holder.deviceWatch->poll(); return done(); });
        }
    };

    TEST_F (WatchedDevice, ADeviceThatStopsAndLeavesItsListIsReportedOnceAndOpenedAgainWhenListedAgain)
    {
        // What an unplugged ALSA interface does: the framework's device thread ends, the callback
        // is never stopped, and the card leaves the type's list.
        std::atomic<int> probes { 0 }, probesOnMessageThread { 0 };
        // The factory makes the device type a probe asks for its list. Its counters are atomic
        // because probes run on another thread while the test reads them; the second counter
        // records probes that ran on the message thread and has to stay at 0.
        holder.deviceWatch = std::make_unique<juce::vyxqor_standalone::AudioDeviceWatch> (holder, 3000,
            [&probes, &probesOnMessageThread, profile = profile] (const juce::String& typeName) -> std::unique_ptr<juce::AudioIODeviceType>
            {
                ++probes;

                if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                    ++probesOnMessageThread;

                // Another type name gets no type at all, so the device can be found again only by
                // probing for the type it was opened with.
                if (typeName != profile.typeName)
                    return nullptr;

                return std::make_unique<vyxtest::FakeAudioIODeviceType> (profile);
            });

        juce::AudioBuffer<float> inputs (1, 128), outputs (2, 128);
        inputs.clear();
        // The device is looked up at every call because the one open after the return may be a
        // different object. With no fake device open the call does nothing.
        const auto playBlock = [&]
        {
            if (auto* device = dynamic_cast<vyxtest::FakeAudioIODevice*> (holder.deviceManager.getCurrentAudioDevice()))
                device->process (inputs, outputs);
        };

        // This is the last block until the device has come back: the first poll sees a device that
        // has played, and from then on the block count stands still, as it does when a device
        // thread has ended.
        playBlock();
        holder.deviceWatch->poll();

        // Blocks stop but the device is still listed (a busy moment, or a test device nobody
        // drives): it stays open. Probes go one at a time, so a second one means the first answered.
        ASSERT_TRUE (watchUntil ([&] { return probes.load() >= 2; }));
        EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("; ");
        EXPECT_TRUE (holder.isDeviceRunning());

        *profile.unplugged = true;
        ASSERT_TRUE (watchUntil ([&] { return reports.size() > 0; }));
        EXPECT_TRUE (reports[0].contains ("Fake device \"Fake Device\" went away")) << reports[0];
        EXPECT_FALSE (holder.isDeviceRunning()) << "the stalled device is closed";
        EXPECT_TRUE (holder.deviceWatch->isWaitingForDevice());

        // Two more probes are needed, since one may already be on its way when the count is read.
        // With 5 counted here the wait ends at 7, and by then the 6th has answered that the device
        // is still away.
        const auto probesWhileAway = probes.load();
        ASSERT_TRUE (watchUntil ([&] { return probes.load() >= probesWhileAway + 2; }));
        EXPECT_TRUE (holder.deviceWatch->isWaitingForDevice()) << "still unplugged";

        *profile.unplugged = false;
        ASSERT_TRUE (watchUntil ([&] { return holder.isDeviceRunning(); }));
        EXPECT_FALSE (holder.deviceWatch->isWaitingForDevice());
        EXPECT_EQ (holder.deviceManager.getCurrentAudioDeviceType(), profile.typeName);
        // Still the one report from the unplugging: neither the repeated probes nor the successful
        // reopening may add another.
        EXPECT_EQ (reports.size(), 1) << reports.joinIntoString ("; ");

        const auto blocks = holder.getDeviceBlockCount();
        playBlock();
        EXPECT_EQ (holder.getDeviceBlockCount(), blocks + 1) << "the reopened device plays through the holder";
        EXPECT_EQ (probesOnMessageThread.load(), 0) << "device scans keep off the message thread";
    }

    TEST_F (WatchedDevice, ADeviceBackButRefusingToOpenIsTriedAgainAndReportedOnlyWhileItKeepsRefusing)
    {
        // What a stopped JACK server does: its device stays the manager's current one, closed, and
        // once the server is back it may refuse the first clients.
        holder.deviceWatch = std::make_unique<juce::vyxqor_standalone::AudioDeviceWatch> (holder, 3000,
            [profile = profile] (const juce::String&) { return std::make_unique<vyxtest::FakeAudioIODeviceType> (profile); });
        // Lets the new watch see the device open before the first case closes it.
        holder.deviceWatch->poll();

        // Polled far faster than the timer would: as many refusals within moments are no reason to
        // tell, refusals that go on as long as the timer's tries are.
        constexpr auto tries = juce::vyxqor_standalone::AudioDeviceWatch::reopensBeforeReport;
        // `reportsOfRefusal` comes on top of the report that the device went away, so the three
        // cases expect 1, 1 and 2 reports in all.
        struct Case { const char* what; int refusals; int reportsOfRefusal; };
        const Case cases[] = { { "refused once", 1, 0 },
                               { "refused as often as a report needs, within moments", tries, 0 },
                               { "refused until told", untilTold, 1 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The checks below go by position: after clearing, `reports[0]` is the device going
            // away and `reports[1]`, if there is one, the refusal.
            reports.clear();
            *profile.unplugged = true;
            // Closed on the device itself and not with the manager's closeAudioDevice(), which
            // would leave the manager without a current device. There is one to close in every
            // case, because the case before ended with the device running again.
            holder.deviceManager.getCurrentAudioDevice()->close();
            ASSERT_TRUE (watchUntil ([&] { return reports.size() > 0; }));
            ASSERT_TRUE (holder.deviceWatch->isWaitingForDevice());

            *profile.opensToRefuse = c.refusals;
            *profile.unplugged = false;
            if (c.refusals == untilTold)
            {
                // The first report is already in, so a second one is the refusal. Only then are
                // the refusals lifted; the count is far too high to be used up by polling.
                ASSERT_TRUE (watchUntil ([&] { return reports.size() > 1; }));
                *profile.opensToRefuse = 0;
            }
            ASSERT_TRUE (watchUntil ([&] { return ! holder.deviceWatch->isWaitingForDevice(); }));
            EXPECT_TRUE (holder.isDeviceRunning());
            // In the two cases with few refusals this shows that every one was met: the device
            // really refused and was tried again. In the last case the test itself has set the
            // count to 0.
            EXPECT_EQ (profile.opensToRefuse->load(), 0);
            ASSERT_EQ (reports.size(), 1 + c.reportsOfRefusal) << reports.joinIntoString ("; ");
            if (c.reportsOfRefusal > 0)
            {
                EXPECT_TRUE (reports[1].contains ("is back but could not be opened: No JACK client running")) << reports[1];
            }
        }
    }

    TEST_F (WatchedDevice, ASavedDeviceNotOpenedAtStartIsReportedAtOnceOnlyWhenMissing)
    {
        // The start-up open found the saved device (a loaded JACK server refusing the program's
        // first client) or did not (a server not started yet); the fake device plays meanwhile.
        auto jack = deviceWith (1, 2, { 128 }, 128);
        // A type name of its own puts this type beside the fixture's fake one, so the watch has to
        // change the type and not just the device. The expected reports still match, as contains()
        // finds "JACK device" inside "Fake JACK device".
        jack.typeName = "Fake JACK";
        jack.deviceNames = { "Saved" };
        auto& manager = holder.deviceManager;
        // The state with the fixture's device open; each case returns to it first. JUCE gives null
        // here when no setup was chosen explicitly, hence the check.
        const auto meanwhile = manager.createStateXml();
        ASSERT_NE (meanwhile, nullptr);
        manager.addAudioDeviceType (std::make_unique<vyxtest::FakeAudioIODeviceType> (jack));
        // JUCE wants a type scanned before it is asked for its devices. The type just added is the
        // last in the list.
        manager.getAvailableDeviceTypes().getLast()->scanForDevices();

        // The same tag and attribute names JUCE's device manager uses for its own saved state, so
        // this stands for a setup kept from an earlier run.
        juce::XmlElement saved ("DEVICESETUP");
        saved.setAttribute ("deviceType", jack.typeName);
        saved.setAttribute ("audioOutputDeviceName", "Saved");
        saved.setAttribute ("audioInputDeviceName", "Saved");

        // `missing` keeps the device out of its type's list, `refusals` lets it be listed but not
        // opened, and a null `report` means the device has to open without a word to the user.
        struct Case { const char* what; bool missing; int refusals; const char* report; };
        const Case cases[] = { { "missing", true, 0, "JACK device \"Saved\" is not available" },
                               { "refused once", false, 1, nullptr },
                               { "refused as often as a report needs, within moments", false,
                                 juce::vyxqor_standalone::AudioDeviceWatch::reopensBeforeReport, nullptr },
                               { "refused until told", false, untilTold,
                                 "JACK device \"Saved\" could not be opened: No JACK client running" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The case before left the saved device open. Going back to the fake one makes sure
            // that the watch, and not a leftover, opens the saved device in this case.
            ASSERT_EQ (holder.openSavedDevice (meanwhile.get()), juce::String());
            ASSERT_FALSE (holder.usesDeviceOf (saved));
            *jack.unplugged = c.missing;
            *jack.opensToRefuse = c.refusals;
            reports.clear();

            // A fresh watch for each case, so refusals counted or reports made in the case before
            // have no influence. The factory's copy of `jack` still follows the switches set
            // above.
            holder.deviceWatch = std::make_unique<juce::vyxqor_standalone::AudioDeviceWatch> (holder, 3000,
                [jack] (const juce::String& typeName) -> std::unique_ptr<juce::AudioIODeviceType>
                {
                    return typeName == jack.typeName ? std::make_unique<vyxtest::FakeAudioIODeviceType> (jack) : nullptr;
                });
            holder.deviceWatch->waitFor (saved);

            if (c.missing)
            {
                // Told without waiting for a poll, and opened once it is there.
                ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return reports.size() > 0; }));
                EXPECT_TRUE (holder.deviceWatch->isWaitingForDevice());
                *jack.unplugged = false;
            }
            else if (c.refusals == untilTold)
            {
                // Unlike a missing device, a refusing one is reported only after repeated polls.
                // The two cases with few refusals take neither branch and have to get through to
                // the open device unaided.
                ASSERT_TRUE (watchUntil ([&] { return reports.size() > 0; }));
                *jack.opensToRefuse = 0;
            }

            ASSERT_TRUE (watchUntil ([&] { return ! holder.deviceWatch->isWaitingForDevice(); })) << reports.joinIntoString ("; ");
            EXPECT_TRUE (holder.usesDeviceOf (saved));
            EXPECT_TRUE (holder.isDeviceRunning());
            EXPECT_EQ (jack.opensToRefuse->load(), 0);
            // Exactly the expected report and no more: the device opening in the end is not
            // reported.
            ASSERT_EQ (reports.size(), c.report != nullptr ? 1 : 0) << reports.joinIntoString ("; ");
            if (c.report != nullptr)
            {
                EXPECT_TRUE (reports[0].contains (c.report)) << reports[0];
            }
        }
    }

    TEST (StandaloneHolder, AnInterfacePluggedInAfterStartIsOpenedThoughItsTypeListsDevicesOnlyOnce)
    {
        // The framework's ALSA type lists its devices at its first scan only: an interface plugged
        // in later is never in the manager's list, however often it is asked to scan.
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;
        Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
        auto& manager = holder.deviceManager;

        auto once = deviceWith (1, 2, { 128 }, 128);
        once.typeName = "Fake Once";
        once.deviceNames = { "USB Interface" };
        // Together with `unplugged` this makes the manager's own type useless for good: its one
        // scan finds nothing, and later scans do not look again. Only a newly made type can list
        // the interface.
        once.listsOnlyAtFirstScan = true;
        *once.unplugged = true;
        auto builtIn = deviceWith (1, 2, { 128 }, 128);
        builtIn.typeName = "Fake Built-in";
        builtIn.deviceNames = { "Built-in" };
        // Both profiles count into the same counter, so a type deleted under an open device shows
        // up in the check below whichever of the two it belongs to.
        builtIn.typesDeletedBeforeTheirDevices = once.typesDeletedBeforeTheirDevices;

        // The built-in type comes after the one replaced and its device plays meanwhile, so both
        // have to be made afresh without pulling a type from under the open device.
        manager.addAudioDeviceType (std::make_unique<vyxtest::FakeAudioIODeviceType> (once));
        // Uses up the one scan that counts while the interface is still unplugged.
        manager.getAvailableDeviceTypes().getLast()->scanForDevices();
        ASSERT_NE (vyxtest::useFakeDevice (manager, builtIn), nullptr);

        const auto typeNames = [&manager]
        {
            juce::StringArray names;

            for (auto* type : manager.getAvailableDeviceTypes())
                names.add (type->getTypeName());

            return names.joinIntoString (", ");
        };
        // Taken before the watch replaces any type, to be compared with the order afterwards.
        const auto namesBefore = typeNames();

        // Each call makes a new type whose first scan is still to come, so it lists the interface
        // if that is plugged in by then. Both types are offered, since both may have to be
        // replaced.
        holder.deviceWatch = std::make_unique<juce::vyxqor_standalone::AudioDeviceWatch> (holder, 3000,
            [once, builtIn] (const juce::String& typeName) -> std::unique_ptr<juce::AudioIODeviceType>
            {
                for (const auto& profile : { once, builtIn })
                    if (typeName == profile.typeName)
                        return std::make_unique<vyxtest::FakeAudioIODeviceType> (profile);

                return nullptr;
            });

        juce::StringArray reports;
        holder.onDeviceProblem = [&] (const juce::String& message) { reports.add (message); };

        juce::XmlElement saved ("DEVICESETUP");
        saved.setAttribute ("deviceType", once.typeName);
        saved.setAttribute ("audioOutputDeviceName", "USB Interface");
        saved.setAttribute ("audioInputDeviceName", "USB Interface");
        holder.deviceWatch->waitFor (saved);
        ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return reports.size() > 0; }));

        // Unmended, the interface is reported back but unopenable, and waited for in vain.
        *once.unplugged = false;
        // A second report ends the loop too, so a watch that finds the interface but cannot open
        // it fails at the next check with its message at hand, not by running out of time.
        ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&]
        {
            holder.deviceWatch->poll();
            return ! holder.deviceWatch->isWaitingForDevice() || reports.size() > 1;
        }));
        EXPECT_FALSE (holder.deviceWatch->isWaitingForDevice());

        EXPECT_TRUE (holder.usesDeviceOf (saved));
        EXPECT_EQ (reports.size(), 1) << reports.joinIntoString ("; ");
        EXPECT_EQ (typeNames(), namesBefore) << "the types keep their order";
        EXPECT_EQ (once.typesDeletedBeforeTheirDevices->load(), 0);

        auto* device = dynamic_cast<vyxtest::FakeAudioIODevice*> (manager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        juce::AudioBuffer<float> inputs (1, 128), outputs (2, 128);
        inputs.clear();
        // The block is fed straight into the device the manager holds now; one more in the
        // holder's count shows that the holder's callback was attached to the reopened device.
        const auto blocks = holder.getDeviceBlockCount();
        device->process (inputs, outputs);
        EXPECT_EQ (holder.getDeviceBlockCount(), blocks + 1) << "the interface plays through the holder";
    }

    TEST (StandaloneHolder, ADeviceChosenWhileAnotherIsWaitedForEndsTheWaitAndIsTheOneSaved)
    {
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        // Outlives the holder in the block below, so that the saved setup can be read after the
        // holder has shut down.
        juce::PropertySet settings;

        {
            Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
            auto profile = deviceWith (1, 2, { 128 }, 128);
            // Both names belong to one type, so the later choice changes the device but not the
            // type.
            profile.deviceNames = { "Fake Device", "Other Device" };
            ASSERT_NE (vyxtest::useFakeDevice (holder.deviceManager, profile), nullptr);

            juce::XmlElement missing ("DEVICESETUP");
            missing.setAttribute ("deviceType", "Fake");
            missing.setAttribute ("audioOutputDeviceName", "Unplugged Device");
            juce::StringArray reports;
            holder.onDeviceProblem = [&] (const juce::String& message) { reports.add (message); };
            holder.deviceWatch->waitFor (missing);
            ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return reports.size() > 0; }));
            // A device is playing during this poll, but it was open before the wait began. The
            // watch must tell that from a device picked during the wait.
            holder.deviceWatch->poll();
            ASSERT_TRUE (holder.deviceWatch->isWaitingForDevice()) << "the device used meanwhile is no choice";

            auto setup = holder.deviceManager.getAudioDeviceSetup();
            setup.inputDeviceName = setup.outputDeviceName = "Other Device";
            // The `true` tells JUCE to treat the setup as chosen by the user, which makes it the
            // one the manager's saved state describes.
            ASSERT_EQ (holder.deviceManager.setAudioDeviceSetup (setup, true), juce::String());
            holder.deviceWatch->poll();
            EXPECT_FALSE (holder.deviceWatch->isWaitingForDevice());
        }

        EXPECT_TRUE (settings.getValue ("audioSetup").contains ("audioOutputDeviceName=\"Other Device\"")) << settings.getValue ("audioSetup");
    }

    //==============================================================================================
    /** A JACK-like type whose scans answer from a script: true lists one device, false lists none
        (a refused scan or no server). Scans past the script's end list none. */
    class ScriptedScanType final : public juce::AudioIODeviceType
    {
    public:
        // The count lives in the test, because the type itself is moved into the wrapper. The
        // counter has to outlive the type.
        ScriptedScanType (std::vector<bool> answers, int& scanCount)
            : juce::AudioIODeviceType ("JACK"), script (std::move (answers)), scans (scanCount) {}

        void scanForDevices() override
        {
            // The count before this scan is the index into the script: with { true, false, true }
            // the scans list one device, none, one, and from the fourth on none.
            const auto index = (size_t) scans++;
            names = index < script.size() && script[index] ? juce::StringArray { "system" } : juce::StringArray();
        }

        juce::StringArray getDeviceNames (bool) const override { return names; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
        bool hasSeparateInputsAndOutputs() const override { return true; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
        // Makes JUCE's protected call public, so a test can raise a list change from inside the
        // wrapper.
        void tellListeners() { callDeviceChangeListeners(); }

    private:
        std::vector<bool> script;
        int& scans;
        juce::StringArray names;
    };

    TEST (RetryingJackType, AnEmptyScanWhileTheServerIsThereIsMadeAgainAFewTimes)
    {
        using Type = juce::vyxqor_standalone::RetryingJackType;
        // The most scans one call can make: the first one and its rescans.
        constexpr int most = 1 + Type::maxRescans;

        struct Case { const char* name; bool socketThere; std::vector<bool> script; std::vector<bool> listedAfterEachCall; int scansMade; };
        // `scansMade` is the total over all calls. The second script fits a `maxRescans` of 4: one
        // scan lists, then a scan and four rescans reach the `true` at index 5, 6 scans in all;
        // change the script along with the constant. With the same value, the server that goes
        // away costs 1 + 5 + 1 = 7 scans, and the socket left behind 2 * 5 = 10.
        const Case cases[] = {
            { "refused once between two listings", false, { true, false, true }, { true, true }, 3 },
            { "refused until the last rescan", false, { true, false, false, false, false, true }, { true, true }, 2 + Type::maxRescans },
            { "no server: a first empty scan is not made again", false, { false, true }, { false, true }, 2 },
            { "server gone: given up once, then no rescans while it stays away", false, { true }, { true, false, false }, 1 + most + 1 },
            { "a first scan refused while the server's socket is there is made again", true, { false, true }, { true }, 2 },
            { "a socket left behind with no server: each scan is made again", true, {}, { false, false }, 2 * most },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            int scans = 0;
            // A new wrapper for each case, as it remembers between calls whether devices were
            // listed. The function passed in answers for the server's socket, so the result does
            // not depend on a JACK server on this machine.
            Type type (std::make_unique<ScriptedScanType> (c.script, scans), [&c] { return c.socketThere; });

            for (const bool listed : c.listedAfterEachCall)
            {
                type.scanForDevices();
                EXPECT_EQ (! type.getDeviceNames (false).isEmpty(), listed);
            }

            EXPECT_EQ (scans, c.scansMade);
        }
    }

    TEST (RetryingJackType, OnlyJackIsWrappedAndItsListChangesStillReachTheManager)
    {
        using Type = juce::vyxqor_standalone::RetryingJackType;
        int scans = 0;
        auto inner = std::make_unique<ScriptedScanType> (std::vector<bool> { true }, scans);
        // Kept before ownership moves to the wrapper; valid as long as the wrapper lives, which
        // here is to the end of the test.
        auto* innerType = inner.get();
        auto wrapped = Type::wrapIfJack (std::move (inner));
        auto* retrying = dynamic_cast<Type*> (wrapped.get());
        ASSERT_NE (retrying, nullptr);
        EXPECT_EQ (retrying->getTypeName(), "JACK");

        // Hands the wrapper in again. The same pointer has to come back, otherwise rescans would
        // be nested and multiply. From here on `again` is the owner.
        const auto again = Type::wrapIfJack (std::move (wrapped));
        EXPECT_EQ (again.get(), retrying) << "wrapped once only";

        const auto alsa = Type::wrapIfJack (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
        ASSERT_NE (alsa, nullptr);
        EXPECT_EQ (dynamic_cast<Type*> (alsa.get()), nullptr);

        struct Counter final : juce::AudioIODeviceType::Listener
        {
            int changes = 0;
            void audioDeviceListChanged() override { ++changes; }
        } counter;

        // The listener is added to the wrapper while the change is raised on the inner type, so it
        // is counted only if the wrapper passes it on.
        again->addListener (&counter);
        innerType->tellListeners();
        EXPECT_EQ (counter.changes, 1);
        // `counter` is destroyed before `again`, so it is taken off the list while both exist.
        again->removeListener (&counter);
    }

    TEST (StandaloneHolder, AJackClientTheServerRefusesAFewTimesIsAskedAgainAtOnce)
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        // The same constant limits repeated scans and repeated requests to open. One request and
        // `asks` repeats get past `asks` refusals; one refusal more uses up all the tries.
        constexpr int asks = juce::vyxqor_standalone::RetryingJackType::maxRescans;

        struct Case { const char* what; const char* typeName; int refusals; bool opens; };
        const Case cases[] = { { "refused once", "JACK", 1, true },
                               { "refused as often as it is asked again", "JACK", asks, true },
                               { "refused once more: the device watch's business", "JACK", asks + 1, false },
                               { "not JACK: refusals are not asked again", "Fake", 1, false } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            juce::AudioDeviceManager manager;
            auto profile = deviceWith (1, 2, { 128 }, 128);
            profile.typeName = c.typeName;
            ASSERT_NE (vyxtest::useFakeDevice (manager, profile), nullptr);
            // The setup is read while the device is open, then the device is closed, so
            // openSetup() has to open it anew and meets the refusals set below.
            const auto setup = manager.getAudioDeviceSetup();
            manager.closeAudioDevice();

            *profile.opensToRefuse = c.refusals;
            const auto error = Holder::openSetup (manager, setup);
            // An empty error and an open device have to go together: a refused setup must return
            // its reason and leave the manager without a device.
            EXPECT_EQ (error.isEmpty(), c.opens) << error;
            EXPECT_EQ (manager.getCurrentAudioDevice() != nullptr, c.opens);
        }
    }
}
