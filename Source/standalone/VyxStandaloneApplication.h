#pragma once

#include "VyxStandalonePluginHolder.h"
#include "VyxStandaloneWindow.h"
#include "XEventQueueWake.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce::vyxqor_standalone
{

/** The desktop program: settings file, holder and window, quit handling and shutdown order. */
class VyxStandaloneApplication : public JUCEApplication
{
public:
    VyxStandaloneApplication();
    ~VyxStandaloneApplication() override;

    const String getApplicationName() override     { return "vyxQOR"; }
    const String getApplicationVersion() override  { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override     { return true; }

    void initialise (const String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const String&) override {}
    void systemRequestedQuit() override;

    /** "vyxQOR.settings" in the user's configuration folder (~/.config/vyxQOR unless
        XDG_CONFIG_HOME says otherwise). */
    static PropertiesFile::Options makeSettingsOptions();

    static constexpr int quitRetryDelayMs = 100;

    ApplicationProperties applicationProperties;
    AudioDeviceManager::AudioDeviceSetup preferredSetup;
    std::unique_ptr<VyxStandaloneWindow> mainWindow;
    std::unique_ptr<VyxStandalonePluginHolder> headlessHolder;

private:
    std::unique_ptr<VyxStandalonePluginHolder> createPluginHolder();

    /** The settings file is checked, and moved aside when unreadable, before the framework's
        PropertiesFile parses it. */
    void guardSettingsFileBeforeOpening();

    /** SIGINT, SIGTERM and SIGHUP only raise a flag; this timer turns it into a normal quit request on
        the message thread, so the state is saved as for any other quit. */
    class QuitSignalPoller : private Timer
    {
    public:
        QuitSignalPoller();
        ~QuitSignalPoller() override;

        void start() { startTimer (50); }

    private:
        void timerCallback() override;
    };

    QuitSignalPoller quitSignalPoller;
    XEventQueueWake xEventQueueWake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyxStandaloneApplication)
};

/** The application factory handed to the framework's main. */
JUCEApplicationBase* createStandaloneApplication();

} // namespace juce::vyxqor_standalone
