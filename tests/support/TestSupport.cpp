/*
 * Gives a test its own home folder through environment variables. The constructor saves the old
 * values before it changes them, and the destructor writes them back before it deletes the folder.
 * The variables belong to the whole process, so overlapping lifetimes must nest, the last created
 * ending first.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <vector>

namespace vyxtest
{
    namespace
    {
        juce::String getEnv (const char* name)
        {
            const char* v = std::getenv (name);
            return v != nullptr ? juce::String (v) : juce::String();
        }

        void setEnv (const char* name, const juce::String& value)
        {
            // getEnv returns an empty string for an unset variable, so removing it here restores
            // that state; one that was set but empty also ends up unset.
            if (value.isEmpty())
                ::unsetenv (name);
            else
                ::setenv (name, value.toRawUTF8(), 1);
        }
    }

    ScopedTempHome::ScopedTempHome()
        : oldHome (getEnv ("HOME")), oldConfig (getEnv ("XDG_CONFIG_HOME")),
          oldData (getEnv ("XDG_DATA_HOME")), oldCache (getEnv ("XDG_CACHE_HOME"))
    {
        // mkdtemp, not a "next free name": parallel test processes must never share a home.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("vyxqor-home-XXXXXX").getFullPathName().toStdString();
        std::vector<char> path (pattern.begin(), pattern.end());
        path.push_back (0);
        if (::mkdtemp (path.data()) != nullptr)
            home = juce::File (juce::String (path.data()));
        else
            home = juce::File::createTempFile ("vyxqor-home");
        // Only the createTempFile branch needs this: that call picks a name without creating
        // anything.
        home.createDirectory();
        setEnv ("HOME", home.getFullPathName());
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");
        ::unsetenv ("XDG_CACHE_HOME");
    }

    ScopedTempHome::~ScopedTempHome()
    {
        setEnv ("HOME", oldHome);
        setEnv ("XDG_CONFIG_HOME", oldConfig);
        setEnv ("XDG_DATA_HOME", oldData);
        setEnv ("XDG_CACHE_HOME", oldCache);
        home.deleteRecursively();
    }
}
