/*
 * Turns the bytes of a preset or state block into a checked value tree, and writes and reads the
 * user impulse-response element inside it. parsePresetDocument runs the whole chain: the XML is
 * checked first, then becomes a tree whose values are clamped and snapped, stripped of foreign
 * attributes, completed with defaults and sorted. The XML checks reject a document outright, while
 * normalisePresetTree repairs what it can, so it also suits trees that never went through them.
 * Value trees are shared handles, so edits made through a child handle change the tree it belongs
 * to. The user impulse-response element has to be set aside before normalisation, which removes
 * it.
 */
#include "PresetDocument.h"

#include "DocumentReading.h"
#include "params/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace vyxstate
{
namespace
{
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");

    bool namedLike (const juce::String& name, const char* tag)
    {
        return name.equalsIgnoreCase (tag);
    }

    bool hasTypeLike (const juce::ValueTree& tree, const char* type)
    {
        return tree.getType().toString().equalsIgnoreCase (type);
    }

    // A double beyond the float range becomes an infinity, as the hardware conversion does.
    float toFloat (double value)
    {
        // The bounds are compared as doubles because casting a double beyond the float range is
        // undefined in C++.
        constexpr auto largest = (double) std::numeric_limits<float>::max();

        if (value > largest)
            return std::numeric_limits<float>::infinity();

        if (value < -largest)
            return -std::numeric_limits<float>::infinity();

        return (float) value;
    }

    // getDefaultValue() is normalised to 0..1, whereas documents store real units, so the default
    // must be converted before it is written.
    float defaultInRealUnits (const juce::RangedAudioParameter& p)
    {
        return p.convertFrom0to1 (p.getDefaultValue());
    }

    // Parameters that are not RangedAudioParameters are skipped, since they have no range to
    // convert a default with.
    template <typename Fn>
    void forEachRangedParameter (const juce::AudioProcessorValueTreeState& parameters, Fn&& fn)
    {
        for (auto* p : parameters.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                fn (*ranged);
    }

    // Matches what writeUserIRState writes for two cabs out of user mode: flags off, index 0 and
    // empty paths.
    juce::ValueTree makeDefaultUserIRState()
    {
        juce::ValueTree state (tags::userIRState);
        state.setProperty ("schemaVersion", 2, nullptr);
        state.setProperty ("cab1UseUser", false, nullptr);
        state.setProperty ("cab2UseUser", false, nullptr);
        state.setProperty ("cab1UserIndex", 0, nullptr);
        state.setProperty ("cab2UserIndex", 0, nullptr);
        state.setProperty ("cab1UserPath", juce::String(), nullptr);
        state.setProperty ("cab2UserPath", juce::String(), nullptr);
        return state;
    }

    bool isChildlessIr (const juce::XmlElement& e)
    {
        return namedLike (e.getTagName(), tags::ir) && e.getNumChildElements() == 0;
    }

    // One user impulse-response element at most, holding only ir and cab-of-ir children.
    bool userIRElementIsWellFormed (const juce::XmlElement& root)
    {
        const juce::XmlElement* first = nullptr;

        for (auto* child : root.getChildIterator())
        {
            if (! namedLike (child->getTagName(), tags::userIRState))
                continue;

            // A second element is refused even when it equals the first, so there is no question
            // of which one counts.
            if (first != nullptr)
                return false;

            first = child;

            for (auto* entry : first->getChildIterator())
            {
                if (isChildlessIr (*entry))
                    continue;

                if (! namedLike (entry->getTagName(), tags::cab))
                    return false;

                for (auto* ir : entry->getChildIterator())
                    if (! isChildlessIr (*ir))
                        return false;
            }
        }

        // A document without the element passes too; ensureUserIRStateTree supplies a default one
        // later.
        return true;
    }

    // The check takes PARAM in any letter case; taken for another child, its value would be reset
    // to the default when the missing parameters are filled in.
    juce::ValueTree asParam (const juce::ValueTree& child)
    {
        // This returns a handle to the same node, not a copy, so a caller that sets a property
        // changes the tree the child came from.
        if (child.hasType (tags::param))
            return child;

        // The type of a value tree node is fixed at creation, so another spelling needs a new
        // node. Only properties are carried over, not children.
        juce::ValueTree renamed (tags::param);
        renamed.copyPropertiesFrom (child, nullptr);
        return renamed;
    }
}

//==================================================================================================
bool isUserInterfaceId (const juce::String& id)
{
    return id == vyxparams::id::advancedPanelVisible || id == vyxparams::id::pedalsPanelVisible;
}

// Checks the syntax by hand before converting, so trailing text, hex and words such as "nan" are
// refused. For example "-.5e2" and "5." pass, while ".", "1e" and "1 2" fail. A syntax failure
// leaves result untouched.
bool parseStrictNumber (const juce::String& text, double& result)
{
    // The trimmed string must stay alive as long as the raw pointer taken from it is used.
    const auto trimmed = text.trim();
    const auto* s = trimmed.toRawUTF8();
    auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    if (*s == '+' || *s == '-')
        ++s;

    int mantissaDigits = 0;

    while (isDigit (*s))
    {
        ++s;
        ++mantissaDigits;
    }

    if (*s == '.')
    {
        ++s;

        while (isDigit (*s))
        {
            ++s;
            ++mantissaDigits;
        }
    }

    // Digits on both sides of the point are counted together, so either side may be empty but not
    // both.
    if (mantissaDigits == 0)
        return false;

    if (*s == 'e' || *s == 'E')
    {
        ++s;

        if (*s == '+' || *s == '-')
            ++s;

        if (! isDigit (*s))
            return false;

        while (isDigit (*s))
            ++s;
    }

    if (*s != 0)
        return false;

    // Correct syntax does not rule out a number too large for a double, hence the finite check. In
    // that case result has been written although false is returned.
    result = readLeadingDouble (trimmed);
    return std::isfinite (result);
}

bool validateStateXml (const juce::XmlElement& root,
                       const juce::AudioProcessorValueTreeState& parameters,
                       const juce::StringArray& extraTags)
{
    if (! root.getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    juce::StringArray seenIds;
    std::vector<double> seenValues;

    for (auto* child : root.getChildIterator())
    {
        // The match is case-sensitive, so a differently spelled extra tag falls through to the
        // PARAM check and fails the document.
        if (extraTags.contains (child->getTagName()))
            continue;

        if (! namedLike (child->getTagName(), tags::param) || child->getNumChildElements() > 0)
            return false;

        if (! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            return false;

        const auto id = child->getStringAttribute ("id");

        if (id.isEmpty() || parameters.getParameter (id) == nullptr)
            return false;

        double value = 0.0;

        if (! parseStrictNumber (child->getStringAttribute ("value"), value))
            return false;

        // The two lists run in parallel: the index of an id in seenIds is the index of its number
        // in seenValues. Known ids alone are added, so the search stays bounded by the number of
        // parameters.
        const auto earlier = seenIds.indexOf (id);

        if (earlier >= 0)
        {
            // Numbers are compared, not texts: "1" and "1.0" for one id agree, "1" and "1.5"
            // reject the document.
            if (seenValues[(size_t) earlier] != value)
                return false;
        }
        else
        {
            seenIds.add (id);
            seenValues.push_back (value);
        }
    }

    return true;
}

bool sanitiseParamTree (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters)
{
    if (! tree.isValid() || tree.getType() != parameters.state.getType())
        return false;

    // All work happens on a deep copy that replaces the caller's handle at the end, so a bad value
    // found halfway leaves the original tree as it was.
    auto copy = tree.createCopy();
    juce::StringArray seen;

    // Kept children are collected and put back at once: removing them one by one from the front
    // of a document with many repeated ids would take quadratic time.
    std::vector<juce::ValueTree> kept;
    kept.reserve ((size_t) copy.getNumChildren());

    for (const auto& original : copy)
    {
        if (! hasTypeLike (original, tags::param))
        {
            kept.push_back (original);
            continue;
        }

        const auto id = original[idProperty].toString();
        auto* parameter = parameters.getParameter (id);

        // The first PARAM of an id wins. Unknown and repeated ones are dropped before their value
        // is looked at, so a bad number in them does not fail the call.
        if (parameter == nullptr || seen.contains (id))
            continue;

        double number = 0.0;

        if (! parseStrictNumber (original[valueProperty].toString(), number))
            return false;

        auto child = asParam (original);
        const auto& range = parameter->getNormalisableRange();
        // Clamping is done in double, before the cast: 1e300 with a range of 0 to 10 becomes 10
        // and never reaches float as an out-of-range value.
        const auto limited = juce::jlimit ((double) range.start, (double) range.end, number);
        const auto snapped = range.snapToLegalValue ((float) limited);

        child.setProperty (valueProperty, (double) snapped, nullptr);
        seen.add (id);
        kept.push_back (child);
    }

    // A node can have one parent only, so the children are detached before being appended again.
    // The handles in kept keep them alive meanwhile.
    copy.removeAllChildren (nullptr);

    for (auto& child : kept)
        copy.appendChild (child, nullptr);

    forEachRangedParameter (parameters, [&] (juce::RangedAudioParameter& p)
    {
        const auto id = p.getParameterID();

        if (seen.contains (id))
            return;

        // Kept PARAMs are all in seen, so a match here is a child of another type that carries
        // this id. It receives the default value and no new PARAM is added for it.
        auto child = copy.getChildWithProperty (idProperty, id);

        if (! child.isValid())
        {
            child = juce::ValueTree (tags::param);
            child.setProperty (idProperty, id, nullptr);
            copy.appendChild (child, nullptr);
        }

        child.setProperty (valueProperty, (double) defaultInRealUnits (p), nullptr);
    });

    tree = copy;
    return true;
}

void normalisePresetTree (const juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    // This also removes the user impulse-response element; a caller that wants to keep it must
    // take it out first, as ensureUserIRStateTree does.
    stripSessionProperties (tree);

    juce::StringArray met;

    // Going backwards keeps the remaining indices valid when a child is removed. It also means
    // that the last child of a repeated id wins, whereas sanitiseParamTree keeps the first; after
    // validateStateXml both hold the same number.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);

        if (! child.hasProperty (idProperty))
            continue;

        const auto id = child[idProperty].toString();
        auto* parameter = parameters.getParameter (id);

        // Children without an id were passed over above. One with an id must have a value, name a
        // known parameter outside the user interface, and not have been met already.
        if (! child.hasProperty (valueProperty) || parameter == nullptr
             || isUserInterfaceId (id) || met.contains (id))
        {
            tree.removeChild (i, nullptr);
            continue;
        }

        const auto text = child[valueProperty].toString().trim();
        const auto fallback = (double) defaultInRealUnits (*parameter);
        auto number = text.isEmpty() ? fallback : readLeadingDouble (text);

        if (! std::isfinite (number))
            number = fallback;

        // The trip through 0..1 and back brings the value into the parameter's range: anything
        // beyond an end is limited to that end in normalised form.
        auto normalised = parameter->convertTo0to1 (toFloat (number));

        // This must come before the limit, because NaN compares false with both bounds and would
        // pass through jlimit unchanged.
        if (! std::isfinite (normalised))
            normalised = parameter->getDefaultValue();

        const auto value = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));

        if (std::isfinite (value))
            child.setProperty (valueProperty, (double) value, nullptr);

        met.add (id);
    }

    forEachRangedParameter (parameters, [&] (juce::RangedAudioParameter& p)
    {
        const auto id = p.getParameterID();

        // The user-interface ids are skipped here as well; otherwise those removed above,
        // including ones sanitiseParamTree filled in, would come straight back.
        if (met.contains (id) || isUserInterfaceId (id))
            return;

        juce::ValueTree child (tags::param);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, (double) defaultInRealUnits (p), nullptr);
        tree.appendChild (child, nullptr);
    });

    sortParamChildren (tree);
}

