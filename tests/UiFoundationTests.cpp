/*
 * Checks the building blocks that the widgets rest on: lookup of embedded resources, the font
 * helpers and their fallbacks, palette values, the shared look object and the UI clock. Fonts are
 * judged in two ways, by the identity of the typeface object behind a juce::Font and by drawing
 * into an off-screen image and reading its pixels. The typeface tests load their bytes through
 * findUiResource, so when the lookup test fails, look there before blaming the fonts. The global
 * environment is registered during static initialisation, and GoogleTest sets it up before the
 * first test runs.
 */
#include "support/UiTestSupport.h"

#include "UI/kit/FallbackTypeface.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/Palette.h"
#include "UI/kit/UiClock.h"
#include "UI/kit/UiResources.h"

// GoogleTest takes ownership of the environment and deletes it, so this pointer must not be
// deleted; it exists only to make the registration run before main.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment);

namespace
{
    // Paints one line of text and returns the height of the inked rows.
    int inkedHeight (const juce::Font& font, const juce::String& text)
    {
        // Cleared to transparent, so any alpha found later was put there by the text.
        juce::Image image (juce::Image::ARGB, 400, 120, true);
        {
            // The inner scope ends the drawing context before the pixels are read back.
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText (text, 0, 0, 400, 120, juce::Justification::centred, false);
        }

        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 64)
                {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    // Leaves only the x loop, since one inked pixel settles the row. Blank rows
                    // between the first and last inked one still count towards the height.
                    break;
                }

        // Both ends are inclusive: top 40 and bottom 61 give 22 rows. An image without ink gives
        // 0, which callers must rule out before comparing two heights.
        return top < 0 ? 0 : bottom - top + 1;
    }
}

TEST (UiResources, BothSpellingsReachTheSameEntry)
{
    struct Case { const char* resourceName; const char* fileName; };
    // The first spelling is the file name turned into a C++ identifier: dots and spaces become
    // underscores, and a leading digit gets an underscore in front, so "80s Banger.vyx" becomes
    // "_80s_Banger_vyx".
    const Case cases[] = {
        { "QOR_PEDALS_BG_png", "QOR_PEDALS_BG.png" },
        { "MontserratMedium_ttf", "MontserratMedium.ttf" },
        { "JostBlack_ttf", "JostBlack.ttf" },
        { "AMBER_I_wav", "AMBER I.wav" },
        { "_80s_Banger_vyx", "80s Banger.vyx" },
    };

    for (const auto& c : cases)
    {
        int sizeA = 0, sizeB = 0;
        const void* a = Vyxalor::ui::findUiResource (c.resourceName, sizeA);
        const void* b = Vyxalor::ui::findUiResource (c.fileName, sizeB);
        EXPECT_NE (a, nullptr) << c.resourceName;
        // Compares addresses, not contents: both spellings must lead to the same stored bytes.
        EXPECT_EQ (a, b) << c.fileName;
        EXPECT_EQ (sizeA, sizeB) << c.fileName;
    }

    // Near misses that must not match: a missing extension, the wrong case, a space for the dot,
    // spaces for the underscores. A null name has to be answered like an unknown one.
    const char* unknown[] = { "QOR_PEDALS_BG", "qor_pedals_bg.png", "QOR_PEDALS_BG png", "QOR PEDALS BG.png", "", nullptr };
    for (const auto* name : unknown)
    {
        // Starts at a value the lookup would not leave behind, so the check for 0 proves that a
        // failed lookup writes the size.
        int size = -1;
        EXPECT_EQ (Vyxalor::ui::findUiResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0);
    }

    EXPECT_TRUE (Vyxalor::ui::loadUiImage ("QOR_PEDALS_BG.png").isValid());
    EXPECT_EQ (Vyxalor::ui::loadUiImage ("QOR_PEDALS_BG.png").getWidth(), Vyxalor::ui::loadUiImage ("QOR_PEDALS_BG_png").getWidth());
    EXPECT_FALSE (Vyxalor::ui::loadUiImage ("NO_SUCH_png").isValid());
}

