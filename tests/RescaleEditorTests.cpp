// The scaling wrapper around a stand-in 992 x 720 editor, on a private X server. Displays are
// injected, so one process can play a 1280 x 800 laptop and a 2560 x 1600 monitor; the UI clock is
// a fake one and the surface's timer is stepped by hand. Snapshots go to <build>/snapshots/rescale
// (or $VYX_GALLERY_DIR/rescale).

#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "UI/kit/Fonts.h"
#include "UI/rescale/RescaleEditor.h"
#include "UI/rescale/RescaleMenu.h"
#include "processor/ParameterOnlyProcessor.h"

#include <optional>

static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using vyxRescale::Surface;

    const juce::Colour editorBackground (0xff202020);

    /** Stands in for the real editor: its size, a top bar, text and a one-pixel line. */
    class StandInEditor final : public juce::AudioProcessorEditor
    {
    public:
        explicit StandInEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
        {
            setSize (992, 720);
            setOpaque (true);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (editorBackground);
            g.setColour (juce::Colour (0xff2e2e2e));
            g.fillRect (0, 0, 992, 144);
            g.setColour (juce::Colours::white);
            g.fillRect (300, 0, 1, 720);
            g.setFont (makeMediumFont (28.0f));
            g.drawText ("Stand-in editor 992 x 720", 340, 40, 600, 60, juce::Justification::centredLeft, false);
        }
    };

    juce::Displays::Display display (int width, int height)
    {
        juce::Displays::Display d;
        d.totalArea = d.userArea = { 0, 0, width, height };
        d.isMain = true;
        d.scale = 1.0;
        d.dpi = 96.0;
        return d;
    }

    /** A plug-in host's window: holds the editor and, unless stubborn, takes the size it asks for. */
    class HostWindow final : public juce::Component, private juce::ComponentListener
    {
    public:
        HostWindow (juce::Component& editor, bool follows) : guest (editor), following (follows)
        {
            addAndMakeVisible (guest);
            guest.setTopLeftPosition (0, 0);
            setBounds (0, 0, guest.getWidth(), guest.getHeight());
            guest.addComponentListener (this);
            addToDesktop (0);
            setVisible (true);
        }

        ~HostWindow() override
        {
            guest.removeComponentListener (this);
            removeChildComponent (&guest);
            removeFromDesktop();
        }

    private:
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (following && wasResized)
                setSize (guest.getWidth(), guest.getHeight());
        }

        juce::Component& guest;
        bool following;
    };

    /** The standalone program's window as the wrapper sees it: a document window whose content
        carries the banner height. */
    class StandaloneWindow final : public juce::DocumentWindow
    {
    public:
        StandaloneWindow (juce::Component& editor, bool nativeTitleBar)
            : juce::DocumentWindow ("vyxQOR rescale test", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (nativeTitleBar);
            editor.getProperties().set ("vyxStandaloneBannerHeight", 64);
            setContentNonOwned (&editor, true);
            setTopLeftPosition (0, 0);
            setVisible (true);
        }

        ~StandaloneWindow() override { clearContentComponent(); }
    };

    juce::File snapshotFolder()
    {
        if (const char* dir = std::getenv ("VYX_GALLERY_DIR"); dir != nullptr && *dir != 0)
            return juce::File (dir).getChildFile ("rescale");

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getParentDirectory().getChildFile ("snapshots").getChildFile ("rescale");
    }

    /** A left click at a component's centre, delivered through its window like the X server's. */
    void clickOn (juce::Component& target)
    {
        auto* top = target.getTopLevelComponent();
        auto* peer = top->getPeer();
        ASSERT_NE (peer, nullptr);

        const auto global = target.localPointToGlobal (target.getLocalBounds().getCentre()).toFloat();
        const auto position = top->getLocalPoint (nullptr, global);
        const auto time = juce::Time::currentTimeMillis();
        const auto send = [&] (juce::ModifierKeys mods, juce::int64 t)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
        };

        send ({}, time);
        send (juce::ModifierKeys::leftButtonModifier, time + 1);
        send ({}, time + 2);
    }

    class RescaleEditor : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
                GTEST_SKIP() << "no virtual X server";
        }

        std::unique_ptr<vyxRescale::Editor> makeWrapper (juce::AudioProcessor& owner)
        {
            return std::make_unique<vyxRescale::Editor> (owner, std::make_unique<StandInEditor> (owner),
                                                         "vyxQOR", makeMediumFont (18.0f));
        }

        juce::File settingsFile (const juce::String& name = "Rescale-vyxQOR") const
        {
            return home.getHome().getChildFile (".config/Vyxalor").getChildFile (name + ".settings");
        }

        std::optional<int> writtenPercent (const juce::String& name = "Rescale-vyxQOR") const
        {
            if (! settingsFile (name).existsAsFile())
                return {};

            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            juce::PropertiesFile file (settingsFile (name), options);
            return file.containsKey ("percent") ? std::optional<int> (file.getIntValue ("percent")) : std::nullopt;
        }

        void storePercent (const juce::String& value, const juce::String& name = "Rescale-vyxQOR") const
        {
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            settingsFile (name).getParentDirectory().createDirectory();
            juce::PropertiesFile file (settingsFile (name), options);
            file.setValue ("percent", value);
            ASSERT_TRUE (file.save());
        }

        /** Steps the surface's timer for `ms` of fake time, one 200 ms period at a time. */
        void tick (Surface& target, int ms = 2000)
        {
            for (int elapsed = 0; elapsed < ms; elapsed += 200)
            {
                target.timerCallback();
                clock.advance (200);
            }
        }

        /** A wrapper of the fixture's processor in a plug-in host that follows its size, settled. */
        void showInHost()
        {
            wrapper = makeWrapper (processor);
            host = std::make_unique<HostWindow> (*wrapper, true);
            surface = &wrapper->getSurface();
            tick (*surface);
        }

        vyxtest::ScopedTempHome home;
        vyxtest::FakeUiClock clock;
        juce::Array<juce::Displays::Display> displays { display (2560, 1600) };
        vyxRescale::ScopedDisplaySource displaySource { [this] { return displays; } };
        vyxparams::ParameterOnlyProcessor processor;
        std::unique_ptr<vyxRescale::Editor> wrapper;
        std::unique_ptr<HostWindow> host;
        Surface* surface = nullptr;
    };
}

