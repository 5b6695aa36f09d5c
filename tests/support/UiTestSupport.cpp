/*
 * Renders components to images in process, checks the pixels, and provides the GUI framework,
 * desktop window and mouse events such tests need. Both renderers return ARGB images, which the
 * pixel checks, markerCentroid and writePng can then read. The two pixel checks share one colour
 * comparison and print colours as hex text when they fail. SetUp starts the X server, if asked to,
 * ahead of the framework and keeps the outcome in a flag shared by the whole program.
 */
#include "UiTestSupport.h"

#include <cmath>

#include "StandaloneTestSupport.h"

namespace vyxtest
{
    namespace
    {
        juce::String describe (juce::Colour c)
        {
            return "#" + c.toDisplayString (true);
        }

        // Compares channel by channel, alpha included, with the limit itself allowed: at tolerance
        // 2, a red of 130 matches 128 but 131 does not.
        bool near (juce::Colour a, juce::Colour b, int tolerance)
        {
            return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance
                && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
                && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
                && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
        }
    }

    juce::Image renderComponent (juce::Component& component, float scale)
    {
        // A component that declares itself opaque is captured without an alpha channel; the
        // conversion gives callers one pixel format either way.
        return component.createComponentSnapshot (component.getLocalBounds(), true, scale)
                        .convertedToFormat (juce::Image::ARGB);
    }

    juce::Image renderComponentOver (juce::Component& component, juce::Colour background, float scale)
    {
        const auto w = juce::roundToInt ((float) component.getWidth() * scale);
        const auto h = juce::roundToInt ((float) component.getHeight() * scale);
        // An image needs at least one pixel each way, so a component without a size still yields a
        // 1 x 1 image of the background.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
        juce::Graphics g (image);
        g.fillAll (background);
        // From here on drawing is in component coordinates: at scale 2 the point (10, 5) lands on
        // pixel (20, 10).
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
        return image;
    }

    ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
    {
        if (! image.getBounds().contains (x, y))
            return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the image";

        const auto actual = image.getPixelAt (x, y);
        if (near (actual, expected, tolerance))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << describe (actual)
                                             << ", expected " << describe (expected) << " +-" << tolerance;
    }

    ::testing::AssertionResult areaContains (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        // Clipping keeps the pixel reads inside the image. An area wholly outside becomes empty,
        // so the loops do not run and the check fails.
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour, tolerance))
                    return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "no pixel near " << describe (colour) << " in "
                                             << area.toString();
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so an older image has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    namespace
    {
        // Shared by all environments of the program: one that asks for no display leaves the value
        // as it is.
        bool displayRunning = false;
    }

    bool GuiFrameworkEnvironment::hasDisplay()
    {
        return displayRunning;
    }

    void GuiFrameworkEnvironment::SetUp()
    {
        // Before the framework: it reads DISPLAY when it first talks to X.
        if (wantsDisplay)
            displayRunning = VirtualDisplay::get().isRunning();

        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void GuiFrameworkEnvironment::TearDown()
    {
        framework.reset();
    }

    juce::Point<float> markerCentroid (const juce::Image& image, const std::function<bool (juce::Colour)>& isMarker)
    {
        double sx = 0.0, sy = 0.0;
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isMarker (image.getPixelAt (x, y)))
                {
                    // Pixel centres lie half a pixel in from the corner. A single marker at (0, 0)
                    // in a 10 x 10 image thus gives (-4.5, -4.5).
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }

        if (n == 0)
            return {};

        return { (float) (sx / n - image.getWidth() * 0.5), (float) (sy / n - image.getHeight() * 0.5) };
    }

    float bearingDegrees (juce::Point<float> v)
    {
        // Swapping the arguments and negating y puts zero at the top: (0, -1) gives 0, (1, 0)
        // gives 90 and (-1, 0) gives -90, not 270.
        return juce::radiansToDegrees (std::atan2 (v.x, -v.y));
    }

    DesktopHost::DesktopHost (int width, int height)
    {
        setBounds (0, 0, width, height);
        addToDesktop (0);
        setVisible (true);
    }

    DesktopHost::~DesktopHost()
    {
        removeFromDesktop();
    }

    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, int mods, bool dragged, int clicks,
                              juce::Point<float> downPos)
    {
        const auto now = juce::Time::getCurrentTime();
        // The component is both target and originator, and press and event share one time. Drag
        // distances are measured from downPos, so a test that checks them should pass its own.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys (mods),
                                 1.0f, 0, 0, 0, 0, &c, &c, now, downPos, now, clicks, dragged);
    }

    juce::File snapshotFolder (const char* subfolder, const char* overrideVariable)
    {
        // A variable that is set but empty counts as unset.
        if (const char* dir = std::getenv (overrideVariable); dir != nullptr && *dir != 0)
            return juce::File (dir);

        // tests/ sits in the build folder.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getParentDirectory().getChildFile ("snapshots").getChildFile (subfolder);
    }
}
