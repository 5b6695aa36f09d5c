/*
 * Brings saved state into a comparable form: XML is stripped of session attributes and embedded
 * documents and written out again in one fixed format, and the user IR selection is flattened into
 * a plain text signature.
 */
#include "CleanSnapshot.h"
#include "DocumentReading.h"

namespace vyxstate
{
juce::String snapshotText (const juce::XmlElement& root)
{
    // The default format is the snapshot form: header on, wrap at 60, "\r\n".
    return root.toString (juce::XmlElement::TextFormat());
}

void removeElementsNamed (juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr;)
    {
        // Fetched first, as the child may be deleted below.
        auto* next = child->getNextElement();

        if (child->getTagName().equalsIgnoreCase (name))
            parent.removeChildElement (child, true);
        else
            removeElementsNamed (*child, name);

        child = next;
    }
}

juce::String normaliseSnapshotText (const juce::String& text, const juce::String& stateType)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return {};

    auto root = parseXmlText (trimmed);

    // Text that does not parse or has another root tag gives an empty string, just like empty
    // input.
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (stateType))
        return {};

    for (auto* name : { "tunerFastModeSession", "uiLastTab", "uiShortcutsEnabled" })
        root->removeAttribute (name);

    // Copied before the removal, which strips this tag at every depth. Only direct children count,
    // the last one wins, and it returns as the root's last child.
    std::unique_ptr<juce::XmlElement> kept;

    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tags::userIRState))
            kept = std::make_unique<juce::XmlElement> (*child);

    for (auto* name : { tags::presetDocument, "cleanSnapshot", tags::userIRState })
        removeElementsNamed (*root, name);

    if (kept != nullptr)
        root->addChildElement (kept.release());

    return snapshotText (*root);
}

juce::String makeUserIRSignature (int cab1Index, int cab2Index,
                                  const juce::StringArray& cab1Paths, const juce::StringArray& cab2Paths)
{
    juce::String signature;
    signature << "cab1=" << cab1Index << "\n"
              << "cab2=" << cab2Index << "\n";

    for (const auto& path : cab1Paths)
        signature << "ir1=" << path << "\n";

    for (const auto& path : cab2Paths)
        signature << "ir2=" << path << "\n";

    return signature;
}

juce::String signatureOfRecord (const UserIRStateRecord& record)
{
    if (! record.found)
        return makeUserIRSignature (0, 0, {}, {});

    // 0 means no user IR; otherwise the index is at least 1, so a stored 0 with the user flag set
    // becomes 1.
    const auto index = [] (bool useUser, int stored) { return useUser ? juce::jmax (1, stored) : 0; };

    return makeUserIRSignature (index (record.cab1UseUser, record.cab1UserIndex),
                                index (record.cab2UseUser, record.cab2UserIndex),
                                record.cab1Paths, record.cab2Paths);
}
}
