// The shadowed card painter: the stack blur's numbers, drawing only inside the card, and the
// bounded shadow-image cache.

#include "support/UiTestSupport.h"

#include "UI/dialogs/DialogHost.h"
#include "UI/dialogs/ShadowedCard.h"

static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (false));

namespace
{
    juce::Image impulse (juce::Image::PixelFormat format, int size, int centre)
    {
        juce::Image image (format, size, size, true);
        image.setPixelAt (centre, centre, juce::Colours::white);
        return image;
    }

    CardStyle shadowOnly (uint32_t colour, int radius)
    {
        CardStyle style;
        style.shadow1Colour = colour;
        style.shadow1Radius = radius;
        style.shadow1Spread = 3.0f;
        style.shadow1OffsetY = 4.0f;
        style.cornerRadius = 12.0f;
        return style;
    }
}

TEST (StackBlur, OnePixelImpulseAtRadiusTwoGivesTheTableDrivenTriangle)
{
    // Radius 2: weights 1 2 3 2 1 per pass, the sum divided through mul 456 >> 12.
    // Row pass of 255: 255*k*456 >> 12 for k = 1, 2, 3 gives 28, 56, 85.
    // Column pass of those: e.g. 85*3*456 >> 12 = 28 at the centre, 85*2 -> 18, 85 -> 9, 28*1 -> 3.
    struct Case { int dx, dy, expected; };
    const Case cases[] = {
        { 0, 0, 28 }, { 1, 0, 18 }, { 0, 1, 18 }, { -1, 0, 18 }, { 0, -1, 18 },
        { 2, 0, 9 }, { 0, 2, 9 }, { 1, 1, 12 }, { 2, 2, 3 }, { -2, 1, 6 },
        { 3, 0, 0 }, { 0, -3, 0 }, { 3, 3, 0 },
    };

    for (auto format : { juce::Image::ARGB, juce::Image::SingleChannel })
    {
        auto image = impulse (format, 11, 5);
        stackBlurImage (image, 2);
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);

        for (const auto& c : cases)
        {
            const auto* px = bits.getPixelPointer (5 + c.dx, 5 + c.dy);

            for (int channel = 0; channel < bits.pixelStride; ++channel)
                EXPECT_EQ ((int) px[channel], c.expected) << "format " << (int) format << " at (" << c.dx << ", " << c.dy << ") channel " << channel;
        }
    }
}

TEST (StackBlur, EdgesRepeatTheEdgePixelAndFlatImagesStayFlat)
{
    juce::Image flat (juce::Image::SingleChannel, 9, 5, false);
    flat.clear (flat.getBounds(), juce::Colours::white.withAlpha ((juce::uint8) 200));
    stackBlurImage (flat, 4);

    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_NEAR ((int) flat.getPixelAt (x, y).getAlpha(), 200, 1) << x << ", " << y;

    // A lit corner pixel spreads inwards as if the image went on with copies of it.
    auto corner = impulse (juce::Image::SingleChannel, 8, 0);
    stackBlurImage (corner, 2);
    EXPECT_GT (corner.getPixelAt (0, 0).getAlpha(), corner.getPixelAt (1, 1).getAlpha());
    EXPECT_GT ((int) corner.getPixelAt (0, 0).getAlpha(), 28);
}

