#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The chorus stage's two fully wet voices, left and right, run side by side in one loop. Each
    voice sweeps a linearly interpolated delay line with a sine LFO around a centre delay and feeds
    part of its output back. The arithmetic is juce::dsp::Chorus's, step for step (float phase
    wrapped at 2 pi, std::sin, its smoothers' linear ramps over 50 ms, the delay line's reads and
    its zero-weighted dry mix), so the output is the framework's to the bit without its per-sample
    function calls and block passes.

    prepare() allocates; everything else is real-time safe. */
class RackChorusStageVoices
{
public:
    static constexpr int numVoices = 2;

    void prepare (double sampleRate);
    /** Clears the lines, the phases and the feedback, and lets every ramp arrive at its target. */
    void reset() noexcept;

    void setRate (int voice, float hz) noexcept;
    /** 0..1: the LFO sweeps the delay by up to +-10 ms at 1. */
    void setDepth (int voice, float depth) noexcept;
    void setCentreDelay (int voice, float ms) noexcept;
    void setFeedback (int voice, float feedback) noexcept;

    /** In place: left through voice 0, right through voice 1. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // juce::dsp::Chorus's constants: the LFO sweeps up to 20 ms times half the depth, and its line
    // is sized for a 100 ms centre delay at full depth.
    static constexpr float maximumModulationMs = 20.0f;
    static constexpr float depthToVolume = 0.5f;
    static constexpr float longestCentreDelayMs = 100.0f;
    static constexpr double rampSeconds = 0.05;
    static constexpr float pi_ = juce::MathConstants<float>::pi;
    static constexpr float twoPi_ = juce::MathConstants<float>::twoPi;

    struct Voice
    {
        Ramp frequency { 1.0f }, volume { 0.125f }, feedback { 0.0f };
        float phase = 0.0f;
        float lastOutput = 0.0f;
        float centreDelayMs = 7.0f;
    };

    bool isRamping_() const noexcept;
    template <bool ramping>
    void run_ (float* left, float* right, int numSamples) noexcept;

    std::array<Voice, numVoices> voices;
    std::vector<float> lines;   // both voices' lines, one after the other
    int lineSize = 0;           // a power of two
    int writePos = 0;
    double sampleRate = 44100.0;
    float phaseStep = 0.0f;     // radians per sample per Hz
    float delayLimit = 0.0f;    // the line's longest delay, in samples
};
