#pragma once

#include <juce_core/juce_core.h>

namespace Vyxalor::presets
{
    /** Preset storage as the preset browser sees it. Keys are "<Folder>/<Name>" with "/" as the
        separator and no extension; a key without a folder names a preset in "User". Every call
        comes from the message thread, and every refusal is silent (false or an empty File).
    */
    class Provider
    {
    public:
        virtual ~Provider() = default;

        virtual juce::File getPresetsFolder() = 0;
        virtual juce::File getFileForKey (const juce::String& key) = 0;
        virtual bool loadPreset (const juce::String& key) = 0;
        virtual bool savePreset (const juce::String& key, bool overwrite) = 0;
        virtual bool deletePreset (const juce::String& key) = 0;
        virtual bool isReadOnly (const juce::String& key) = 0;
    };

    /** The key rules of preset storage, apart from any processor. */
    namespace keys
    {
        inline constexpr const char* extension = ".vyx";
        inline constexpr const char* userFolder = "User";
        inline constexpr const char* defaultKey = "Factory/Default";

        /** Largest preset file a load reads; presets are a few kilobytes. */
        inline constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

        /** The ".vyx" file a key names below `presetsFolder`, or an empty File when the key is
            refused: empty, absolute, ending in "/", holding "..", ":", a "." part or a leading "~".
            When the file does not exist, an existing file in the same folder whose name differs
            only in letter case is returned instead, so a key finds its file whatever its spelling. */
        juce::File fileForKey (const juce::File& presetsFolder, const juce::String& key);

        /** A key outside "User" (any letter case); keys without a folder are writable. */
        bool isReadOnlyKey (const juce::String& key);

        /** Not a folder, FIFO or device (symbolic links are followed). */
        bool isRegularFile (const juce::File& file);
    }
}
