#pragma once

#include "PresetDocument.h"

#include <juce_core/juce_core.h>

/** The text forms behind the modified mark: the clean-snapshot text (a preset document as the
    processor stores it when a preset becomes current) and the user impulse-response signature.
    Message thread.
*/
namespace vyxstate
{
    /** An element as snapshot text: declaration, line wrap 60, "\r\n" line ends. */
    juce::String snapshotText (const juce::XmlElement& root);

    /** A stored snapshot cleaned of what never belongs in one: the user-interface root attributes,
        nested preset-document and snapshot elements at any depth, and all user impulse-response
        elements but the last, which ends up as the last child. Empty for blank text, text that
        does not parse, or a root not named stateType (any letter case). */
    juce::String normaliseSnapshotText (const juce::String& text, const juce::String& stateType);

    /** Unlinks and deletes every element named `name` (any letter case) below parent, at any depth. */
    void removeElementsNamed (juce::XmlElement& parent, const juce::String& name);

    /** "cab1=" i1, "cab2=" i2, then an "ir1=" line per slot-1 path and an "ir2=" line per slot-2
        path; every line ends in "\n". */
    juce::String makeUserIRSignature (int cab1Index, int cab2Index,
                                      const juce::StringArray& cab1Paths, const juce::StringArray& cab2Paths);

    /** The signature a stored user impulse-response element stands for (the paths as stored, an
        index raised to 1 in user mode); "cab1=0\ncab2=0\n" when none was found. */
    juce::String signatureOfRecord (const UserIRStateRecord& record);
}