//==================================================================================================
TEST_F (RescaleEditor, FitRuleChoosesTheLargestScaleThatFits)
{
    enum Host { plugIn, standalone, framedStandalone };

    struct Case { int width, height; Host host; const char* stored; int shown; };

    const Case cases[] = {
        { 1280,  800, plugIn,           "150", 100 },   // 1248 >= 992 and 728 >= 720; 150 is too wide
        { 1280,  800, plugIn,           "200", 100 },
        { 2560, 1600, plugIn,           "200", 200 },
        { 2560, 1600, plugIn,           nullptr, 100 }, // nothing stored
        { 2560, 1600, plugIn,           "120", 100 },   // not an allowed scale
        { 2560, 1600, plugIn,           "75",   75 },
        { 1920, 1080, plugIn,           "200", 100 },   // 150 needs 1080 + 72 rows
        { 1024,  768, plugIn,           "100",  75 },   // nothing above 75 fits: 75 all the same
        { 1280,  800, standalone,       "100",  75 },   // 720 + banner 64 > 768
        { 1920, 1080, standalone,       "150", 100 },
        { 2560, 1440, standalone,       "200", 150 },
        { 2560, 1600, standalone,       "200", 200 },   // 1440 + banner 128 = 1568 exactly
        { 2560, 1600, framedStandalone, "200", 150 },   // one more pixel of frame each side
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + ", host " + juce::String ((int) c.host)
                      + ", stored " + juce::String (c.stored != nullptr ? c.stored : "none"));

        displays = { display (c.width, c.height) };
        const auto name = juce::String (c.host == plugIn ? "Rescale-vyxQOR" : "Rescale-vyxQOR-Standalone");
        settingsFile (name).deleteFile();

        if (c.stored != nullptr)
            storePercent (c.stored, name);

        juce::AudioProcessor::setTypeOfNextNewPlugin (c.host == plugIn ? juce::AudioProcessor::wrapperType_VST3
                                                                       : juce::AudioProcessor::wrapperType_Standalone);
        vyxparams::ParameterOnlyProcessor owner;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        auto fresh = makeWrapper (owner);
        std::unique_ptr<juce::Component> window;

        if (c.host == plugIn)
            window = std::make_unique<HostWindow> (*fresh, true);
        else
            window = std::make_unique<StandaloneWindow> (*fresh, c.host == standalone);

        auto& freshSurface = fresh->getSurface();
        tick (freshSurface);

        EXPECT_EQ (freshSurface.getCurrentPercent(), c.shown);
        EXPECT_EQ (freshSurface.getPendingPercent(), 0);
        EXPECT_EQ (fresh->getWidth(), 992 * c.shown / 100);
        EXPECT_EQ (fresh->getHeight(), 720 * c.shown / 100);

        // What was stored stays stored: only a menu pick writes.
        if (c.stored != nullptr)
            EXPECT_EQ (writtenPercent (name), juce::String (c.stored).getIntValue());
        else
            EXPECT_FALSE (settingsFile (name).exists());

        window.reset();
    }
}

