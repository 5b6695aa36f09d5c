// The tuner in the built program: a JACK test client plays a low E (82.41 Hz) into the input; T opens
// the tuner, which names the note and mutes the output; T again closes it and the sound returns.
// Screenshots land in <build>/snapshots/standalone.

// CTest: jack-and-x
#include "standalone/VyxStandaloneApplication.h"
#include "support/JackTestSupport.h"
#include "support/UiTestSupport.h"
#include "UI/kit/Fonts.h"

namespace
{
    using vyxtest::StandaloneProgram;

    // The note label in the editor: the 608 x 400 panel centred on 992 x 720, its label at (8, 48).
    const juce::Rectangle<int> noteLabelArea (192 + 8, vyxtest::programBannerHeight + 160 + 48, 592, 160);
    // Where its glyph lands: the middle of the label, clear of the other texts.
    const juce::Rectangle<int> noteArea = noteLabelArea.withSizeKeepingCentre (200, 110);

    /** The pixels white enough to be the note at full opacity (the "-" of no note is drawn at 40 %;
        the amp's red logo shows through the card), cut to their bounding box. */
    juce::Image glyphMask (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::Rectangle<int> box;
        auto lit = [&] (int x, int y)
        {
            const auto c = image.getPixelAt (x, y);
            return juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) > 170;
        };
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (lit (x, y))
                    box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });

        juce::Image mask (juce::Image::SingleChannel, juce::jmax (1, box.getWidth()), juce::jmax (1, box.getHeight()), true);
        for (int y = 0; y < box.getHeight(); ++y)
            for (int x = 0; x < box.getWidth(); ++x)
                mask.setPixelAt (x, y, juce::Colour::greyLevel (lit (box.getX() + x, box.getY() + y) ? 1.0f : 0.0f));
        return mask;
    }

    /** The note label as the panel draws it, rendered here. */
    juce::Image referenceGlyph (const juce::String& text)
    {
        juce::Label label;
        label.setJustificationType (juce::Justification::centred);
        label.setFont (makeBoldFont (96.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (0xFFE6E7E8));
        label.setText (text, juce::dontSendNotification);
        label.setSize (noteLabelArea.getWidth(), noteLabelArea.getHeight());
        juce::Image image (juce::Image::ARGB, noteLabelArea.getWidth(), noteLabelArea.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            label.paintEntireComponent (g, false);
        }
        return glyphMask (image, image.getBounds());
    }

    /** Share of pixels where two glyph masks differ, among those lit in either; 1 when their sizes
        differ by more than two pixels. */
    double mismatch (const juce::Image& a, const juce::Image& b)
    {
        if (std::abs (a.getWidth() - b.getWidth()) > 2 || std::abs (a.getHeight() - b.getHeight()) > 2)
            return 1.0;

        int lit = 0, differ = 0;
        for (int y = 0; y < juce::jmax (a.getHeight(), b.getHeight()); ++y)
            for (int x = 0; x < juce::jmax (a.getWidth(), b.getWidth()); ++x)
            {
                const bool inA = x < a.getWidth() && y < a.getHeight() && a.getPixelAt (x, y).getAlpha() > 127;
                const bool inB = x < b.getWidth() && y < b.getHeight() && b.getPixelAt (x, y).getAlpha() > 127;
                lit += (inA || inB) ? 1 : 0;
                differ += inA != inB ? 1 : 0;
            }
        return lit == 0 ? 1.0 : (double) differ / (double) lit;
    }
}

TEST_F (StandaloneProgram, TunerNamesThePlayedNoteAndMutesTheOutputUntilClosed)
{
    if (const auto missing = vyxtest::missingWindowTools(); missing.isNotEmpty())
        GTEST_SKIP() << missing;
    auto& display = vyxtest::VirtualDisplay::get();
    if (! vyxtest::JackServer::isInstalled())
        GTEST_SKIP() << "jackd is not installed (package jackd2)";

    vyxtest::JackServer server;
    vyxtest::JackSignalClient source;
    source.toneHz.store (82.41);
    ASSERT_TRUE (server.start()) << "jackd on the dummy driver did not start:\n" << server.getLog();
    ASSERT_TRUE (source.open()) << "JACK status " << source.lastStatus << "\n" << server.getLog();

    ASSERT_TRUE (saveLiveSettings (vyxtest::jackAudioSetupXml (vyxtest::JackSignalClient::clientName)));

    vyxtest::ChildProgram program;
    const auto window = startWithWindow (program, vyxtest::displayEnvironment());
    ASSERT_TRUE (window.isNotEmpty());
    const auto folder = vyxtest::snapshotFolder ("standalone", "VYX_STANDALONE_SNAPSHOT_DIR");

    // Sound passes while the tuner is closed. Measured over stretches of about 100 ms.
    auto outputIs = [&] (bool loud)
    {
        source.resetMeasurement();
        return vyxtest::pollUntil ([&]
        {
            const double rms = source.receivedRms();
            const bool enough = source.framesReceived() >= 4096;
            if (enough)
                source.resetMeasurement();
            return (enough && (loud ? rms > 1.0e-3 : rms < 1.0e-5)) || ! program.isRunning();
        }, [] {}, vyxtest::defaultPollTimeoutMs, 100) && program.isRunning();
    };
    ASSERT_TRUE (outputIs (true)) << "no processed audio reached the test client";

    // A click on a quiet spot of the editor gives it the keyboard focus.
    ASSERT_TRUE (vyxtest::clickInWindow (display.getName(), window, 500, vyxtest::programBannerHeight + 690));
    const auto expectedE = referenceGlyph ("E");
    juce::Image shot;
    ASSERT_TRUE (vyxtest::pressKeyInWindow (display.getName(), window, "t"));
    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    const bool named = vyxtest::pollUntil ([&]
    {
        shot = vyxtest::captureWindow (display.getName(), window);
        return shot.isValid() && mismatch (glyphMask (shot, noteArea), expectedE) < 0.02;
    });
    const auto latencyMs = juce::Time::getMillisecondCounterHiRes() - pressed;
    EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile ("standalone-tuner-E.png")));
    ASSERT_TRUE (named) << "the tuner did not show E; mismatch " << mismatch (glyphMask (shot, noteArea), expectedE);
    std::cout << "E shown " << juce::roundToInt (latencyMs) << " ms after T" << std::endl;
    EXPECT_GT (mismatch (glyphMask (shot, noteArea), referenceGlyph ("F")), 0.03) << "the glyph test tells notes apart";

    EXPECT_TRUE (outputIs (false)) << "the output was not muted while tuning";
    EXPECT_TRUE (vyxtest::writePng (vyxtest::captureWindow (display.getName(), window),
                                    folder.getChildFile ("standalone-tuner-E-later.png")));

    ASSERT_TRUE (vyxtest::pressKeyInWindow (display.getName(), window, "t"));
    EXPECT_TRUE (outputIs (true)) << "the sound did not return after closing the tuner";

    terminateAndExpectCleanExit (program);
}
