#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VyxQorAmpAudioProcessor;

/** The tuner overlay card (608 x 400) shown over the editor. */
class TunerComponent : public juce::Component
{
public:
    explicit TunerComponent (VyxQorAmpAudioProcessor& processor);
    ~TunerComponent() override;

    void paint (juce::Graphics&) override;

    VyxQorAmpAudioProcessor& processor;
};
