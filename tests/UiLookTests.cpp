/*
 * Pins down what the kit's looks draw and which fonts, colours and typefaces they hand out. The
 * drawing tests bring a component into a state through its toggle state, properties, hover entry
 * or the fake clock, render it over black and compare pixels with the expected colour. Hover
 * entries and fades live in registries outside the components, so a test has to clear what it
 * registered or it would leak into the next one. The remaining tests query a look directly, and
 * one installs it as the framework's default to exercise the path through the typeface cache.
 */
#include "support/UiTestSupport.h"

#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/EditorLooks.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/MasterKnobLook.h"
#include "UI/kit/Palette.h"
#include "UI/kit/VyxGlobalLNF.h"

static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment);

namespace
{
    // Restores the component to no look (as owners do before teardown) and forgets its registry entries.
    struct Styled
    {
        // Keeps only a reference, so declare it after the component: it is then destroyed first
        // and can still reach it.
        Styled (juce::Component& c, juce::LookAndFeel& look) : component (c) { component.setLookAndFeel (&look); }
        ~Styled()
        {
            component.setLookAndFeel (nullptr);
            purgeRegistriesUnder (component);
        }
        juce::Component& component;
    };

    // The brightest pixel of the text area: the colour the text is drawn in.
    juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Only works for text lighter than what surrounds it. An area with nothing brighter than
        // black returns black, so missing text shows up as a mismatch.
        juce::Colour best = juce::Colours::black;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    }
}

//==================================================================================================
TEST (AdvancedToggleLook, TextColourFollowsStateHoverForceWhiteAndFade)
{
    vyxtest::FakeUiClock clock;
    juce::TextButton toggle ("HPF");
    toggle.setBounds (0, 0, 80, 30);
    toggle.setClickingTogglesState (true);
    // From here on the toggle is drawn by the shared look, until the end of the test detaches it.
    Styled styled (toggle, advancedToggleLook());

    const auto grey = juce::Colour (0xFF6C6E6F), hoverTarget = juce::Colour (0xFFB6B7B7), white = juce::Colours::white;
    struct Case { const char* what; bool on, forceWhite; float hover; juce::Colour text; };
    // Hover pulls the off text towards hoverTarget even when it is forced white, and has no effect
    // on the on text. Half hovered, the red channel lies midway between 108 and 182, at about 145.
    const Case cases[] = {
        { "off", false, false, 0.0f, grey },
        { "off, hovered", false, false, 1.0f, hoverTarget },
        { "off, half hovered", false, false, 0.5f, grey.interpolatedWith (hoverTarget, 0.5f) },
        { "off, forced white", false, true, 0.0f, white },
        { "off, forced white, hovered", false, true, 1.0f, hoverTarget },
        { "on, hovered", true, false, 1.0f, white },
    };
    // One entry serves the whole loop, which only changes its mix.
    registerHoverTarget (toggle, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        toggle.setToggleState (c.on, juce::dontSendNotification);
        toggle.getProperties().set (Vyxalor::ui::props::forceWhiteOffText, c.forceWhite);
        findHoverEntry (toggle)->mix = c.hover;
        // The colour function is compared exactly, while the drawn text below gets a tolerance
        // because thin antialiased strokes may not reach full coverage.
        EXPECT_EQ (AdvancedAmpToggleButtonLookAndFeel::restingTextColour (toggle, c.on).getARGB(), c.text.getARGB());
        const auto image = vyxtest::renderComponentOver (toggle, juce::Colours::black);
        // Tolerance 0: even a faint background would lift these pixels off black.
        EXPECT_TRUE (vyxtest::pixelIs (image, 2, 2, juce::Colours::black, 0));   // no background
        EXPECT_TRUE (vyxtest::pixelIs (image, 0, 0, juce::Colours::black, 0));
        const auto text = brightestIn (image, toggle.getLocalBounds());
        // One channel is enough, as the colours here are white or nearly neutral greys.
        EXPECT_LE (std::abs ((int) text.getRed() - (int) c.text.getRed()), 8);
    }

    // A running fade wins over the state colour until it ends.
    toggle.getProperties().set (Vyxalor::ui::props::forceWhiteOffText, false);
    // The last table case left the mix at 1, so it is reset to keep hover out of the fade check.
    findHoverEntry (toggle)->mix = 0.0f;
    toggle.setToggleState (true, juce::dontSendNotification);
    // The toggle is on, so its state colour alone would be white. A reading near 181, halfway
    // between 108 and 255, can only come from the fade.
    startTextFade (toggle, grey, white);
    clock.advance (125);
    const auto halfway = grey.interpolatedWith (white, 0.5f);
    EXPECT_NEAR (brightestIn (vyxtest::renderComponentOver (toggle, juce::Colours::black), toggle.getLocalBounds()).getRed(),
                 halfway.getRed(), 8);
    // Now 250 ms have passed since the start, the fade is over and the state colour is back.
    clock.advance (125);
    EXPECT_NEAR (brightestIn (vyxtest::renderComponentOver (toggle, juce::Colours::black), toggle.getLocalBounds()).getRed(), 255, 8);

    // The odd button height shows that the font size does not depend on it.
    EXPECT_FLOAT_EQ (advancedToggleLook().getTextButtonFont (toggle, 300).getHeight(), 18.0f);
}

