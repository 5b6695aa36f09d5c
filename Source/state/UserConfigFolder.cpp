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

juce::PropertiesFile::Options makeVyxalorSettingsOptions (const juce::String& applicationName,
                                                          const juce::String& suffix)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = suffix;
    // On Linux the framework takes an absolute folder name as it stands: the XDG folder.
    options.folderName = getUserConfigFolder().getChildFile ("Vyxalor").getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
}
