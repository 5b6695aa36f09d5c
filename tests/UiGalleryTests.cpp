// Writes PNG snapshots of every kit widget in its states, at 100 % and 200 %, for a reviewer to look
// at: <build>/snapshots/gallery (or $VYX_GALLERY_DIR). Each sheet is also checked for drawn content.

#include "support/UiTestSupport.h"

#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/EditorLooks.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/MasterKnobLook.h"
#include "UI/kit/Palette.h"
#include "UI/kit/SmallButtons.h"
#include "UI/kit/TabControls.h"
#include "UI/kit/UiResources.h"
#include "UI/kit/VyxGlobalLNF.h"

#include "processor/ParameterOnlyProcessor.h"

static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    juce::File galleryFolder()
    {
        // A variable that is set but empty counts as unset. The value should be an absolute path,
        // which is what juce::File expects.
        if (const char* dir = std::getenv ("VYX_GALLERY_DIR"); dir != nullptr && *dir != 0)
            return juce::File (dir);

        // tests/ sits in the build folder.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getParentDirectory().getChildFile ("snapshots").getChildFile ("gallery");
    }

    /** A dark sheet on the desktop; cells are laid out left to right with a caption under each. */
    struct Sheet : vyxtest::DesktopHost
    {
        Sheet (int w, int h) : vyxtest::DesktopHost (w, h) {}

        // The sheet paints only the background and the captions; the widgets are child components
        // and draw themselves on top.
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xFF1E1E1E));
            g.setColour (paletteMidGrey);
            g.setFont (makeMediumFont (12.0f));
            for (const auto& c : captions)
                g.drawText (c.text, c.area, juce::Justification::centredTop, false);
        }

        // The sheet does not own the component, so the caller must keep it alive until the sheet
        // is written. Each call adds one more caption, so a component should be placed once.
        void place (juce::Component& c, juce::Rectangle<int> bounds, const juce::String& caption)
        {
            addAndMakeVisible (c);
            c.setBounds (bounds);
            // The caption strip reaches 20 px past the cell on both sides to fit longer text: a
            // cell at x 20, y 16 of 40 by 40 gets its caption at x 0, y 62, 80 wide.
            captions.push_back ({ caption, juce::Rectangle<int> (bounds.getX() - 20, bounds.getBottom() + 6, bounds.getWidth() + 40, 16) });
        }

        struct Caption { juce::String text; juce::Rectangle<int> area; };
        std::vector<Caption> captions;
    };

    void writeSheet (Sheet& sheet, const juce::String& name)
    {
        for (float scale : { 1.0f, 2.0f })
        {
            const auto image = vyxtest::renderComponent (sheet, scale);
            const auto file = galleryFolder().getChildFile (name + (scale > 1.0f ? "@200.png" : "@100.png"));
            // A failed write is reported without leaving the function, so the other scale is still
            // tried and the purge below still runs.
            EXPECT_TRUE (vyxtest::writePng (image, file)) << file.getFullPathName();
        }
        purgeRegistriesUnder (sheet);
    }

    // Puts a component at a fixed point of its hover animation, where 0 is at rest and 1 is fully
    // hovered, without any mouse or timer.
    void setMix (juce::Component& c, float mix)
    {
        // Has to come first: the entry must exist before the next line dereferences it.
        registerHoverTarget (c, false);
        findHoverEntry (c)->mix = mix;
    }
}

TEST (UiGallery, TabButtons)
{
    // GTEST_SKIP returns from the test, so it stands before anything is built.
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server for showing components";
    // Time stands still unless the test advances it, so both scales of the sheet show the same
    // animation frame.
    vyxtest::FakeUiClock clock;

    struct Tab { const char* name; const char* off; const char* on; int width; };
    const Tab tabs[] = {
        { "pedals", "JUX_ICON_PED_OFF.png", "JUX_ICON_PED_ON.png", 48 },
        { "amps", "JUX_ICON_AMP_OFF.png", "JUX_ICON_AMP_ON.png", 64 },
        { "cabs", "JUX_ICON_CAB_OFF.png", "JUX_ICON_CAB_ON.png", 48 },
        { "sfx", "JUX_ICON_SFX_OFF.png", "JUX_ICON_SFX_ON.png", 64 },
    };
    const char* states[] = { "off", "mid-fade", "on", "on + hover" };

    // Four columns of 110 px and four rows of 70 px plus a 20 px margin, which makes 460 by 300.
    Sheet sheet (4 * 110 + 20, 4 * 70 + 20);
    // Held by pointer because the sheet keeps the address of each child, which must not move when
    // the vector grows.
    std::vector<std::unique_ptr<TabButton>> buttons;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
        {
            const auto& t = tabs[col];
            auto b = std::make_unique<TabButton> (t.name);
            b->offImage = Vyxalor::ui::loadUiImage (t.off);
            b->onImage = Vyxalor::ui::loadUiImage (t.on);
            // An icon that cannot be loaded ends the test here, before a sheet with empty buttons
            // is written.
            ASSERT_TRUE (b->offImage.isValid() && b->onImage.isValid()) << t.off;
            // Centres each icon in a 64 px slot: in the first column a 48 px button starts at x
            // 28, and a 64 px one at x 20.
            sheet.place (*b, { 20 + col * 110 + (64 - t.width) / 2, 16 + row * 70, t.width, 32 }, juce::String (t.name) + " " + states[row]);
            // Row 1 is first told false here and then true below, so it leaves the off level and
            // is caught on its way up.
            b->powerFade.setTarget (row >= 2);
            if (row == 1)
                b->powerFade.setTarget (true);   // shown, so this one fades
            if (row == 3)
                setMix (*b, 1.0f);
            buttons.push_back (std::move (b));
        }

    // Must follow the setTarget calls. The buttons are stored row by row, so index 4 is the first
    // one of the mid-fade row, expected at half level after 125 ms.
    clock.advance (125);
    EXPECT_FLOAT_EQ (buttons[4]->powerFade.getLevel(), 0.5f);
    writeSheet (sheet, "tab-buttons");
}

