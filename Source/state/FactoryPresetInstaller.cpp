/*
 * Copies the embedded presets into the presets root and keeps them there byte for byte.
 * installFactoryPresets works out the targets, reads the old marker, collects stray copies, places
 * the files, checks and repairs them, removes dropped ones and writes the new marker last. The
 * marker is the only memory between runs: a path and fingerprint for each installed file. It is
 * replaced only after a run without failures, so after a failed run the next one starts from the
 * same old list. The outcome goes to the caller and into factoryPresetInstallFailed.
 */
#include "FactoryPresetInstaller.h"
#include "DocumentReading.h"
#include "PresetsFolder.h"
#include "resources/EmbeddedResources.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace vyxstate
{
// The outcome of the last finished install run, false until one has finished. Atomic so that
// another thread can read it while an install runs.
std::atomic<bool> factoryPresetInstallFailed { false };

namespace
{
    // Consulted only for presets whose source path names no usable folder; the match sends them to
    // the author folder instead of the factory one.
    const char* const authorPresetFileNames[] = {
        "QJ Bethel Riff.vyx", "QJ Bethel.vyx", "QJ Cristaline Clean.vyx", "QJ Crunch.vyx", "QJ Hands.vyx",
        "QJ HiGain Amb Vib.vyx", "QJ HiGain.vyx", "QJ Open chords.vyx", "QJ Solo 1.vyx", "QJ Solo 2.vyx",
        "QJ Solo 80s.vyx",
    };

    bool isShippedFolder (const juce::String& folder)
    {
        return folder.equalsIgnoreCase (presetFolders::factory) || folder.equalsIgnoreCase (presetFolders::author);
    }

    bool holdsBytes (const juce::File& file, const void* data, size_t size)
    {
        // The expected size is also the read limit, so a larger file is turned down without being
        // loaded. A shorter one fails in matches(), which compares the sizes too.
        const auto content = readRegularFile (file, (juce::int64) size);
        return content && content->matches (data, size);
    }

    // A marker line is a relative path, then a tab and the fingerprint of the bytes installed
    // there; markers of earlier versions have the path alone.
    juce::String markerPath (const juce::String& line)         { return line.upToFirstOccurrenceOf ("\t", false, false); }
    // Empty for a line without a tab, which removeDroppedPresets takes as no proof of origin.
    juce::String markerFingerprint (const juce::String& line)  { return line.fromFirstOccurrenceOf ("\t", false, false).trim(); }

    bool makeFolder (const juce::File& folder)
    {
        // Also true for a folder that already exists, so it can be called before each use. A plain
        // file of that name makes it false.
        return folder.isDirectory() || (folder.createDirectory().wasOk() && folder.isDirectory());
    }

    // Two passes, so that a match on the full source path wins over a bare file name wherever the
    // two stand in the list. The pointer refers into `presets` and is valid only while that vector
    // is unchanged.
    const EmbeddedPreset* findPresetFor (const PresetInstallTarget& target, const std::vector<EmbeddedPreset>& presets)
    {
        for (const auto& preset : presets)
            if (preset.sourceFileName.equalsIgnoreCase (target.sourcePath))
                return &preset;

        for (const auto& preset : presets)
            if (preset.sourceFileName.equalsIgnoreCase (target.fileName))
                return &preset;

        return nullptr;
    }

    // The marker is ours and small; anything else under its name (a FIFO, a link to a device, a
    // huge file) counts as no marker rather than being read.
    juce::StringArray readMarker (const juce::File& marker)
    {
        // Stays empty when the marker cannot be read. Nothing counts as dropped then, and stray
        // copies are sought only in the root and the two shipped folders.
        juce::StringArray lines;

        if (const auto bytes = readRegularFile (marker, maxMarkerBytes))
            lines.addLines (textFromUtf8Bytes (static_cast<const char*> (bytes->getData()), (int) bytes->getSize()));

        return lines;
    }

    // The folders stray copies are taken from: the two shipped folders and those an earlier run
    // recorded. Any other folder may be the user's own, whatever its name.
    juce::StringArray migrationFolders (const juce::StringArray& oldMarker)
    {
        juce::StringArray folders { presetFolders::factory, presetFolders::author };
        // Lower-case names already in the list, so a folder recorded in many marker lines, or in
        // different letter case, is added once.
        std::set<juce::String> seen { folders[0].toLowerCase(), folders[1].toLowerCase() };

        for (const auto& line : oldMarker)
        {
            const auto rel = normaliseRelativePath (markerPath (line));

            if (! isSafeRelativePath (rel))
                continue;

            // Only the first level remains: "Live/Old/x.vyx" gives "Live", the same reduction
            // makeInstallTargets applies to the target folders.
            const auto folder = sanitiseRelativeFolder (rel.upToLastOccurrenceOf ("/", false, false));

            if (folder.isNotEmpty() && ! folder.equalsIgnoreCase (presetFolders::user)
                 && seen.insert (folder.toLowerCase()).second)
                folders.add (folder);
        }

        return folders;
    }

    // Copies of a shipped file outside its folder: the first becomes the installed file when
    // none is there, the others go. Only exact copies are touched; a file with other content is
    // somebody's work and stays where it is.
    void migrateStrayCopies (const juce::File& root, const PresetInstallTarget& target, const EmbeddedPreset& preset,
                             const juce::StringArray& folders)
    {
        const auto targetFolder = root.getChildFile (target.folder);

        if (! makeFolder (targetFolder))
            return;

        const auto targetFile = targetFolder.getChildFile (target.fileName);
        juce::Array<juce::File> candidates;

        const auto addCandidate = [&] (const juce::File& file)
        {
            // The target itself must never become a candidate, or it would be deleted below as a
            // copy of itself.
            if (file != targetFile && file.existsAsFile() && ! candidates.contains (file))
                candidates.add (file);
        };

        addCandidate (root.getChildFile (target.fileName));

        for (const auto& folder : folders)
            if (! folder.equalsIgnoreCase (target.folder) && ! folder.equalsIgnoreCase (presetFolders::user))
                addCandidate (root.getChildFile (folder).getChildFile (target.fileName));

        const auto size = (size_t) preset.size;

        for (const auto& candidate : candidates)
        {
            if (! holdsBytes (candidate, preset.data, size))
                continue;

            // The target is already there, perhaps moved in by an earlier turn of this loop, so
            // this exact copy is surplus. With copies in the root and in another folder, the first
            // is moved and the second deleted.
            if (targetFile.existsAsFile())
            {
                if (! candidate.deleteFile())
                    return;

                continue;
            }

            if (targetFile.exists())
                return;   // a folder in the way; the install step reports it

            if (! makeFolder (targetFile.getParentDirectory()))
                return;

            if (candidate.moveFileTo (targetFile))
                continue;

            // The move failed, so copy instead. deleteFile clears what a broken move may have left
            // and also succeeds when nothing is there. The source goes last, so a complete copy
            // exists throughout.
            if (! candidate.existsAsFile() || ! targetFile.deleteFile() || ! candidate.copyFileTo (targetFile))
                return;

            if (! candidate.deleteFile())
                return;
        }
    }
}

//==================================================================================================
std::vector<EmbeddedPreset> collectEmbeddedPresets (const juce::String& suffix)
{
    std::vector<EmbeddedPreset> presets;

    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        // The file name and resource name arrays run in parallel: the same index i belongs to the
        // same resource.
        const juce::String fileName { juce::CharPointer_UTF8 (embeddedResourceFileNames[i]) };

        if (! fileName.endsWithIgnoreCase (suffix))
            continue;

        int size = 0;
        const auto* data = findEmbeddedResource (embeddedResourceNames[i], size);

        // Entries without data are left out, so the presets collected here have a pointer and a
        // positive size.
        if (data != nullptr && size > 0)
            presets.push_back ({ juce::String (embeddedResourceNames[i]), fileName, data, size });
    }

    // Natural order compares digit runs as numbers: "Solo 2" comes before "Solo 10".
    std::stable_sort (presets.begin(), presets.end(), [] (const EmbeddedPreset& a, const EmbeddedPreset& b)
    {
        return a.sourceFileName.compareNatural (b.sourceFileName) < 0;
    });

    return presets;
}