TEST (PresetSelectorLook, CornersFillOverlaysAndDisabledText)
{
    juce::TextButton button ("+");
    button.setBounds (0, 0, 60, 40);
    Styled styled (button, presetSelectorButtonLook());
    const auto base = juce::Colour (0xFF383838);

    // Round left only: the left corner pixel is background, the right one is filled.
    button.getProperties().set (Vyxalor::ui::props::roundTL, true);
    button.getProperties().set (Vyxalor::ui::props::roundBL, true);
    // The button is 60 by 40, so the corner pixels are at x 0 and 59, y 0 and 39. A rounded corner
    // leaves the black backdrop visible there.
    auto image = vyxtest::renderComponentOver (button, juce::Colours::black);
    EXPECT_TRUE (vyxtest::pixelIs (image, 0, 0, juce::Colours::black, 0));
    EXPECT_TRUE (vyxtest::pixelIs (image, 0, 39, juce::Colours::black, 0));
    EXPECT_TRUE (vyxtest::pixelIs (image, 59, 0, base, 1));
    EXPECT_TRUE (vyxtest::pixelIs (image, 59, 39, base, 1));
    EXPECT_TRUE (vyxtest::pixelIs (image, 5, 20, base, 1));

    // In hover, -1 means no registry entry at all, 0 an entry at rest and 1 a fully hovered one.
    struct Case { const char* what; bool toggled, suppress, enabled; int hover; bool down; juce::Colour fill; };
    // Lays white of the given 8-bit alpha over the colour: 0x14 on the base lifts each channel
    // from 56 to about 72.
    const auto overlay = [] (juce::Colour c, int alpha) { return c.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) alpha)); };
    // Down starts from the hover fill even without a hover entry. Disabled drops the toggle
    // overlay and makes the fill translucent, so over black its channels fall from 56 to about 39.
    const Case cases[] = {
        { "idle", false, false, true, -1, false, base },
        { "hover entry 1", false, false, true, 1, false, juce::Colour (0xFF4C4C4C) },
        { "toggled", true, false, true, 0, false, overlay (base, 0x14) },
        { "toggled, overlay suppressed", true, true, true, 0, false, base },
        { "down", false, false, true, -1, true, overlay (overlay (juce::Colour (0xFF4C4C4C), 0x00), 0x0F) },
        { "disabled, toggled", true, false, false, 0, false, base.withAlpha ((juce::uint8) 0xB2) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.getProperties().set (Vyxalor::ui::props::suppressToggleOverlay, c.suppress);
        button.setEnabled (c.enabled);
        // Set after setEnabled, which can make the button work out its state anew and lose the
        // pressed one.
        button.setState (c.down ? juce::Button::buttonDown : juce::Button::buttonNormal);
        // Entries from the previous case must go, or the cases that expect none would be drawn
        // hovered.
        hoverRegistry().clear();
        if (c.hover >= 0)
        {
            registerHoverTarget (button, false);
            findHoverEntry (button)->mix = (float) c.hover;
        }
        image = vyxtest::renderComponentOver (button, juce::Colours::black);
        // This point lies inside the square top right corner and clear of the centred "+", so it
        // shows pure fill. The expected fill is laid over black because the disabled one is
        // translucent.
        EXPECT_TRUE (vyxtest::pixelIs (image, 55, 5, juce::Colours::black.overlaidWith (c.fill), 1));
    }

    // Text: white, 0x59 alpha when disabled; Medium 21 whatever the height.
    button.setState (juce::Button::buttonNormal);
    button.setToggleState (false, juce::dontSendNotification);
    hoverRegistry().clear();
    button.setEnabled (true);
    // The rectangle covers the middle of the button, where the "+" is drawn.
    EXPECT_GT (brightestIn (vyxtest::renderComponentOver (button, juce::Colours::black), { 20, 5, 20, 30 }).getRed(), 240);
    button.setEnabled (false);
    // White at alpha 0x59 over the dimmed fill of about 39 comes to roughly 114, just under the
    // limit.
    EXPECT_LT (brightestIn (vyxtest::renderComponentOver (button, juce::Colours::black), { 20, 5, 20, 30 }).getRed(), 120);
    EXPECT_FLOAT_EQ (presetSelectorButtonLook().getTextButtonFont (button, 10).getHeight(), 21.0f);
}

