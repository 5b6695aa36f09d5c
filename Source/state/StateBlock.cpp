/*
 * Reads and writes the preset bookkeeping inside a plug-in state block. readStateBlock checks the
 * binary header and yields the XML root, from which readLastTab and readStoredBookkeeping take
 * their values; appendPresetDocument writes the element that readStoredBookkeeping later looks
 * for. A stored snapshot is itself a document in text form, so it passes through parsing,
 * validateStateDocument, treeFromXml and sanitising before it counts as usable. Input that fails a
 * check leads to a default or an empty result.
 */
#include "StateBlock.h"
#include "CleanSnapshot.h"
#include "DocumentReading.h"
#include "PresetDocument.h"

namespace vyxstate
{
namespace
{
    // Applied to folder and name separately. ".." is refused anywhere in a part, so a name like
    // "a..b" fails too.
    bool isSafeKeyPart (const juce::String& part)
    {
        if (part.isEmpty() || part.startsWithChar ('~') || part.contains ("..")
             || part.containsAnyOf ("/\\:"))
            return false;

        for (auto p = part.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return false;

        return true;
    }

    void removeTextElements (juce::XmlElement& element)
    {
        for (auto* child = element.getFirstChildElement(); child != nullptr;)
        {
            // Fetched before the child may be deleted, since the deleted element can no longer
            // lead to its neighbour.
            auto* next = child->getNextElement();

            if (child->isTextElement())
                element.removeChildElement (child, true);
            else
                removeTextElements (*child);

            child = next;
        }
    }
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 stateBlockMagic = 0x21324356;

    // The header takes 8 bytes, the magic and the text length, both little-endian, so a block
    // needs at least 9 to hold any text.
    if (data == nullptr || sizeInBytes <= 8
         || juce::ByteOrder::littleEndianInt (data) != stateBlockMagic)
        return {};

    // A block shorter than its header says was cut off. The framework's parser would still take
    // a text that ends inside a closing tag as complete, silently dropping what followed.
    const auto declaredLength = (juce::int64) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);

    // A 100-byte block may declare 1 to 92 bytes of text; surplus bytes after the text are
    // accepted. The 64-bit type keeps a huge unsigned length from turning negative.
    if (declaredLength < 1 || declaredLength > (juce::int64) sizeInBytes - 8)
        return {};

    // With the header present the reader takes the block's own text; without it, it would also
    // take plain XML text, which a state block never is.
    return parseXmlBytes (data, sizeInBytes);
}

juce::ValueTree treeFromXml (const juce::XmlElement& xml)
{
    // The source is const and stays whole; the text elements are stripped from a copy.
    juce::XmlElement copy (xml);
    removeTextElements (copy);
    return juce::ValueTree::fromXml (copy);
}

bool validateStateDocument (const juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& root)
{
    return validateStateXml (root, parameters, juce::StringArray (tags::presetDocument, tags::userIRState));
}

juce::String sanitisePresetPath (const juce::String& path)
{
    const auto trimmed = path.trim();
    // The split is at the first slash, so "A/B/C" gives the name "B/C", which is then refused for
    // its own slash.
    const auto slash = trimmed.indexOfChar ('/');

    if (slash < 0)
        return defaultPresetPath;

    const auto folder = trimmed.substring (0, slash);
    const auto name = trimmed.substring (slash + 1);

    if (! isSafeKeyPart (folder) || ! isSafeKeyPart (name))
        return defaultPresetPath;

    return trimmed;
}

int readLastTab (const juce::XmlElement& root)
{
    if (! root.hasAttribute ("uiLastTab"))
        return 1;

    // A stored 7 becomes 3, the highest tab index.
    return juce::jlimit (0, 3, readLeadingInt (root.getStringAttribute ("uiLastTab")));
}

bool readFastModeSession (const juce::String& text)
{
    return readLeadingInt (text) != 0;
}

StoredBookkeeping readStoredBookkeeping (const juce::XmlElement& root,
                                         const juce::AudioProcessorValueTreeState& parameters)
{
    StoredBookkeeping result;
    const juce::XmlElement* document = nullptr;

    // There is no break, so with several preset documents the last one wins; among its
    // cleanSnapshot children the first one does.
    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tags::presetDocument))
            document = child;

    if (document == nullptr)
        return result;

    // Set before the snapshot is examined, so the path survives each of the later returns for a
    // bad snapshot.
    result.path = sanitisePresetPath (document->getStringAttribute ("currentPresetPath", defaultPresetPath));
    const bool markedValid = document->getBoolAttribute ("cleanSnapshotValid", false);

    juce::String text;

    for (auto* child : document->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("cleanSnapshot"))
        {
            text = child->getAllSubText().trim();
            break;
        }
    }

    const auto stateType = parameters.state.getType().toString();
    const auto normalised = normaliseSnapshotText (text, stateType);

    // An unmarked or empty snapshot ends here, before any parsing; snapshotUsable is still false.
    if (! markedValid || normalised.isEmpty())
        return result;

    const auto parsed = parseXmlText (normalised);

    if (parsed == nullptr || ! validateStateDocument (parameters, *parsed))
        return result;

    auto tree = treeFromXml (*parsed);

    if (! sanitiseParamTree (tree, parameters))
        return result;

    keepWrittenAttributes (tree);

    if (const auto xml = tree.createXml())
    {
        // The text is rebuilt from the sanitised tree, not taken from the stored string, so it
        // reflects what sanitising changed.
        result.snapshotText = snapshotText (*xml);
        result.snapshotUsable = result.snapshotText.isNotEmpty();
    }

    return result;
}

void appendPresetDocument (juce::XmlElement& root, const juce::String& path,
                           const juce::String& normalisedSnapshot, bool snapshotValid)
{
    auto* document = root.createNewChildElement (tags::presetDocument);
    document->setAttribute ("currentPresetPath", path);
    document->setAttribute ("cleanSnapshotValid", snapshotValid ? 1 : 0);
    // The snapshot goes in as a text element, so its markup is escaped on writing and
    // getAllSubText gives it back as one string. The new child owns the text element.
    document->createNewChildElement ("cleanSnapshot")
            ->addChildElement (juce::XmlElement::createTextElement (normalisedSnapshot));
}
}