bool isStatePresetText (const void* data, int sizeInBytes, const juce::String& stateType)
{
    if (data == nullptr || sizeInBytes < 1)
        return false;

    // Parses the whole document, so a preset with the right root name but broken XML further down
    // is refused as well.
    const auto xml = parseXmlBytes (data, sizeInBytes);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (stateType);
}

juce::String sanitiseRelativeFolder (const juce::String& text)
{
    // Reduces a path to one folder name. " /Live/Clean/ " becomes "/Live/Clean/", then
    // "Live/Clean/", "Live/Clean" and finally "Live". A text of slashes only ends up empty, which
    // makeInstallTargets answers with a default folder.
    auto folder = text.replaceCharacter ('\\', '/').trim();

    while (folder.startsWithChar ('/'))
        folder = folder.substring (1).trimStart();

    while (folder.endsWithChar ('/'))
        folder = folder.dropLastCharacters (1).trimEnd();

    if (folder.containsChar ('/'))
        folder = folder.upToFirstOccurrenceOf ("/", false, false).trim();

    return folder;
}

juce::String normaliseRelativePath (const juce::String& text)
{
    auto path = text.trim().replaceCharacter ('\\', '/');

    while (path.startsWithChar ('/'))
        path = path.substring (1);

    // Repeated because one pass only halves a run of slashes: "////" becomes "//" and then "/".
    while (path.contains ("//"))
        path = path.replace ("//", "/");

    return path;
}

