/*
 * Stands between the host and the real editor. The surface reports a new outer size through
 * applyOuterSize_, bounds requests are snapped by ScaleConstrainer, and the host's queries and
 * context are passed on to the wrapped editor.
 */
#include "RescaleEditor.h"

namespace vyxRescale
{
namespace
{
    juce::String settingsProduct (const juce::AudioProcessor& processor, const juce::String& name)
    {
        return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone ? name + "-Standalone" : name;
    }
}

// wrapped and scaleConstrainer take their references before the pointer is moved into surface, so
// these three members must keep their declaration order.
Editor::Editor (juce::AudioProcessor& owner, std::unique_ptr<juce::AudioProcessorEditor> editor,
                const juce::String& name, const juce::Font& font)
    : juce::AudioProcessorEditor (owner),
      wrapped (*editor),
      scaleConstrainer (*editor),
      surface (std::move (editor), settingsProduct (owner, name), font,
               [this] (int width, int height) { applyOuterSize_ (width, height); })
{
    setConstrainer (&scaleConstrainer);
    setResizable (false, false);   // after the constrainer, which would mark it resizable

    addAndMakeVisible (surface);
    surface.setScale (surface.getStoredPercent(), false);
    startTimer (200);
}

Editor::~Editor()
{
    stopTimer();
}

void Editor::resized()
{
    surface.setBounds (0, 0, getWidth(), getHeight());
}

void Editor::applyOuterSize_ (int width, int height)
{
    setBounds (getX(), getY(), width, height);
}

void Editor::setControlHighlight (ParameterControlHighlightInfo info)
{
    wrapped.setControlHighlight (info);
}

int Editor::getControlParameterIndex (juce::Component& component)
{
    return wrapped.getControlParameterIndex (component);
}

bool Editor::supportsHostMIDIControllerPresence (bool hostMIDIControllerIsAvailable)
{
    return wrapped.supportsHostMIDIControllerPresence (hostMIDIControllerIsAvailable);
}

void Editor::timerCallback()
{
    wrapped.setHostContext (getHostContext());
}

void Editor::ScaleConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                            const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    const auto w = inner.getWidth(), h = inner.getHeight();

    // Without a size of its own the inner editor gives no scale to measure against, so the request
    // passes unchanged.
    if (w < 1 || h < 1)
        return;

    int best = 100;

    // Only the width decides, and the height follows from the chosen scale. For an inner width of
    // 800 and a request of 1000, 100 and 150 percent are both 200 away; the strict comparison
    // keeps 100.
    for (auto p : allowedScales)
        if (std::abs (w * p / 100 - bounds.getWidth()) < std::abs (w * best / 100 - bounds.getWidth()))
            best = p;

    bounds.setSize (w * best / 100, h * best / 100);
}
}
