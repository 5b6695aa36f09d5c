#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

/**
    The chain's mono short room: eight parallel combs and four series all-passes, computing exactly
    what juce::Reverb::processMono computes (the same sizes, smoothers and per-sample arithmetic),
    but with its delay positions stepped once per stretch between wrap-arounds instead of a modulo
    per filter and sample, and with the stereo pair's two rooms run side by side.

    prepare allocates; everything else is real-time safe.
*/
class ShortRoom
{
public:
    ShortRoom();

    void prepare (double sampleRate);
    void setParameters (const juce::Reverb::Parameters& p) noexcept;

    /** Empties the room. Its output then does not depend on where the delay positions stood, so
        they start again at the front: two rooms cleared together stay in step. */
    void reset() noexcept;

    /** In place: the wet signal (and the dry one under its level). */
    void process (float* samples, int numSamples) noexcept;

    /** Two rooms at once; each result is what process gives it. */
    static void processPair (ShortRoom& a, ShortRoom& b, float* x, float* y, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, numFilters = numCombs + numAllPasses;

    int stretch (int numSamples) const noexcept { return std::min (numSamples, untilWrap); }
    void advance (int length) noexcept;
    /** advance of a room in step with one that has just advanced. */
    void advanceWith (const ShortRoom& leader) noexcept;
    void wrapAround() noexcept;
    void placeAnchors() noexcept;
    bool inStepWith (const ShortRoom& other) const noexcept;
    bool controlsMoving() noexcept;

    template <bool moving>
    void run (float* samples, int numSamples) noexcept;
    template <bool moving>
    static void runPair (ShortRoom& a, ShortRoom& b, float* x, float* y, int numSamples) noexcept;

    std::vector<float> storage;
    // Filter k's delay position is starts[k] + offset (anchors[k] + offset in its buffer): a stretch
    // moves only the shared offset, and the starts are brought up to date when a filter reaches its
    // end (every few hundred samples).
    std::array<float*, numFilters> buffers {}, anchors {};
    std::array<int, numFilters> sizes {}, starts {};
    int offset = 0, untilWrap = 0;
    // Samples since the last clear: the positions follow from it and the rate, so two rooms at the
    // same rate and count stand in step.
    std::uint64_t elapsed = 0;
    int preparedRate = 0;
    std::array<float, numCombs> last {};
    float gain = 0.015f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
    // The controls were found at rest, and no new target has come since.
    bool controlsSettled = false;
};
