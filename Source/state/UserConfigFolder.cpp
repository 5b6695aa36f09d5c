#include "UserConfigFolder.h"

#include <cstdlib>

namespace vyxstate
{
juce::File getUserConfigFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // A relative value is invalid and ignored, as the base-directory rules ask.
    if (const char* value = std::getenv ("XDG_CONFIG_HOME"))
        if (juce::File::isAbsolutePath (juce::String::fromUTF8 (value)))
            return juce::File (juce::String::fromUTF8 (value));

    return juce::File ("~/.config");
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}
}