TEST (NoDrawLook, ButtonsAndSlidersPaintNothingButStillTakeClicks)
{
    juce::TextButton button ("hidden");
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    button.setBounds (0, 0, 50, 20);
    slider.setBounds (0, 0, 50, 20);
    // Both are destroyed before the slider and the button, so each look is detached in time.
    Styled a (button, noDrawLook()), b (slider, noDrawLook());

    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // The casts give the list a single element type, which the compiler cannot deduce from two
    // different pointers.
    for (juce::Component* c : { (juce::Component*) &button, (juce::Component*) &slider })
    {
        const auto image = vyxtest::renderComponentOver (*c, juce::Colours::black);
        // Every pixel must be exactly black; the ASSERT stops at the first that is not, instead of
        // reporting up to a thousand.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_TRUE (vyxtest::pixelIs (image, x, y, juce::Colours::black, 0));
    }
    button.triggerClick();   // the click arrives through a posted message
    // Dispatches messages in 5 ms slices until the click arrives. The 60 second limit turns a lost
    // click into a failed check below instead of a hang.
    for (const auto end = juce::Time::getMillisecondCounter() + 60000; clicks == 0 && juce::Time::getMillisecondCounter() < end;)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (button.hitTest (10, 10));
}

TEST (PresetBarLNF, FontsAreMedium18Light18AndJostBlack18)
{
    PresetBarLNF look;
    juce::TextButton button;
    juce::Label label;
    // Three very different heights must give equal fonts, so the look ignores the button height it
    // is passed.
    for (int height : { 10, 40, 300 })
        EXPECT_EQ (look.getTextButtonFont (button, height), makeMediumFont (18.0f));
    EXPECT_EQ (look.getPopupMenuFont(), makeLightFont (18.0f));
    EXPECT_EQ (look.getLabelFont (label), makeJostBlackFont (18.0f));
}

//==================================================================================================
TEST (VyxGlobalLNF, PaletteAndFonts)
{
    Vyxalor::presets::VyxGlobalLNF look;
    struct Case { int id; juce::uint32 argb; };
    // The values include alpha: 0x00000000 makes the button fill and the unfocused outline
    // invisible, 0x42 gives a selection of about 26 % opacity and 0xCC a scroll thumb of 80 %.
    const Case cases[] = {
        { juce::PopupMenu::backgroundColourId, 0xFF4C4C4C },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xFF1C1C1C },
        { juce::PopupMenu::textColourId, 0xFFF2F0E9 },
        { juce::TextEditor::backgroundColourId, 0xFF2D2D2D },
        { juce::TextEditor::textColourId, 0xFFF2F0E9 },
        { juce::TextEditor::outlineColourId, 0x00000000 },
        { juce::TextEditor::focusedOutlineColourId, 0xFFD368AC },
        { juce::TextEditor::highlightColourId, 0x42D368AC },
        { juce::TextEditor::highlightedTextColourId, 0xFFFFFFFF },
        { juce::CaretComponent::caretColourId, 0xFFD368AC },
        { juce::ScrollBar::thumbColourId, 0xCCD368AC },
        { juce::ScrollBar::trackColourId, 0xFF383838 },
        { juce::TextButton::buttonColourId, 0x00000000 },
        { juce::TextButton::textColourOnId, 0xFFFFFFFF },
        { juce::TextButton::textColourOffId, 0xFFFFFFFF },
    };
    for (const auto& c : cases)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;

    juce::TextButton button;
    juce::Label label;
    // A size found nowhere else in this test, so getting it back proves that the look returns the
    // label's own font.
    label.setFont (juce::Font (33.0f));
    EXPECT_EQ (look.getTextButtonFont (button, 90), makeMediumFont (15.0f));
    EXPECT_EQ (look.getPopupMenuFont(), makeLightFont (21.0f));
    EXPECT_EQ (look.getLabelFont (label), label.getFont());
}

