#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vyxtest
{
    /** What a user's configuration folder may hold under the name of a small file the program
        reads: each `make` puts one such thing at the given path. */
    struct HostileUserFile
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
    };

    inline std::vector<HostileUserFile> hostileUserFiles()
    {
        const auto text = [] (const juce::String& content)
        {
            return [content] (const juce::File& f) { return f.replaceWithText (content); };
        };

        return {
            { "a recursive entity", text ("<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"x&a;\">]>"
                                          "<PROPERTIES><VALUE name=\"percent\" val=\"&a;\"/></PROPERTIES>") },
            { "200,000 nested elements", text ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 200000)
                                               + juce::String::repeatedString ("</a>", 200000) + "</PROPERTIES>") },
            { "a FIFO", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
            { "a link to /dev/zero", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); } },
            { "100 MB", [] (const juce::File& f)
              {
                  return f.create().wasOk() && ::truncate (f.getFullPathName().toRawUTF8(), 100 * 1024 * 1024) == 0;
              } },
        };
    }

    /** Replaces whatever is at `file` by the hostile thing, making its folder first. */
    inline bool putHostileFile (const HostileUserFile& hostile, const juce::File& file)
    {
        ::unlink (file.getFullPathName().toRawUTF8());
        return file.getParentDirectory().createDirectory().wasOk() && hostile.make (file);
    }
}
