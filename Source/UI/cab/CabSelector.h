#pragma once

#include "UserIrLoader.h"
#include "UI/menu/SharedMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class VyxQorAmpAudioProcessor;

/** Whitespace runs (including no-break, figure and narrow no-break spaces) made one space, ends trimmed. */
juce::String collapseWhitespace (const juce::String& text);

/** The chooser of one cabinet slot: "<", the cabinet box and ">". In factory mode the box is bound
    to the slot's index parameter; in user mode it shows "User: name" and the selector tells both
    chains which user impulse response to play. The box opens the selector's own menu, which also
    starts loading user impulse responses. Message thread. */
class CabSelector : public juce::Component
{
public:
    class CabComboBox : public juce::ComboBox
    {
    public:
        explicit CabComboBox (CabSelector& ownerToUse) : owner (ownerToUse) {}
        ~CabComboBox() override = default;
        void mouseDown (const juce::MouseEvent&) override;
        void showPopup() override {}

        CabSelector& owner;
    };

    class CabSelectorLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        CabSelectorLookAndFeel (juce::String title, CabSelector* owner);
        ~CabSelectorLookAndFeel() override;

        void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                            int thumbStart, int thumbSize, bool over, bool down) override;
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
        juce::Font getPopupMenuFont() override;
        void drawComboBox (juce::Graphics&, int width, int height, bool down, int bx, int by, int bw, int bh, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;

        /** The box text at `elapsedMs` after a status was set: the status with one chevron per started
            400 ms, or `plain` from 1200 ms on (and for an empty status). */
        static juce::String statusDisplayText (const juce::String& status, juce::uint32 elapsedMs, const juce::String& plain);

        /** The step buttons' pressed fill: the hover fill brightened by 0.05. */
        static juce::Colour pressedFill();

        const juce::String title;
        juce::Component::SafePointer<CabSelector> owner;
    };

    CabSelector (VyxQorAmpAudioProcessor& processor, const juce::String& indexParamID,
                 const juce::String& onParamID, const juce::String& title);
    ~CabSelector() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void selectUserIr (int n);
    void setSourceMode_ (int mode);
    void showMenu_();
    void cancelLoading_();
    void setHoverLatch_ (juce::Component& c, bool on);
    /** One step: +1 for ">", -1 for "<". */
    void step_ (int direction);

    /** The row the menu brings into view on opening (rows 0..2: the two commands and the separator). */
    int menuInitialRow_() const;
    /** The menu's rows, in order. */
    std::vector<Vyxalor::presets::SharedMenuItem> menuItems_();

    /** Routes the chosen files of a "Select User IRs" to the loader (tests start here). */
    void loadChosenFiles_ (const juce::Array<juce::File>& chosen);

    static juce::String factoryCabName_ (int n);

    /** Loader messages go here (the editor shows them as an OK dialog); empty: none shown. */
    std::function<void (const juce::String& title, const juce::String& text)> onMessage;

    VyxQorAmpAudioProcessor& processor;
    const juce::String indexParamID;
    juce::uint32 clickFlashStartMs = 0;
    juce::TextButton prevButton { "<" }, nextButton { ">" };
    CabComboBox comboBox { *this };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> indexAttachment;
    std::unique_ptr<CabSelectorLookAndFeel> lookAndFeel;
    std::unique_ptr<Vyxalor::ui::UserIrLoader> loader;
    const juce::String title;
    const int slot;
    int sourceMode = 0;
    int userIndex = 1;
    bool loading = false;
    juce::String statusText;
    juce::uint32 statusStartMs = 0;
    int statusBlinkPhase = -1;
    bool menuOpen = false;

private:
    void openUserCabFiles_();
    void selectFactoryFromMenu_ (int id);

    JUCE_DECLARE_WEAK_REFERENCEABLE (CabSelector)
    JUCE_DECLARE_NON_COPYABLE (CabSelector)
};
