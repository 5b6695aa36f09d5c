/*
 * Runs the desktop program from start to quit. Startup checks the settings file first, then builds
 * one plugin holder, which goes into a window when there is a display and runs alone otherwise.
 * Quit signals set a flag that a timer on the message thread turns into an ordinary quit request.
 * That request finishes an open take, saves the plugin state and repeats itself until no modal
 * component is left; shutdown then destroys the holder before the settings are written.
 */
#include "VyxStandaloneApplication.h"

#include "SettingsFileGuard.h"
#include "state/UserConfigFolder.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace juce::vyxqor_standalone
{
namespace
{
    // A signal handler may interrupt a thread that holds a lock, so it may touch only lock-free
    // atomics. The assert stops the build on a platform where this flag would need a lock.
    std::atomic<bool> quitSignalReceived { false };
    static_assert (std::atomic<bool>::is_always_lock_free);

    // The handlers found at construction, put back by the destructor. There is one set for the
    // process, so two pollers must not be alive together: the second would store the first one's
    // handler as the previous one.
    struct sigaction previousIntAction {}, previousTermAction {}, previousHupAction {};

    void onQuitSignal (int)
    {
        quitSignalReceived.store (true);
    }
}

//==================================================================================================
VyxStandaloneApplication::QuitSignalPoller::QuitSignalPoller()
{
    // Cleared before the handlers go in; clearing it afterwards could lose a signal that had just
    // arrived.
    quitSignalReceived.store (false);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    // Lets system calls that a signal interrupts resume where possible, instead of failing with
    // EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, &previousIntAction);
    sigaction (SIGTERM, &action, &previousTermAction);
    // A closing terminal or a logout: quit as for SIGTERM, so nothing is lost.
    sigaction (SIGHUP, &action, &previousHupAction);
}

VyxStandaloneApplication::QuitSignalPoller::~QuitSignalPoller()
{
    stopTimer();
    sigaction (SIGINT, &previousIntAction, nullptr);
    sigaction (SIGTERM, &previousTermAction, nullptr);
    sigaction (SIGHUP, &previousHupAction, nullptr);
}

void VyxStandaloneApplication::QuitSignalPoller::timerCallback()
{
    // Reads and clears in one step, so several signals between two ticks make one quit request,
    // and a later signal makes another.
    if (quitSignalReceived.exchange (false))
        if (auto* app = JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
}

//==================================================================================================
VyxStandaloneApplication::VyxStandaloneApplication()
{
    // Must come before the settings are first used: the guard takes the path to check from these
    // parameters.
    applicationProperties.setStorageParameters (makeSettingsOptions());

    // A preference of 128 samples and the first input alone; the input bits count only while
    // useDefaultInputChannels is false.
    preferredSetup.bufferSize = 128;
    preferredSetup.useDefaultInputChannels = false;
    preferredSetup.inputChannels.clear();
    preferredSetup.inputChannels.setBit (0);
}

VyxStandaloneApplication::~VyxStandaloneApplication()
{
    headlessHolder = nullptr;
    mainWindow = nullptr;
}

PropertiesFile::Options VyxStandaloneApplication::makeSettingsOptions()
{
    PropertiesFile::Options options;
    options.applicationName = "vyxQOR";
    options.filenameSuffix = ".settings";
    // On Linux the framework puts a relative folder name under the home folder itself; an
    // absolute one is taken as it stands, which gives the XDG configuration folder.
    options.folderName = vyxstate::getUserConfigFolder().getChildFile ("vyxQOR").getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // A change waits three seconds before it is written, so shutdown has to save whatever is still
    // pending.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

void VyxStandaloneApplication::guardSettingsFileBeforeOpening()
{
    const auto check = guardSettingsFile (applicationProperties.getStorageParameters().getDefaultFile());

    if (check.message.isNotEmpty())
        std::cerr << check.message << std::endl;

    // Never opened: the session keeps its settings in a private folder instead.
    if (! check.safeToOpen)
    {
        // Only the folder changes; the file name and format stay as they were. The time in
        // milliseconds gives each such session a folder of its own. This has to happen before
        // getUserSettings opens the file.
        auto options = applicationProperties.getStorageParameters();
        options.folderName = File::getSpecialLocation (File::tempDirectory)
                                 .getChildFile ("vyxQOR-settings-" + String (Time::currentTimeMillis())).getFullPathName();
        applicationProperties.setStorageParameters (options);
    }
}

std::unique_ptr<VyxStandalonePluginHolder> VyxStandaloneApplication::createPluginHolder()
{
    Array<VyxStandalonePluginHolder::PluginInOuts> channels;
    channels.add ({ 1, 2 });

    auto holder = std::make_unique<VyxStandalonePluginHolder> (applicationProperties.getUserSettings(), false, String(),
                                                               &preferredSetup, channels);

    // Settles on one input and at most two outputs: with outputs 0 to 7 active, only 0 and 1 are
    // kept. The returned error is not used, so a device that fails to open does not stop the
    // program from starting.
    VyxStandalonePluginHolder::applyDeviceSetup (holder->deviceManager, holder->settings.get(), 2);
    return holder;
}

void VyxStandaloneApplication::initialise (const String&)
{
    // The handlers have been in place since construction, so a signal that came before this point
    // is still in the flag and is handled at the first tick.
    quitSignalPoller.start();
    // Must run before createPluginHolder, which opens the settings.
    guardSettingsFileBeforeOpening();

    if (! Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        const auto title = getApplicationName();
        const auto colour = LookAndFeel::getDefaultLookAndFeel().findColour (ResizableWindow::backgroundColourId);

        auto holder = createPluginHolder();
        mainWindow = std::make_unique<VyxStandaloneWindow> (title, colour, std::move (holder));
    }

    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (true);
        xEventQueueWake.start();

        auto* settings = mainWindow->getPluginHolder().settings.get();

        // Asks for a folder when none is valid and no earlier prompt is recorded. Without a
        // settings object nothing can be recorded, so it asks then too.
        if (! hasValidRecordingsFolder (settings)
            && (settings == nullptr || ! settings->getBoolValue ("recordingsFolderPrompted", false)))
            mainWindow->chooseRecordingFolderAsync (nullptr, true);
    }
    else
    {
        headlessHolder = createPluginHolder();
    }
}

void VyxStandaloneApplication::shutdown()
{
    // The holder and window go while the settings they use still exist, and anything they store on
    // the way out is included in the save below.
    headlessHolder = nullptr;
    mainWindow = nullptr;
    applicationProperties.saveIfNeeded();
}

void VyxStandaloneApplication::systemRequestedQuit()
{
    for (auto* holder : { headlessHolder.get(), mainWindow != nullptr ? mainWindow->pluginHolder.get() : nullptr })
    {
        if (holder == nullptr)
            continue;

        // A running take is finished first, so its forced limiter is not saved as the user's.
        if (holder->isTakeOpen())
            holder->stopRecordingInternal (true, {});

        holder->savePluginState();
    }

    // True when something modal was open. Such components close asynchronously, so the whole
    // request runs again after the delay, saving the state once more, until none is left.
    if (ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        Timer::callAfterDelay (quitRetryDelayMs, []
        {
            // The application is looked up again rather than captured, as it may be gone when the
            // delay ends.
            if (auto* app = JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

JUCEApplicationBase* createStandaloneApplication()
{
    return new VyxStandaloneApplication();
}

} // namespace juce::vyxqor_standalone

// The framework's standalone main asks for the application through this factory.
juce::JUCEApplicationBase* juce_CreateApplication();
// Defined in the global namespace, where the framework's main expects this name; the caller takes
// ownership of the object.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return juce::vyxqor_standalone::createStandaloneApplication();
}