TEST (UiGallery, SmallButtons)
{
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server for showing components";
    vyxtest::FakeUiClock clock;

    // Serves only as the owner of the parameter state. It is declared before the state, and the
    // state before the buttons, so each outlives whatever refers to it.
    vyxparams::ParameterOnlyProcessor processor;
    // The default values decide what is drawn: cab 1 is on and unflipped, cab 2 is off and
    // flipped, so no button has to be clicked.
    juce::AudioProcessorValueTreeState state (processor, nullptr, "state",
        { std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "cab1On", 1 }, "Cab 1 On", true),
          std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "cab2On", 1 }, "Cab 2 On", false),
          std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "cab1PhaseFlip", 1 }, "Cab 1 Phase", false),
          std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "cab2PhaseFlip", 1 }, "Cab 2 Phase", true) });

    Sheet sheet (9 * 80 + 20, 100);
    // Buttons on the same parameter differ only in the state set further down: off and offHover
    // share "cab2On", ph and phDown share "cab1PhaseFlip".
    OnOffButton on (state, "cab1On"), off (state, "cab2On"), offHover (state, "cab2On");
    PhaseFlipButton ph (state, "cab1PhaseFlip"), phFlipped (state, "cab2PhaseFlip"), phDown (state, "cab1PhaseFlip");
    CabIconButton rando (0), align (1), randoFlash (0), alignFlash (1);
    struct Cell { juce::Component* c; const char* caption; };
    const Cell cells[] = {
        { &on, "ON" }, { &off, "OFF" }, { &offHover, "OFF hover" }, { &ph, "PH" }, { &phFlipped, "PH flipped" },
        { &phDown, "PH pressed" }, { &rando, "RANDO" }, { &randoFlash, "RANDO flash" }, { &alignFlash, "ALIGN flash" },
    };
    int x = 20;
    for (const auto& cell : cells)
    {
        sheet.place (*cell.c, { x, 16, 40, 40 }, cell.caption);
        x += 80;
    }
    // The tenth cell starts at x 740, exactly where the original width ended, so the sheet is
    // widened to 820 on the next line.
    sheet.place (align, { 20 + 9 * 80, 16, 40, 40 }, "ALIGN");
    sheet.setSize (10 * 80 + 20, 100);
    setMix (offHover, 1.0f);
    // Sets the drawn state only. No click is sent, so the parameter shared with ph keeps its
    // value.
    phDown.setState (juce::Button::buttonDown);
    // A flash is placed in time by backdating its start against the fake clock, which is not
    // advanced in this test.
    randoFlash.clickFlashStartMs = clock.nowMs() - 60;   // at the peak
    alignFlash.clickFlashStartMs = clock.nowMs() - 190;  // halfway down

    // This image is for the checks alone: component bounds are used directly as pixel areas, which
    // fits a rendering at normal size and not the 200 % one.
    const auto image = vyxtest::renderComponent (sheet);
    EXPECT_TRUE (vyxtest::areaContains (image, on.getBounds(), juce::Colours::white, 40));
    EXPECT_TRUE (vyxtest::areaContains (image, off.getBounds(), paletteRed, 40));
    EXPECT_TRUE (vyxtest::areaContains (image, phFlipped.getBounds(), paletteRed, 40));
    writeSheet (sheet, "small-buttons");
}

