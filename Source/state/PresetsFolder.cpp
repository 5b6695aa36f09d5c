#include "PresetsFolder.h"
#include "PresetDocument.h"
#include "UserConfigFolder.h"

#include <limits>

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
    result = {};
    const auto file = getDefaultPresetFile (presetsRoot);

    if (! file.existsAsFile())
        return false;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes);

    if (bytes.getSize() == 0 || bytes.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;

    juce::ValueTree tree;

    if (! parsePresetDocument (parameters, bytes.getData(), (int) bytes.getSize(), tree))
        return false;

    normalisePresetTree (parameters, tree);
    result = tree;
    return true;
}

bool isDefaultPresetWaitOver (const juce::File& presetsRoot, bool factoryInstallHasRun)
{
    return factoryInstallHasRun || getDefaultPresetFile (presetsRoot).existsAsFile();
}
} // namespace vyxstate
