/*
 * Turns a preset key into a file below the presets folder. The key text is normalised first, forms
 * that could point elsewhere are refused, and only then is the disk searched for another letter
 * case of the same name. The read-only test works on the key text alone, so it answers without
 * touching the disk.
 */
#include "PresetProvider.h"

#include <sys/stat.h>

namespace Vyxalor::presets::keys
{
namespace
{
    juce::File matchingSpelling (const juce::File& file)
    {
        if (file.exists())
            return file;

        // Case-sensitive file systems can hold "Lead.vyx" beside a key spelled "lead", and the
        // lists show "Lead.VYX" under the key "User/Lead".
        juce::File best;
        const auto wanted = file.getFileName();

        // Taking the smallest name keeps the result independent of directory order: for
        // "lead.vyx", "LEAD.vyx" wins over "Lead.vyx".
        for (const auto& candidate : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
            if (candidate.getFileName().equalsIgnoreCase (wanted)
                 && (best == juce::File() || candidate.getFileName() < best.getFileName()))
                best = candidate;

        return best == juce::File() ? file : best;
    }
}

juce::File fileForKey (const juce::File& presetsFolder, const juce::String& key)
{
    auto k = key.trim().replaceCharacter ('\\', '/');

    // The 4 is the length of ".vyx"; the key gets the extension back when the path is built.
    if (k.endsWithIgnoreCase (extension))
        k = k.dropLastCharacters (4).trim();

    // One pass is not enough: "a////b" becomes "a//b" first and "a/b" on the second round.
    while (k.contains ("//"))
        k = k.replace ("//", "/");

    // The framework takes a leading "~" as a home folder and resolves "." and ".." itself.
    if (k.isEmpty() || k.startsWithChar ('/') || k.endsWithChar ('/') || k.startsWithChar ('~')
         || k.contains ("..") || k.containsChar (':'))
        return {};

    for (const auto& part : juce::StringArray::fromTokens (k, "/", {}))
        if (part == ".")
            return {};

    // "Lead" resolves to User/Lead.vyx, while "Rock/Lead" resolves to Rock/Lead.vyx.
    const auto base = k.containsChar ('/') ? presetsFolder : presetsFolder.getChildFile (userFolder);
    const auto file = base.getChildFile (k + extension);

    if (! file.isAChildOf (base))
        return {};

    return matchingSpelling (file);
}

bool isReadOnlyKey (const juce::String& key)
{
    const auto k = key.trim().replaceCharacter ('\\', '/');
    return k.containsChar ('/') && ! k.startsWithIgnoreCase (juce::String (userFolder) + "/");
}

bool isRegularFile (const juce::File& file)
{
    // Asking for the file's status does not open it, so a FIFO cannot block here.
    struct stat info {};
    return file.getFullPathName().isNotEmpty()
        && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISREG (info.st_mode);
}
}