TEST_F (RescaleEditor, MenuPickIsConfirmedOnTheSecondTickWrittenAndHonouredAtTheNextStart)
{
    {
        auto fresh = makeWrapper (processor);
        HostWindow freshHost (*fresh, true);
        auto& freshSurface = fresh->getSurface();
        tick (freshSurface);
        ASSERT_EQ (freshSurface.getCurrentPercent(), 100);

        clickOn (freshSurface.getResizeButton());
        ASSERT_EQ (freshSurface.getMenuState(), 1);
        auto* menu = freshSurface.getMenu();
        ASSERT_NE (menu, nullptr);
        ASSERT_EQ (menu->rows.size(), 4u);
        EXPECT_TRUE (menu->rows[1]->isCurrent);

        clickOn (*menu->rows[3]);   // "200%"
        EXPECT_EQ (freshSurface.getMenuState(), 3);
        EXPECT_EQ (freshSurface.getPendingPercent(), 200);
        EXPECT_EQ (fresh->getWidth(), 1984);
        EXPECT_EQ (freshHost.getHeight(), 1440);

        freshSurface.timerCallback();
        EXPECT_EQ (freshSurface.getPendingPercent(), 200) << "one matching tick is not enough";
        EXPECT_FALSE (writtenPercent().has_value());

        freshSurface.timerCallback();
        EXPECT_EQ (freshSurface.getPendingPercent(), 0);
        EXPECT_EQ (freshSurface.getCurrentPercent(), 200);
        EXPECT_EQ (writtenPercent(), 200);
    }

    // A new editor, as after a restart of the freshHost.
    auto fresh = makeWrapper (processor);
    EXPECT_EQ (fresh->getWidth(), 1984);
    HostWindow freshHost (*fresh, true);
    tick (fresh->getSurface());
    EXPECT_EQ (fresh->getSurface().getCurrentPercent(), 200);
}

TEST_F (RescaleEditor, SmallerDisplayStepsDownOnceWithoutWriting)
{
    storePercent ("200");
    showInHost();
    ASSERT_EQ (surface->getCurrentPercent(), 200);

    displays = { display (1280, 800) };
    tick (*surface);
    EXPECT_EQ (surface->getCurrentPercent(), 100);
    EXPECT_EQ (writtenPercent(), 200);

    // Back on the big display nothing grows by itself.
    displays = { display (2560, 1600) };
    tick (*surface);
    EXPECT_EQ (surface->getCurrentPercent(), 100);
}

TEST_F (RescaleEditor, StubbornHostKeepsItsSizeAndTheStepDownIsNotRepeated)
{
    storePercent ("200");
    showInHost();
    ASSERT_EQ (surface->getCurrentPercent(), 200);

    // Replace the host by one that never resizes its window.
    host.reset();
    HostWindow stubborn (*wrapper, false);
    displays = { display (1280, 800) };

    surface->timerCallback();                        // steps down: asks for 100 %
    EXPECT_EQ (surface->getPendingPercent(), 100);
    EXPECT_EQ (wrapper->getWidth(), 992);

    clock.advance (1400);
    surface->timerCallback();
    EXPECT_EQ (surface->getPendingPercent(), 100) << "still within the 1500 ms";

    clock.advance (200);
    surface->timerCallback();                        // dropped: back to what the host shows
    EXPECT_EQ (surface->getPendingPercent(), 0);
    EXPECT_EQ (surface->getCurrentPercent(), 200);
    EXPECT_EQ (wrapper->getWidth(), 1984);

    // No second step-down until the scale has fitted in between.
    tick (*surface, 4000);
    EXPECT_EQ (surface->getPendingPercent(), 0);
    EXPECT_EQ (wrapper->getWidth(), 1984);
    EXPECT_EQ (writtenPercent(), 200);
}

