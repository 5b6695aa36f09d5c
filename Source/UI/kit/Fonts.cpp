/*
 * Turns embedded font data into shared typefaces and hands out fonts on them. A request goes from
 * a make function to the singleton cache, which on first use finds the resource, checks the bytes
 * with FreeType, has the framework build a typeface and wraps it with the system-font fallback.
 * Failure travels back as a null typeface, which fontOn turns into the default sans-serif font, so
 * callers get a font either way.
 */
#include "Fonts.h"

#include "FallbackTypeface.h"
#include "UiResources.h"

#include <array>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Vyxalor::ui
{
    namespace
    {
        // Opens the bytes in a private FreeType library and closes everything again before
        // returning; nothing of the trial is kept.
        bool isReadableFace (const void* data, int size)
        {
            FT_Library library = nullptr;
            if (FT_Init_FreeType (&library) != 0)
                return false;

            FT_Face face = nullptr;
            bool usable = false;
            if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0)
            {
                // A face without a character map could not turn text into glyphs, so it is refused
                // along with one that has no glyphs.
                usable = face->num_glyphs > 0 && face->num_charmaps > 0 && face->charmaps != nullptr;
                FT_Done_Face (face);
            }

            FT_Done_FreeType (library);
            return usable;
        }

        juce::Typeface::Ptr loadEmbedded (const char* resourceName)
        {
            int size = 0;
            // A resource that was not found needs no check here, as typefaceFromData turns away
            // null data and sizes of 0 or less. The same pointer goes on to FallbackTypeface
            // uncopied, so the bytes must outlive the typeface.
            const void* data = findUiResource (resourceName, size);
            auto typeface = typefaceFromData (data, size);

            // Names in scripts the embedded face lacks are drawn with a system font, glyph by glyph.
            return typeface != nullptr ? juce::Typeface::Ptr (new FallbackTypeface (typeface, data, size)) : typeface;
        }

        // Released with the framework at shutdown (before its leak checks run) and made again if
        // asked after that; a face that failed to load stays remembered as null.
        class EmbeddedTypefaces final : public juce::DeletedAtShutdown
        {
        public:
            ~EmbeddedTypefaces() override { clearSingletonInstance(); }

            juce::Typeface::Ptr get (EmbeddedFont which)
            {
                // Indexed by the enum value, so the order must match EmbeddedFont: semiBold is 3
                // and picks "MontserratSemiBold_ttf". A new face needs an enumerator, a name here
                // and a larger size for both arrays below.
                static constexpr const char* resourceNames[] { "MontserratMedium_ttf", "MontserratBold_ttf",
                                                               "MontserratLight_ttf", "MontserratSemiBold_ttf",
                                                               "JostBlack_ttf" };
                const auto index = (size_t) which;
                // Covers the loading as well, so a second thread waits for the face and does not
                // build another.
                const juce::ScopedLock sl (lock);

                if (! loaded[index])
                {
                    faces[index] = loadEmbedded (resourceNames[index]);
                    loaded[index] = true;
                }

                return faces[index];
            }

            JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

        private:
            juce::CriticalSection lock;
            std::array<juce::Typeface::Ptr, 5> faces;
            // Kept apart from `faces` because a null face is ambiguous: not tried yet, or tried
            // and failed.
            std::array<bool, 5> loaded {};
        };

        JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
    }

    juce::Typeface::Ptr typefaceFromData (const void* data, int size)
    {
        if (data == nullptr || size <= 0)
            return {};

        // The framework's FreeType wrapper dereferences a face it failed to open, so the bytes are
        // tried here first.
        if (! isReadableFace (data, size))
            return {};

        auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        if (typeface == nullptr || typeface->getName().isEmpty())
            return {};

        return typeface;
    }

    juce::Typeface::Ptr embeddedTypeface (EmbeddedFont which)
    {
        return EmbeddedTypefaces::getInstance()->get (which);
    }

    juce::Font fontOn (const juce::Typeface::Ptr& typeface, float height)
    {
        if (typeface == nullptr)
            return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);

        return juce::Font (typeface).withHeight (height);
    }
}

using Vyxalor::ui::EmbeddedFont;
using Vyxalor::ui::embeddedTypeface;
using Vyxalor::ui::fontOn;

juce::Font makeMediumFont (float height)    { return fontOn (embeddedTypeface (EmbeddedFont::medium), height); }
juce::Font makeBoldFont (float height)      { return fontOn (embeddedTypeface (EmbeddedFont::bold), height); }
juce::Font makeLightFont (float height)     { return fontOn (embeddedTypeface (EmbeddedFont::light), height); }
juce::Font makeJostBlackFont (float height) { return fontOn (embeddedTypeface (EmbeddedFont::jostBlack), height); }

juce::Font makeSemiBoldFont (float height)
{
    // Tested here because fontOn would answer a null face with the default sans-serif font and
    // skip the Medium step.
    if (auto semiBold = embeddedTypeface (EmbeddedFont::semiBold))
        return fontOn (semiBold, height);

    return makeMediumFont (height);
}