void ensureUserIRStateTree (const juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    // Searching from the end finds the last such element. It is copied before normalisePresetTree,
    // which would otherwise delete it together with its paths.
    juce::ValueTree kept;

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        if (hasTypeLike (tree.getChild (i), tags::userIRState))
        {
            kept = tree.getChild (i).createCopy();
            break;
        }
    }

    normalisePresetTree (parameters, tree);
    tree.appendChild (kept.isValid() ? kept : makeDefaultUserIRState(), nullptr);
    sortParamChildren (tree);
}

void sortParamChildren (juce::ValueTree& tree)
{
    // The vectors hold handles, so the nodes survive removeAllChildren and are put back
    // themselves, not as copies.
    std::vector<juce::ValueTree> withId, others;

    for (const auto& child : tree)
        (child.hasProperty (idProperty) ? withId : others).push_back (child);

    // Natural order puts "gain2" before "gain10". The stable sort leaves children with equal ids
    // in their existing order.
    std::stable_sort (withId.begin(), withId.end(), [] (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        return a[idProperty].toString().compareNatural (b[idProperty].toString()) < 0;
    });

    tree.removeAllChildren (nullptr);

    for (auto& child : withId)
        tree.appendChild (child, nullptr);

    for (auto& child : others)
        tree.appendChild (child, nullptr);
}

