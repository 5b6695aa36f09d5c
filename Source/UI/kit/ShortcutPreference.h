#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <functional>

class VyxQorAmpAudioProcessor;

/** The user's choice of whether the editor's single-key shortcuts are on. It lives in the
    processor's flag word `uiShortcutsEnabled` (bit 0 = on, bit 1 = settled for this process), in the
    state property "uiShortcutsEnabled", and in a per-user file holding exactly "1\n" or "0\n" that
    makes the last choice the default of every later run and instance.

    Open editors of the same product and plug-in format in one process share the choice through a
    registry: a toggle in one switches the others at once. The standalone program stays out of it.
    Message thread only, except the flag word itself, which any thread may read. */
namespace vyxUiShortcuts
{
    constexpr std::int32_t enabledBit = 1;
    constexpr std::int32_t settledBit = 2;

    /** One editor's entry in the registry. Removes itself when destroyed, so an editor member of
        this type needs no explicit unsubscribe. */
    struct Subscription
    {
        Subscription() = default;
        ~Subscription();

        std::atomic<std::int32_t>* flag = nullptr;   // the subscriber's processor's word; names that processor
        juce::String productName;
        int wrapperType = 0;
        std::function<void()> onChanged;             // after another instance changed `flag`

        /** Takes the entry out of the registry (nothing when it is not in it). */
        void unsubscribe();

        JUCE_DECLARE_NON_COPYABLE (Subscription)
    };

    /** Options whose default file is the preference file; its content is read and written by hand. */
    juce::PropertiesFile::Options makeShortcutsSettingsOptions (const juce::String& productName);

    /** "Rescale-<product>-Shortcuts.pref" under the user's configuration folder, "Vyxalor/". */
    juce::File getShortcutsPreferenceFile (const juce::String& productName = "vyxQOR");

    /** Run by the editor's constructor: settles the processor's flag word from the state property
        and the preference file, subscribes `subscription` with `onChanged` (not in the standalone
        program), and writes the state property back. */
    void loadShortcutPreference (VyxQorAmpAudioProcessor& processor, Subscription& subscription,
                                 std::function<void()> onChanged);

    /** Flips the choice: the flag word, the preference file, every other subscribed instance of the
        same product and format, and the state property. Failures to write the file are silent. */
    void toggleUiShortcuts (VyxQorAmpAudioProcessor& processor);

    /** Whether bit 0 of the processor's flag word is set. */
    bool shortcutsEnabled (const VyxQorAmpAudioProcessor& processor) noexcept;

    /** The product manual's address (a build setting). */
    juce::String getManualPageAddress();

    /** Opens the manual in the desktop's default browser (xdg-open); nothing is reported when that
        fails. */
    void openManualPage();
}
