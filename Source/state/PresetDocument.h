#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The preset document: the XML vocabulary shared by preset files, the default preset, the plug-in
    state block and the clean snapshot. Everything here runs on the message thread, works on trees
    the caller owns and only looks parameters up; applying a result to the processor is the
    caller's business.
*/
namespace vyxstate
{
    namespace tags
    {
        inline constexpr const char* param = "PARAM";
        inline constexpr const char* userIRState = "vyxQORUserIRState";
        inline constexpr const char* presetDocument = "vyxQORPresetDocument";
        inline constexpr const char* cab = "cab";
        inline constexpr const char* ir = "ir";
    }

    /** What a reader takes out of a user impulse-response element. */
    struct UserIRStateRecord
    {
        bool found = false;
        juce::StringArray cab1Paths, cab2Paths;
        bool cab1UseUser = false, cab2UseUser = false;
        int cab1UserIndex = 0, cab2UserIndex = 0;
        juce::String cab1UserPath, cab2UserPath;
    };

    /** Accepts [sign] digits [. digits] [e|E [sign] digits] (at least one mantissa digit) after
        trimming; writes the value and returns whether it is finite. */
    bool parseStrictNumber (const juce::String& text, double& result);

    /** Checks a document's element tree: root name (any letter case), then every child is either
        one of extraTags (exact name, not looked into) or a childless PARAM with a known "id" and a
        strict-number "value"; a repeated id must repeat the same number. */
    bool validateStateXml (const juce::XmlElement& root,
                           const juce::AudioProcessorValueTreeState& parameters,
                           const juce::StringArray& extraTags);

    /** Drops unknown and repeated PARAMs, clamps and snaps every value, adds missing parameters at
        their defaults. Fails without touching the tree when the root type is not exactly the state
        type or a value is no strict number. */
    bool sanitiseParamTree (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters);

    /** Exactly one PARAM per parameter, each value finite and inside its range, sorted. Never fails. */
    void normalisePresetTree (const juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree);

    /** normalisePresetTree, then the last user impulse-response element (or a default one) as last child. */
    void ensureUserIRStateTree (const juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree);

    /** Children with an "id" in natural order of their ids (stable), then the others in their order. */
    void sortParamChildren (juce::ValueTree& tree);

    /** Removes the user-interface root properties and, at every depth, preset-document and user
        impulse-response children. */
    void stripSessionProperties (juce::ValueTree& tree);

    /** Keeps only the attributes the program writes: "presetSchemaVersion" and "productVersion"
        on the root, "id" and "value" on PARAMs. Whatever a restored state or a preset holds besides
        would otherwise be saved again with every later state. */
    void keepWrittenAttributes (juce::ValueTree& tree);
    void removeDocumentChildren (juce::ValueTree& tree);

    /** Replaces any child named elementName (any letter case) by a fresh user impulse-response
        element, appended last. Indices are 1-based into the slot's list; 0 when not in user mode. */
    void writeUserIRState (juce::XmlElement& root, const juce::String& elementName,
                           const juce::StringArray& cab1Paths, const juce::StringArray& cab2Paths,
                           bool cab1UseUser, int cab1UserIndex,
                           bool cab2UseUser, int cab2UserIndex);

    /** Reads firstElement and its following siblings; the last one named like one of `names` wins. */
    void parseUserIRState (UserIRStateRecord& record, const juce::XmlElement* firstElement,
                           const juce::StringArray& names);

    /** Bytes (a state block or UTF-8 text) to a validated, normalised document. On failure the
        result is an invalid tree. */
    bool parsePresetDocument (const juce::AudioProcessorValueTreeState& parameters,
                              const void* data, int sizeInBytes, juce::ValueTree& result);

    /** True for the two user-interface IDs that are never parameters of a document. */
    bool isUserInterfaceId (const juce::String& id);
}
