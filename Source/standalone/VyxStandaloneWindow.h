#pragma once

#include "VyxStandalonePluginHolder.h"
#include "ui/WindowChrome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace juce::vyxqor_standalone
{

/** Keeps the window within the editor's size rules: the window's extra border (native frame,
    content border, anything drawn above the editor) is taken off, the editor's constrainer
    applied, and the border added back. */
class DecoratorConstrainer : public ComponentBoundsConstrainer
{
public:
    explicit DecoratorConstrainer (DocumentWindow& windowToConstrain) : window (windowToConstrain) {}

    void setEditor (AudioProcessorEditor* newEditor) noexcept { editor = newEditor; }

    ComponentBoundsConstrainer* getWrappedConstrainer() const;
    BorderSize<int> getAdditionalBorder() const;

    void checkBounds (Rectangle<int>& bounds, const Rectangle<int>& previousBounds, const Rectangle<int>& limits,
                      bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    DocumentWindow& window;
    Component::SafePointer<AudioProcessorEditor> editor;
};

/** The main window: owns the holder, shows the processor's editor and runs the recorder's
    user-facing operations. */
class VyxStandaloneWindow : public DocumentWindow
{
public:
    VyxStandaloneWindow (const String& title, Colour backgroundColour, std::unique_ptr<VyxStandalonePluginHolder> holder);
    ~VyxStandaloneWindow() override;

    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    /** No frame of our own: the banner is the window's top strip. */
    BorderSize<int> getBorderThickness() override { return {}; }

    VyxStandalonePluginHolder& getPluginHolder() noexcept { return *pluginHolder; }

    /** The REC/STOP action: stops the running take, or starts one (asking for a folder first
        when none is usable). */
    void toggleRecordingFromBanner();
    void chooseRecordingFolderAsync (std::function<void (bool)> onDone, bool silentOnCancel);
    void startRecording (bool folderReady);

    /** Shown in a "Recording error" alert on this window. */
    void showRecordingError (const String& message);

    /** The banner's SETTINGS action: the audio settings panel over the content. */
    void openAudioSettings();

    struct DisplayArea
    {
        Rectangle<int> totalArea, userArea;
    };

    /** Where a window of the given size lands for a saved position: inside the user area of the
        display it overlaps most (ties to the later display), at the left/top edge when larger. */
    static Rectangle<int> clampToDisplays (Rectangle<int> saved, const std::vector<DisplayArea>& displays);

    static constexpr int unsetPosition = -100;

    std::unique_ptr<VyxStandalonePluginHolder> pluginHolder;
    DecoratorConstrainer decoratorConstrainer;
    /** Our own close and minimise buttons and the drag by the banner (no native title bar). */
    std::unique_ptr<WindowChrome> chrome;
    std::unique_ptr<FileChooser> recordingsFolderChooser;

protected:
    /** The content's new size, after a scale change: the window takes it and stays on its display. */
    void childBoundsChanged (Component* child) override;

private:
    static std::vector<DisplayArea> displayAreas();
    Rectangle<int> computeInitialBounds() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyxStandaloneWindow)
};

} // namespace juce::vyxqor_standalone
