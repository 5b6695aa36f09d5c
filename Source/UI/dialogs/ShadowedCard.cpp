/*
 * Paints a raised card in layers, all clipped to its rounded shape: two blurred shadow layers, a
 * gradient body, a light and a dark band, then an outline. A shadow layer asks getShadowImage for
 * a picture of matching size and blur; a cache hit returns at once, while a miss draws a padded
 * rounded rectangle, blurs it in place and stores it. The blur runs along rows and then columns,
 * dividing through tables built at compile time. The cache has no lock, so calls that reach it
 * must stay on the message thread.
 */
#include "ShadowedCard.h"

#include <array>
#include <cmath>
#include <list>
#include <map>
#include <tuple>
#include <vector>

namespace
{
    constexpr int maxBlurRadius = 254;

    /* The StackBlur divide tables: for radius r the kernel weights sum to (r + 1)^2, and
       (sum * mul[r]) >> shr[r] stands in for that division. shr is the largest shift whose
       rounded-up multiplier still fits in 512; these are the values of the published tables. */
    struct BlurTables
    {
        std::array<uint32_t, maxBlurRadius + 1> mul {};
        std::array<uint32_t, maxBlurRadius + 1> shr {};

        constexpr BlurTables()
        {
            for (uint32_t r = 0; r <= maxBlurRadius; ++r)
            {
                const uint64_t divisor = (uint64_t) (r + 1) * (r + 1);
                uint32_t shift = 0;

                // Radius 2 has divisor 9: shift 12 gives (4096 + 8) / 9 = 456, which fits, while
                // 13 would give 911. Rounding up matters: a flat run of 255 sums to 2295, and
                // (2295 * 456) >> 12 is 255 again, where 455 would give 254.
                while ((((uint64_t) 1 << (shift + 1)) + divisor - 1) / divisor <= 512)
                    ++shift;

                mul[r] = (uint32_t) ((((uint64_t) 1 << shift) + divisor - 1) / divisor);
                shr[r] = shift;
            }
        }
    };

    constexpr BlurTables blurTables;

    static_assert (blurTables.mul[2] == 456 && blurTables.shr[2] == 12, "table start");
    static_assert (blurTables.mul[254] == 259 && blurTables.shr[254] == 24, "table end");

    /** One pass of the blur along `count` samples of one channel, `stride` bytes apart. */
    void blurLine (uint8_t* data, int count, int stride, int radius, std::vector<uint32_t>& stack)
    {
        const int div = 2 * radius + 1;
        const uint64_t mul = blurTables.mul[(size_t) radius];
        const uint32_t shr = blurTables.shr[(size_t) radius];
        const int last = count - 1;
        // Reads past either end return the edge sample. Reads run ahead of the writes, so samples
        // still to enter the window are unblurred although the blur works in place.
        auto at = [&] (int i) -> uint8_t& { return data[(size_t) juce::jlimit (0, last, i) * (size_t) stride]; };

        uint64_t sum = 0, sumIn = 0, sumOut = 0;

        // Seeds the window as if centred on sample 0. With radius 2 the weights are 1, 2, 3 on
        // this side, all on the edge sample, then 2, 1 on the next two, nine in total.
        for (int i = 0; i <= radius; ++i)
        {
            const uint32_t p = at (0);
            stack[(size_t) i] = p;
            sumOut += p;
            sum += (uint64_t) p * (uint64_t) (i + 1);
        }

        for (int i = 1; i <= radius; ++i)
        {
            const uint32_t p = at (i);
            stack[(size_t) (i + radius)] = p;
            sum += (uint64_t) p * (uint64_t) (radius + 1 - i);
            sumIn += p;
        }

        int sp = radius;

        for (int x = 0; x < count; ++x)
        {
            data[(size_t) x * (size_t) stride] = (uint8_t) ((sum * mul) >> shr);

            // Sliding by one lowers the weight of the centre and everything behind it by 1, which
            // is sumOut, and raises everything ahead by 1, which is sumIn. The newcomer must join
            // sumIn before that is added, since it enters with weight 1.
            sum -= sumOut;
            auto& leaving = stack[(size_t) ((sp + div - radius) % div)];
            sumOut -= leaving;

            const uint32_t incoming = at (x + radius + 1);
            leaving = incoming;
            sumIn += incoming;
            sum += sumIn;

            sp = (sp + 1) % div;
            const uint32_t centre = stack[(size_t) sp];
            sumOut += centre;
            sumIn -= centre;
        }
    }

