/*
 * Moves presets between files and the processor's state. A load checks and parses the file
 * completely before it touches the processor, then applies the state, puts back the interface
 * settings that belong to the session, re-syncs the cabinet selectors and finally records the key
 * as current. A save gathers the parameter state, the user IR paths and the selector choices into
 * one tree and writes it as text. Saving and deleting both test the resolved path as well as the
 * key, so they stay inside the user folder.
 */
#include "VyxQorPresetImpl.h"

#include "engine/FactoryCabs.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "state/DocumentReading.h"
#include "state/PresetDocument.h"
#include "state/PresetFileText.h"
#include "state/PresetsFolder.h"

#include <cmath>

namespace keys = Vyxalor::presets::keys;

namespace
{
    /** The whole file, or nothing when it is no regular file, is empty or is larger than a preset. */
    juce::MemoryBlock readPresetBytes (const juce::File& file)
    {
        // A failed read becomes an empty block, so the caller has one size check for every kind of
        // failure.
        auto bytes = vyxstate::readRegularFile (file, keys::maxPresetFileBytes);
        return bytes ? std::move (*bytes) : juce::MemoryBlock();
    }
}

VyxQorPresetImpl::VyxQorPresetImpl (VyxQorAmpAudioProcessor& p) : processor (p) {}

juce::File VyxQorPresetImpl::getPresetsFolder()
{
    return vyxstate::getPresetsRoot();
}

juce::File VyxQorPresetImpl::getFileForKey (const juce::String& key)
{
    return keys::fileForKey (getPresetsFolder(), key);
}

bool VyxQorPresetImpl::isReadOnly (const juce::String& key)
{
    return keys::isReadOnlyKey (key);
}

// The empty File of a refused key has an empty path and fails here. The user folder itself does
// not count as inside.
bool VyxQorPresetImpl::isInsideUserFolder (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty()
        && file.isAChildOf (getPresetsFolder().getChildFile (keys::userFolder));
}

//==================================================================================================
bool VyxQorPresetImpl::loadPreset (const juce::String& key)
{
    const auto file = getFileForKey (key);

    if (! keys::isRegularFile (file))
        return false;

    // The open tab and the shortcuts setting must be read before the new state replaces them.
    // Whether the property existed is kept separately, because an absent property and one holding
    // a void value would otherwise look the same.
    const int lastTab = processor.uiLastTab.load();
    const juce::Identifier shortcutsId ("uiShortcutsEnabled");
    const bool hadShortcuts = processor.apvts.state.hasProperty (shortcutsId);
    const auto shortcuts = processor.apvts.state.getProperty (shortcutsId);

    const auto bytes = readPresetBytes (file);

    if (bytes.getSize() == 0)
        return false;

    juce::ValueTree tree;

    if (! vyxstate::parsePresetDocument (processor.apvts, bytes.getData(), (int) bytes.getSize(), tree)
         || ! tree.isValid())
        return false;

    // The parsed tree is packed into the framework's binary XML form so that it enters through
    // setStateInformation, the same entry point a host uses to restore a session.
    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    processor.uiLastTab.store (juce::jlimit (0, 3, lastTab));
    // Fetched again after the load, since applying a state can replace the tree. The local copy is
    // a handle to the same data, so edits through it reach the processor.
    auto state = processor.apvts.state;

    // When the session had no such property, one brought in by the preset is removed.
    if (hadShortcuts)
        state.setProperty (shortcutsId, shortcuts, nullptr);
    else
        state.removeProperty (shortcutsId, nullptr);

    resyncCabSelectors_();

    if (onPresetApplied)
        onPresetApplied();

    // Set last, so a load that fails at an earlier step leaves the current preset key as it was.
    processor.setCurrentPreset (key);
    processor.cabEqChanged.exchange (true);
    return true;
}

void VyxQorPresetImpl::resyncCabSelectors_()
{
    if (! syncCabSelector)
        return;

    for (int slot = 1; slot <= 2; ++slot)
    {
        // A user index above 0 takes precedence over the factory parameter.
        const int userIndex = (slot == 1 ? processor.leftChain.getCab1() : processor.leftChain.getCab2()).getUserIndex();

        if (userIndex > 0)
        {
            syncCabSelector (slot, true, userIndex);
            continue;
        }

        int index = 1;

        // The parameter is a float, so it is rounded rather than cut: 2.9 selects cabinet 3, not
        // 2.
        if (auto* parameter = processor.apvts.getRawParameterValue (slot == 1 ? vyxparams::id::cab1Index : vyxparams::id::cab2Index))
            index = (int) std::lround (parameter->load());

        // The inner jmax keeps the range valid when no factory cabinets are found: with a count of
        // 0 the limits are 1 and 1.
        index = juce::jlimit (1, juce::jmax (1, getFactoryCabCount()), index);
        syncCabSelector (slot, false, index);
    }
}

//==================================================================================================
bool VyxQorPresetImpl::savePreset (const juce::String& key, bool overwrite)
{
    const auto file = getFileForKey (key);

    // A folder can itself carry a name ending in ".vyx"; it must not be taken for a preset.
    if (! isInsideUserFolder (file) || file.isDirectory())
        return false;

    // Creates missing folders below the user folder, so a key such as "User/Live/Lead" can be
    // saved the first time.
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && ! (folder.createDirectory().wasOk() && folder.isDirectory()))
        return false;

    // Replacing needs write access to the file itself, creating needs it on the folder.
    if (file.existsAsFile() ? ! file.hasWriteAccess() : ! folder.hasWriteAccess())
        return false;

    if (file.existsAsFile() && ! overwrite)
        return false;

    // Without a reader hook both slots keep the defaults, factory cabinet 1.
    CabSelection selections[2];

    for (int slot = 1; slot <= 2; ++slot)
        if (readCabSelector)
            selections[slot - 1] = readCabSelector (slot);

    const auto tree = vyxstate::makePresetFileTree (processor.apvts,
                                                    processor.userIrBanks[0].getPaths(),
                                                    processor.userIrBanks[1].getPaths(),
                                                    selections[0].useUser, juce::jmax (1, selections[0].index),
                                                    selections[1].useUser, juce::jmax (1, selections[1].index));
    if (! tree.isValid())
        return false;

    const auto text = vyxstate::presetFileText (tree, processor.apvts);

    if (text.isEmpty() || ! vyxstate::writePresetFile (file, text))
        return false;

    // Reached only after a successful write, so a failed save does not change the current key.
    processor.setCurrentPreset (key);
    return true;
}

// Leaves the processor's sound and its current preset key alone, even when the deleted preset is
// the loaded one.
bool VyxQorPresetImpl::deletePreset (const juce::String& key)
{
    if (isReadOnly (key))
        return false;

    const auto file = getFileForKey (key);

    if (! isInsideUserFolder (file) || ! keys::isRegularFile (file))
        return false;

    return file.deleteFile();
}
