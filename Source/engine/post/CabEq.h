#pragma once

#include "engine/BiquadCascade.h"
#include "engine/BiquadDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

/** The post-cabinet equaliser: high-pass, eight peaking bands and low-pass per channel, with
    coefficients remade per chunk of at most 64 samples (every sample while a control glides)
    from smoothed parameter values, and a 23 ms crossfade in and out. While it is off it keeps
    running on a copy, so switching it on does not click. Audio thread only, apart from prepare()
    and reset(). */
class CabEq
{
public:
    static constexpr int numBands = 8;
    static constexpr int numSlots = 10;   // 0 high-pass, 1 low-pass, 2..9 bands
    static constexpr int chunkSize = 64;
    static constexpr int glideChunkSize = 1;   // while a control glides

    struct Cells
    {
        std::atomic<float>* hpf = nullptr;
        std::atomic<float>* lpf = nullptr;
        std::array<std::atomic<float>*, numBands> bands {};
        /** Bumped after every parameter change (optional): while it stands, cells that matched
            their targets still do, and are not read again. */
        const std::atomic<std::uint32_t>* epoch = nullptr;
    };

    CabEq();

    /** `changed` is the processor's cab-EQ change flag; it is raised here and cleared by the updates. */
    void prepare (double sampleRate, const Cells& cells, std::atomic<bool>& changed, bool enabled);
    void reset();

    /** Target of the in/out crossfade: true while the EQ should be heard. */
    void setEnabled (bool shouldBeEnabled);

    /** The stage as the block road runs it; `scratch` holds the dry copy (at least `channels` x n). */
    void processStage (juce::AudioBuffer<float>& buffer, int n, int channels, juce::AudioBuffer<float>& scratch);

    void processStereo (int n, juce::AudioBuffer<float>& buffer);
    void processMono (int n, juce::AudioBuffer<float>& buffer);
    void updateCoefficients (int chunkLength);

    /** Q of a band for a gain: from its 0 dB value towards its full-boost or full-cut value. */
    static float bandQ (int band, float gainDb) noexcept;
    static const std::array<float, numBands> bandCentres;

    float getDesignedHighPass() const noexcept { return designedHpf; }
    float getDesignedLowPass() const noexcept { return designedLpf; }
    float getDesignedBandDb (int band) const noexcept { return designedBandDb[(size_t) band]; }
    /** b0, b1, b2, a1, a2 of a slot, normalised by a0. */
    const std::array<float, 5>& getSlotCoefficients (int slot) const { return coefficients[(size_t) slot]; }

private:
    /** The states of a transposed direct form II biquad; the slot's coefficients live in the owner. */
    struct Filter
    {
        float s1 = 0.0f, s2 = 0.0f;

        void reset() noexcept { s1 = s2 = 0.0f; }
    };

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Sets gliding when a control moves or is about to. */
    int nextChunkLength (int remaining, bool& gliding) noexcept;
    void updateChunk (int chunkLength, bool gliding);
    void runChunk (Filter* filters, float* samples, int n) noexcept;
    void runChunkPair (float* left, float* right, int n) noexcept;
    std::array<vyxdsp::biquad::Section, numSlots> sections (Filter* filters) noexcept;
    void install (int slot, const vyxdsp::biquad::Design<double>& design) noexcept;
    static int runPosition (int slot) noexcept;
    float cell (std::atomic<float>* c, float fallback) const noexcept;

    std::array<Filter, numSlots> monoFilters;
    std::array<std::array<float, 5>, numSlots> coefficients {};

    // The stereo pair's sections in the order they run, coefficients and states in their lanes.
    std::array<vyxdsp::biquad::SharedPairCoefficients, numSlots> pairCoefficients {};
    std::array<vyxdsp::biquad::PairStates, numSlots> pairStates {};

    Smoother hpfSmoother, lpfSmoother, enable;
    std::array<Smoother, numBands> bandSmoothers;
    std::array<float, numBands> bandSeen;
    std::array<float, numBands> designedBandDb;
    double designedRate = 0.0;
    double sampleRate = 0.0;
    float designedHpf = -1.0f, designedLpf = -1.0f;
    bool designsTrailRamp = false;
    std::uint32_t settledEpoch = 0;    // cells.epoch when the cells last matched their targets
    bool settled = false;

    Cells cells;
    std::atomic<bool>* changedFlag = nullptr;
};
