#pragma once

#include "PresetProvider.h"

#include <functional>

class VyxQorAmpAudioProcessor;

/** This product's preset storage: keys to ".vyx" files below the presets folder, loading a file
    into the processor, saving the processor's sound into "User", deleting user presets. The editor
    owns one and exposes it as VyxQorAmpAudioProcessorEditor::PresetImpl.

    The cabinet selectors belong to the editor's cab view, which the provider reaches only through
    the two selector hooks; while they are empty it behaves as without a cab view.
*/
class VyxQorPresetImpl : public Vyxalor::presets::Provider
{
public:
    explicit VyxQorPresetImpl (VyxQorAmpAudioProcessor& processor);
    ~VyxQorPresetImpl() override = default;

    juce::File getPresetsFolder() override;
    juce::File getFileForKey (const juce::String& key) override;
    bool loadPreset (const juce::String& key) override;
    bool savePreset (const juce::String& key, bool overwrite) override;
    bool deletePreset (const juce::String& key) override;
    bool isReadOnly (const juce::String& key) override;

    /** Whether the file lies, at any depth, inside <presets folder>/User. */
    bool isInsideUserFolder (const juce::File& file);

    /** What one cabinet selector shows: a user IR (its number, from 1) or a factory cabinet (its
        selected id). */
    struct CabSelection
    {
        bool useUser = false;
        int index = 1;
    };

    /** Run after a load for slot 1, then slot 2, with the selection the loaded state asks for;
        the editor points it at the cab view's re-sync. */
    std::function<void (int slot, bool useUser, int index)> syncCabSelector;

    /** Read by a save for slot 1 and slot 2. */
    std::function<CabSelection (int slot)> readCabSelector;

    /** Run after a load has been applied and the selectors re-synced, before the preset becomes
        the current one. */
    std::function<void()> onPresetApplied;

private:
    void resyncCabSelectors_();

    VyxQorAmpAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (VyxQorPresetImpl)
};
