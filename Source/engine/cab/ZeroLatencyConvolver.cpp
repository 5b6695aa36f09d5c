#include "ZeroLatencyConvolver.h"

#include "ConvolutionKernels.h"
#include "../chain/LaneMath.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>

namespace
{
    // FFTW's planner is not thread-safe; execution is, and never takes this lock.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    // What the framework's convolution does to a mono response with Trim::yes: drop the samples
    // below -80 dB at both ends; an empty response becomes a unit impulse, a silent one one zero.
    juce::AudioBuffer<float> trimmedMono (const juce::AudioBuffer<float>& source)
    {
        const auto numSamples = source.getNumChannels() > 0 ? source.getNumSamples() : 0;

        if (numSamples == 0)
        {
            juce::AudioBuffer<float> unit (1, 1);
            unit.setSample (0, 0, 1.0f);
            return unit;
        }

        const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
        const auto* begin = source.getReadPointer (0);
        const auto* end = begin + numSamples;
        const auto loud = [threshold] (float s) { return std::abs (s) >= threshold; };

        const auto first = std::find_if (begin, end, loud);

        if (first == end)
        {
            juce::AudioBuffer<float> silent (1, 1);
            silent.clear();
            return silent;
        }

        const auto last = std::find_if (std::make_reverse_iterator (end), std::make_reverse_iterator (begin), loud).base();
        juce::AudioBuffer<float> result (1, (int) (last - first));
        result.copyFrom (0, 0, first, result.getNumSamples());
        return result;
    }

    // The framework's resampling of a response to the processing rate, so both play one response.
    juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate)
    {
        if (sourceRate == targetRate)
            return source;

        const auto ratio = sourceRate / targetRate;
        juce::AudioBuffer<float> original = source;
        juce::MemoryAudioSource memorySource (original, false);
        juce::ResamplingAudioSource resampler (&memorySource, false, source.getNumChannels());

        const auto finalSize = juce::roundToInt (juce::jmax (1.0, source.getNumSamples() / ratio));
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (finalSize, sourceRate);

        juce::AudioBuffer<float> result (source.getNumChannels(), finalSize);
        resampler.getNextAudioBlock ({ &result, 0, result.getNumSamples() });
        return result;
    }

    float* allocateAligned (std::size_t n)
    {
        auto* p = fftwf_alloc_real (n);
        if (p == nullptr)
            throw std::bad_alloc();
        std::fill (p, p + n, 0.0f);
        return p;
    }

    std::size_t ceilDiv (std::size_t a, std::size_t b) { return (a + b - 1) / b; }

    // Rough instruction counts, from callgrind: a forward and an inverse transform of 32 ... 2048
    // points (small ones are mostly call overhead), and a product per bin and per partition.
    // The layout is chosen by what it costs, so long user responses and short cabinets both win.
    constexpr double productPerBin = 5.5, productPerPartition = 40.0, copyPerSample = 1.5;

    double transformPairCost (std::size_t n)
    {
        constexpr double measured[] = { 1635.0, 2746.0, 2843.0, 5002.0, 9562.0, 22787.0, 46239.0 };
        for (std::size_t i = 0, size = 32; i < std::size (measured); ++i, size *= 2)
            if (n <= size)
                return measured[i];
        return 2.1 * (double) n * std::log2 ((double) n);
    }

    double productCost (std::size_t partitionsNeeded, std::size_t fftSize)
    {
        return (double) partitionsNeeded * ((double) (fftSize / 2 + 1) * productPerBin + productPerPartition);
    }

    double headCost (std::size_t block, std::size_t fftSize, std::size_t length)
    {
        const auto partitionsNeeded = std::max ((std::size_t) 1, ceilDiv (length, fftSize - block));
        return (transformPairCost (fftSize) + productCost (partitionsNeeded, fftSize)
                + (double) fftSize * copyPerSample) / (double) block;
    }

    double tailCost (std::size_t block, std::size_t length)
    {
        return (transformPairCost (2 * block) + productCost (ceilDiv (length, block), 2 * block)
                + 4.0 * (double) block * copyPerSample) / (double) block;
    }

    // The call that completes a delayed block runs its two transforms: bounded so that several
    // engines completing in the same short call stay far inside its time.
    constexpr std::size_t largestTailBlock = 1024;

    // A direct head sums its taps for every sample; past a hundred or so a transform costs less.
    constexpr std::size_t largestDirectHead = 128, directPadding = 16;
    constexpr double directPerTap = 1.1, directPerCall = 60.0;

    double directCost (std::size_t block, std::size_t taps)
    {
        return (double) taps * directPerTap + (directPerCall + (double) taps * 0.25) / (double) block;
    }

    // fftSize: the transform head's, 0 for a direct head of `direct` taps; delayed: the delayed
    // stages' blocks in order, 0 where there is none.
    struct Layout { std::size_t fftSize = 0, direct = 0; std::array<std::size_t, 2> delayed {}; };

    Layout chooseLayout (std::size_t block, std::size_t length)
    {
        Layout best;
        auto bestCost = std::numeric_limits<double>::max();
        const auto consider = [&] (double cost, Layout layout)
        {
            if (cost < bestCost)
            {
                bestCost = cost;
                best = layout;
            }
        };

        for (std::size_t fftSize = 2 * block; fftSize <= 16 * block; fftSize *= 2)
        {
            consider (headCost (block, fftSize, length), { fftSize, 0, { 0, 0 } });

            for (auto tailBlock = 2 * block; tailBlock <= largestTailBlock && tailBlock < length; tailBlock *= 2)
                consider (headCost (block, fftSize, tailBlock) + tailCost (tailBlock, length - tailBlock),
                          { fftSize, 0, { tailBlock, 0 } });
        }

        // Short blocks: a direct head, alone or followed by one or two delayed stages.
        if (length <= largestDirectHead)
            consider (directCost (block, length), { 0, length, { 0, 0 } });

        for (auto direct = std::max ((std::size_t) 16, 2 * block); direct <= largestDirectHead && direct < length; direct *= 2)
        {
            consider (directCost (block, direct) + tailCost (direct, length - direct), { 0, direct, { direct, 0 } });

            for (auto tailBlock = 2 * direct; tailBlock <= largestTailBlock && tailBlock < length; tailBlock *= 2)
                consider (directCost (block, direct) + tailCost (direct, tailBlock - direct) + tailCost (tailBlock, length - tailBlock),
                          { 0, direct, { direct, tailBlock } });
        }

        return best;
    }
}

