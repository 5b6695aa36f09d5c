#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Pieces of the plug-in state block: the preset document extended by the preset bookkeeping
    (current path and clean snapshot) and two user-interface values. The processor's
    getStateInformation/setStateInformation put them together. Blocks come from hosts and settings
    files, so every reader here treats its input as untrusted.
*/
namespace vyxstate
{
    inline constexpr const char* defaultPresetPath = "Factory/Default";

    /** The element of a framework state block (magic, length, UTF-8 XML), nesting-limited; null for
        anything else: XML text without the block header, or a block shorter than its header says. */
    std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

    /** juce::ValueTree::fromXml without text elements: a tree has no place for them, and the
        framework's converter stops on them in debug builds. */
    juce::ValueTree treeFromXml (const juce::XmlElement& xml);

    /** The document check of a state block: PARAMs plus the preset-document and user
        impulse-response elements. */
    bool validateStateDocument (const juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& root);

    /** The trimmed path when it is a preset key "<folder>/<name>" that cannot leave the presets
        folder (neither part empty or holding "/", "\\", "..", ":", a control character, or a
        leading "~"); otherwise "Factory/Default". */
    juce::String sanitisePresetPath (const juce::String& path);

    /** "uiLastTab" as a leading integer clamped to 0..3; 1 when the attribute is missing. */
    int readLastTab (const juce::XmlElement& root);

    /** "tunerFastModeSession" read as an integer != 0, so "1" is on and "0" is off, as a boolean
        reading of the same texts gives. */
    bool readFastModeSession (const juce::String& text);

    /** The bookkeeping a block carries. The snapshot text is usable only when the block marks it
        valid and it survives normalising, the document check and sanitising; it is then the
        sanitised document as snapshot text. */
    struct StoredBookkeeping
    {
        juce::String path { defaultPresetPath };
        juce::String snapshotText;
        bool snapshotUsable = false;
    };

    /** Reads the last preset-document child of root; the path is already sanitised. */
    StoredBookkeeping readStoredBookkeeping (const juce::XmlElement& root,
                                             const juce::AudioProcessorValueTreeState& parameters);

    /** Appends the preset-document element: "currentPresetPath", "cleanSnapshotValid" and a
        cleanSnapshot child holding the text (also when empty). */
    void appendPresetDocument (juce::XmlElement& root, const juce::String& path,
                               const juce::String& normalisedSnapshot, bool snapshotValid);
}