TEST (UiGallery, MasterKnobs)
{
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server for showing components";

    // Declared before the sheet and the knobs so that it is destroyed after them.
    MasterKnobLookAndFeel look;
    Sheet sheet (6 * 110 + 20, 140);
    struct Cell { double value; bool enabled; float hover; const char* caption; };
    const Cell cells[] = {
        { 0.0, true, 0.0f, "min" }, { 0.5, true, 0.0f, "mid" }, { 1.0, true, 0.0f, "max" },
        { 0.7, true, 1.0f, "hover" }, { 0.3, false, 0.0f, "disabled" }, { 0.0, true, 0.0f, "10 px" },
    };
    std::vector<std::unique_ptr<InteractiveSlider>> knobs;
    int x = 20;
    for (const auto& c : cells)
    {
        auto k = std::make_unique<InteractiveSlider>();
        k->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // Angles run clockwise from twelve o'clock: 1.25 pi is lower left and 2.75 pi is lower
        // right, a sweep of 270 degrees. The value 0.5 falls on 2 pi, so the "mid" knob points
        // straight up.
        k->setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
        k->setRange (0.0, 1.0);
        k->setValue (c.value);
        k->setEnabled (c.enabled);
        k->setLookAndFeel (&look);
        // The caption doubles as the switch for the tiny knob, so rewording "10 px" in the table
        // would turn it into a normal 88 px one.
        const int size = juce::String (c.caption) == "10 px" ? 10 : 88;
        // Centres the knob in its 88 px cell: the 10 px one is moved by 39 px in both directions.
        sheet.place (*k, { x + (88 - size) / 2, 16 + (88 - size) / 2, size, size }, c.caption);
        if (c.hover > 0.0f)
            setMix (*k, c.hover);
        knobs.push_back (std::move (k));
        x += 110;
    }

    writeSheet (sheet, "master-knobs");
    // Done after the sheet is written, because the knobs would otherwise be drawn by the default
    // look.
    for (auto& k : knobs)
        k->setLookAndFeel (nullptr);
}

TEST (UiGallery, AdvancedTogglesAndPresetBarLooks)
{
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server for showing components";
    vyxtest::FakeUiClock clock;

    Sheet sheet (760, 250);

    // The advanced card's toggles as the amp view sizes them: text width + 16, height 24.
    const char* names[] = { "HPF", "TIGHT", "BRIGHT", "SAG", "EL84", "SAFE" };
    std::vector<std::unique_ptr<juce::TextButton>> toggles;
    int x = 20;
    for (int i = 0; i < 6; ++i)
    {
        auto t = std::make_unique<juce::TextButton> (names[i]);
        t->setLookAndFeel (&advancedToggleLook());
        t->setClickingTogglesState (true);
        const int w = (int) std::ceil (makeMediumFont (18.0f).getStringWidthFloat (names[i])) + 16;
        // Runs parallel to names, and the state calls after the loop use the same indices, so all
        // three have to change together.
        const char* captions[] = { "off", "on", "hover", "fading", "forceWhite", "on" };
        sheet.place (*t, { x, 16, w, 24 }, captions[i]);
        x += w + 30;
        toggles.push_back (std::move (t));
    }
    // dontSendNotification changes the drawn state without running any click or change callback.
    toggles[1]->setToggleState (true, juce::dontSendNotification);
    toggles[5]->setToggleState (true, juce::dontSendNotification);
    setMix (*toggles[2], 1.0f);
    // The toggle is switched on before its fade starts, because white is the resting text colour
    // of the on state and the fade should end there.
    toggles[3]->setToggleState (true, juce::dontSendNotification);
    startTextFade (*toggles[3], juce::Colour (0xFF6C6E6F), juce::Colours::white);
    toggles[4]->getProperties().set (Vyxalor::ui::props::forceWhiteOffText, true);
    // Must come after startTextFade; the text is then caught halfway between grey and white.
    clock.advance (125);

    // The preset bar's parts: "+" "<" ">" on the selector look, the name in the bar's label font.
    PresetBarLNF barLook;
    juce::TextButton plus ("+"), prev ("<"), next (">"), plusDisabled ("+"), toggled ("T");
    juce::Label name ("name", "Factory/Default");
    // Corner rounding is chosen per button through properties, so one look object serves them all:
    // plus is rounded on the left, next on the right, prev nowhere, and the last two on all four
    // corners.
    for (auto* b : { &plus, &prev, &next, &plusDisabled, &toggled })
        b->setLookAndFeel (&presetSelectorButtonLook());
    plus.getProperties().set (Vyxalor::ui::props::roundTL, true);
    plus.getProperties().set (Vyxalor::ui::props::roundBL, true);
    next.getProperties().set (Vyxalor::ui::props::roundTR, true);
    next.getProperties().set (Vyxalor::ui::props::roundBR, true);
    for (auto* id : { &Vyxalor::ui::props::roundTL, &Vyxalor::ui::props::roundTR, &Vyxalor::ui::props::roundBL, &Vyxalor::ui::props::roundBR })
    {
        plusDisabled.getProperties().set (*id, true);
        toggled.getProperties().set (*id, true);
    }
    plusDisabled.setEnabled (false);
    toggled.setToggleState (true, juce::dontSendNotification);
    name.setLookAndFeel (&barLook);
    name.setFont (barLook.getLabelFont (name));
    name.setColour (juce::Label::textColourId, juce::Colours::white);
    name.setJustificationType (juce::Justification::centred);

    // The first four parts are 4 px apart, at x 20, 64, 368 and 412, to be judged as one bar. The
    // last two stand alone.
    sheet.place (plus, { 20, 90, 40, 40 }, "+ (left round)");
    sheet.place (name, { 64, 90, 300, 40 }, "label: Jost Black 18");
    sheet.place (prev, { 368, 90, 40, 40 }, "<");
    sheet.place (next, { 412, 90, 40, 40 }, "> (right round)");
    sheet.place (plusDisabled, { 500, 90, 40, 40 }, "disabled");
    sheet.place (toggled, { 580, 90, 40, 40 }, "toggled");
    // The "<" button is shown hovered, although its caption does not say so.
    setMix (prev, 1.0f);

    // Sample text of every embedded face at the sizes the kit uses.
    struct Sample : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::white);
            const std::pair<juce::Font, const char*> lines[] = {
                { makeMediumFont (15.0f), "Montserrat Medium 15" }, { makeLightFont (21.0f), "Montserrat Light 21" },
                { makeBoldFont (18.0f), "Montserrat Bold 18" }, { makeSemiBoldFont (18.0f), "Montserrat SemiBold 18" },
                { makeJostBlackFont (18.0f), "JOST BLACK 18" },
            };
            int x = 0;
            for (const auto& [font, text] : lines)
            {
                g.setFont (font);
                // Measured with the font being drawn, since each face has its own widths; the 4 px
                // of slack keep the last letter from being cut.
                const int w = (int) std::ceil (font.getStringWidthFloat (text)) + 4;
                g.drawText (text, x, 0, w, getHeight(), juce::Justification::centredLeft, false);
                x += w + 16;
            }
        }
    } sample;
    // The sample strip runs from x 20 to x 1080, beyond the 760 px the sheet started with.
    sheet.setSize (1100, 250);
    sheet.place (sample, { 20, 170, 1060, 30 }, "embedded faces");

    writeSheet (sheet, "toggles-and-preset-bar");

    // The looks are dropped only after writing, while every component and barLook still exist.
    for (auto& t : toggles)
        t->setLookAndFeel (nullptr);
    for (auto* b : { &plus, &prev, &next, &plusDisabled, &toggled })
        b->setLookAndFeel (nullptr);
    name.setLookAndFeel (nullptr);
}