TEST_F (RescaleEditor, DetectionWantsTheWrapperExactlyAtAScaleSize)
{
    showInHost();

    EXPECT_EQ (surface->detectCurrentScale(), 100);
    wrapper->setSize (993, 720);   // the host window follows: within 1 pixel, but not exact
    EXPECT_EQ (surface->detectCurrentScale(), 0);
    wrapper->setSize (744, 540);
    EXPECT_EQ (surface->detectCurrentScale(), 75);
}

TEST_F (RescaleEditor, EscapeOutsideClickAndTheButtonCloseTheMenu)
{
    displays = { display (1280, 800) };
    showInHost();

    const auto waitClosed = [&]
    {
        clock.advance (300);
        return vyxtest::runMessageLoopUntil ([&] { surface->timerCallback(); return surface->getMenuState() == 0; });
    };

    // Only the scales that fit are offered.
    clickOn (surface->getResizeButton());
    ASSERT_NE (surface->getMenu(), nullptr);
    EXPECT_EQ (surface->getMenu()->rows.size(), 2u);
    EXPECT_EQ (surface->getMenu()->rows[1]->getButtonText(), "100%");
    EXPECT_TRUE (surface->getResizeButton().menuOpen);

    auto* peer = host->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (surface->getMenuState(), 3);
    EXPECT_FALSE (surface->getResizeButton().menuOpen);
    EXPECT_TRUE (waitClosed());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // A click elsewhere in the editor.
    clickOn (surface->getResizeButton());
    ASSERT_EQ (surface->getMenuState(), 1);
    clickOn (*surface->getContent());
    EXPECT_EQ (surface->getMenuState(), 3);
    EXPECT_TRUE (waitClosed());

    // The button toggles: a second click closes and does not reopen.
    clickOn (surface->getResizeButton());
    ASSERT_EQ (surface->getMenuState(), 1);
    clickOn (surface->getResizeButton());
    EXPECT_EQ (surface->getMenuState(), 3);
    EXPECT_TRUE (waitClosed());
    EXPECT_EQ (surface->getPendingPercent(), 0);
    EXPECT_FALSE (writtenPercent().has_value());
}

TEST_F (RescaleEditor, MenuFollowsTheDisplayAndIgnoresRowsWhileClosing)
{
    showInHost();

    clickOn (surface->getResizeButton());
    auto* first = surface->getMenu();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->rows.size(), 4u);

    // While it is still modal a click on the button only closes it; once the fade-out has let go
    // of the modal state, a click reopens the same box.
    surface->closeMenu();
    clickOn (surface->getResizeButton());
    EXPECT_EQ (surface->getMenuState(), 3);
    ASSERT_TRUE (vyxtest::drainMessages());
    ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    clickOn (surface->getResizeButton());
    EXPECT_EQ (surface->getMenuState(), 1);
    EXPECT_EQ (surface->getMenu(), first);

    // A row clicked while the menu fades out does nothing.
    surface->closeMenu();
    clickOn (*first->rows[3]);
    EXPECT_EQ (surface->getPendingPercent(), 0);
    clock.advance (300);
    ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { surface->timerCallback(); return surface->getMenuState() == 0; }));

    // On a narrower display the next menu offers fewer rows.
    displays = { display (1920, 1600) };
    clickOn (surface->getResizeButton());
    ASSERT_NE (surface->getMenu(), nullptr);
    EXPECT_EQ (surface->getMenu()->rows.size(), 3u);
    EXPECT_EQ (surface->getMenu()->rows[2]->getButtonText(), "150%");
}