TEST (Fonts, HelpersShareOneTypefacePerFaceAndKeepTheHeightAsked)
{
    using MakeFont = juce::Font (*) (float);
    struct Case { MakeFont make; const char* expectedName; const char* expectedStyleWord; };
    const Case cases[] = {
        { makeMediumFont, "Montserrat", "" },
        { makeBoldFont, "Montserrat", "Bold" },
        { makeLightFont, "Montserrat", "" },
        { makeSemiBoldFont, "Montserrat", "" },
        { makeJostBlackFont, "Jost", "" },
    };

    for (const auto& c : cases)
    {
        // Two heights from one helper: the typeface pointers must match while the heights differ,
        // so the height belongs to the font and the face is loaded once.
        const auto small = c.make (12.0f);
        const auto large = c.make (30.0f);
        SCOPED_TRACE (small.getTypefaceName().toStdString() + " / " + small.getTypefaceStyle().toStdString());

        // The embedded fonts are part of every build that fetched them; without them this is the fallback.
        EXPECT_TRUE (small.getTypefaceName().startsWith (c.expectedName));
        EXPECT_NE (small.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (small.getTypefacePtr().get(), large.getTypefacePtr().get());
        EXPECT_FLOAT_EQ (small.getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (large.getHeight(), 30.0f);
        EXPECT_TRUE ((small.getTypefaceName() + " " + small.getTypefaceStyle()).contains (c.expectedStyleWord));
        // A name alone does not prove usable outlines, so the larger font must also leave ink
        // taller than half its height.
        EXPECT_GT (inkedHeight (large, "Hg"), 15);
    }

    // Bold is its own face, not a synthesised bold of Medium.
    EXPECT_NE (makeBoldFont (10.0f).getTypefacePtr().get(), makeMediumFont (10.0f).getTypefacePtr().get());
}

TEST (Fonts, UnusableDataFallsBackToTheDefaultFontAtTheHeightAsked)
{
    const char garbage[] = "this is not a TrueType file at all, just some bytes";
    int fontSize = 0;
    const void* fontData = Vyxalor::ui::findUiResource ("MontserratMedium_ttf", fontSize);
    // The cases below claim up to 2000 bytes of this buffer, so the test stops here if the
    // resource is shorter.
    ASSERT_GT (fontSize, 2000);

    struct Case { const char* what; const void* data; int size; };
    // Each input fails at a different depth: no valid header at all, a table directory whose
    // offsets can point past the end, a header with no table records behind it, and a null
    // pointer.
    const Case cases[] = {
        { "not a font", garbage, (int) sizeof (garbage) },
        { "a font cut short", fontData, 2000 },
        { "its header only", fontData, 12 },
        { "no data", nullptr, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A null typeface is the failure signal, and fontOn turns that null into the default font,
        // so the two calls can be chained without a check between them.
        const auto typeface = Vyxalor::ui::typefaceFromData (c.data, c.size);
        EXPECT_EQ (typeface, nullptr);

        const auto font = Vyxalor::ui::fontOn (typeface, 24.0f);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_FLOAT_EQ (font.getHeight(), 24.0f);

        // Text still draws, about as tall as the same text in the default font.
        const auto reference = inkedHeight (juce::Font (juce::Font::getDefaultSansSerifFontName(), 24.0f, juce::Font::plain), "Hg");
        // Without this, two blank images would pass the comparison below as 0 == 0.
        EXPECT_GT (reference, 10);
        EXPECT_EQ (inkedHeight (font, "Hg"), reference);
    }

    // A valid pointer with length zero must be refused as well, not only the null pointer.
    EXPECT_EQ (Vyxalor::ui::typefaceFromData (garbage, 0), nullptr);
}

TEST (Fonts, CharactersTheEmbeddedFaceLacksAreDrawnWithASystemFontGlyphByGlyph)
{
    using Vyxalor::ui::FallbackTypeface;
    if (FallbackTypeface::systemTypefaceWith (0x65E5) == nullptr)
        GTEST_SKIP() << "no system font has the CJK character U+65E5 (install fonts-droid-fallback or fonts-noto-cjk)";

    int size = 0;
    const void* data = Vyxalor::ui::findUiResource ("MontserratMedium_ttf", size);
    // The same bytes without the fallback wrapper, as the reference for what the embedded face
    // does on its own.
    const auto embeddedOnly = Vyxalor::ui::typefaceFromData (data, size);
    ASSERT_NE (embeddedOnly, nullptr);
    const auto font = makeMediumFont (30.0f);
    // The reference stays valid because font holds a counted pointer to the typeface for the rest
    // of the test.
    auto& typeface = *font.getTypefacePtr();
    ASSERT_NE (dynamic_cast<FallbackTypeface*> (&typeface), nullptr);

    const auto outlineOf = [] (juce::Typeface& t, juce::juce_wchar c)
    {
        // The character code is passed as the glyph number, which every outline comparison here
        // relies on. The path's text form makes two outlines comparable with ==.
        juce::Path path;
        t.getOutlineForGlyph ((int) c, path);
        return path.toString();
    };

    // What the embedded face covers is laid out and drawn by it alone, kerning and all.
    const juce::String latin (juce::CharPointer_UTF8 ("\xc3\x9c" "berdrive \xc3\x91" "and\xc3\xba AV To"));
    // The UTF-8 literal above is split because a hex escape swallows every hex digit after it: the
    // b of "berdrive" would become part of \x9c.
    juce::Array<int> glyphs, embeddedGlyphs;
    juce::Array<float> offsets, embeddedOffsets;
    typeface.getGlyphPositions (latin, glyphs, offsets);
    embeddedOnly->getGlyphPositions (latin, embeddedGlyphs, embeddedOffsets);
    EXPECT_EQ (glyphs, embeddedGlyphs);
    EXPECT_EQ (offsets, embeddedOffsets);
    for (auto t = latin.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        EXPECT_EQ (outlineOf (typeface, c), outlineOf (*embeddedOnly, c)) << (int) c;
    }

    // The framework caches drawn glyphs by font name, style and height: the embedded face alone is
    // drawn at a height the fallback face never is in this process.
    const auto draw = [] (const juce::Font& f, juce::juce_wchar c)
    {
        juce::Image image (juce::Image::ARGB, 80, 60, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (f);
        g.drawSingleLineText (juce::String::charToString (c), 4, 44);
        return image;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        // Walks the size of a only, so both images must have equal dimensions, as those from draw
        // do.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto embeddedFont = Vyxalor::ui::fontOn (embeddedOnly, 29.0f);
    constexpr juce::juce_wchar nowhere = 0x10FFFD;   // a character no font has: the embedded face's box
    // Each font gets its own picture of the box, because one is drawn at height 29 and the other
    // at 30 and their pixels cannot be compared with each other.
    const auto embeddedBox = draw (embeddedFont, nowhere);
    const auto box = draw (font, nowhere);

    // U+266B is optional: it is passed over when no system font has it.
    struct Case { juce::juce_wchar c; bool required; };
    for (const auto& c : { Case { 0x65E5, true }, Case { 0x672C, true }, Case { 0x266B, false } })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.c).toStdString());
        if (! c.required && FallbackTypeface::systemTypefaceWith (c.c) == nullptr)
            continue;

        // If the embedded face did have the character, the checks after this would prove nothing
        // about the fallback, so the test stops.
        ASSERT_TRUE (same (draw (embeddedFont, c.c), embeddedBox)) << "the embedded face was expected to lack it";
        EXPECT_FALSE (same (draw (font, c.c), box)) << "drawn as the box";
        // The borrowed glyph must be exactly the system font's outline, neither scaled nor
        // altered.
        EXPECT_EQ (outlineOf (typeface, c.c), outlineOf (*FallbackTypeface::systemTypefaceWith (c.c), c.c));
        EXPECT_NE (outlineOf (typeface, c.c), outlineOf (*embeddedOnly, c.c));
    }

    // Mixed in one name, every character has its glyph and its own advance.
    const juce::String name (juce::CharPointer_UTF8 ("\xc3\x9c" "berdrive \xc3\x91" "and\xc3\xba \xe6\x97\xa5\xe6\x9c\xac \xe2\x99\xab"));
    // Emptied so that entries from the Latin text cannot be counted in the sizes checked below.
    glyphs.clear();
    offsets.clear();
    typeface.getGlyphPositions (name, glyphs, offsets);
    ASSERT_EQ (glyphs.size(), name.length());
    // Offset i is where glyph i starts, and one extra entry marks the end of the text, which is
    // why the last offset equals the string width.
    ASSERT_EQ (offsets.size(), name.length() + 1);
    for (int i = 1; i < offsets.size(); ++i)
        EXPECT_GT (offsets[i], offsets[i - 1]) << i;
    EXPECT_FLOAT_EQ (offsets.getLast(), typeface.getStringWidth (name));
}

TEST (Palette, ConstantsHoldTheirValues)
{
    struct Case { juce::Colour colour; juce::uint32 argb; };
    // Some names share a value, such as paletteTrack and paletteDarkGrey at 0xFF2D2D2D. Each is
    // listed separately, so changing one of them shows up here.
    const Case cases[] = {
        { paletteControl, 0xFF383838 }, { paletteControlHover, 0xFF4C4C4C }, { paletteMidGrey, 0xFF7A7A7A },
        { paletteDarkGrey, 0xFF2D2D2D }, { paletteNearBlack, 0xFF161616 }, { paletteLightGrey, 0xFFE3E3E3 },
        { paletteTrack, 0xFF2D2D2D }, { paletteRed, 0xFFD90429 }, { paletteGreen, 0xFF15C060 },
        { controlFill, 0xFF383838 }, { controlHoverFill, 0xFF4C4C4C }, { scrollTrackFill, 0xFF383838 },
        { sliderTrackFill, 0xFF2D2D2D },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb);

    EXPECT_EQ (vyxAaxAutomationParameter.toString(), "vyxAaxAutomationParameter");
}

namespace
{
    struct CountedLook : juce::LookAndFeel_V4
    {
        CountedLook() { ++constructed; }
        // Counts constructions over the whole process. The type is private to this test, so no
        // other use of sharedLook can raise the count.
        static inline int constructed = 0;
    };
}

TEST (SharedLooks, OneObjectServesEveryEditorOpenedAndClosed)
{
    for (int round = 0; round < 3; ++round)
    {
        // An "editor" whose children use the shared look, torn down as the editor does.
        juce::Component editor;
        // Declared after the editor, so the buttons are destroyed before their parent.
        juce::TextButton a, b;
        editor.addAndMakeVisible (a);
        editor.addAndMakeVisible (b);
        a.setLookAndFeel (&sharedLook<CountedLook>());
        b.setLookAndFeel (&sharedLook<CountedLook>());
        EXPECT_EQ (&a.getLookAndFeel(), &b.getLookAndFeel());
        a.setLookAndFeel (nullptr);
        b.setLookAndFeel (nullptr);
    }
    // A look built per round would give 3, and one built per call would give 6.
    EXPECT_EQ (CountedLook::constructed, 1);
}

TEST (UiClock, FakeClockDrivesTheUiTimeAndTheSystemCounterReturns)
{
    {
        // Starts 16 ms before the 32-bit counter wraps: advancing by 0x20 passes zero and lands on
        // 0x10. The elapsed time must still come out as 32, and as -32 with the arguments swapped.
        vyxtest::FakeUiClock clock (0xFFFFFFF0u);
        EXPECT_EQ (Vyxalor::ui::uiNowMs(), 0xFFFFFFF0u);
        clock.advance (0x20);
        EXPECT_EQ (Vyxalor::ui::uiNowMs(), 0x10u);
        EXPECT_EQ (Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), 0xFFFFFFF0u), 0x20);
        EXPECT_EQ (Vyxalor::ui::elapsedMs (0xFFFFFFF0u, Vyxalor::ui::uiNowMs()), -0x20);
    }

    // Read between two looks at the system's counter, so no pause of the test's thread between
    // the reads can make it look wrong.
    const auto before = juce::Time::getMillisecondCounter();
    // The fake clock went out of scope above, so this reading has to come from the system counter
    // again.
    const auto now = Vyxalor::ui::uiNowMs();
    const auto after = juce::Time::getMillisecondCounter();
    // Compares signed differences instead of raw readings, so a counter that wraps between two
    // reads does not fail the test.
    EXPECT_GE (Vyxalor::ui::elapsedMs (now, before), 0);
    EXPECT_GE (Vyxalor::ui::elapsedMs (after, now), 0);
}
