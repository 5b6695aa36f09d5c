#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <vector>

/**
    A mono, zero-latency convolution on real FFTs: the subset of juce::dsp::Convolution a cabinet
    slot uses (a mono response loaded with Stereo::no, Trim::yes, Normalise::no, played with no
    latency), with the same response and the same output up to the transforms' rounding.

    The response is split into a head, heard in the same call, and up to two delayed stages.
    The head is either a partitioned stage at the host's block, whose every call transforms the
    block so far, or, for short blocks, the first few dozen taps summed directly, which costs less
    than a transform per call. A delayed stage of block B covers the response from B on in
    partitions of B samples: its result for a block is first heard one block later, so it is
    computed in the call that completes a block. That call costs two transforms of 2 * B points
    and one spectral product; the products with older partitions are spread over the calls of the
    block. A second delayed stage, with a longer block, takes over where the first one ends.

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

    /** The same from `input` to `output`, which may be the same samples: numSamples at most the
        prepared block length. */
    void process (const float* input, float* output, std::size_t numSamples) noexcept
    {
        // Nearly every call fits in the chunk under way: straight to it, without the loop.
        if (ready && numSamples > 0 && numSamples <= chunkLength - inputPos)
            processChunk (input, output, numSamples);
        else
            processInChunks (input, output, numSamples);
    }

    /** The length of the response playing: trimmed and resampled; 0 before prepare. */
    int getCurrentIRSize() const noexcept { return irSize; }

    /** The last delayed stage's block, 0 when the head alone covers the response; 0 before prepare. */
    int getTailBlockSize() const noexcept { return numDelayed > 0 ? (int) delayed[numDelayed - 1].block : 0; }

    /** The taps summed directly as the head, 0 when the head is a transform; 0 before prepare. */
    int getDirectHeadLength() const noexcept { return (int) directLength; }

private:
    /** Partitions of one transform size, the ring of past input spectra they multiply, and the
        transforms with their buffers. Stored spectra are split: the real parts, then the imaginary
        parts from `binStride`, a multiple of four so that both halves stay aligned. */
    struct Stage
    {
        std::size_t fftSize = 0, numBins = 0, binStride = 0;
        std::size_t numPartitions = 0, numInputSpectra = 0, spectrumStep = 0, currentSpectrum = 0;
        bool avx = false;                  // the products on eight lanes (the same sums)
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

    /** A stage heard one block late: the share of the block now playing and what rings on. */
    struct Delayed
    {
        Stage stage;                       // stage.time: [block, fftSize) stays zero
        std::vector<float> output;         // block: the share of the block now playing
        std::vector<float> overlap;        // block: the second half of the last product
        std::size_t block = 0, pos = 0, done = 1;

        void clear() noexcept;
        void finishBlock() noexcept;
    };

    void processInChunks (const float* input, float* output, std::size_t numSamples) noexcept;
    void processChunk (const float* input, float* output, std::size_t numSamples) noexcept;
    void processDirect (float* output, std::size_t numSamples, const float* addend) noexcept;

    juce::AudioBuffer<float> impulseResponse;
    double impulseRate = 0.0; // 0: a unit impulse at the processing rate

    Stage head;                            // head.time: [blockSize, fftSize) stays zero
    std::vector<float> overlap;            // head: fftSize - blockSize

    // The direct head: the taps reversed (each four times, for whole registers), and the last
    // directLength - 1 inputs before the chunk, then the chunk.
    std::vector<float> directTaps, history;
    std::size_t directLength = 0;
    bool directAvx = false;

    std::array<Delayed, 2> delayed;
    std::size_t numDelayed = 0;

    std::size_t blockSize = 0, chunkLength = 0, inputPos = 0;   // inputPos: within a chunk of chunkLength
    int irSize = 0;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE (ZeroLatencyConvolver)
};