void stripSessionProperties (juce::ValueTree& tree)
{
    // These are removed from the root alone, while the call below goes through all depths.
    for (auto* name : { "tunerFastModeSession", "uiLastTab", "uiShortcutsEnabled" })
        tree.removeProperty (name, nullptr);

    removeDocumentChildren (tree);
}

void keepWrittenAttributes (juce::ValueTree& tree)
{
    // The tree handle is shared, so removals reach the real node. Properties are walked backwards
    // because each removal shifts the later ones down.
    const auto keepOnly = [] (juce::ValueTree& t, std::initializer_list<juce::Identifier> names)
    {
        for (int i = t.getNumProperties(); --i >= 0;)
        {
            const auto name = t.getPropertyName (i);

            if (std::find (names.begin(), names.end(), name) == names.end())
                t.removeProperty (name, nullptr);
        }
    };

    keepOnly (tree, { juce::Identifier ("presetSchemaVersion"), juce::Identifier ("productVersion") });

    // Other children, such as the user impulse-response element, keep all their attributes.
    for (auto child : tree)
        if (hasTypeLike (child, tags::param))
            keepOnly (child, { idProperty, valueProperty });
}

void removeDocumentChildren (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);

        // A matching child goes with everything below it, so the recursion descends only into
        // children that stay.
        if (hasTypeLike (child, tags::presetDocument) || hasTypeLike (child, tags::userIRState))
            tree.removeChild (i, nullptr);
        else
            removeDocumentChildren (child);
    }
}

