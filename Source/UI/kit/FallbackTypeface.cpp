/*
 * Splits text into runs that one face can draw, lays each run out with that face and joins the
 * offsets. The choice of face is made per character and remembered, and since glyph numbers are
 * character codes, the drawing methods look up the same choice that layout used. Characters
 * missing from the embedded face go to a process-wide cache that asks fontconfig for a font file
 * and opens it. Both levels of cache have their own lock, taken in the order typeface first,
 * system cache second.
 */
#include "FallbackTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace Vyxalor::ui
{
    namespace
    {
        // A glyph with an empty path counts as missing, so a face that merely accepts the code
        // without drawing anything is turned down.
        bool outlines (juce::Typeface& typeface, juce::juce_wchar c)
        {
            juce::Path path;
            return typeface.getOutlineForGlyph ((int) c, path) && ! path.isEmpty();
        }

        /** System typefaces by file, made once each: a font found for one character serves its neighbours. */
        class SystemFaces final : public juce::DeletedAtShutdown
        {
        public:
            // Resets the singleton pointer, which would otherwise dangle once the framework
            // deletes this object at shutdown.
            ~SystemFaces() override { clearSingletonInstance(); }

            juce::Typeface::Ptr with (juce::juce_wchar c)
            {
                // Held through the fontconfig query and the font loading, so two threads asking
                // for the same character do the work once.
                const juce::ScopedLock sl (lock);

                if (const auto known = byCharacter.find (c); known != byCharacter.end())
                    return known->second;

                // This inserts a null entry before the search, so each return below leaves the
                // answer remembered, a failure included, and fontconfig is not asked about `c`
                // again. The reference stays good because map entries do not move.
                auto& result = byCharacter[c];
                const auto match = matchFor (c);

                if (match.file.isEmpty())
                    return result;

                // A null entry here is not final, unlike in byCharacter: the next character
                // matched to this file tries to load it again.
                auto& typeface = byFile[match.file];

                if (typeface == nullptr)
                {
                    // By name first (the framework maps the file); the file's bytes when the name misleads.
                    // A name the framework does not know gives a face without glyphs, which borrows
                    // the framework's own fallback: only a face of the name asked is this font.
                    typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (match.family, match.style, 10.0f));

                    if (typeface == nullptr || typeface->getName() != match.family || ! outlines (*typeface, c))
                    {
                        juce::MemoryBlock bytes;
                        // The bytes are used only for index 0, as this call has no way to name a
                        // later face inside a collection file.
                        typeface = match.index == 0 && juce::File (match.file).loadFileAsData (bytes) && bytes.getSize() > 0
                                       ? juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize())
                                       : nullptr;
                    }
                }

                // Needed even for a face already in byFile: it was loaded for another character
                // and may not draw this one. In that case `c` stays null while the face is kept
                // for others.
                if (typeface != nullptr && outlines (*typeface, c))
                    result = typeface;

                return result;
            }

            // `false` lets the instance be built again if someone asks after it was deleted.
            JUCE_DECLARE_SINGLETON (SystemFaces, false)

        private:
            struct Match { juce::String file, family, style; int index = 0; };

            // Asks fontconfig for a sans-serif font holding `c`. An empty `file` in the result
            // means none was found; family, style and index are extras that keep their defaults
            // when fontconfig lacks them.
            static Match matchFor (juce::juce_wchar c)
            {
                Match match;
                auto* pattern = FcPatternCreate();
                auto* wanted = FcCharSetCreate();

                if (pattern == nullptr || wanted == nullptr || ! FcCharSetAddChar (wanted, (FcChar32) c))
                {
                    // Either object may exist without the other at this point, so each is released
                    // on its own.
                    if (wanted != nullptr) FcCharSetDestroy (wanted);
                    if (pattern != nullptr) FcPatternDestroy (pattern);
                    return match;
                }

                // The pattern keeps its own hold on the set, so `wanted` still has to be destroyed
                // at the end.
                FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
                FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
                // FcFontMatch expects a pattern that has been through both substitutions, the
                // configuration's rules first and the defaults second.
                FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
                FcDefaultSubstitute (pattern);

                FcResult result = FcResultNoMatch;

                if (auto* found = FcFontMatch (nullptr, pattern, &result))
                {
                    // These pointers belong to `found` and die with it, which is why the strings
                    // are copied into `match` before FcPatternDestroy.
                    FcCharSet* has = nullptr;
                    FcChar8* file = nullptr;
                    FcChar8* family = nullptr;
                    FcChar8* style = nullptr;
                    int index = 0;

                    // The best match may still lack the character; it is of no use then.
                    if (FcPatternGetCharSet (found, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar (has, (FcChar32) c)
                        && FcPatternGetString (found, FC_FILE, 0, &file) == FcResultMatch)
                    {
                        match.file = juce::String::fromUTF8 (reinterpret_cast<const char*> (file));
                        if (FcPatternGetString (found, FC_FAMILY, 0, &family) == FcResultMatch)
                            match.family = juce::String::fromUTF8 (reinterpret_cast<const char*> (family));
                        if (FcPatternGetString (found, FC_STYLE, 0, &style) == FcResultMatch)
                            match.style = juce::String::fromUTF8 (reinterpret_cast<const char*> (style));
                        if (FcPatternGetInteger (found, FC_INDEX, 0, &index) == FcResultMatch)
                            match.index = index;
                    }

                    FcPatternDestroy (found);
                }

                FcCharSetDestroy (wanted);
                FcPatternDestroy (pattern);
                return match;
            }

            // Guards both maps.
            juce::CriticalSection lock;
            std::map<juce::juce_wchar, juce::Typeface::Ptr> byCharacter;
            std::map<juce::String, juce::Typeface::Ptr> byFile;
        };

        JUCE_IMPLEMENT_SINGLETON (SystemFaces)
    }

    //==============================================================================================
    FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr p, const void* data, int size)
        : juce::Typeface (p->getName(), p->getStyle()), primary (std::move (p))
    {
        // A second FreeType view of the same bytes, used only to ask which characters exist.
        // FreeType does not copy memory it opens a face on, hence the lifetime rule for `data`. If
        // either step fails, `face` stays null and primaryHas then turns the fallback off.
        FT_Library ftLibrary = nullptr;
        FT_Face ftFace = nullptr;

        if (FT_Init_FreeType (&ftLibrary) == 0)
        {
            if (FT_New_Memory_Face (ftLibrary, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &ftFace) != 0)
                ftFace = nullptr;
        }

        library = ftLibrary;
        face = ftFace;
    }

    FallbackTypeface::~FallbackTypeface()
    {
        // The face goes first: closing the library frees its faces too, and FT_Done_Face would
        // then work on freed memory.
        if (face != nullptr)
            FT_Done_Face (static_cast<FT_Face> (face));
        if (library != nullptr)
            FT_Done_FreeType (static_cast<FT_Library> (library));
    }

    juce::Typeface::Ptr FallbackTypeface::systemTypefaceWith (juce::juce_wchar c)
    {
        return SystemFaces::getInstance()->with (c);
    }

    // Runs under the lock faceFor holds, since one FT_Face must not be used by two threads at
    // once. Index 0 is FreeType's answer for a character the face does not map.
    bool FallbackTypeface::primaryHas (juce::juce_wchar c)
    {
        // Without its own view of the face every character counts as covered: no fallback at all.
        return face == nullptr || FT_Get_Char_Index (static_cast<FT_Face> (face), (FT_ULong) c) != 0;
    }

    juce::Typeface::Ptr FallbackTypeface::faceFor (juce::juce_wchar c)
    {
        const juce::ScopedLock sl (lock);

        if (const auto known = chosen.find (c); known != chosen.end())
            return known->second;

        juce::Typeface::Ptr typeface = primary;

        // Controls and spaces keep the embedded face's box and advance.
        if (c > 0x20 && ! primaryHas (c))
            if (auto system = systemTypefaceWith (c))
                typeface = system;

        // The choice is final for this object's lifetime, also when no system font was found and
        // the embedded face stands in. Layout and drawing therefore cannot disagree about a
        // character.
        chosen[c] = typeface;
        return typeface;
    }

    // Metrics come from the embedded face alone, so a borrowed glyph does not change the line
    // height.
    float FallbackTypeface::getAscent() const               { return primary->getAscent(); }
    float FallbackTypeface::getDescent() const              { return primary->getDescent(); }
    float FallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }

    float FallbackTypeface::getStringWidth (const juce::String& text)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions (text, glyphs, offsets);
        // The last offset is the end of the last glyph, which makes it the total width.
        return offsets.isEmpty() ? 0.0f : offsets.getLast();
    }

    void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
    {
        // Runs of characters drawn by one face are laid out by that face, so kerning inside a run stays.
        float x = 0.0f;
        bool first = true;

        for (auto t = text.getCharPointer(); ! t.isEmpty();)
        {
            auto runStart = t;
            auto typeface = faceFor (*t);
            int length = 0;

            // The first pass always succeeds, because faceFor returns the remembered face for the
            // same character, so the outer loop moves on each time. Faces are compared by pointer:
            // neighbours served by one system file stay in one run.
            while (! t.isEmpty() && faceFor (*t) == typeface)
            {
                ++t;
                ++length;
            }

            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            typeface->getGlyphPositions (juce::String (runStart, (size_t) length), runGlyphs, runOffsets);

            if (first)
                xOffsets.add (0.0f);

            first = false;
            glyphs.addArray (runGlyphs);

            // A run's entry 0 is skipped because it is the point where the previous run ended.
            // Offsets {0, 5, 11} followed by a run with {0, 10} become {0, 5, 11, 21}: three
            // glyphs, four offsets.
            for (int i = 1; i < runOffsets.size(); ++i)
                xOffsets.add (x + runOffsets.getUnchecked (i));

            if (! runOffsets.isEmpty())
                x += runOffsets.getLast();
        }

        // Reached only for empty text; the embedded face decides what that yields.
        if (first)
            primary->getGlyphPositions (text, glyphs, xOffsets);
    }

    bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
    {
        // The glyph number is the character code, so this finds the face that laid the glyph out.
        return faceFor ((juce::juce_wchar) glyphNumber)->getOutlineForGlyph (glyphNumber, path);
    }

    juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
    {
        return faceFor ((juce::juce_wchar) glyphNumber)->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }
}
