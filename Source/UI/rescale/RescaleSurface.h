#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vyxRescale
{
    /** The allowed interface scales in percent, in the order they are always tried. */
    inline constexpr int allowedScales[] = { 75, 100, 150, 200 };

    /** Holds a fixed-size editor, draws it through a scale transform, asks its owner for the outer
        size of a scale, confirms that the host applied it, offers only the scales that fit on the
        display, steps down once on a display that is too small, and remembers a scale picked in
        its menu in a small settings file. Message thread only. */
    class Surface : public juce::Component,
                    private juce::Timer,
                    private juce::ComponentListener
    {
    public:
        class ResizeButton;
        class Menu;
        class Row;
        class MenuBox;

        /** Draws nothing behind the menu and gives its call-out box no border. */
        class MenuLook : public juce::LookAndFeel_V4
        {
        public:
            void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override {}
            int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 0; }
        };

        /** The "Interface size" button in the editor's bottom-right corner. */
        class ResizeButton : public juce::Button,
                             private juce::Timer
        {
        public:
            ResizeButton();
            ~ResizeButton() override;

            void mouseEnter (const juce::MouseEvent&) override;
            void mouseExit (const juce::MouseEvent&) override;
            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void mouseUp (const juce::MouseEvent&) override;
            void paintButton (juce::Graphics&, bool highlighted, bool down) override;

            /** Recomputes the icon's brightness and retargets its fade. */
            void updateFade();

            juce::Path icon;
            bool pressedHere = false;
            bool menuOpen = false;   // keeps the icon lit while the menu is up
            float hoverLevel = 0.0f;
            float fadeFrom = 0.0f, fadeTo = 0.0f;
            double fadeStartMs = 0.0;

        private:
            void timerCallback() override;
            float levelNow() const;
        };

        Surface (std::unique_ptr<juce::Component> content, juce::String name, juce::Font font,
                 std::function<void (int, int)> onResize);
        ~Surface() override;

        void resized() override;

        /** Requests the largest allowed scale not above `percent` that fits (75 when none does);
            with `persist`, "percent" is written once the host has applied it. */
        void setScale (int percent, bool persist);
        bool fitsOnScreen (int percent) const;
        /** The allowed scale the wrapper's present size shows, 0 if none. */
        int detectCurrentScale() const;

        void showMenu();
        void closeMenu();

        juce::Component* getContent() const noexcept { return content.get(); }
        const juce::String& getSettingsName() const noexcept { return settingsName; }
        int getStoredPercent() const noexcept   { return storedPercent; }
        int getCurrentPercent() const noexcept  { return currentPercent; }
        int getPendingPercent() const noexcept  { return pendingPercent; }
        ResizeButton& getResizeButton() noexcept { return resizeButton; }
        MenuBox* getMenuBox() const noexcept;
        Menu* getMenu() const noexcept { return menu.get(); }
        /** 0 none, 1 opening, 2 open, 3 closing. */
        int getMenuState() const noexcept { return menuState; }

        /** One step of the surface's timer (its period is 200 ms, 16 ms while the menu fades). */
        void timerCallback() override;

    private:
        friend class MenuBox;

        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        void destroyMenu_();
        static void deleteMenu_ (Menu*);
        void placeMenuBox();
        void rowClicked (int percent);
        int contentWidth() const noexcept;
        int contentHeight() const noexcept;

        MenuLook menuLook;
        std::unique_ptr<juce::Component> content;
        juce::String settingsName;
        juce::Font menuFont;
        std::function<void (int, int)> onResize;
        ResizeButton resizeButton;
        int menuState = 0;
        float fadeFrom = 0.0f, fadeTo = 0.0f;
        double fadeStartMs = 0.0;
        std::unique_ptr<Menu, void (*) (Menu*)> menu { nullptr, &Surface::deleteMenu_ };
        std::unique_ptr<MenuBox> menuBox;
        juce::Component::SafePointer<juce::Component> menuBoxRef;
        int storedPercent = 100;
        int currentPercent = 0;
        int pendingPercent = 0;
        int lastContentWidth = 0, lastContentHeight = 0;
        bool persistOnConfirm = false;
        bool confirmedOnce = false;
        bool downgraded = false;
        juce::uint32 requestStampMs = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Surface)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Surface)
    };

    /** The scale settings file: "Rescale-<name>.settings" under the user's configuration folder,
        "Vyxalor/". */
    juce::PropertiesFile::Options makeSettingsOptions (const Surface& surface);

    /** The largest scale settings file read; the one written is a few dozen bytes. */
    inline constexpr juce::int64 maxScaleFileBytes = 65536;

    /** Reads "percent": 100 when missing, not one of the allowed scales, or when the file is no
        regular file within maxScaleFileBytes holding a plain settings document. */
    int readStoredPercent (const juce::PropertiesFile::Options& options);

    /** Replaces the file with one holding "percent"; false when it could not be written. */
    bool writeStoredPercent (const juce::PropertiesFile::Options& options, int percent);

    //==============================================================================================
    /** Where the fit rule finds the displays; tests replace it for their lifetime. */
    using DisplaySource = std::function<juce::Array<juce::Displays::Display>()>;

    class ScopedDisplaySource
    {
    public:
        explicit ScopedDisplaySource (DisplaySource source);
        ~ScopedDisplaySource();

    private:
        DisplaySource previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedDisplaySource)
    };
}