void writeUserIRState (juce::XmlElement& root, const juce::String& elementName,
                       const juce::StringArray& cab1Paths, const juce::StringArray& cab2Paths,
                       bool cab1UseUser, int cab1UserIndex,
                       bool cab2UseUser, int cab2UserIndex)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        // The next sibling is fetched first because removeChildElement deletes the child when its
        // second argument is true.
        auto* next = child->getNextElement();

        if (child->getTagName().equalsIgnoreCase (elementName))
            root.removeChildElement (child, true);

        child = next;
    }

    // In user mode the index is at least 1: (true, 0) gives 1 and (true, 3) gives 3, while (false,
    // 3) gives 0.
    auto writtenIndex = [] (bool useUser, int index) { return useUser ? juce::jmax (1, index) : 0; };

    auto selectedPath = [] (bool useUser, int index, const juce::StringArray& paths)
    {
        // Indices are 1-based: with two paths, index 2 selects paths[1], and index 3 gives an
        // empty string.
        return useUser && index >= 1 && index <= paths.size() ? paths[index - 1] : juce::String();
    };

    auto* element = new juce::XmlElement (elementName);
    element->setAttribute ("schemaVersion", 2);
    element->setAttribute ("cab1UseUser", cab1UseUser ? "1" : "0");
    element->setAttribute ("cab2UseUser", cab2UseUser ? "1" : "0");
    element->setAttribute ("cab1UserIndex", writtenIndex (cab1UseUser, cab1UserIndex));
    element->setAttribute ("cab2UserIndex", writtenIndex (cab2UseUser, cab2UserIndex));
    element->setAttribute ("cab1UserPath", selectedPath (cab1UseUser, cab1UserIndex, cab1Paths));
    element->setAttribute ("cab2UserPath", selectedPath (cab2UseUser, cab2UserIndex, cab2Paths));

    int slot = 1;

    // The order of the two lists sets the slot numbers, 1 then 2. A cab child is written even for
    // an empty list.
    for (auto* paths : { &cab1Paths, &cab2Paths })
    {
        auto* cab = element->createNewChildElement (tags::cab);
        cab->setAttribute ("slot", slot++);

        for (const auto& path : *paths)
            cab->createNewChildElement (tags::ir)->setAttribute ("path", path);
    }

    // From here the root owns the element and deletes it.
    root.addChildElement (element);
}