//==================================================================================================
bool ZeroLatencyConvolver::Stage::allocate (std::size_t transformSize, std::size_t partitionCount, std::size_t blocksPerPartition)
{
    release();
    fftSize = transformSize;
    numBins = fftSize / 2 + 1;
    binStride = (numBins + 3) & ~(std::size_t) 3;
    numPartitions = partitionCount;
    spectrumStep = blocksPerPartition;
    numInputSpectra = numPartitions * spectrumStep;
    avx = vyxdsp::convolution::processorHasAvx();

    time = allocateAligned (fftSize);
    spectrum = allocateAligned (2 * numBins);
    output = allocateAligned (fftSize);

    {
        // Interleaved spectra: FFTW's split-format transforms measured two to three times slower.
        auto* complexSpectrum = reinterpret_cast<fftwf_complex*> (spectrum);
        const std::lock_guard<std::mutex> lock (plannerLock());
        forward = fftwf_plan_dft_r2c_1d ((int) fftSize, time, complexSpectrum, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        inverse = fftwf_plan_dft_c2r_1d ((int) fftSize, complexSpectrum, output, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    partitions.assign (numPartitions * 2 * binStride, 0.0f);
    inputSpectra.assign (numInputSpectra * 2 * binStride, 0.0f);
    olderSum.assign (2 * binStride, 0.0f);
    currentSpectrum = 0;
    return forward != nullptr && inverse != nullptr;
}

void ZeroLatencyConvolver::Stage::release() noexcept
{
    if (forward != nullptr || inverse != nullptr)
    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        if (forward != nullptr) fftwf_destroy_plan (static_cast<fftwf_plan> (forward));
        if (inverse != nullptr) fftwf_destroy_plan (static_cast<fftwf_plan> (inverse));
    }

    forward = inverse = nullptr;
    for (auto** buffer : { &time, &spectrum, &output })
    {
        fftwf_free (*buffer);
        *buffer = nullptr;
    }

    fftSize = numBins = binStride = numPartitions = numInputSpectra = 0;
    partitions = {};
    inputSpectra = {};
    olderSum = {};
}

void ZeroLatencyConvolver::Stage::transformPartitions (const float* samples, std::size_t length, std::size_t partitionLength)
{
    // The inverse transform is unscaled: the partitions carry its 1 / fftSize.
    const auto scale = 1.0f / (float) fftSize;

    for (std::size_t p = 0; p < numPartitions; ++p)
    {
        const auto start = p * partitionLength;
        const auto n = start < length ? std::min (partitionLength, length - start) : (std::size_t) 0;
        std::fill (time, time + fftSize, 0.0f);
        std::copy (samples + start, samples + start + n, time);
        transformForward();

        auto* re = partitions.data() + p * 2 * binStride;
        auto* im = re + binStride;
        for (std::size_t k = 0; k < numBins; ++k)
        {
            re[k] = spectrum[2 * k] * scale;
            im[k] = spectrum[2 * k + 1] * scale;
        }
    }

    std::fill (time, time + fftSize, 0.0f);
}

void ZeroLatencyConvolver::Stage::clear() noexcept
{
    std::fill (time, time + fftSize, 0.0f);
    std::fill (output, output + fftSize, 0.0f);
    std::fill (inputSpectra.begin(), inputSpectra.end(), 0.0f);
    std::fill (olderSum.begin(), olderSum.end(), 0.0f);
    currentSpectrum = 0;
}

void ZeroLatencyConvolver::Stage::accumulate (std::size_t firstPartition, std::size_t endPartition) noexcept
{
    const auto stride = 2 * binStride;

    const auto spectrumOf = [this, stride] (std::size_t p)
    {
        auto index = currentSpectrum + p * spectrumStep;
        if (index >= numInputSpectra)
            index -= numInputSpectra;
        return inputSpectra.data() + index * stride;
    };

    auto p = firstPartition;
    for (; p + 1 < endPartition; p += 2)
    {
        const auto* x = spectrumOf (p);
        const auto* y = spectrumOf (p + 1);
        vyxdsp::convolution::multiplyAddTwo (olderSum.data(), x, y, partitions.data() + p * stride, binStride, avx);
    }

    if (p < endPartition)
    {
        const auto* x = spectrumOf (p);
        vyxdsp::convolution::multiplyAdd (olderSum.data(), x, partitions.data() + p * stride, binStride, avx);
    }
}

void ZeroLatencyConvolver::Stage::transformForward() noexcept
{
    // The plans were made on these very buffers, so they run as planned.
    fftwf_execute (static_cast<fftwf_plan> (forward));
}

void ZeroLatencyConvolver::Stage::multiplyAndTransformBack (bool keepSpectrum) noexcept
{
    auto* keepRe = keepSpectrum ? inputSpectra.data() + currentSpectrum * 2 * binStride : nullptr;
    vyxdsp::convolution::multiplyInterleaved (spectrum, olderSum.data(), olderSum.data() + binStride, partitions.data(),
                                              partitions.data() + binStride, keepRe,
                                              keepRe != nullptr ? keepRe + binStride : nullptr, numBins, avx);
    fftwf_execute (static_cast<fftwf_plan> (inverse));
}

void ZeroLatencyConvolver::Stage::advance() noexcept
{
    currentSpectrum = currentSpectrum > 0 ? currentSpectrum - 1 : numInputSpectra - 1;
}

//==================================================================================================
ZeroLatencyConvolver::ZeroLatencyConvolver() = default;
ZeroLatencyConvolver::~ZeroLatencyConvolver() = default;

void ZeroLatencyConvolver::loadImpulseResponse (juce::AudioBuffer<float>&& impulse, double rate)
{
    impulseResponse = trimmedMono (impulse);
    impulseRate = rate;
}

void ZeroLatencyConvolver::Delayed::clear() noexcept
{
    stage.clear();
    std::fill (output.begin(), output.end(), 0.0f);
    std::fill (overlap.begin(), overlap.end(), 0.0f);
    pos = 0;
    done = 1;
}

void ZeroLatencyConvolver::Delayed::finishBlock() noexcept
{
    stage.accumulate (done, stage.numPartitions);
    stage.transformForward();
    stage.multiplyAndTransformBack (true);

    // The stage starts one block into its part of the response: this block's product plays from
    // the next.
    vyxdsp::lanes::withVex ([this] () __attribute__ ((always_inline))
    {
        for (std::size_t i = 0; i < block; ++i)
        {
            output[i] = stage.output[i] + overlap[i];
            overlap[i] = stage.output[block + i];
        }
    });

    std::fill (stage.time, stage.time + block, 0.0f);
    std::fill (stage.olderSum.begin(), stage.olderSum.end(), 0.0f);
    stage.advance();
    pos = 0;
    done = 1;
}

void ZeroLatencyConvolver::prepare (const juce::dsp::ProcessSpec& spec)
{
    ready = false;
    head.release();
    for (auto& d : delayed)
        d.stage.release();
    numDelayed = 0;
    directLength = 0;
    irSize = 0;

    if (! (spec.sampleRate > 0.0))
        return;

    auto response = impulseRate > 0.0 ? resampled (impulseResponse, impulseRate, spec.sampleRate)
                                      : trimmedMono ({});

    // Normalise::no: the framework keeps the response's energy per second across rates.
    if (impulseRate > 0.0)
        response.applyGain ((float) (impulseRate / spec.sampleRate));

    const auto length = (std::size_t) response.getNumSamples();
    const auto* samples = response.getReadPointer (0);
    blockSize = (std::size_t) juce::nextPowerOfTwo ((int) juce::jmax (1u, spec.maximumBlockSize));

    // The head transforms several blocks at once where partitions of several blocks cut the
    // spectra to multiply by more than the larger transform costs.
    const auto layout = chooseLayout (blockSize, length);
    const auto headLength = layout.delayed[0] > 0 ? layout.delayed[0] : length;
    chunkLength = blockSize;

    if (layout.direct > 0)
    {
        directLength = layout.direct;
        directAvx = vyxdsp::convolution::processorHasAvx();
        directTaps.assign (4 * directLength, 0.0f);
        for (std::size_t m = 0; m < directLength; ++m)
            std::fill_n (directTaps.begin() + (long) (4 * m), 4, samples[directLength - 1 - m]);

        if (layout.delayed[0] > 0)
            chunkLength = layout.delayed[0];
        history.assign (directLength - 1 + chunkLength + directPadding, 0.0f);
    }
    else
    {
        const auto partitionLength = layout.fftSize - blockSize;
        if (! head.allocate (layout.fftSize, std::max ((std::size_t) 1, ceilDiv (headLength, partitionLength)),
                             partitionLength / blockSize))
        {
            head.release();
            return;
        }

        head.transformPartitions (samples, headLength, partitionLength);
        overlap.assign (layout.fftSize - blockSize, 0.0f);
    }

    for (std::size_t k = 0; k < delayed.size() && layout.delayed[k] > 0; ++k)
    {
        auto& d = delayed[k];
        const auto start = layout.delayed[k];
        const auto end = k + 1 < delayed.size() && layout.delayed[k + 1] > 0 ? layout.delayed[k + 1] : length;

        if (! d.stage.allocate (2 * start, ceilDiv (end - start, start), 1))
        {
            head.release();
            for (auto& other : delayed)
                other.stage.release();
            numDelayed = directLength = 0;
            return;
        }

        d.stage.transformPartitions (samples + start, end - start, start);
        d.block = start;
        d.output.assign (start, 0.0f);
        d.overlap.assign (start, 0.0f);
        numDelayed = k + 1;
    }

    irSize = (int) length;
    ready = true;
    reset();
}

void ZeroLatencyConvolver::reset() noexcept
{
    if (! ready)
        return;

    if (directLength > 0)
        std::fill (history.begin(), history.end(), 0.0f);
    else
    {
        head.clear();
        std::fill (overlap.begin(), overlap.end(), 0.0f);
    }

    inputPos = 0;

    for (std::size_t k = 0; k < numDelayed; ++k)
        delayed[k].clear();
}

void ZeroLatencyConvolver::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();

    if (block.getNumChannels() == 0)
        return;

    auto* data = block.getChannelPointer (0);
    process (data, data, block.getNumSamples());
}

void ZeroLatencyConvolver::processInChunks (const float* input, float* output, std::size_t numSamples) noexcept
{
    if (! ready)
    {
        std::fill (output, output + numSamples, 0.0f);
        return;
    }

    // Delayed blocks are whole chunks, so a chunk never crosses any block's end.
    for (std::size_t done = 0; done < numSamples;)
    {
        const auto n = juce::jmin (numSamples - done, chunkLength - inputPos);
        processChunk (input + done, output + done, n);
        done += n;
    }
}

void ZeroLatencyConvolver::processDirect (float* output, std::size_t numSamples, const float* addend) noexcept
{
    // The chunk so far follows the inputs before it; they move back once it is complete.
    vyxdsp::convolution::directSums (history.data() + inputPos, directTaps.data(), directLength, output, numSamples,
                                     directAvx, addend);
    if (inputPos + numSamples == chunkLength)
        std::copy (history.begin() + (long) chunkLength, history.begin() + (long) (chunkLength + directLength - 1), history.begin());
}

void ZeroLatencyConvolver::processChunk (const float* input, float* output, std::size_t numSamples) noexcept
{
    // Every stage takes its copy of the input first: the output may overwrite it.
    if (directLength > 0)
        std::copy (input, input + numSamples, history.data() + directLength - 1 + inputPos);
    else
        std::copy (input, input + numSamples, head.time + inputPos);

    for (std::size_t k = 0; k < numDelayed; ++k)
        std::copy (input, input + numSamples, delayed[k].stage.time + delayed[k].pos);

    // The first delayed stage's share joins a direct head's sums as they are stored.
    const bool shareWithHead = directLength > 0 && numDelayed > 0;

    if (directLength > 0)
    {
        processDirect (output, numSamples, shareWithHead ? delayed[0].output.data() + delayed[0].pos : nullptr);
        inputPos += numSamples;
        if (inputPos == chunkLength)
            inputPos = 0;
    }
    else
    {
        // Every call transforms the block so far and adds its product with the head partition to
        // the older partitions' share, computed once per block: the head reaches the output at once.
        head.transformForward();

        if (inputPos == 0)
        {
            std::fill (head.olderSum.begin(), head.olderSum.end(), 0.0f);
            head.accumulate (1, head.numPartitions);
        }

        const bool blockEnds = inputPos + numSamples == blockSize;
        head.multiplyAndTransformBack (blockEnds);
        const auto* headOutput = head.output + inputPos;
        const auto* headOverlap = overlap.data() + inputPos;

        vyxdsp::lanes::withVex ([&] () __attribute__ ((always_inline))
        {
            for (std::size_t i = 0; i < numSamples; ++i)
                output[i] = headOutput[i] + headOverlap[i];
        });

        inputPos += numSamples;

        if (blockEnds)
        {
            std::fill (head.time, head.time + blockSize, 0.0f);
            inputPos = 0;

            // A partition longer than a block rings on over several blocks.
            const auto carried = head.fftSize - 2 * blockSize;
            vyxdsp::lanes::withVex ([&] () __attribute__ ((always_inline))
            {
                for (std::size_t i = 0; i < carried; ++i)
                    overlap[i] = head.output[blockSize + i] + overlap[blockSize + i];
                for (std::size_t i = carried; i < head.fftSize - blockSize; ++i)
                    overlap[i] = head.output[blockSize + i];
            });

            head.advance();
        }
    }

    for (std::size_t k = 0; k < numDelayed; ++k)
    {
        auto& d = delayed[k];
        if (k > 0 || ! shareWithHead)
        {
            const auto* share = d.output.data() + d.pos;
            vyxdsp::lanes::withVex ([&] () __attribute__ ((always_inline))
            {
                for (std::size_t i = 0; i < numSamples; ++i)
                    output[i] += share[i];
            });
        }

        d.pos += numSamples;

        if (d.pos == d.block)
            d.finishBlock();
        else
        {
            // The older partitions' share, a part for each part of the block heard.
            const auto target = 1 + (d.stage.numPartitions - 1) * d.pos / d.block;
            d.stage.accumulate (d.done, target);
            d.done = std::max (d.done, target);
        }
    }
}
