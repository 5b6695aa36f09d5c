/*
 * Scans the presets folder into sorted lists, keeps track of which preset is current and turns it
 * into display text. A scan goes from the provider's folder into folderGroups and looseEntries,
 * and from these into the flat entries list, which the key lookup, the name-clash count and the
 * stepping read. Loading goes through the provider and changes the current key only after it has
 * succeeded. refresh has to scan before it derives the modified mark, because that mark depends on
 * the new entries.
 */
#include "PresetController.h"

#include <algorithm>

namespace Vyxalor::presets
{
namespace
{
    const juce::String factoryFolder ("Factory"), userFolder (keys::userFolder);

    PresetEntry fallbackEntry()
    {
        return { keys::defaultKey, "Default", true };
    }

    /** Natural order with case ignored; equal texts fall back to code-point order of the keys, so
        the order of names that differ only in case is fixed. */
    bool naturalLess (const juce::String& a, const juce::String& b, const juce::String& keyA, const juce::String& keyB)
    {
        // Natural order compares runs of digits as numbers, so "Lead 2" comes before "Lead 10".
        const auto order = a.toLowerCase().compareNatural (b.toLowerCase(), false);
        return order != 0 ? order < 0 : keyA < keyB;
    }

    void sortByName (std::vector<PresetEntry>& list)
    {
        std::stable_sort (list.begin(), list.end(), [] (const PresetEntry& a, const PresetEntry& b)
                          { return naturalLess (a.name, b.name, a.key, b.key); });
    }

    void sortByKey (std::vector<PresetEntry>& list)
    {
        std::stable_sort (list.begin(), list.end(), [] (const PresetEntry& a, const PresetEntry& b)
                          { return naturalLess (a.key, b.key, a.key, b.key); });
    }

    juce::String lastPart (const juce::String& key, const juce::String& separator)
    {
        return key.contains (separator) ? key.fromLastOccurrenceOf (separator, false, false) : key;
    }

    /** The first group (in map order) whose name is `wanted` ignoring case, or null. */
    const juce::String* findGroup (const std::map<juce::String, std::vector<PresetEntry>>& groups, const juce::String& wanted)
    {
        // The result points at the key inside the map node, so it stays valid while that group is
        // in the map and can be compared by address.
        for (const auto& [name, list] : groups)
            if (name.equalsIgnoreCase (wanted))
                return &name;

        return nullptr;
    }
}

PresetKeyParts splitPresetKey (const juce::String& key, const juce::String& separator)
{
    const int n = key.indexOf (separator);

    // "Factory/Default" has 15 characters and its separator at 7; 7 < 14, so it is split. "Lead/"
    // has it at 4, and 4 < 4 fails, as does a separator at 0.
    if (separator.isNotEmpty() && n > 0 && n < key.length() - separator.length())
    {
        PresetKeyParts parts { key.substring (0, n), key.fromLastOccurrenceOf (separator, false, false), true };

        // Catches "A/B/": its first separator passes the test above, but nothing follows the last
        // one.
        if (parts.folder.isNotEmpty() && parts.name.isNotEmpty())
            return parts;
    }

    return { {}, key, false };
}

//==================================================================================================
Controller::Controller (Provider& p, juce::String ext, juce::String sep, std::function<bool (const juce::String&)> override)
    : readOnlyOverride (std::move (override)), provider (p), extension (std::move (ext)), separator (std::move (sep))
{
    refresh();
    updateDisplay_();
}

Controller::~Controller() = default;

void Controller::refresh()
{
    scanPresets_();
    modified = ! isCurrentListed();
    updateDisplay_();
}

void Controller::scanPresets_()
{
    folderGroups.clear();
    looseEntries.clear();
    entries.clear();

    const auto root = provider.getPresetsFolder();

    if (root.isDirectory())
    {
        // Neither search is recursive: presets count only one level down, and files lying directly
        // in the root are not listed.
        for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false, "*"))
        {
            const auto folderName = folder.getFileName().trim();

            if (folderName.isEmpty())
                continue;

            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            {
                if (! file.getFileExtension().equalsIgnoreCase (extension))
                    continue;

                const auto key = folderName + separator + file.getFileNameWithoutExtension();
                const bool readOnly = isKeyReadOnly (key);
                const auto parts = splitPresetKey (key, separator);

                // A file named with nothing but the extension gives a key that ends in the
                // separator; it does not split and is listed as loose.
                if (parts.hasFolder)
                    folderGroups[parts.folder].push_back ({ key, parts.name, readOnly });
                else
                    looseEntries.push_back ({ key, key, readOnly });
            }
        }
    }
    else
    {
        looseEntries.push_back (fallbackEntry());
    }

    for (auto it = folderGroups.begin(); it != folderGroups.end();)
        it = it->second.empty() ? folderGroups.erase (it) : std::next (it);

    // Sorting: "Factory/Default" heads its folder; loose presets that shadow a factory name go.
    const auto* factory = findGroup (folderGroups, factoryFolder);
    const auto* user = findGroup (folderGroups, userFolder);

    for (auto& [name, list] : folderGroups)
    {
        sortByName (list);

        // The stable partition moves the default to the front and keeps the rest sorted: Bass,
        // Default, Lead becomes Default, Bass, Lead.
        if (&name == factory)
            std::stable_partition (list.begin(), list.end(), [] (const PresetEntry& e)
                                   { return e.key.equalsIgnoreCase (keys::defaultKey); });
    }

    sortByKey (looseEntries);

    if (factory != nullptr)
    {
        const auto& factoryList = folderGroups.at (*factory);

        looseEntries.erase (std::remove_if (looseEntries.begin(), looseEntries.end(), [&] (const PresetEntry& loose)
        {
            return std::any_of (factoryList.begin(), factoryList.end(), [&] (const PresetEntry& e)
                                { return lastPart (e.key, "/").equalsIgnoreCase (lastPart (loose.key, "/")); });
        }), looseEntries.end());
    }

    // Display order.
    std::vector<PresetEntry> readOnlyLoose, writableLoose;

    for (const auto& e : looseEntries)
        (e.readOnly ? readOnlyLoose : writableLoose).push_back (e);

    std::stable_sort (writableLoose.begin(), writableLoose.end(), [] (const PresetEntry& a, const PresetEntry& b)
                      { return naturalLess (a.key.toLowerCase(), b.key.toLowerCase(), a.key, b.key); });

    std::vector<const juce::String*> others;

    for (const auto& [name, list] : folderGroups)
        if (! name.equalsIgnoreCase (factoryFolder) && ! name.equalsIgnoreCase (userFolder))
            others.push_back (&name);

    std::stable_sort (others.begin(), others.end(), [] (const juce::String* a, const juce::String* b)
                      { return naturalLess (*a, *b, *a, *b); });

    // The order of the appends below is the order in which step walks: read-only loose presets,
    // factory, other folders, user, writable loose presets.
    const auto append = [this] (const std::vector<PresetEntry>& list) { entries.insert (entries.end(), list.begin(), list.end()); };

    append (readOnlyLoose);

    if (factory != nullptr)
        append (folderGroups.at (*factory));

    for (const auto* name : others)
        append (folderGroups.at (*name));

    if (user != nullptr)
        append (folderGroups.at (*user));

    append (writableLoose);

    // Reached when the folder exists but yields no preset. With this entry a scan leaves at least
    // one, so stepping has a target.
    if (entries.empty())
    {
        entries = { fallbackEntry() };
        looseEntries = entries;
        folderGroups.clear();
    }
}

