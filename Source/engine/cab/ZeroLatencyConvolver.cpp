#include "ZeroLatencyConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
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
}

//==================================================================================================
struct ZeroLatencyConvolver::Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;

    ~Plans()
    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        if (forward != nullptr) fftwf_destroy_plan (forward);
        if (inverse != nullptr) fftwf_destroy_plan (inverse);
    }
};

ZeroLatencyConvolver::ZeroLatencyConvolver() = default;

ZeroLatencyConvolver::~ZeroLatencyConvolver()
{
    releaseBuffers();
}

void ZeroLatencyConvolver::releaseBuffers() noexcept
{
    delete plans;
    plans = nullptr;
    fftwf_free (timeInput);
    fftwf_free (timeOutput);
    fftwf_free (spectrum);
    timeInput = timeOutput = spectrum = nullptr;
}

void ZeroLatencyConvolver::loadImpulseResponse (juce::AudioBuffer<float>&& impulse, double rate)
{
    impulseResponse = trimmedMono (impulse);
    impulseRate = rate;
}

void ZeroLatencyConvolver::prepare (const juce::dsp::ProcessSpec& spec)
{
    releaseBuffers();
    irSize = 0;

    if (! (spec.sampleRate > 0.0))
        return;

    auto response = impulseRate > 0.0 ? resampled (impulseResponse, impulseRate, spec.sampleRate)
                                      : trimmedMono ({});

    // Normalise::no: the framework keeps the response's energy per second across rates.
    if (impulseRate > 0.0)
        response.applyGain ((float) (impulseRate / spec.sampleRate));

    // Short blocks transform several blocks at once: partitions of several blocks cut the number
    // of spectra to multiply by more than the larger transform costs (measured at 16 and 128).
    blockSize = (std::size_t) juce::nextPowerOfTwo ((int) juce::jmax (1u, spec.maximumBlockSize));
    fftSize = blockSize * (blockSize <= 32 ? 8 : blockSize <= 128 ? 4 : 2);
    numBins = fftSize / 2 + 1;

    const auto partitionLength = fftSize - blockSize;
    const auto length = (std::size_t) response.getNumSamples();
    numPartitions = juce::jmax ((std::size_t) 1, (length + partitionLength - 1) / partitionLength);
    spectrumStep = partitionLength / blockSize;
    numInputSpectra = numPartitions * spectrumStep;

    timeInput = allocateAligned (fftSize);
    timeOutput = allocateAligned (fftSize);
    spectrum = allocateAligned (2 * numBins);

    {
        auto newPlans = std::make_unique<Plans>();
        const std::lock_guard<std::mutex> lock (plannerLock());
        auto* complexSpectrum = reinterpret_cast<fftwf_complex*> (spectrum);
        newPlans->forward = fftwf_plan_dft_r2c_1d ((int) fftSize, timeInput, complexSpectrum,
                                                   FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        newPlans->inverse = fftwf_plan_dft_c2r_1d ((int) fftSize, complexSpectrum, timeOutput,
                                                   FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        plans = newPlans.release();
    }

    if (plans->forward == nullptr || plans->inverse == nullptr)
    {
        releaseBuffers();
        return;
    }

    const auto stride = 2 * numBins;
    partitions.assign (numPartitions * stride, 0.0f);
    inputSpectra.assign (numInputSpectra * stride, 0.0f);
    olderSum.assign (stride, 0.0f);
    overlap.assign (fftSize - blockSize, 0.0f);

    // The inverse transform is unscaled: the partitions carry its 1 / fftSize.
    const auto scale = 1.0f / (float) fftSize;
    const auto* samples = response.getReadPointer (0);

    for (std::size_t p = 0; p < numPartitions; ++p)
    {
        const auto start = p * partitionLength;
        const auto n = start < length ? juce::jmin (partitionLength, length - start) : (std::size_t) 0;
        std::fill (timeInput, timeInput + fftSize, 0.0f);
        std::copy (samples + start, samples + start + n, timeInput);
        fftwf_execute_dft_r2c (plans->forward, timeInput, reinterpret_cast<fftwf_complex*> (spectrum));

        auto* re = partitions.data() + p * stride;
        auto* im = re + numBins;
        for (std::size_t k = 0; k < numBins; ++k)
        {
            re[k] = spectrum[2 * k] * scale;
            im[k] = spectrum[2 * k + 1] * scale;
        }
    }

    irSize = (int) length;
    reset();
}

void ZeroLatencyConvolver::reset() noexcept
{
    if (timeInput == nullptr)
        return;

    std::fill (timeInput, timeInput + fftSize, 0.0f);
    std::fill (timeOutput, timeOutput + fftSize, 0.0f);
    std::fill (spectrum, spectrum + 2 * numBins, 0.0f);
    std::fill (inputSpectra.begin(), inputSpectra.end(), 0.0f);
    std::fill (olderSum.begin(), olderSum.end(), 0.0f);
    std::fill (overlap.begin(), overlap.end(), 0.0f);
    currentSpectrum = 0;
    inputPos = 0;
}

void ZeroLatencyConvolver::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();

    if (block.getNumChannels() == 0)
        return;

    auto* data = block.getChannelPointer (0);
    const auto numSamples = block.getNumSamples();

    if (timeInput == nullptr)
    {
        std::fill (data, data + numSamples, 0.0f);
        return;
    }

    for (std::size_t done = 0; done < numSamples;)
    {
        const auto n = juce::jmin (numSamples - done, blockSize - inputPos);
        processChunk (data + done, data + done, n);
        done += n;
    }
}

void ZeroLatencyConvolver::accumulateOlderPartitions() noexcept
{
    const auto stride = 2 * numBins;
    auto* __restrict sumRe = olderSum.data();
    auto* __restrict sumIm = sumRe + numBins;
    std::fill (olderSum.begin(), olderSum.end(), 0.0f);

    auto index = currentSpectrum;

    for (std::size_t p = 1; p < numPartitions; ++p)
    {
        index += spectrumStep;
        if (index >= numInputSpectra)
            index -= numInputSpectra;

        const auto* __restrict xRe = inputSpectra.data() + index * stride;
        const auto* __restrict xIm = xRe + numBins;
        const auto* __restrict hRe = partitions.data() + p * stride;
        const auto* __restrict hIm = hRe + numBins;

        for (std::size_t k = 0; k < numBins; ++k)
        {
            sumRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
            sumIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
        }
    }
}

void ZeroLatencyConvolver::processChunk (const float* input, float* output, std::size_t numSamples) noexcept
{
    // Every call transforms the block so far and adds its product with the head partition to the
    // older partitions' share, computed once per block: the head reaches the output at once.
    std::copy (input, input + numSamples, timeInput + inputPos);
    fftwf_execute_dft_r2c (plans->forward, timeInput, reinterpret_cast<fftwf_complex*> (spectrum));

    if (inputPos == 0)
        accumulateOlderPartitions();

    const bool blockEnds = inputPos + numSamples == blockSize;
    const auto stride = 2 * numBins;
    const auto* __restrict hRe = partitions.data();
    const auto* __restrict hIm = hRe + numBins;
    const auto* __restrict sumRe = olderSum.data();
    const auto* __restrict sumIm = sumRe + numBins;
    auto* __restrict xy = spectrum;

    if (blockEnds)
    {
        auto* __restrict keepRe = inputSpectra.data() + currentSpectrum * stride;
        auto* __restrict keepIm = keepRe + numBins;
        for (std::size_t k = 0; k < numBins; ++k)
        {
            keepRe[k] = xy[2 * k];
            keepIm[k] = xy[2 * k + 1];
        }
    }

    for (std::size_t k = 0; k < numBins; ++k)
    {
        const auto xr = xy[2 * k], xi = xy[2 * k + 1];
        xy[2 * k] = sumRe[k] + (xr * hRe[k] - xi * hIm[k]);
        xy[2 * k + 1] = sumIm[k] + (xr * hIm[k] + xi * hRe[k]);
    }

    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrum), timeOutput);

    for (std::size_t i = 0; i < numSamples; ++i)
        output[i] = timeOutput[inputPos + i] + overlap[inputPos + i];

    inputPos += numSamples;

    if (blockEnds)
    {
        std::fill (timeInput, timeInput + blockSize, 0.0f);
        inputPos = 0;

        // A partition longer than a block rings on over several blocks.
        const auto carried = fftSize - 2 * blockSize;
        for (std::size_t i = 0; i < carried; ++i)
            overlap[i] = timeOutput[blockSize + i] + overlap[blockSize + i];
        for (std::size_t i = carried; i < fftSize - blockSize; ++i)
            overlap[i] = timeOutput[blockSize + i];

        currentSpectrum = currentSpectrum > 0 ? currentSpectrum - 1 : numInputSpectra - 1;
    }
}
