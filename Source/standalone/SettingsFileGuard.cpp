/*
 * Checks the settings file before it is opened and keeps a fallback copy of it. A file that parses
 * refreshes the copy; one that does not is renamed out of the way, and the copy is put in its
 * place if it still parses. The result tells the caller what to show the user and whether the
 * settings path may be opened.
 */
#include "SettingsFileGuard.h"

#include "state/DocumentReading.h"

#include <cstdio>

namespace juce::vyxqor_standalone
{
namespace
{
    // Only the byte limit is set here; the other limits keep the defaults of DocumentLimits.
    vyxstate::DocumentLimits settingsLimits()
    {
        vyxstate::DocumentLimits limits;
        limits.maxBytes = maxSettingsFileBytes;
        return limits;
    }

    // The copy goes through a temporary file, so an interrupted start never leaves half of one.
    bool copyThroughTemporary (const File& source, const File& target)
    {
        TemporaryFile temporary (target, TemporaryFile::useHiddenFile);
        return source.copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
    }

    String quoted (const File& file)  { return "\"" + file.getFullPathName() + "\""; }
}

// The suffix follows the whole name, so vyxQOR.settings gives vyxQOR.settings.last-good in the
// same folder.
File getLastGoodSettingsFile (const File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".last-good");
}

bool isReadableSettingsFile (const File& settingsFile)
{
    const auto bytes = vyxstate::readRegularFile (settingsFile, maxSettingsFileBytes);

    if (! bytes)
        return false;

    const auto limits = settingsLimits();
    const auto xml = vyxstate::parseXmlBytes (bytes->getData(), (int) bytes->getSize(), limits);

    // The framework's settings document; it parses "audioSetup" from its text again later.
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return false;

    // A missing or blank "audioSetup" passes, as there is nothing to parse later. Text that is
    // present but is not XML rejects the whole file, even though the outer document parsed.
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "audioSetup" && value->hasAttribute ("val"))
            if (const auto text = value->getStringAttribute ("val"); text.trim().isNotEmpty())
                if (vyxstate::parseXmlText (text, limits) == nullptr)
                    return false;

    return true;
}

SettingsFileCheck guardSettingsFile (const File& settingsFile)
{
    const auto lastGood = getLastGoodSettingsFile (settingsFile);

    // A dangling link still exists as a name.
    if (! settingsFile.exists() && ! settingsFile.isSymbolicLink())
        return {};

    if (isReadableSettingsFile (settingsFile))
    {
        // Copied only after the check has passed, so an unreadable file cannot replace the last
        // good copy. A failed copy does not change the result.
        copyThroughTemporary (settingsFile, lastGood);
        return {};
    }

    const auto dated = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable-"
                                                    + Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"));
    // The stamp is exact only to the second. A name already taken gets a free sibling instead,
    // because rename would replace the file there.
    const auto aside = dated.exists() ? dated.getNonexistentSibling (false) : dated;

    // A rename moves any kind of entry, a link or FIFO included, without opening it.
    if (std::rename (settingsFile.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return { "vyxQOR: the settings file " + quoted (settingsFile)
                     + " cannot be read and could not be moved aside; settings are not kept in this session.", false };

    String message = "vyxQOR: the settings file " + quoted (settingsFile) + " could not be read; it was moved to "
                     + quoted (aside);

    // The copy is checked again, since it may be absent or damaged by now. It is copied rather
    // than moved, so it remains for the next time.
    if (isReadableSettingsFile (lastGood) && copyThroughTemporary (lastGood, settingsFile))
        return { message + " and the last good copy is used." };

    return { message + "; the program starts with default settings." };
}
}