    struct ShadowKey
    {
        int width, height, corner, radius;
        uint32_t colour;

        bool operator< (const ShadowKey& o) const
        {
            // Compares every field: one left out would let two different shadows count as the same
            // key and share an image.
            return std::tie (width, height, corner, radius, colour) < std::tie (o.width, o.height, o.corner, o.radius, o.colour);
        }
    };

    /** Shadow images by key, least recently used first in `order`. Released with the framework at
        shutdown, before its leak checks run. */
    struct ShadowCache final : public juce::DeletedAtShutdown
    {
        ~ShadowCache() override { clearSingletonInstance(); }
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ShadowCache)

        struct Entry
        {
            juce::Image image;
            // Points at this key's node in order; list iterators survive splicing and the removal
            // of other nodes.
            std::list<ShadowKey>::iterator position;
        };

        std::map<ShadowKey, Entry> entries;
        std::list<ShadowKey> order;

        juce::Image* find (const ShadowKey& key)
        {
            auto it = entries.find (key);

            if (it == entries.end())
                return nullptr;

            order.splice (order.end(), order, it->second.position);
            return &it->second.image;
        }

        juce::Image& insert (const ShadowKey& key, juce::Image image)
        {
            if (auto* existing = find (key))
                return *existing;

            // Makes room first, so the count never passes the capacity. The map entry goes before
            // the list node because its key is read from that node.
            while (entries.size() >= shadowCacheCapacity && ! order.empty())
            {
                entries.erase (order.front());
                order.pop_front();
            }

            order.push_back (key);
            auto& entry = entries[key];
            entry.image = std::move (image);
            entry.position = std::prev (order.end());
            return entry.image;
        }
    };

    JUCE_IMPLEMENT_SINGLETON (ShadowCache)

    ShadowCache& shadowCache()
    {
        return *ShadowCache::getInstance();
    }

    int roundHalfEven (double v) { return (int) std::nearbyint (v); }

    uint32_t withAlpha (uint32_t argb, uint8_t alpha) { return (argb & 0x00ffffffu) | ((uint32_t) alpha << 24); }

    void drawShadowLayer (juce::Graphics& g, const CardStyle& style, juce::Rectangle<float> area,
                          uint32_t colour, int radius, float spread, float offsetY)
    {
        // Fully transparent layers leave before the lookup, so they take no cache slot.
        if ((colour >> 24) == 0)
            return;

        // Spread grows both ends, so 100 with spread 4 gives 108; a negative spread can shrink the
        // side, but never below 1.
        auto side = [] (float length, float grow)
        {
            const int n = roundHalfEven (std::max (0.0, (double) length + 2.0 * grow));
            return n < 2 ? 1 : n;
        };

        const int sw = side (area.getWidth(), spread);
        const int sh = side (area.getHeight(), spread);
        auto image = getShadowImage (sw, sh, colour, radius, style.cornerRadius);

        const int r = std::max (2, radius);
        const int pad = 2 * r + 6;
        // r and pad must match getShadowImage, whose shape starts pad pixels inside the image. At
        // x 20, spread 4 and radius 12 the pad is 30, so the image goes to -14 and its shape
        // starts at 16.
        const int ix = roundHalfEven ((double) area.getX() - spread) - pad;
        const int iy = roundHalfEven ((double) area.getY() - spread + offsetY) - pad;

        if (! image.isValid() || g.isClipEmpty())
            return;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (image, juce::AffineTransform::translation ((float) ix, (float) iy));
        g.fillAll();
    }
}

