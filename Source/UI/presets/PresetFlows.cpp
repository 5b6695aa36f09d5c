// The new-preset and delete flows of the preset controller.
#include "PresetController.h"
#include "PresetNames.h"

namespace Vyxalor::presets
{
// The folder part of the current key is dropped, because submitNewPresetName puts the user folder
// in front of whatever name comes back.
juce::String Controller::initialNewPresetName() const
{
    const auto parts = splitPresetKey (currentKey, separator);

    if (currentKey.trim().isEmpty() || currentKey.equalsIgnoreCase (keys::defaultKey))
        return defaultNewPresetName;

    return parts.hasFolder ? parts.name : currentKey.trim();
}

void Controller::addNew()
{
    if (! askName)
        return;

    // The answer comes later, when the controller may be gone; the weak reference then yields null
    // and the answer is dropped.
    juce::WeakReference<Controller> self (this);
    askName ({ "Save Preset", "Enter a name for the new preset", initialNewPresetName(), "SAVE" },
             [self] (const juce::String& text)
             {
                 if (auto* controller = self.get())
                     controller->submitNewPresetName (text);
             });
}

// A name with no file behind it is saved at once; an existing file is replaced only after the
// question is confirmed.
void Controller::submitNewPresetName (const juce::String& text)
{
    auto name = sanitisePresetName (text);

    if (name.isEmpty())
    {
        if (showMessage)
            showMessage ({ "Invalid Name", "Enter a preset name to continue.", "OK" });

        return;
    }

    auto key = juce::String (keys::userFolder) + separator + name;
    const auto file = provider.getFileForKey (key);

    // An empty path also goes to saveNew_, which reports it as a failed save whatever the provider
    // returns.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        saveNew_ (key, file, false);
        return;
    }

    // The file may be spelt differently ("Lead" for a typed "lead"): the save goes onto it.
    name = file.getFileNameWithoutExtension();
    // Rebuilding the key keeps the question, the save and the later load on one spelling.
    key = juce::String (keys::userFolder) + separator + name;

    if (! askQuestion)
        return;

    juce::WeakReference<Controller> self (this);
    askQuestion ({ "Overwrite Preset", "A preset called \"" + name + "\" already exists. Overwrite it?", "OVERWRITE", "CANCEL" },
                 [self, key, path = file.getFullPathName()]
                 {
                     if (auto* controller = self.get())
                         controller->saveNew_ (key, juce::File (path), true);
                 });
}

// A true result from the provider is not enough: the file must also exist and hold at least one
// byte, or the user is told that the save failed.
void Controller::saveNew_ (const juce::String& key, const juce::File& file, bool overwrite)
{
    const bool saved = provider.savePreset (key, overwrite);

    if (saved && file.getFullPathName().isNotEmpty() && file.existsAsFile() && file.getSize() > 0)
    {
        refresh();
        loadByName (key);
        return;
    }

    if (showMessage)
        showMessage ({ "Save Failed", "We couldn't save your preset. Please try again.", "OK" });
}

void Controller::deleteCurrent()
{
    // The key is copied here and captured below, so a confirmed delete hits the preset named in
    // the question even if another one has become current meanwhile.
    const auto key = currentKey;

    if (key.isEmpty())
        return;

    if (isKeyReadOnly (key))
    {
        if (showMessage)
            showMessage ({ "Delete Preset", "Factory presets cannot be deleted.", "DONE" });

        return;
    }

    if (! askQuestion)
        return;

    const auto name = splitPresetKey (key, separator).name;
    juce::WeakReference<Controller> self (this);

    askQuestion ({ "Delete Preset", "Are you sure you want to permanently delete\n\"" + name + "\"?", "DELETE", "CANCEL" },
                 [self, key]
                 {
                     auto* controller = self.get();

                     if (controller == nullptr)
                         return;

                     // The deleted preset can't stay current, so the default one is loaded after
                     // the refresh; a failed delete leaves the current preset as it was.
                     if (controller->provider.deletePreset (key))
                     {
                         controller->refresh();
                         controller->loadByName (keys::defaultKey);
                     }
                     else if (controller->showMessage)
                     {
                         controller->showMessage ({ "Delete Failed", "We couldn't delete this preset. Please try again.", "OK" });
                     }
                 });
}
}