bool isSafeRelativePath (const juce::String& text)
{
    // Judges the normalised form, so callers must use that form too and not the raw text. A folder
    // and a file name are both required: "x.vyx" alone is refused. Two dots are refused anywhere,
    // even inside a name such as "a..b.vyx".
    const auto path = normaliseRelativePath (text);

    if (! path.containsChar ('/') || path.endsWithChar ('/') || path.contains ("..") || path.containsChar (':')
        || path.startsWithIgnoreCase (juce::String (presetFolders::user) + "/"))
        return false;

    // "./User/x.vyx" would otherwise reach the user's folder past the prefix test.
    for (const auto& part : juce::StringArray::fromTokens (path, "/", {}))
        if (part.trim().isEmpty() || part.trim() == ".")
            return false;

    return true;
}

bool isAuthorPresetFileName (const juce::String& fileName)
{
    for (const auto* name : authorPresetFileNames)
        if (fileName.equalsIgnoreCase (name))
            return true;

    return false;
}

juce::File temporarySiblingFor (const juce::File& file)
{
    juce::File candidate;

    // Tries random names like ".x.vyx.1a2b.tmp" until one is free; after 64 attempts the last is
    // returned even if taken. Staying in the target's own folder lets the final swap be a rename
    // within one volume.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        candidate = file.getSiblingFile ("." + file.getFileName() + "."
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                         + ".tmp");
        if (! candidate.exists())
            break;
    }

    return candidate;
}