TEST (VyxGlobalLNF, TypefaceForFontPrefersTheFontsOwnThenMatchesBoldLightMedium)
{
    using Vyxalor::ui::EmbeddedFont;
    using Vyxalor::ui::embeddedTypeface;
    // Without the embedded faces the expected pointers below would be null and the comparisons
    // meaningless, so the test stops.
    ASSERT_NE (embeddedTypeface (EmbeddedFont::medium), nullptr) << "the embedded fonts were not fetched";

    // These raw pointers are only compared for identity and never dereferenced.
    const auto medium = embeddedTypeface (EmbeddedFont::medium).get();
    const auto bold = embeddedTypeface (EmbeddedFont::bold).get();
    const auto light = embeddedTypeface (EmbeddedFont::light).get();
    const auto jost = embeddedTypeface (EmbeddedFont::jostBlack).get();

    // Fonts that name no installed face: the cache resolves them to nothing of ours.
    struct Case { const char* what; juce::Font font; juce::Typeface* asDefaultLook; };
    // The Jost case shows that a font's own face comes first, since its name matches none of the
    // words and would end at Medium. "Semi Bold" gives bold because Bold stands there as a
    // separate word, while "SemiBold" is expected to give medium.
    const Case cases[] = {
        { "built on Jost", makeJostBlackFont (20.0f), jost },
        { "built on Medium", makeMediumFont (20.0f), medium },
        { "style Bold", juce::Font ("No Such Face", "Bold", 20.0f), bold },
        { "style Semi Bold", juce::Font ("No Such Face", "Semi Bold", 20.0f), bold },
        { "style SemiBold", juce::Font ("No Such Face", "SemiBold", 20.0f), medium },
        { "name with Light", juce::Font ("Some Light Face", "Regular", 20.0f), light },
        { "name with Medium", juce::Font ("Some Medium Face", "Regular", 20.0f), medium },
        { "anything else", juce::Font ("Whatever", "Italic", 20.0f), medium },
        { "default sans-serif", juce::Font (20.0f), medium },
    };

    // Installed as the default look: the framework's typeface cache asks it, and asking the font for
    // its typeface would ask the cache again; it must answer without looping.
    {
        auto look = std::make_unique<Vyxalor::presets::VyxGlobalLNF>();
        // Changes state for the whole process. Keep to EXPECT until it is undone below, because a
        // failing ASSERT would return early and skip the reset.
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (look->getTypefaceForFont (c.font).get(), c.asDefaultLook);

            // Through the cache, as painting does: a fresh copy of the font without its typeface.
            juce::Font copy (c.font.getTypefaceName(), c.font.getTypefaceStyle(), 21.0f + (float) (&c - cases));
            // The case's index is added to the height, so the nine copies run from 21 to 29. Only
            // the presence of a typeface is required here, as the exact one was checked above.
            EXPECT_NE (copy.getTypefacePtr(), nullptr);
        }

        juce::Image image (juce::Image::ARGB, 100, 40, true);
        juce::Graphics g (image);
        g.setFont (juce::Font ("Another Unknown", 18.0f, juce::Font::plain));
        g.setColour (juce::Colours::white);
        g.drawText ("Text", 0, 0, 100, 40, juce::Justification::centred);
        // Proves that an unknown font name still ends in visible glyphs when it goes through
        // normal painting.
        EXPECT_TRUE (vyxtest::areaContains (image, image.getBounds(), juce::Colours::white, 60));

        // Undone before look is destroyed at the closing brace, so that later tests run on the
        // framework's own default.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // On a component: a font built on an embedded face comes back with it.
    Vyxalor::presets::VyxGlobalLNF look;
    // This look is not the default one, so the answer has to come from the typeface the font
    // already carries.
    EXPECT_EQ (look.getTypefaceForFont (makeBoldFont (12.0f)).get(), bold);
    EXPECT_EQ (look.getTypefaceForFont (makeLightFont (12.0f)).get(), light);
    // For an unknown name only a usable typeface is demanded here, not a particular one.
    EXPECT_NE (look.getTypefaceForFont (juce::Font ("Whatever", 12.0f, juce::Font::plain)), nullptr);
}
