#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/** The look of one raised panel: two blurred shadows shown through a translucent gradient body,
    a light band at the top, a dark band at the bottom and an outline. Filled by value by each caller. */
struct CardStyle
{
    uint32_t shadow1Colour = 0;
    int32_t shadow1Radius = 0;
    float shadow1Spread = 0.0f;
    float shadow1OffsetY = 0.0f;
    uint32_t shadow2Colour = 0;
    int32_t shadow2Radius = 0;
    float shadow2Spread = 0.0f;
    float shadow2OffsetY = 0.0f;
    uint32_t bodyTopColour = 0;
    uint32_t bodyBottomColour = 0;
    uint32_t outlineColour = 0;
    uint32_t highlightColour = 0;
    uint32_t shadeColour = 0;
    float cornerRadius = 0.0f;
    float outlineWidth = 0.0f;
};

/** Paints the card into g inside the rounded rectangle `area`; nothing lands outside that shape.
    Message thread only. Leaves the graphics state as it found it. */
void drawShadowedCard (juce::Graphics& g, const CardStyle& style, juce::Rectangle<float> area);

/** The blurred shadow image of a width x height rounded rectangle, drawn in `colour` with a
    margin of 2 x max(2, radius) + 6 pixels on every side. Images are cached by everything that
    shapes them; the cache keeps the most recently used ones only (see shadowCacheCapacity).
    The returned image shares its pixels with the cached entry. Message thread only. */
juce::Image getShadowImage (int width, int height, uint32_t colour, int radius, float cornerRadius);

/** Blurs every channel of an ARGB or single-channel image in place with a stack blur of the given
    radius (capped at 254); pixels beyond the edges repeat the edge pixel. */
void stackBlurImage (juce::Image& image, int radius);

/** Most distinct shadow images kept at once, and the number held now. */
constexpr size_t shadowCacheCapacity = 24;
size_t shadowCacheSize();
