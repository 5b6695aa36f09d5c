#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace Vyxalor::ui
{
    /** An embedded typeface that draws the characters it lacks with a system font that has them
        (found through fontconfig), one glyph at a time. Text the embedded face covers is laid out
        and drawn by that face alone, exactly as without the fallback. Glyph numbers are character
        codes, as in the framework's FreeType typefaces. Safe on any thread. */
    class FallbackTypeface final : public juce::Typeface
    {
    public:
        /** `data` and `size` are the TrueType bytes `primary` was made from; they must outlive this. */
        FallbackTypeface (juce::Typeface::Ptr primary, const void* data, int size);
        ~FallbackTypeface() override;

        float getAscent() const override;
        float getDescent() const override;
        float getHeightToPointsFactor() const override;
        float getStringWidth (const juce::String& text) override;
        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
        bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
        juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform&, float fontHeight) override;
        bool isHinted() const override { return primary->isHinted(); }

        /** The typeface that draws `c`: the embedded one when it has the character, else a system
            one that has it, else the embedded one (its missing-glyph box). */
        juce::Typeface::Ptr faceFor (juce::juce_wchar c);

        /** A system typeface with a glyph for `c`, or null (fontconfig finds none, or no fonts). */
        static juce::Typeface::Ptr systemTypefaceWith (juce::juce_wchar c);

    private:
        bool primaryHas (juce::juce_wchar c);

        juce::Typeface::Ptr primary;
        void* library = nullptr;   // FT_Library and FT_Face, kept out of this header
        void* face = nullptr;
        juce::CriticalSection lock;
        std::map<juce::juce_wchar, juce::Typeface::Ptr> chosen;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
    };
}
