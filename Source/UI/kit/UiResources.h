#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Vyxalor::ui
{
    /** The embedded entry named either by its resource name ("QOR_PEDALS_BG_png") or by its source
        file name ("QOR_PEDALS_BG.png"); both spellings reach the same bytes. Null and size 0 for an
        unknown, empty or null name. Any thread. */
    const void* findUiResource (const char* name, int& size);

    /** The embedded picture under either spelling, decoded once through the image cache; an invalid
        image when the name is unknown or the data does not decode. Message thread. */
    juce::Image loadUiImage (const char* name);
}
