/*
 * Runs a linear cross-fade between two pictures, with the timer doubling as the fade's state:
 * while it runs the level is computed from the clock, and once it stops the level is the target.
 * Setting a target starts or skips the fade, ticks ask the owner to repaint, and drawing blends
 * the pictures at the level of that moment. Scaled copies are kept between frames so that only the
 * blend is redone.
 */
#include "PowerIndicatorFade.h"

#include "UiClock.h"

PowerIndicatorFade::~PowerIndicatorFade()
{
    stopTimer();
}

float PowerIndicatorFade::getLevel() const noexcept
{
    if (! isTimerRunning())
        return to;

    const auto elapsed = (float) juce::jmax (0, Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), startMs));
    // Going from 0 to 1, 100 ms after the start gives 0.4.
    return from + (to - from) * juce::jmin (1.0f, elapsed / (float) fadeMs);
}

void PowerIndicatorFade::setTarget (bool on)
{
    const float target = on ? 1.0f : 0.0f;

    if (! initialised || ! ownerShowing())
    {
        initialised = true;
        from = to = target;
        stopTimer();
        return;
    }

    if (target == to)
        return;

    // Must be read before `to` and `startMs` change, since getLevel uses both. A reversal at 0.4
    // thus starts from 0.4 without a jump and still takes the full 250 ms.
    from = getLevel();
    to = target;
    startMs = Vyxalor::ui::uiNowMs();
    startTimer (16);
}

void PowerIndicatorFade::timerCallback()
{
    // Stopping before the repaint makes the last frame draw at exactly the target level.
    if (Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), startMs) > fadeMs - 1 || ! ownerShowing())
        stopTimer();

    if (ownerShowing())
        owner->repaint();
}

void PowerIndicatorFade::drawStretched (juce::Graphics& g, const juce::Image& image, int width, int height, float opacity)
{
    if (! image.isValid())
        return;

    juce::Graphics::ScopedSaveState save (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (opacity);
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) width / (float) image.getWidth(),
                                                                 (float) height / (float) image.getHeight()));
}

void PowerIndicatorFade::rebuildScaledCopies (int width, int height, const juce::Image& off, const juce::Image& on)
{
    // Holding the sources keeps their pixel data alive, so the identity comparison in
    // drawBlendedImage can't match a new image at a reused address.
    cachedOffSource = off;
    cachedOnSource = on;

    const auto scaledCopy = [width, height] (const juce::Image& source)
    {
        juce::Image copy (juce::Image::ARGB, width, height, true);
        juce::Graphics g (copy);
        drawStretched (g, source, width, height, 1.0f);
        return copy;
    };

    scaledOff = scaledCopy (off);
    scaledOn = scaledCopy (on);
    blendImage = juce::Image (juce::Image::ARGB, width, height, true);
}

void PowerIndicatorFade::drawBlendedImage (juce::Graphics& g, juce::Point<int> size, const juce::Image& off, const juce::Image& on)
{
    const int width = size.x, height = size.y;
    const float level = getLevel();

    if (level <= 0.0f)
        return drawStretched (g, off, width, height, 1.0f);

    if (level >= 1.0f)
        return drawStretched (g, on, width, height, 1.0f);

    // drawStretched skips an invalid picture, so a valid one simply fades alone.
    if (! off.isValid() || ! on.isValid())
    {
        drawStretched (g, off, width, height, 1.0f - level);
        drawStretched (g, on, width, height, level);
        return;
    }

    if (width < 1 || height < 1)
        return;

    if (! (off == cachedOffSource && on == cachedOnSource && blendImage.getWidth() == width && blendImage.getHeight() == height))
        rebuildScaledCopies (width, height, off, on);

    // A level of 0.4 gives a = 102, so the weights are 154 and 102.
    const auto a = (juce::uint32) juce::roundToInt (level * 255.0f);
    const juce::Image::BitmapData src0 (scaledOff, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData src1 (scaledOn, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (blendImage, juce::Image::BitmapData::writeOnly);

    // Two channels per multiply (red-blue, alpha-green), each in a 16-bit lane; the weights add up
    // to 256 so no lane can overflow into its neighbour.
    const auto mix = [a] (juce::uint32 p0, juce::uint32 p1)
    {
        const juce::uint32 rb = ((p0 & 0x00ff00ffu) * (256u - a) + (p1 & 0x00ff00ffu) * a) >> 8;
        // Not shifted back: the products already sit in the alpha and green bytes, which the mask
        // below keeps.
        const juce::uint32 ag = ((p0 >> 8) & 0x00ff00ffu) * (256u - a) + ((p1 >> 8) & 0x00ff00ffu) * a;
        return (rb & 0x00ff00ffu) | (ag & 0xff00ff00u);
    };

    for (int y = 0; y < height; ++y)
    {
        const auto* row0 = reinterpret_cast<const juce::uint32*> (src0.getLinePointer (y));
        const auto* row1 = reinterpret_cast<const juce::uint32*> (src1.getLinePointer (y));
        auto* out = reinterpret_cast<juce::uint32*> (dst.getLinePointer (y));

        for (int x = 0; x < width; ++x)
            out[x] = mix (row0[x], row1[x]);
    }

    g.drawImageAt (blendImage, 0, 0);
}