TEST_F (RescaleEditor, WrapperPassesHostQueriesAndKeepsItsSizeFixed)
{
    auto fresh = makeWrapper (processor);
    EXPECT_FALSE (fresh->isResizable());
    auto* constrainer = fresh->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Case { int width, height, expectedWidth, expectedHeight; };
    for (const auto& c : { Case { 1000, 700, 992, 720 }, Case { 800, 600, 744, 540 }, Case { 1900, 1500, 1984, 1440 },
                           Case { 1400, 900, 1488, 1080 } })
    {
        juce::Rectangle<int> bounds (10, 20, c.width, c.height);
        constrainer->checkBounds (bounds, {}, {}, false, false, true, true);
        EXPECT_EQ (bounds, juce::Rectangle<int> (10, 20, c.expectedWidth, c.expectedHeight));
    }

    EXPECT_EQ (&fresh->getWrappedEditor(), fresh->getSurface().getContent());
    EXPECT_EQ (fresh->getSurface().getSettingsName(), "Rescale-vyxQOR");
    EXPECT_EQ (vyxRescale::makeSettingsOptions (fresh->getSurface()).getDefaultFile(), settingsFile());
    EXPECT_EQ (fresh->getControlParameterIndex (*fresh), -1);

    // The host context set on the fresh reaches the wrapped editor on the next tick.
    struct Context final : juce::AudioProcessorEditorHostContext
    {
        std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter*) const override
        {
            return {};
        }
    } context;

    fresh->setHostContext (&context);
    EXPECT_EQ (fresh->getWrappedEditor().getHostContext(), nullptr);
    fresh->timerCallback();
    EXPECT_EQ (fresh->getWrappedEditor().getHostContext(), &context);
    fresh->setHostContext (nullptr);
    fresh->timerCallback();
}

TEST_F (RescaleEditor, SnapshotsAtEveryScaleAreSharp)
{
    for (auto percent : vyxRescale::allowedScales)
    {
        SCOPED_TRACE (percent);
        storePercent (juce::String (percent));
        auto fresh = makeWrapper (processor);
        HostWindow freshHost (*fresh, true);
        auto& freshSurface = fresh->getSurface();
        tick (freshSurface);
        ASSERT_EQ (freshSurface.getCurrentPercent(), percent);

        const bool withMenu = percent == 100 || percent == 200;

        if (withMenu)
        {
            clickOn (freshSurface.getResizeButton());
            clock.advance (300);
            freshSurface.timerCallback();
            ASSERT_EQ (freshSurface.getMenuState(), 2);
        }

        const auto image = vyxtest::renderComponentOver (*fresh, juce::Colours::black);
        ASSERT_EQ (image.getWidth(), 992 * percent / 100);
        EXPECT_TRUE (vyxtest::writePng (image, snapshotFolder().getChildFile ("rescale-" + juce::String (percent)
                                                                               + (withMenu ? "-menu" : "") + ".png")));

        if (withMenu)
        {
            const auto k = percent / 100;
            const auto corner = image.getClippedImage ({ (992 - 200) * k, (720 - 180) * k, 200 * k, 180 * k });
            EXPECT_TRUE (vyxtest::writePng (corner, snapshotFolder().getChildFile ("rescale-" + juce::String (percent)
                                                                                    + "-menu-corner.png")));
        }

        if (percent == 200)
        {
            // The editor is drawn at the scale, not enlarged: a one-pixel line is two whole pixels.
            EXPECT_TRUE (vyxtest::pixelIs (image, 599, 400, editorBackground, 0));
            EXPECT_TRUE (vyxtest::pixelIs (image, 600, 400, juce::Colours::white, 0));
            EXPECT_TRUE (vyxtest::pixelIs (image, 601, 400, juce::Colours::white, 0));
            EXPECT_TRUE (vyxtest::pixelIs (image, 602, 400, editorBackground, 0));

            // The menu sits left of the button, 8 units above the bottom, four rows, 200 % marked.
            auto* box = freshSurface.getMenuBox();
            ASSERT_NE (box, nullptr);
            EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (992 - 36 - 84, 720 - 136 - 8, 80, 136));
            EXPECT_TRUE (vyxtest::pixelIs (image, (872 + 40) * 2, (576 + 2) * 2, juce::Colour (0xff383838)));
            EXPECT_TRUE (vyxtest::areaContains (image, { (872 + 10) * 2, (576 + 4 + 96) * 2, 4, 64 }, juce::Colour (0xffd366ac)));
        }
    }
}
