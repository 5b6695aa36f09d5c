#pragma once

#include <juce_core/juce_core.h>

/** The settings file is read by the framework's PropertiesFile, which parses whatever it finds
    with none of the program's guards. It is checked here first, before the framework opens it.
*/
namespace juce::vyxqor_standalone
{
    /** The largest settings file read; the saved plug-in state in it is at most a few megabytes. */
    inline constexpr int64 maxSettingsFileBytes = 32 * 1024 * 1024;

    /** Where the copy of the last settings file that passed the check is kept. */
    File getLastGoodSettingsFile (const File& settingsFile);

    /** True for a regular file within maxSettingsFileBytes that the program's guarded reader parses
        into a settings document, its "audioSetup" included. */
    bool isReadableSettingsFile (const File& settingsFile);

    struct SettingsFileCheck
    {
        String message;           // one line for the user; empty when nothing was wrong
        bool safeToOpen = true;   // false: the file is unreadable and still in place
    };

    /** Run before the framework opens the file. A readable file is copied beside itself as the
        last good copy. Anything else under its name is moved aside with a dated name and the last
        good copy, when readable, takes its place. */
    SettingsFileCheck guardSettingsFile (const File& settingsFile);
}
