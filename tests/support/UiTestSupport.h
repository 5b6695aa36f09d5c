#pragma once

// Helpers for tests of the user interface: a clock the test moves by hand, and in-process rendering
// of a component to an image with pixel checks.

#include "UI/kit/UiClock.h"

#include <gtest/gtest.h>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace vyxtest
{
    /** A UI clock that only moves when the test says so; installed for its lifetime. */
    class FakeUiClock final : public Vyxalor::ui::Clock
    {
    public:
        explicit FakeUiClock (juce::uint32 startMs = 100000) : now (startMs), install (*this) {}

        juce::uint32 nowMs() const noexcept override { return now; }
        void advance (int ms) noexcept { now += static_cast<juce::uint32> (ms); }
        void set (juce::uint32 ms) noexcept { now = ms; }

    private:
        juce::uint32 now;
        Vyxalor::ui::ScopedClockOverride install;
    };

    /** Paints `component` (and its children) into an ARGB image at `scale` (2 gives a 200 % render). */
    juce::Image renderComponent (juce::Component& component, float scale = 1.0f);

    /** Paints `component` over an opaque `background` of its size at `scale`. */
    juce::Image renderComponentOver (juce::Component& component, juce::Colour background, float scale = 1.0f);

    /** Passes when every channel of the pixel at (x, y) is within `tolerance` of `expected`. */
    ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2);

    /** Passes when the rectangle holds at least one pixel within `tolerance` of `colour`. */
    ::testing::AssertionResult areaContains (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2);

    /** Writes the image as PNG (creating the folder); false when it cannot. */
    bool writePng (const juce::Image& image, const juce::File& file);

    /** The GUI framework (message manager, desktop) for a whole test program, shut down at the end of
        the run like the program's main does, so debug leak checks see a clean exit. A source registers
        it with ::testing::AddGlobalTestEnvironment; the sources of one test program share the
        framework (it counts its initialisers) and the private X server. */
    class GuiFrameworkEnvironment : public ::testing::Environment
    {
    public:
        /** With `privateDisplay`, a private X server is started first (Xvfb), so components can be put
            on the desktop and count as showing; hasDisplay() tells whether that worked. */
        explicit GuiFrameworkEnvironment (bool privateDisplay = false) : wantsDisplay (privateDisplay) {}

        static bool hasDisplay();

        void SetUp() override;
        void TearDown() override;

    private:
        bool wantsDisplay;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    };

    /** A mouse event on `c` at `pos` with the modifier flags `mods`, as the framework delivers it. */
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, int mods, bool dragged = false, int clicks = 1,
                              juce::Point<float> downPos = { 20.0f, 20.0f });

    /** <build>/snapshots/<subfolder>, or the folder named by the environment variable `overrideVariable`. */
    juce::File snapshotFolder (const char* subfolder, const char* overrideVariable);

    /** Centre of the pixels `isMarker` picks, relative to the image centre (y down); (0, 0) when none. */
    juce::Point<float> markerCentroid (const juce::Image& image, const std::function<bool (juce::Colour)>& isMarker);

    /** Degrees clockwise from twelve o'clock of a vector with y down. */
    float bearingDegrees (juce::Point<float> v);

    /** A top-level window on the (private) desktop, so the components inside it are showing. */
    class DesktopHost : public juce::Component
    {
    public:
        DesktopHost (int width, int height);
        ~DesktopHost() override;
    };
}