void stackBlurImage (juce::Image& image, int radius)
{
    // Also keeps the radius a valid table index; zero and negative values blur with radius 1.
    radius = juce::jlimit (1, maxBlurRadius, radius);

    if (! image.isValid())
        return;

    juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
    const int w = bits.width, h = bits.height, ps = bits.pixelStride, ls = bits.lineStride;
    std::vector<uint32_t> stack ((size_t) (2 * radius + 1));

    for (int y = 0; y < h; ++y)
        for (int c = 0; c < ps; ++c)
            blurLine (bits.getLinePointer (y) + c, w, ps, radius, stack);

    for (int x = 0; x < w; ++x)
        for (int c = 0; c < ps; ++c)
            blurLine (bits.getPixelPointer (x, 0) + c, h, ls, radius, stack);
}

juce::Image getShadowImage (int width, int height, uint32_t colour, int radius, float cornerRadius)
{
    width = std::max (1, width);
    height = std::max (1, height);
    const int r = std::max (2, radius);
    // The corner is keyed in hundredths, so 10.0 and 10.004 share an image. Radii below 2 share
    // the entry for 2.
    const ShadowKey key { width, height, roundHalfEven ((double) cornerRadius * 100.0), r, colour };
    auto& cache = shadowCache();

    if (auto* hit = cache.find (key))
        return *hit;

    const int pad = 2 * r + 6;
    juce::Image image (juce::Image::ARGB, width + 2 * pad, height + 2 * pad, true);

    {
        // The scope ends the drawing context before the blur touches the pixels directly.
        juce::Graphics g (image);
        g.setColour (juce::Colour (colour));
        g.fillRoundedRectangle ((float) pad, (float) pad, (float) width, (float) height, cornerRadius);
    }

    stackBlurImage (image, std::min (r, maxBlurRadius));
    return cache.insert (key, std::move (image));
}

size_t shadowCacheSize()
{
    return shadowCache().entries.size();
}

void drawShadowedCard (juce::Graphics& g, const CardStyle& style, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    juce::Path card;
    card.addRoundedRectangle (x, y, w, h, style.cornerRadius);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (card);

    drawShadowLayer (g, style, area, style.shadow1Colour, style.shadow1Radius, style.shadow1Spread, style.shadow1OffsetY);
    drawShadowLayer (g, style, area, style.shadow2Colour, style.shadow2Radius, style.shadow2Spread, style.shadow2OffsetY);

    g.setGradientFill (juce::ColourGradient (juce::Colour (style.bodyTopColour), x, y,
                                             juce::Colour (style.bodyBottomColour), x, y + h, false));
    g.fillRoundedRectangle (x, y, w, h, style.cornerRadius);

    const float wi = std::max (0.0f, w - 3.0f), hi = std::max (0.0f, h - 3.0f);
    const float cx = x + 1.5f + wi / 2.0f;

    // At height 180 the highlight covers 82.8 pixels and the shade 93.6, leaving a gap of 0.6
    // between them; below a height of about 150 the two bands overlap. The minimum keeps them
    // inside very low cards.
    const float hl = std::min (hi, 0.46f * h);
    g.setGradientFill (juce::ColourGradient (juce::Colour (style.highlightColour), cx, y + 1.5f,
                                             juce::Colour (withAlpha (style.highlightColour, 0)), cx, y + 1.5f + hl, false));
    g.fillRect (x + 1.5f, y + 1.5f, wi, hl);

    const float sl = std::min (hi, 0.52f * h);
    const float top = y + 1.5f + hi - sl;
    g.setGradientFill (juce::ColourGradient (juce::Colour (withAlpha (style.shadeColour, 0)), cx, top,
                                             juce::Colour (style.shadeColour), cx, top + sl, false));
    g.fillRect (x + 1.5f, top, wi, sl);

    // The half-pixel inset puts a one-pixel stroke just inside the edge; the card clip trims the
    // outer part of a wider one.
    g.setColour (juce::Colour (style.outlineColour));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f),
                            style.cornerRadius, style.outlineWidth);
}
