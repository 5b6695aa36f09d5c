#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The tail of every block: sample clamps, the "safeMode" limiter with its switch crossfade, the
    tuner mute and the meters. Audio thread only, apart from prepare(). */
namespace vyxdsp::out
{
    /** Input guard at the top of the road: zeroes non-finite samples, limits the rest to +-32.
        Returns the largest magnitude it leaves in those channels. */
    float clampInput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    /** The largest magnitude among n samples; a NaN among them is passed over. */
    float peakMagnitude (const float* data, int numSamples) noexcept;

    /** Zeroes non-finite samples and samples beyond +-32 (a fault, not a level), limits the rest to +-4. */
    void clampBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    /** clampBlock after multiplying the first `numScaledChannels` channels by `gain`, in one pass:
        the same products as a gain pass before it. */
    void scaleAndClampBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float gain,
                             int numScaledChannels) noexcept;

    /** Peak meter ballistics: instant attack, 0.1 s release; returns the 0..1 position for `extraDb`. */
    float updatePeakMeter (float& heldPeak, float blockPeak, int numSamples, double sampleRate, float extraDb = 0.0f) noexcept;

    /** The same with the release factor over the block given, as peakMeterRelease works it out. */
    float updatePeakMeter (float& heldPeak, float blockPeak, float release, float extraDb = 0.0f) noexcept;
    float peakMeterRelease (int numSamples, double sampleRate) noexcept;

    /** The meter position of a linear peak: -60..0 dB (after adding `extraDb`) mapped onto 0..1. */
    float peakToMeterPosition (float peak, float extraDb) noexcept;

    class SafeModeLimiter
    {
    public:
        static constexpr float threshold = 0.99884939f;   // -0.01 dBFS
        static constexpr float ceiling = 0.99965465f;     // -0.003 dBFS

        void prepare (double sampleRate, int numOutputChannels, bool startOn);

        /** Runs the limiter with its 23 ms in/out crossfade; `scratch` holds the dry copy while it
            moves. True when it crossfaded: only then can a sample leave what the clamps allow. */
        bool process (juce::AudioBuffer<float>& buffer, int numOuts, int numSamples, bool on,
                      juce::AudioBuffer<float>& scratch) noexcept;

        float getChannelGain (int channel) const noexcept { return gains[(size_t) channel]; }

    private:
        void limitChannel (float* data, int numSamples, float& gain) const noexcept;
        void limitAll (juce::AudioBuffer<float>& buffer, int numOuts, int numSamples) noexcept;
        void resetGains() noexcept;

        std::vector<float> gains { 1.0f, 1.0f };
        bool gainsAtUnity = true;   // every gain is 1: a limiter at rest need not reset them
        float releaseCoeff = 0.0f;
        juce::SmoothedValue<float> fade;
    };

    class TunerMute
    {
    public:
        void prepare (double sampleRate, bool startMuted);
        /** True when a gliding gain scaled the samples; steady, it passes them or silences them. */
        bool process (juce::AudioBuffer<float>& buffer, int numSamples, bool muted) noexcept;

    private:
        juce::SmoothedValue<float> fade;
    };
}
