#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vyxstate
{
    /** The user's configuration folder: $XDG_CONFIG_HOME when it names an absolute path, else
        ~/.config on Linux; the framework's application-data folder elsewhere. The framework reads
        that variable only from user-dirs.dirs, never from the environment. */
    juce::File getUserConfigFolder();

    /** Options of a small per-user settings file "<applicationName>.<suffix>" in the maker's folder
        "Vyxalor" of the user's configuration folder (XML, saved 3 s after a change). */
    juce::PropertiesFile::Options makeVyxalorSettingsOptions (const juce::String& applicationName,
                                                              const juce::String& suffix);
}
