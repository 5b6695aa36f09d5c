#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <vector>

/**
    A mono, zero-latency, uniformly partitioned convolution on real FFTs: the subset of
    juce::dsp::Convolution a cabinet slot uses (a mono response loaded with Stereo::no, Trim::yes,
    Normalise::no, played with no latency), with the same response and the same output up to the
    transforms' rounding.

    loadImpulseResponse and prepare build everything, the transform plans included, and run on a
    thread other than the audio thread while process cannot run; process and reset never
    allocate, lock or wait. Without a loaded response the engine plays a unit impulse.
*/
class ZeroLatencyConvolver
{
public:
    ZeroLatencyConvolver();
    ~ZeroLatencyConvolver();

    /** Keeps channel 0 of the response, trimmed of its quiet ends as the framework trims them;
        prepare resamples it from `rate` to the processing rate. Takes effect at the next prepare. */
    void loadImpulseResponse (juce::AudioBuffer<float>&& impulse, double rate);

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /** Channel 0 of at most the prepared block length; the head of the response reaches the
        output in the same call. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** The length of the response playing: trimmed and resampled; 0 before prepare. */
    int getCurrentIRSize() const noexcept { return irSize; }

private:
    struct Plans;

    void processChunk (const float* input, float* output, std::size_t numSamples) noexcept;
    void accumulateOlderPartitions() noexcept;
    void releaseBuffers() noexcept;

    juce::AudioBuffer<float> impulseResponse;
    double impulseRate = 0.0; // 0: a unit impulse at the processing rate

    Plans* plans = nullptr;
    float* timeInput = nullptr;            // fftSize; [blockSize, fftSize) stays zero
    float* timeOutput = nullptr;           // fftSize
    float* spectrum = nullptr;             // interleaved, fftSize / 2 + 1 bins

    std::vector<float> partitions;         // per partition: re then im of every bin, scaled by 1/fftSize
    std::vector<float> inputSpectra;       // a ring of past blocks' spectra, same layout
    std::vector<float> olderSum;           // re then im: the older partitions' share of this block
    std::vector<float> overlap;            // fftSize - blockSize

    std::size_t blockSize = 0, fftSize = 0, numBins = 0;
    std::size_t numPartitions = 0, numInputSpectra = 0, spectrumStep = 0;
    std::size_t currentSpectrum = 0, inputPos = 0;
    int irSize = 0;

    JUCE_DECLARE_NON_COPYABLE (ZeroLatencyConvolver)
};
