/*
 * Turns a user's choice of files and folders into impulse-response records, in two steps. The scan
 * reduces the choice to folders, lists them and keeps the paths with audio extensions; the reading
 * step takes such paths, reads them one by one under common limits, and returns the kept records
 * sorted, with counts and reasons for the refused ones. Both steps build their result in locals
 * and return it by value. Two helpers turn refusals and paths into message text.
 */
#include "UserIrFileReading.h"

#include "engine/cab/ImpulseFileProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace Vyxalor::ui
{
namespace
{
    bool isAudioFileName (const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();
        return extension == ".wav" || extension == ".aif" || extension == ".aiff";
    }

    // Adds one folder's direct entries to `listed`; false when the folder cannot be listed.
    bool listFolder (const juce::File& folder, int maxListed, juce::StringArray& listed)
    {
        // The `error_code` overloads report failure through `error` instead of throwing, so a
        // folder that can't be opened ends as a false return.
        std::error_code error;
        std::filesystem::directory_iterator entries (folder.getFullPathName().toStdString(), error);

        if (error)
            return false;

        // The limit counts what earlier folders already put in `listed`: with 990 paths there and
        // a limit of 1000, this folder adds at most 10. The header has no increment because that
        // step can fail and is checked below.
        for (const auto end = std::filesystem::directory_iterator(); entries != end && listed.size() < maxListed;)
        {
            const juce::File file (juce::String::fromUTF8 (entries->path().c_str()));
            std::error_code statusError;
            const auto status = std::filesystem::status (entries->path(), statusError);

            // Files of any kind count; folders and dangling links are no files.
            if (! statusError && std::filesystem::exists (status) && ! std::filesystem::is_directory (status)
                 && ! file.isHidden() && ! file.getFileName().startsWithChar ('.'))
                listed.addIfNotAlreadyThere (file.getFullPathName(), true);

            // A failure midway returns false but leaves the entries added so far in `listed`, so a
            // folder can end up as denied and still yield candidates.
            entries.increment (error);

            if (error)
                return false;
        }

        return true;
    }

    // The order the slot's menu shows: the bank is kept sorted by it.
    bool comesBefore (const juce::String& a, const juce::String& b)
    {
        return a.compareIgnoreCase (b) < 0;
    }

    // Finds the 1-based position of the singly chosen file among the sorted records, first by full
    // path, then by name without extension. Without a match it gives 1, even for an empty list, so
    // the caller has to check for that itself.
    int indexToSelect (const std::vector<AmpCore::UserIRBank::IR>& irs, const juce::String& singlePath)
    {
        const juce::File single (singlePath);

        if (singlePath.isEmpty() || ! single.exists() || single.isDirectory())
            return 1;

        for (size_t i = 0; i < irs.size(); ++i)
            if (irs[i].path.equalsIgnoreCase (singlePath))
                return (int) i + 1;

        const auto name = single.getFileNameWithoutExtension();

        for (size_t i = 0; i < irs.size(); ++i)
            if (irs[i].name.equalsIgnoreCase (name))
                return (int) i + 1;

        return 1;
    }
}

//==================================================================================================
UserIrScan scanChosenItems (const juce::Array<juce::File>& chosen, int maxListed)
{
    UserIrScan scan;

    for (const auto& item : chosen)
    {
        if (item.isDirectory())
        {
            scan.roots.addIfNotAlreadyThere (item.getFullPathName(), true);
            continue;
        }

        if (chosen.size() == 1 && item.existsAsFile())
            scan.singlePath = item.getFullPathName();

        // A file brings in its whole folder: three files chosen from one folder give one root, and
        // their neighbours become candidates too.
        const auto parent = item.getParentDirectory();

        if (parent.isDirectory())
            scan.roots.addIfNotAlreadyThere (parent.getFullPathName(), true);
    }

    if (scan.roots.isEmpty())
        return scan;

    const juce::File single (scan.singlePath);
    scan.sourcePath = scan.singlePath.isNotEmpty() && single.existsAsFile()
                          ? single.getParentDirectory().getFullPathName()
                          : scan.roots[0];

    juce::StringArray listed;

    for (const auto& root : scan.roots)
    {
        // Folders left over once the limit is reached are skipped without being marked as denied.
        if (listed.size() >= maxListed)
            break;

        const juce::File folder (root);

        if (! folder.isDirectory() || ! listFolder (folder, maxListed, listed))
            scan.denied.addIfNotAlreadyThere (root, true);
    }

    // The extension is checked after listing, so other files use up the limit too: with a limit of
    // 1000, a thousand text files listed first leave no room for a WAV.
    for (const auto& path : listed)
        if (isAudioFileName (juce::File (path)))
            scan.files.add (path);

    return scan;
}

UserIrReadResult readUserIrFiles (const juce::StringArray& files,
                                  const juce::String& singlePath,
                                  const vyxstate::UserIRFileLimits& limits,
                                  const std::atomic<bool>& cancel,
                                  const std::function<void()>& beforeEachFile)
{
    using vyxstate::UserIRRefusal;

    UserIrReadResult result;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // One budget is passed to every read of this load, so that limits on the whole set can be
    // judged across files.
    vyxstate::UserIRBudget budget;
    std::vector<AmpCore::UserIRBank::IR> irs;
    irs.reserve ((size_t) juce::jmin (files.size(), limits.maxCount));

    // Read in the menu's order, so that the files kept under the count limit are the first ones
    // the menu would show, not the first ones the folder happened to list.
    std::vector<juce::String> ordered (files.begin(), files.end());
    std::stable_sort (ordered.begin(), ordered.end(), [] (const juce::String& a, const juce::String& b)
    {
        return comesBefore (juce::File (a).getFileNameWithoutExtension(), juce::File (b).getFileNameWithoutExtension());
    });

    for (const auto& path : ordered)
    {
        if (cancel.load())
        {
            result.cancelled = true;
            break;
        }

        if (beforeEachFile)
            beforeEachFile();

        const juce::File file (path);
        AmpCore::UserIRBank::IR ir;
        UserIRRefusal refusal;

        // An exception while reading one file marks only that file as unreadable, and the loop
        // goes on with the next.
        try
        {
            refusal = vyxstate::readUserIRFile (formats, file, limits, budget, ir, &cancel);
        }
        catch (...)
        {
            refusal = UserIRRefusal::unreadable;
        }

        // `continue` goes straight to the next file, while `break` only leaves the switch and
        // reaches the code below that records the refusal.
        switch (refusal)
        {
            case UserIRRefusal::none:        irs.push_back (std::move (ir)); continue;
            case UserIRRefusal::cancelled:   result.cancelled = true; break;
            case UserIRRefusal::tooLong:     ++result.rejected.tooLong; break;
            case UserIRRefusal::size:        ++result.rejected.sizeRejected; break;
            case UserIRRefusal::unreadable:
            case UserIRRefusal::channels:
            case UserIRRefusal::silent:      ++result.rejected.failed; break;
            case UserIRRefusal::count:
            case UserIRRefusal::memory:      ++result.rejected.overLimit; break;
        }

        // The file interrupted by a cancel is neither counted nor listed as refused. Records read
        // before it stay in the result.
        if (result.cancelled)
            break;

        result.refused.push_back ({ file.getFileName(), refusal });
    }

    // Stable, so files of equal names keep their listing order.
    std::stable_sort (irs.begin(), irs.end(), [] (const auto& a, const auto& b) { return comesBefore (a.name, b.name); });

    // Has to follow the sort, because the position refers to the final order, and precede the move
    // that gives `irs` away.
    result.indexToSelect = indexToSelect (irs, singlePath);
    result.irs = std::move (irs);
    return result;
}

juce::String describeRefusals (const std::vector<UserIrReadResult::Refused>& refused, const vyxstate::UserIRFileLimits& limits)
{
    using vyxstate::UserIRRefusal;

    constexpr int namesShown = 3;
    const std::pair<UserIRRefusal, juce::String> reasons[] = {
        { UserIRRefusal::size,       "Empty or larger than " + juce::String ((double) limits.maxFileBytes / 1048576.0, 0) + " MB" },
        { UserIRRefusal::unreadable, "Not a readable WAV or AIFF file" },
        { UserIRRefusal::channels,   "Too many channels" },
        { UserIRRefusal::tooLong,    "Longer than " + juce::String (limits.maxSeconds, 0) + " seconds" },
        { UserIRRefusal::silent,     "Silent" },
        { UserIRRefusal::count,      "Left out, only " + juce::String (limits.maxCount) + " cabs are kept" },
        { UserIRRefusal::memory,     "Left out, over the memory for cabs" },
    };

    juce::StringArray lines;

    // Lines follow the order of the table, not the order of reading. A reason without a row there
    // produces no line.
    for (const auto& [reason, text] : reasons)
    {
        juce::StringArray names;

        for (const auto& r : refused)
            if (r.reason == reason)
                names.add (r.fileName);

        if (names.isEmpty())
            continue;

        // Five silent files a.wav to e.wav give "Silent: a.wav, b.wav, c.wav and 2 more."
        auto line = text + ": " + juce::StringArray (names.begin(), juce::jmin (names.size(), namesShown)).joinIntoString (", ");

        if (names.size() > namesShown)
            line << " and " << (names.size() - namesShown) << " more";

        lines.add (line + ".");
    }

    return lines.joinIntoString ("\n");
}

juce::String userIrDisplayName (const juce::String& path, bool trimmed)
{
    const auto name = juce::File (path).getFileName();

    // A root such as "/" has no last component, so the whole path is shown instead.
    if (name.trim().isEmpty())
        return path;

    return trimmed ? name.trim() : name;
}
}
