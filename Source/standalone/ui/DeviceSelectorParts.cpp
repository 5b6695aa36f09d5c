/*
 * Provides a channel button whose on/off change fades, and an input level meter that polls the
 * audio device. Both run on timers and repaint through the look-and-feel.
 */
#include "DeviceSelectorParts.h"

#include "StandaloneLooks.h"
#include "UI/kit/UiClock.h"

#include <cmath>

namespace juce::vyxqor_standalone
{

ChannelToggle::ChannelToggle()
{
    // A click alone changes nothing; the state follows setOn().
    setClickingTogglesState (false);
}

ChannelToggle::~ChannelToggle()
{
    stopTimer();
}

void ChannelToggle::setOn (bool on)
{
    const auto now = Vyxalor::ui::uiNowMs();

    // Brings alpha up to date first, so a reversal starts from the current shade.
    if (initialised && isTimerRunning())
        advance (now);

    setToggleState (on, dontSendNotification);
    const auto target = on ? 1.0f : 0.0f;

    // The first state appears at once, without a fade.
    if (! initialised)
    {
        initialised = true;
        alpha = toAlpha = target;
        publish();
        return;
    }

    if (target == toAlpha)
        return;

    fromAlpha = alpha;
    toAlpha = target;
    startMs = now;
    startTimer (16);
}

void ChannelToggle::timerCallback()
{
    advance (Vyxalor::ui::uiNowMs());
}

void ChannelToggle::advance (uint32 now)
{
    const auto d = jlimit (0.0f, 1.0f, (float) Vyxalor::ui::elapsedMs (now, startMs) / (float) fadeMs);
    alpha = fromAlpha + (toAlpha - fromAlpha) * d * d * (3.0f - 2.0f * d);
    publish();

    if (d >= 1.0f)
        stopTimer();
}

void ChannelToggle::publish()
{
    getProperties().set (StandaloneProps::channelAlpha, (double) alpha);
    repaint();
}

//==================================================================================================
StandaloneInputLevelMeter::StandaloneInputLevelMeter (AudioDeviceManager& deviceManager)
    : levelGetter (deviceManager.getInputLevelGetter())
{
    startTimer (50);
}

StandaloneInputLevelMeter::~StandaloneInputLevelMeter()
{
    stopTimer();
}

void StandaloneInputLevelMeter::timerCallback()
{
    // While hidden, the level resets and nothing is repainted.
    if (! isShowing())
    {
        level = 0.0f;
        return;
    }

    const auto x = (float) levelGetter->getCurrentLevel();

    // Compared with the last drawn level, so slow drift still shows once it exceeds 0.005.
    if (std::abs (level - x) > 0.005f)
    {
        level = x;
        repaint();
    }
}

void StandaloneInputLevelMeter::paint (Graphics& g)
{
    // The cube root spreads a guitar's quiet playing over more of the meter.
    const auto v = (float) std::exp (std::log (jmax (level, 0.00001f)) / 3.0f);
    // A level of 0.125 draws as 0.5 and 0.001 as 0.1; the floor avoids the logarithm of zero.
    getLookAndFeel().drawLevelMeter (g, getWidth(), getHeight(), v);
}

} // namespace juce::vyxqor_standalone
