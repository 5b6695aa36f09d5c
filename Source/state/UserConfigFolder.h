#pragma once

#include <juce_core/juce_core.h>

namespace vyxstate
{
    /** The user's configuration folder: $XDG_CONFIG_HOME when it names an absolute path, else
        ~/.config on Linux; the framework's application-data folder elsewhere. The framework reads
        that variable only from user-dirs.dirs, never from the environment. */
    juce::File getUserConfigFolder();
}
