#pragma once

// Shared by the preset browser tests: storage on a folder of its own, and fixture preset files.

#include "UI/presets/PresetController.h"

#include <gtest/gtest.h>

namespace vyxtest
{
    /** Storage on a folder of its own, with loads that only record what they were asked. */
    struct FolderProvider : Vyxalor::presets::Provider
    {
        explicit FolderProvider (juce::File f) : folder (std::move (f)) {}

        juce::File getPresetsFolder() override { return folder; }
        juce::File getFileForKey (const juce::String& key) override { return Vyxalor::presets::keys::fileForKey (folder, key); }
        bool loadPreset (const juce::String& key) override { loads.add (key); return ! failingLoads.contains (key); }
        bool savePreset (const juce::String&, bool) override { return false; }
        bool deletePreset (const juce::String& key) override { return getFileForKey (key).deleteFile(); }
        bool isReadOnly (const juce::String& key) override { return Vyxalor::presets::keys::isReadOnlyKey (key); }

        juce::File folder;
        juce::StringArray loads, failingLoads;
    };

    /** Small preset files at these paths below `root`. */
    inline void putPresetFiles (const juce::File& root, const juce::StringArray& paths)
    {
        for (const auto& path : paths)
        {
            const auto file = root.getChildFile (path);
            ASSERT_TRUE (file.create().wasOk()) << path;
            ASSERT_TRUE (file.replaceWithText ("<VyxQorAmpParameters/>"));
        }
    }

    /** Records what the dialogs would show, and keeps their answer callbacks. */
    struct DialogRecorder
    {
        explicit DialogRecorder (Vyxalor::presets::Controller& c)
        {
            c.showMessage = [this] (const Vyxalor::presets::Controller::Message& m) { messages.add (m.title + " | " + m.text + " | " + m.button); };
            c.askQuestion = [this] (const Vyxalor::presets::Controller::Question& q, std::function<void()> onConfirm)
            {
                questions.add (q.title + " | " + q.text + " | " + q.confirmButton + " | " + q.cancelButton);
                confirm = std::move (onConfirm);
            };
            c.askName = [this] (const Vyxalor::presets::Controller::NamePrompt& p, std::function<void (const juce::String&)> onSubmit)
            {
                prompts.add (p.title + " | " + p.prompt + " | " + p.initialText + " | " + p.confirmButton);
                submit = std::move (onSubmit);
            };
        }

        juce::StringArray messages, questions, prompts;
        std::function<void()> confirm;
        std::function<void (const juce::String&)> submit;
    };
}
