/*
 * Locates the preset folder and reads the default preset from it. readDefaultPreset takes the
 * bytes through a size limit, parses them into a local tree, normalises that and only then hands
 * it over.
 */
#include "PresetsFolder.h"
#include "DocumentReading.h"
#include "PresetDocument.h"
#include "UserConfigFolder.h"


namespace vyxstate
{
juce::File getPresetsRoot()
{
    return getUserConfigFolder()
        .getChildFile ("Vyxalor")
        .getChildFile ("vyxQOR")
        .getChildFile ("Presets");
}

juce::File getDefaultPresetFile (const juce::File& presetsRoot)
{
    return presetsRoot.getChildFile (presetFolders::factory).getChildFile ("Default.vyx");
}

bool readDefaultPreset (const juce::AudioProcessorValueTreeState& parameters,
                        const juce::File& presetsRoot, juce::ValueTree& result)
{
    // Cleared first, so each early return leaves the caller an invalid tree, not an old one.
    result = {};
    const auto file = getDefaultPresetFile (presetsRoot);

    // Under a folder the installer cannot write, this may be anything: a FIFO, a link to a
    // device, a huge file.
    const auto bytes = readRegularFile (file, DocumentLimits().maxBytes);

    if (! bytes || bytes->getSize() == 0)
        return false;

    juce::ValueTree tree;

    if (! parsePresetDocument (parameters, bytes->getData(), (int) bytes->getSize(), tree))
        return false;

    normalisePresetTree (parameters, tree);
    result = tree;
    return true;
}

bool isDefaultPresetWaitOver (const juce::File& presetsRoot, bool factoryInstallHasRun)
{
    // Only the file's presence is tested, not its content, so readDefaultPreset can still fail
    // after this returns true.
    return factoryInstallHasRun || getDefaultPresetFile (presetsRoot).existsAsFile();
}
} // namespace vyxstate
