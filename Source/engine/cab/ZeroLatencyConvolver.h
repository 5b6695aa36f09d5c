#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <vector>

/**
    A mono, zero-latency convolution on real FFTs: the subset of juce::dsp::Convolution a cabinet
    slot uses (a mono response loaded with Stereo::no, Trim::yes, Normalise::no, played with no
    latency), with the same response and the same output up to the transforms' rounding.

    Two partitioned stages share the response. The head runs at the host's block and covers the
    first `tailBlock` samples; its every call transforms the block so far, so the head reaches the
    output in the same call. The tail, when the response is long enough to pay for it, covers the
    rest in blocks of `tailBlock` samples: its result for a block is first heard one block later,
    just when the head stops, so it is computed in the call that completes a block. That call
    costs two transforms of 2 * tailBlock points and one spectral product; the products with older
    partitions are spread over the calls of the block.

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

    /** The tail stage's block, 0 when the head alone covers the response; 0 before prepare. */
    int getTailBlockSize() const noexcept { return (int) tailBlock; }

private:
    /** Partitions of one transform size, the ring of past input spectra they multiply, and the
        transforms with their buffers. Stored spectra are split: the real parts, then the imaginary
        parts from `binStride`, a multiple of four so that both halves stay aligned. */
    struct Stage
    {
        std::size_t fftSize = 0, numBins = 0, binStride = 0;
        std::size_t numPartitions = 0, numInputSpectra = 0, spectrumStep = 0, currentSpectrum = 0;
        float* time = nullptr;             // fftSize: the input transformed
        float* spectrum = nullptr;         // interleaved, numBins; the product goes back from here
        float* output = nullptr;           // fftSize
        void* forward = nullptr;
        void* inverse = nullptr;
        std::vector<float> partitions;     // per partition: a spectrum scaled by 1/fftSize
        std::vector<float> inputSpectra;   // a ring of past blocks' spectra
        std::vector<float> olderSum;       // the older partitions' share of this block

        Stage() = default;
        ~Stage() { release(); }
        bool allocate (std::size_t transformSize, std::size_t partitionCount, std::size_t blocksPerPartition);
        void release() noexcept;
        void transformPartitions (const float* samples, std::size_t length, std::size_t partitionLength);
        void clear() noexcept;
        void accumulate (std::size_t firstPartition, std::size_t endPartition) noexcept;
        void transformForward() noexcept;
        void multiplyAndTransformBack (bool keepSpectrum) noexcept;
        void advance() noexcept;

        JUCE_DECLARE_NON_COPYABLE (Stage)
    };

    void processChunk (const float* input, float* output, std::size_t numSamples) noexcept;
    void finishTailBlock() noexcept;

    juce::AudioBuffer<float> impulseResponse;
    double impulseRate = 0.0; // 0: a unit impulse at the processing rate

    Stage head, tail;                      // head.time: [blockSize, fftSize) stays zero, likewise tail
    std::vector<float> overlap;            // head: fftSize - blockSize
    std::vector<float> tailOutput;         // the tail's share of the block now playing
    std::vector<float> tailOverlap;        // the second half of the last tail product

    std::size_t blockSize = 0, inputPos = 0;
    std::size_t tailBlock = 0, tailPos = 0, tailDone = 0;
    int irSize = 0;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE (ZeroLatencyConvolver)
};
