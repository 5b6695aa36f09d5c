/*
 * Runs the hover fades that other drawing code reads from a component property. Attaching creates
 * an animator, registers it as a mouse listener and stores it in the component's own properties.
 * Enter and exit events then start a fade, and the timer writes the current mix and repaints until
 * the fade is done.
 */
#include "HoverAnimator.h"

#include "StandaloneLooks.h"
#include "UI/kit/UiClock.h"

namespace juce::vyxqor_standalone
{

namespace
{
    const Identifier hoverAnimatorProperty ("vyx_hover_animator");
    const Identifier startupAnimatorProperty ("vyx_startup_hover_animator");
    const Identifier startupAlphaProperty ("vyx_startup_hover_alpha");

    HoverAnimator* findAnimator (const Component& c, const Identifier& holderProperty)
    {
        if (auto* holder = dynamic_cast<HoverAnimatorHolder*> (c.getProperties()[holderProperty].getDynamicObject()))
            return holder->animator.get();

        return nullptr;
    }

    // The holder property doubles as the "already attached" mark, so a second call returns before
    // creating another listener. The linear and startup fades use different holders and can
    // coexist on one component.
    void attach (Component& c, const Identifier& holderProperty, const Identifier& alphaProperty, HoverAnimator::Easing easing)
    {
        if (c.getProperties().contains (holderProperty))
            return;

        auto* animator = new HoverAnimator (c, alphaProperty, easing);
        c.getProperties().set (alphaProperty, 0.0);
        c.addMouseListener (animator, true);
        c.getProperties().set (holderProperty, var (new HoverAnimatorHolder (animator)));
    }
}

HoverAnimator::HoverAnimator (Component& target, Identifier alphaProperty, Easing e)
    : component (&target), property (std::move (alphaProperty)), easing (e)
{
}

HoverAnimator::~HoverAnimator()
{
    stopTimer();

    if (auto* c = component.get())
        c->removeMouseListener (this);
}

// Starts from the current mix, so leaving halfway through a fade in turns back without a jump. The
// way back still takes the full fadeMs.
void HoverAnimator::fadeTowards (float target)
{
    fromAlpha = alpha;
    toAlpha = target;
    startMs = Vyxalor::ui::uiNowMs();
    startTimer (16);
}

void HoverAnimator::mouseEnter (const MouseEvent&) { fadeTowards (1.0f); }
void HoverAnimator::mouseExit (const MouseEvent&)  { fadeTowards (0.0f); }

void HoverAnimator::timerCallback()
{
    auto* c = component.get();

    if (c == nullptr)
    {
        stopTimer();
        return;
    }

    // Clamped to 0..1, so a late tick lands exactly on the target. With smoothstep, t = 0.25 gives
    // 0.0625 * 2.5 = 0.156.
    const auto t = jmin (1.0f, (float) jmax (0, Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), startMs)) / (float) fadeMs);
    const auto shaped = easing == Easing::smoothstep ? t * t * (3.0f - 2.0f * t) : t;
    alpha = fromAlpha + (toAlpha - fromAlpha) * shaped;
    c->getProperties().set (property, (double) alpha);
    c->repaint();

    if (t >= 1.0f)
        stopTimer();
}

void attachHoverAnimator (Component& c)
{
    attach (c, hoverAnimatorProperty, StandaloneProps::hoverAlpha, HoverAnimator::Easing::linear);
}

HoverAnimator* findHoverAnimator (const Component& c)
{
    if (auto* a = findAnimator (c, hoverAnimatorProperty))
        return a;

    return findAnimator (c, startupAnimatorProperty);
}

} // namespace juce::vyxqor_standalone

void vyxStandaloneStartup::attachStartupHoverAnimator (juce::Component& c)
{
    using namespace juce::vyxqor_standalone;
    attach (c, startupAnimatorProperty, startupAlphaProperty, HoverAnimator::Easing::smoothstep);
}