TEST (ShadowedCard, NothingOutsideTheCardShapeChanges)
{
    struct Case { const char* name; juce::Rectangle<float> card; };
    const Case cases[] = {
        { "dialog-sized", { 40.0f, 30.0f, 200.0f, 120.0f } },
        { "thin", { 10.0f, 10.0f, 2.0f, 60.0f } },
        { "fractional", { 20.5f, 15.25f, 90.0f, 44.0f } },
    };

    for (const auto& c : cases)
    {
        const auto background = juce::Colour (0xFF336699);
        juce::Image image (juce::Image::ARGB, 300, 200, true);
        {
            juce::Graphics g (image);
            g.fillAll (background);
            drawShadowedCard (g, dialogCardStyle(), c.card);
        }

        juce::Path shape;
        shape.addRoundedRectangle (c.card.getX(), c.card.getY(), c.card.getWidth(), c.card.getHeight(), 12.0f);
        const auto outer = shape.getBounds().expanded (1.0f);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // Edge pixels are partly covered by the anti-aliased card; test whole pixels only.
                const auto cell = juce::Rectangle<float> ((float) x, (float) y, 1.0f, 1.0f);
                const bool clearOfCard = ! outer.intersects (cell)
                                         || (! shape.contains (cell.getTopLeft()) && ! shape.contains (cell.getBottomRight())
                                             && ! shape.contains (cell.getTopRight()) && ! shape.contains (cell.getBottomLeft())
                                             && ! shape.intersectsLine ({ cell.getTopLeft(), cell.getBottomRight() })
                                             && ! shape.intersectsLine ({ cell.getTopRight(), cell.getBottomLeft() }));

                if (clearOfCard)
                {
                    ASSERT_TRUE (vyxtest::pixelIs (image, x, y, background, 0)) << c.name;
                }
            }

        // The card itself was drawn (body over the background).
        const auto centre = c.card.getCentre().toInt();
        EXPECT_NE (image.getPixelAt (centre.x, centre.y), background) << c.name;
    }
}

TEST (ShadowedCard, GraphicsStateIsRestored)
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    g.reduceClipRegion (0, 0, 80, 80);
    g.setColour (juce::Colours::red);
    drawShadowedCard (g, dialogCardStyle(), { 10.0f, 10.0f, 40.0f, 40.0f });

    EXPECT_EQ (g.getClipBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    g.fillRect (60, 60, 5, 5);
    EXPECT_TRUE (vyxtest::pixelIs (image, 62, 62, juce::Colours::red, 0));
}

TEST (ShadowCache, KeysSharingAndTheBound)
{
    juce::Image canvas (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (canvas);

    // Both shadows off: nothing is blurred or cached.
    const auto before = shadowCacheSize();
    drawShadowedCard (g, shadowOnly (0x00000000, 10), { 0.0f, 0.0f, 40.0f, 30.0f });
    EXPECT_EQ (shadowCacheSize(), before);

    // Equal keys share one image; corners whose x100 rounds alike share too; radii below 2 are 2.
    const auto a = getShadowImage (31, 17, 0x80000000, 6, 12.0f);
    const auto b = getShadowImage (31, 17, 0x80000000, 6, 12.004f);
    EXPECT_EQ (a.getPixelData(), b.getPixelData());
    const auto c = getShadowImage (31, 17, 0x80000000, 1, 12.0f);
    const auto d = getShadowImage (31, 17, 0x80000000, 2, 12.0f);
    EXPECT_EQ (c.getPixelData(), d.getPixelData());
    EXPECT_EQ (c.getWidth(), 31 + 4 * 2 + 12);

    // A radius past the blur cap still sizes the margin from the radius asked.
    const auto wide = getShadowImage (4, 4, 0x80000000, 300, 2.0f);
    EXPECT_EQ (wide.getWidth(), 4 + 4 * 300 + 12);

    // Fifty distinct card sizes leave the cache at its bound, and a re-used image keeps its pixels.
    const auto kept = getShadowImage (120, 80, 0x7A000000, 52, 12.0f);
    juce::Image keptCopy = kept.createCopy();

    for (int i = 0; i < 50; ++i)
    {
        drawShadowedCard (g, dialogCardStyle(), { 0.0f, 0.0f, 100.0f + (float) i, 60.0f });
        ASSERT_LE (shadowCacheSize(), shadowCacheCapacity);
    }

    EXPECT_EQ (shadowCacheSize(), shadowCacheCapacity);

    const auto again = getShadowImage (120, 80, 0x7A000000, 52, 12.0f);   // evicted and rebuilt
    for (int y = 0; y < again.getHeight(); y += 7)
        for (int x = 0; x < again.getWidth(); x += 7)
            ASSERT_EQ (again.getPixelAt (x, y), keptCopy.getPixelAt (x, y)) << x << ", " << y;
}