bool writePresetFile (const juce::File& file, const void* data, size_t size)
{
    // Empty content is refused, so this function never leaves an empty file in place of an
    // existing one.
    if (data == nullptr || size == 0)
        return false;

    const auto parent = file.getParentDirectory();

    if (! makeFolder (parent) || ! parent.hasWriteAccess())
        return false;

    // The preset lists include hidden files, so the name must not end in the preset extension
    // either: an interrupted write then leaves nothing a list picks up.
    juce::TemporaryFile temporary (file, temporarySiblingFor (file));

    {
        // The inner block closes the stream before the size is checked and the file renamed. On an
        // early return the TemporaryFile object deletes the partial file and the target keeps its
        // old content.
        juce::FileOutputStream out (temporary.getFile(), 32768);

        // FileOutputStream opens an existing file at its end, so it is rewound and cut to zero
        // length first.
        if (out.failedToOpen() || ! out.setPosition (0) || out.truncate().failed())
            return false;

        if (! out.write (data, size))
            return false;

        // Sends the buffered bytes out, so that the status read next covers them.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A short write (full disk, file-size limit) leaves the stream's status clean; the old file
    // must not be replaced by a truncated one.
    if (temporary.getFile().getSize() != (juce::int64) size)
        return false;

    return temporary.overwriteTargetFileWithTemporary()
           && file.existsAsFile()
           && file.getSize() == (juce::int64) size;
}

std::vector<PresetInstallTarget> makeInstallTargets (const std::vector<EmbeddedPreset>& presets,
                                                     const juce::String& stateType)
{
    std::vector<PresetInstallTarget> targets;

    for (const auto& preset : presets)
    {
        // Resources that don't parse, or whose root is not stateType, get no target.
        if (! isStatePresetText (preset.data, preset.size, stateType))
            continue;

        PresetInstallTarget target;
        target.sourcePath = preset.sourceFileName.replaceCharacter ('\\', '/').trim();
        // Without a slash this returns the whole text, so a bare file name stays as it is.
        target.fileName = target.sourcePath.fromLastOccurrenceOf ("/", false, false).trim();

        if (target.fileName.isEmpty())
            continue;

        // A slash at position 0 names no folder. "Live/Amps/Lead.vyx" gives folder "Live" and file
        // "Lead.vyx"; "/Lead.vyx" gets a default folder below.
        if (target.sourcePath.lastIndexOfChar ('/') > 0)
            target.folder = sanitiseRelativeFolder (target.sourcePath.upToLastOccurrenceOf ("/", false, false));

        // Nothing shipped ever lands in the user's own folder.
        if (target.folder.isEmpty() || target.folder.equalsIgnoreCase (presetFolders::user))
            target.folder = isAuthorPresetFileName (target.fileName) ? presetFolders::author : presetFolders::factory;

        targets.push_back (target);
    }

    // Ordering by folder and then name, both without regard to case, puts equal targets next to
    // each other, which std::unique below relies on. Being stable, the sort keeps the preset that
    // came first in `presets` at the front.
    std::stable_sort (targets.begin(), targets.end(), [] (const PresetInstallTarget& a, const PresetInstallTarget& b)
    {
        const auto byFolder = a.folder.toLowerCase().compareNatural (b.folder.toLowerCase());

        if (byFolder != 0)
            return byFolder < 0;

        return a.fileName.toLowerCase().compareNatural (b.fileName.toLowerCase()) < 0;
    });

    // Two sources can share a target because folders are cut to one level: "Live/A/x.vyx" and
    // "Live/B/x.vyx" both become "Live/x.vyx", and the first one stays.
    targets.erase (std::unique (targets.begin(), targets.end(), [] (const PresetInstallTarget& a, const PresetInstallTarget& b)
    {
        return a.folder.equalsIgnoreCase (b.folder) && a.fileName.equalsIgnoreCase (b.fileName);
    }), targets.end());

    return targets;
}

//==================================================================================================
namespace
{
    struct Placed
    {
        // Borrowed from the caller's preset list, which must outlive this entry.
        const EmbeddedPreset* preset;
        juce::String relativePath;
    };

    /** Writes each shipped preset into its folder (a user's file of the same name outside the
        shipped folders stays); returns what was placed where. */
    std::vector<Placed> placeShippedPresets (const juce::File& root, const std::vector<PresetInstallTarget>& targets,
                                             const std::vector<EmbeddedPreset>& presets, const juce::String& stateType)
    {
        std::vector<Placed> installList;

        for (const auto& target : targets)
        {
            const auto* preset = findPresetFor (target, presets);

            // Checked again because findPresetFor can fall back to a match on the bare file name.
            if (preset == nullptr || ! isStatePresetText (preset->data, preset->size, stateType))
                continue;

            // Recorded before the folder is made or anything is written, so a preset that cannot
            // be placed is still seen and counted by checkPlacedFiles.
            installList.push_back ({ preset, target.folder + "/" + target.fileName });

            const auto folder = root.getChildFile (target.folder);

            if (! makeFolder (folder))
                continue;

            const auto file = folder.getChildFile (target.fileName);

            // The result of the write is not looked at: checkPlacedFiles compares the bytes on
            // disk afterwards.
            if (isShippedFolder (target.folder) || ! file.existsAsFile())
                file.replaceWithData (preset->data, (size_t) preset->size);
        }

        return installList;
    }

    /** Makes sure each placed file holds its bytes, counting what could not; returns the new
        marker's lines. */
    juce::StringArray checkPlacedFiles (const juce::File& root, const std::vector<Placed>& installList,
                                        FactoryInstallResult& result)
    {
        // `newList` collects the marker lines; `paths` holds the bare paths, so that a path gets
        // one line only.
        juce::StringArray newList, paths;

        for (const auto& placed : installList)
        {
            const auto rel = normaliseRelativePath (placed.relativePath);

            if (! isSafeRelativePath (rel))
            {
                ++result.failedInstalls;
                continue;
            }

            if (placed.preset->data == nullptr || placed.preset->size <= 0)
            {
                // The line has no fingerprint, as there are no bytes to take one from. The missing
                // resource also keeps this list from being written as the marker.
                if (paths.addIfNotAlreadyThere (rel))
                    newList.add (rel);

                ++result.missingResources;
                continue;
            }

            const auto size = (size_t) placed.preset->size;

            // Added before the file is known to be right. That does no harm, as a failure counted
            // below keeps the whole list from being written.
            if (paths.addIfNotAlreadyThere (rel))
                newList.add (rel + "\t" + presetFingerprint (placed.preset->data, size));

            const auto file = root.getChildFile (rel);

            if (! file.isAChildOf (root))
            {
                ++result.failedInstalls;
                continue;
            }

            // The usual case, since placeShippedPresets has just written the file; only a mismatch
            // leads to another write.
            if (holdsBytes (file, placed.preset->data, size))
                continue;

            writePresetFile (file, placed.preset->data, size);

            // Reading the file back decides, not the return value of the write.
            if (! holdsBytes (file, placed.preset->data, size))
                ++result.failedInstalls;
        }

        return newList;
    }

    /** Deletes the files an earlier version shipped and this one no longer does, but only while
        they still hold the bytes that were installed: anything else is somebody's work, and a
        marker line without a fingerprint (an earlier version's) proves nothing. */
    void removeDroppedPresets (const juce::File& root, const juce::StringArray& oldList, const juce::StringArray& newList,
                               FactoryInstallResult& result)
    {
        const auto userFolder = root.getChildFile (presetFolders::user);
        juce::StringArray kept;

        // Reduced to bare paths, so a preset whose content changed, and with it the fingerprint,
        // still counts as shipped.
        for (const auto& line : newList)
            kept.add (markerPath (line));

        for (const auto& line : oldList)
        {
            const auto rel = normaliseRelativePath (markerPath (line));
            const auto fingerprint = markerFingerprint (line);

            if (fingerprint.isEmpty() || ! isSafeRelativePath (rel) || kept.contains (rel))
                continue;

            const auto file = root.getChildFile (rel);

            // A second barrier on the resolved file: it must lie below the root and outside the
            // user's folder.
            if (! file.isAChildOf (root) || file.isAChildOf (userFolder))
                continue;

            // A file that is already gone, or larger than the limit, gives an empty optional and
            // is passed over without counting as a failure.
            const auto content = readRegularFile (file, maxInstalledPresetBytes);

            // The order of the && matters: deleteFile runs only once the fingerprint has matched,
            // and only a deletion that fails is counted.
            if (content && presetFingerprint (content->getData(), content->getSize()) == fingerprint && ! file.deleteFile())
                ++result.failedRemovals;
        }
    }

    // Takes the list by value, so sorting leaves the caller's untouched. An empty list makes an
    // empty text, which writePresetFile refuses: the old marker then stays and the result is
    // false.
    bool writeMarker (const juce::File& marker, juce::StringArray newList)
    {
        newList.sortNatural();
        auto text = newList.joinIntoString ("\n");

        if (! newList.isEmpty())
            text << "\n";

        return writePresetFile (marker, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}

juce::String presetFingerprint (const void* data, size_t size)
{
    // 64-bit FNV-1a with the length: it tells a file the user changed from the one installed.
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (size_t i = 0; i < size; ++i)
    {
        // Read as unsigned char, so bytes above 127 are not sign-extended into the upper bits. The
        // multiplication wraps modulo 2^64, which is defined for unsigned types.
        hash ^= static_cast<const unsigned char*> (data)[i];
        hash *= 0x100000001b3ull;
    }

    // Size, a dash and 16 hex digits; the padding restores leading zeros toHexString drops. No
    // bytes at all give "0-cbf29ce484222325". Markers on disk hold this text, so with another
    // format their lines would match no file and dropped presets would stay.
    return juce::String ((juce::int64) size) + "-" + juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

FactoryInstallResult installFactoryPresets (const juce::File& root, const juce::String& stateType,
                                            const std::vector<EmbeddedPreset>& presets)
{
    FactoryInstallResult result;

    // Every return goes through this, so the shared flag always agrees with the returned result.
    const auto finish = [&result]
    {
        factoryPresetInstallFailed.store (result.failed());
        return result;
    };

    const auto targets = makeInstallTargets (presets, stateType);

    // No path given, a file in the folder's place, or a folder that cannot be made: nothing has
    // been touched yet.
    if (root == juce::File() || root.existsAsFile() || ! makeFolder (root))
    {
        result.rootUnavailable = true;
        return finish();
    }

    const auto marker = root.getChildFile (shippedPresetsMarkerName);
    // Read up front, because writeMarker replaces the file at the end while removeDroppedPresets
    // needs the old lines.
    const auto oldList = readMarker (marker);
    // Looked at once each here, not once per shipped preset.
    juce::StringArray folders;

    for (const auto& folder : migrationFolders (oldList))
        if (root.getChildFile (folder).isDirectory())
            folders.add (folder);

    // Runs before the placing step, so a stray copy can still become the installed file by a
    // simple move.
    for (const auto& target : targets)
        if (const auto* preset = findPresetFor (target, presets))
            migrateStrayCopies (root, target, *preset, folders);

    const auto installList = placeShippedPresets (root, targets, presets, stateType);

    // Write access is needed in the root itself, where the marker and its temporary file are
    // created.
    if (! makeFolder (root) || ! root.hasWriteAccess())
    {
        result.rootUnavailable = true;
        return finish();
    }

    const auto newList = checkPlacedFiles (root, installList, result);

    // Dropped presets are removed only when the present ones are all in place; a run with failures
    // deletes none of them.
    if (result.missingResources == 0 && result.failedInstalls == 0)
    {
        removeDroppedPresets (root, oldList, newList, result);

        // If a removal failed, the old marker stays. The new one no longer lists the dropped file,
        // so with it the next run would not try again.
        if (result.failedRemovals == 0)
            result.markerWritten = writeMarker (marker, newList);
    }

    return finish();
}
} // namespace vyxstate