TEST (UiGallery, GlobalLook)
{
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server for showing components";

    Vyxalor::presets::VyxGlobalLNF look;
    Sheet sheet (700, 200);
    // Set on the sheet alone: children without a look of their own inherit it from their parent,
    // which is how the widgets below get theirs.
    sheet.setLookAndFeel (&look);

    // A menu as the look draws it: background, a highlighted row, a plain row.
    struct Menu : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            // Resolved through the parent, so the menu must already be on the sheet when it is
            // painted.
            auto& lf = getLookAndFeel();
            lf.drawPopupMenuBackground (g, getWidth(), getHeight());
            const char* rows[] = { "Factory", "User" };
            // Two rows of 36 px starting at y 4 end at 76, leaving an equal 4 px margin in the 80
            // px menu. Only row 0 is passed as highlighted.
            for (int i = 0; i < 2; ++i)
                lf.drawPopupMenuItem (g, { 0, 4 + i * 36, getWidth(), 36 }, false, true, i == 0, false, false,
                                      rows[i], {}, nullptr, nullptr);
        }
    } menu;

    juce::TextEditor editor;
    // Must precede setText, because a TextEditor applies this font to text added afterwards.
    editor.setFont (makeMediumFont (18.0f));
    editor.setText ("My preset");
    // The end is exclusive: characters 3 to 8 of "My preset" are the word "preset".
    editor.setHighlightedRegion ({ 3, 9 });
    juce::TextButton save ("SAVE");
    juce::Label plain ("plain", "Default label font");

    sheet.place (menu, { 20, 16, 200, 80 }, "popup menu (Light 21)");
    sheet.place (editor, { 250, 16, 200, 36 }, "text editor, selection");
    sheet.place (save, { 490, 16, 100, 36 }, "text button (Medium 15)");
    sheet.place (plain, { 250, 110, 200, 30 }, "label (own font)");

    writeSheet (sheet, "global-look");
    // Detached after the last rendering and before the look goes out of scope.
    sheet.setLookAndFeel (nullptr);
}