int Controller::indexOfKey_ (const juce::String& key) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key)
            return (int) i;

    // Runs only after the exact pass has failed: where two listed keys differ only in case, the
    // exact one has to win.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key.equalsIgnoreCase (key))
            return (int) i;

    return -1;
}

bool Controller::isKeyReadOnly (const juce::String& key) const
{
    return readOnlyOverride ? readOnlyOverride (key) : provider.isReadOnly (key);
}

bool Controller::isCurrentListed() const
{
    return indexOfKey_ (currentKey) >= 0;
}

void Controller::updateDisplay_()
{
    const auto current = splitPresetKey (currentKey, separator);
    const bool listed = isCurrentListed();

    // An unlisted current preset is not among the entries but still shares its name with them.
    int sameName = listed ? 0 : 1;

    for (const auto& e : entries)
        if (sameName < 2 && splitPresetKey (e.key, separator).name.toLowerCase() == current.name.toLowerCase())
            ++sameName;

    // With "Live/Lead" current and "Factory/Lead" also listed, the count reaches 2 and the text is
    // "Live • Lead"; without the clash it is "Lead". A current key without a folder borrows the
    // user folder's name.
    auto text = sameName < 2 ? current.name
                             : (current.hasFolder ? current.folder : userFolder) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa2 ")) + current.name;

    if (modified || ! listed)
        text << " *";

    displayText = text;
    displayTooltip = currentKey;

    if (onDisplayChanged)
        onDisplayChanged();
}

//==================================================================================================
void Controller::loadByName (const juce::String& key)
{
    // The trimmed copy also keeps the key alive if a hook rescans and the caller passed a string
    // from entries.
    const auto k = key.trim();

    if (k.isEmpty())
        return;

    const auto file = provider.getFileForKey (k);

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        reportLoadFailure_();
        return;
    }

    // Runs after the file check but before the load, so it can run for a preset that then fails
    // and gets no afterLoadHook.
    if (beforeLoadHook)
        beforeLoadHook (k);

    if (! provider.loadPreset (k))
    {
        reportLoadFailure_();
        return;
    }

    currentKey = k;
    modified = false;
    updateDisplay_();

    if (onLoadFlash)
        onLoadFlash();

    if (afterLoadHook)
        afterLoadHook (k);
}

void Controller::reportLoadFailure_()
{
    if (showMessage)
        showMessage ({ "Preset not loaded", "We couldn't load this preset. Please try again.", "OK" });
}

juce::String Controller::stepTargetKey (int direction) const
{
    const int n = (int) entries.size();

    if (n == 0 || direction == 0)
        return {};

    // An unlisted key gives -1, which is raised to 0. With five entries "<" then goes to (0 + 4) %
    // 5 = 4 and ">" to 1.
    const int a = juce::jmax (0, indexOfKey_ (currentKey));
    // Adding n - 1 instead of subtracting 1 keeps the left side of % from going negative.
    const int target = direction < 0 ? (a + n - 1) % n : (a + 1) % n;
    return entries[(size_t) target].key;
}

void Controller::step (int direction)
{
    const auto key = stepTargetKey (direction);

    // A failed load leaves the current key alone, so without a rescan the next step in the same
    // direction tries the same entry again.
    if (key.isNotEmpty())
        loadByName (key);
}
}
