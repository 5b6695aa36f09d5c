#pragma once

#include "PresetProvider.h"

#include <functional>
#include <map>
#include <vector>

namespace Vyxalor::presets
{
    /** One listed preset. */
    struct PresetEntry
    {
        juce::String key;       // <Folder>/<Name>, as the provider understands it
        juce::String name;      // after the key's last separator; the whole key without a folder
        bool readOnly = false;
    };

    struct PresetKeyParts
    {
        juce::String folder, name;
        bool hasFolder = false;
    };

    /** "Factory/Default" gives "Factory" and "Default"; Author/Live/Lead gives Author and Lead; a key
        without a separator, or with one in front or at the end, gives no folder and the whole key. */
    PresetKeyParts splitPresetKey (const juce::String& key, const juce::String& separator);

    /** The product-independent preset browser: the list of presets found in the presets folder, the
        current key and its modified mark, the display text, loading by key, stepping, and the
        new-preset and delete flows. It reaches storage only through its Provider, and asks the
        user only through its dialog hooks, which the editor fills with the dialog kit.
        Message thread only.
    */
    class Controller
    {
    public:
        /** An information dialog: title, message, button text. */
        struct Message { juce::String title, text, button; };

        /** A yes/no question: title, message, confirm and cancel button texts. */
        struct Question { juce::String title, text, confirmButton, cancelButton; };

        /** A single-line name prompt. */
        struct NamePrompt { juce::String title, prompt, initialText, confirmButton; };

        explicit Controller (Provider& provider,
                             juce::String extension = keys::extension,
                             juce::String separator = "/",
                             std::function<bool (const juce::String&)> readOnlyOverride = {});
        ~Controller();

        /** Rescans, then clears the modified mark unless the current key is no longer listed. */
        void refresh();

        /** Rebuilds folderGroups, looseEntries and entries. The current key is never replaced: an
            unlisted one stays and is shown as modified, since nothing else has been loaded. */
        void scanPresets_();

        /** Rebuilds displayText and displayTooltip and runs onDisplayChanged. */
        void updateDisplay_();

        /** Loads through the provider; on success the key becomes current and clean. On failure the
            "Preset not loaded" message is shown and nothing changes. Blank keys do nothing. */
        void loadByName (const juce::String& key);

        /** The key "<" (direction < 0) or ">" (direction > 0) loads, wrapping around; empty for an
            empty list. The current key is looked up exactly first, then ignoring case; a key not
            listed counts as the first entry. */
        juce::String stepTargetKey (int direction) const;

        /** The bar's "<" and ">": loads stepTargetKey (direction) when there is one. */
        void step (int direction);

        /** The text the name prompt offers: the current preset's name, or "My Preset". */
        juce::String initialNewPresetName() const;

        /** The "+" flow: asks for a name, then runs submitNewPresetName with it. */
        void addNew();

        /** The answer of the name prompt: "Invalid Name", the overwrite question, or the save. */
        void submitNewPresetName (const juce::String& text);

        /** "Delete Current Preset": refuses read-only keys, asks, deletes, then loads the default. */
        void deleteCurrent();

        /** Whether currentKey is in entries (exactly or ignoring case). */
        bool isCurrentListed() const;

        //==============================================================================================
        // Dialogs. Answers arrive through the given callbacks, which stay safe to call after the
        // controller has gone. An empty hook shows nothing (and a question is then not answered).
        std::function<void (const Message&)> showMessage;
        std::function<void (const Question&, std::function<void()> onConfirm)> askQuestion;
        std::function<void (const NamePrompt&, std::function<void (const juce::String&)> onSubmit)> askName;

        /** When set, decides the readOnly flag of listed entries instead of the provider. */
        std::function<bool (const juce::String&)> readOnlyOverride;

        std::function<void (const juce::String&)> beforeLoadHook;   // just before the provider loads
        std::function<void (const juce::String&)> afterLoadHook;    // after a successful load

        /** Run whenever displayText or displayTooltip were rebuilt. */
        std::function<void()> onDisplayChanged;

        /** Run after a successful load, before afterLoadHook; the bar flashes its display. */
        std::function<void()> onLoadFlash;

        std::function<void()> popupOpenedHook, popupClosedHook;   // the preset list opened or closed
        std::function<void()> selectUserIrsHook;     // when set, the list offers "Select User IRs"
        std::function<void()> reloadDefaultIrsHook;  // when set, the list offers "Reload Default IRs"

        /** Whether a key is read-only: readOnlyOverride when set, else the provider's answer. */
        bool isKeyReadOnly (const juce::String& key) const;

        //==============================================================================================
        std::map<juce::String, std::vector<PresetEntry>> folderGroups;   // code-point order of names
        std::vector<PresetEntry> looseEntries;                            // keys without a folder part
        std::vector<PresetEntry> entries;                                 // every listed preset, in display order

        /** Fold state of the preset list's group headers; a missing key counts as unfolded. Kept for
            the controller's life, so folds survive closing and reopening the list. */
        std::map<juce::String, bool> groupExpanded;

        juce::String currentKey { keys::defaultKey };
        bool modified = false;

        juce::String displayText;      // the name, or "Folder • Name" when names clash, plus " *" when modified
        juce::String displayTooltip;   // the full current key

    private:
        int indexOfKey_ (const juce::String& key) const;
        void reportLoadFailure_();
        void saveNew_ (const juce::String& key, const juce::File& file, bool overwrite);

        Provider& provider;
        const juce::String extension, separator;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Controller)
        JUCE_DECLARE_NON_COPYABLE (Controller)
    };
}
