#pragma once

#include <juce_graphics/juce_graphics.h>

/** The program's text faces, embedded as TrueType data. Each typeface is built once per process on
    first use and never released; every call returns a font of the height asked on that typeface, or
    the default sans-serif font at the same height when the data is missing or unusable. Safe on any
    thread; cheap enough for paint code. */
juce::Font makeMediumFont (float height);
juce::Font makeBoldFont (float height);
juce::Font makeLightFont (float height);
/** Falls back to Montserrat Medium, then to the default sans-serif font. */
juce::Font makeSemiBoldFont (float height);
juce::Font makeJostBlackFont (float height);

namespace Vyxalor::ui
{
    enum class EmbeddedFont { medium, bold, light, semiBold, jostBlack };

    /** The shared typeface behind the font helpers; null when its data is missing or unusable. */
    juce::Typeface::Ptr embeddedTypeface (EmbeddedFont which);

    /** A typeface over TrueType bytes, or null when the bytes hold no usable face. */
    juce::Typeface::Ptr typefaceFromData (const void* data, int size);

    /** A plain font of `height` on `typeface`, or the default sans-serif font of `height` without one. */
    juce::Font fontOn (const juce::Typeface::Ptr& typeface, float height);
}