void parseUserIRState (UserIRStateRecord& record, const juce::XmlElement* firstElement,
                       const juce::StringArray& names)
{
    // Clearing first leaves found false when no element matches, whatever the caller's record held
    // before.
    record = {};

    for (auto* e = firstElement; e != nullptr; e = e->getNextElement())
    {
        if (! names.contains (e->getTagName(), true))
            continue;

        // Each match starts from a fresh record that replaces the previous one whole, so nothing
        // is merged from earlier elements.
        UserIRStateRecord r;
        r.found = true;
        r.cab1UseUser = e->getBoolAttribute ("cab1UseUser", false);
        r.cab2UseUser = e->getBoolAttribute ("cab2UseUser", false);
        // The indices are taken as read and not compared with the list lengths, so a user of the
        // record has to check them before indexing.
        r.cab1UserIndex = readLeadingInt (e->getStringAttribute ("cab1UserIndex"));
        r.cab2UserIndex = readLeadingInt (e->getStringAttribute ("cab2UserIndex"));
        r.cab1UserPath = e->getStringAttribute ("cab1UserPath");
        r.cab2UserPath = e->getStringAttribute ("cab2UserPath");

        // A set beside each list keeps a hostile list of thousands of paths linear to read.
        std::set<juce::String> seen1, seen2;
        auto addPath = [&] (juce::StringArray& list, const juce::XmlElement& ir)
        {
            const auto path = ir.getStringAttribute ("path").trim();
            // The address of the list picks its set, so addPath must be given one of the two lists
            // of r itself.
            auto& seen = &list == &r.cab1Paths ? seen1 : seen2;

            // Empty and repeated paths are left out, so positions count distinct paths: a, a, b
            // gives a list in which b is second.
            if (path.isNotEmpty() && seen.insert (path).second)
                list.add (path);
        };

        for (auto* child : e->getChildIterator())
        {
            if (namedLike (child->getTagName(), tags::ir))
            {
                // An ir directly below the element names no slot, so its path goes into both
                // lists.
                addPath (r.cab1Paths, *child);
                addPath (r.cab2Paths, *child);
            }
            else if (namedLike (child->getTagName(), tags::cab))
            {
                const auto slot = readLeadingInt (child->getStringAttribute ("slot"));

                if (slot != 1 && slot != 2)
                    continue;

                for (auto* ir : child->getChildIterator())
                    if (namedLike (ir->getTagName(), tags::ir))
                        addPath (slot == 1 ? r.cab1Paths : r.cab2Paths, *ir);
            }
        }

        record = r;
    }
}

bool parsePresetDocument (const juce::AudioProcessorValueTreeState& parameters,
                          const void* data, int sizeInBytes, juce::ValueTree& result)
{
    // Cleared before any check and assigned only at the end, so each failing return leaves an
    // invalid tree.
    result = juce::ValueTree();

    if (data == nullptr || sizeInBytes <= 0)
        return false;

    const auto xml = parseXmlBytes (data, sizeInBytes);

    // The order matters: the null test protects the two checks that dereference xml. The state
    // check does not look inside the user impulse-response element, so the second check covers its
    // structure.
    if (xml == nullptr
         || ! validateStateXml (*xml, parameters, juce::StringArray (tags::userIRState))
         || ! userIRElementIsWellFormed (*xml))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! sanitiseParamTree (tree, parameters))
        return false;

    // Runs before the two version properties are set: it lets the document's own versions through,
    // and they are then overwritten with the current ones.
    keepWrittenAttributes (tree);
    ensureUserIRStateTree (parameters, tree);
    tree.setProperty ("presetSchemaVersion", 2, nullptr);
    tree.setProperty ("productVersion", JucePlugin_VersionString, nullptr);

    result = tree;
    return true;
}

} // namespace vyxstate
