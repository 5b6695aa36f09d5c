/*
 * Runs a mono reverb in place: the scaled input feeds eight damped combs in parallel, their sum
 * passes through four all-passes in series, and the result is mixed with the dry signal. process
 * and processPair cut a block into stretches that end where the nearest filter reaches the end of
 * its buffer, so run and runPair index straight through memory; advance then moves the shared
 * counters. prepare must come first, since it lays out the buffers: an unprepared room leaves its
 * samples untouched. Delay contents, positions and smoothers carry over between blocks.
 */
#include "ShortRoom.h"

#include "LaneMath.h"

#include <algorithm>
#include <limits>

namespace
{
    // The framework's tunings at 44.1 kHz, first channel.
    constexpr short filterTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617, 556, 441, 341, 225 };
    constexpr double smoothSeconds = 0.01;

    // The framework's guard against denormals, kept for identical results.
    forcedinline float undenormalised (float x) noexcept
    {
        // Floats near 0.1 are about 7.5e-9 apart, so an x below roughly 3.7e-9 is lost in rounding
        // and comes back as exact zero. A compiler allowed to reorder float arithmetic could
        // cancel the two steps.
        x += 0.1f;
        x -= 0.1f;
        return x;
    }

    int smootherSteps (double sampleRate) noexcept
    {
        return (int) std::floor (smoothSeconds * sampleRate);
    }
}

ShortRoom::ShortRoom()
{
    // The framework's reverb starts from its default parameters at 44.1 kHz; the first ramps
    // leave from there.
    setParameters ({});
    // reset also makes the target the current value, so the defaults have to be set before it.
    for (auto* s : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        s->reset (smootherSteps (44100.0));
}

void ShortRoom::prepare (double sampleRate)
{
    const auto rate = (int) sampleRate;
    preparedRate = rate;
    std::size_t total = 0;

    for (int k = 0; k < numFilters; ++k)
    {
        // The division truncates: at 48 kHz the first comb gets 48000 * 1116 / 44100 = 1214
        // samples. The minimum of 1 keeps untilWrap above 0; with an empty filter, process would
        // take stretches of length 0 and not end.
        sizes[(size_t) k] = std::max (1, (rate * filterTunings[k]) / 44100);
        total += (std::size_t) sizes[(size_t) k];
    }

    // assign may move the memory, so the buffer pointers are taken after it, and reset, which
    // copies them into anchors, comes after both.
    storage.assign (total, 0.0f);
    auto* p = storage.data();
    for (int k = 0; k < numFilters; ++k)
    {
        buffers[(size_t) k] = p;
        p += sizes[(size_t) k];
    }

    reset();

    // Ends a ramp under way: the smoothers jump to their targets and take the ramp length of the
    // new rate.
    for (auto* s : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        s->reset (smootherSteps (sampleRate));
    controlsSettled = false;
}

void ShortRoom::setParameters (const juce::Reverb::Parameters& p) noexcept
{
    controlsSettled = false;
    const bool frozen = p.freezeMode >= 0.5f;
    const float wet = p.wetLevel * 3.0f;

    dryGain.setTargetValue (p.dryLevel * 2.0f);
    // With wetLevel 0.33 and width 1 this is 0.5 * 0.99 * 2 = 0.99.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + p.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - p.width));
    // Unlike the smoothed controls, the input gain changes at once. Frozen, the combs take no new
    // input and, with damping 0 and feedback 1, keep repeating what they hold.
    gain = frozen ? 0.0f : 0.015f;

    damping.setTargetValue (frozen ? 0.0f : p.damping * 0.4f);
    // Room sizes from 0 to 1 give a feedback of 0.7 to 0.98, below 1, so the tail dies away unless
    // frozen.
    feedback.setTargetValue (frozen ? 1.0f : p.roomSize * 0.28f + 0.7f);
}

void ShortRoom::reset() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    last.fill (0.0f);
    anchors = buffers;
    starts.fill (0);
    offset = 0;
    elapsed = 0;
    // At 44.1 kHz the first stretch can run 225 samples, the shortest filter.
    untilWrap = storage.empty() ? 0 : *std::min_element (sizes.begin(), sizes.end());
}

//==================================================================================================
void ShortRoom::advance (int length) noexcept
{
    offset += length;
    // length comes from stretch and is at most untilWrap, so the count lands exactly on 0 and
    // never passes it.
    untilWrap -= length;
    elapsed += (std::uint64_t) length;

    if (untilWrap == 0)
        wrapAround();
}

void ShortRoom::advanceWith (const ShortRoom& leader) noexcept
{
    // A stretch is never empty, so only a wrap-around leaves the offset at 0.
    const bool wrapped = leader.offset == 0;
    offset = leader.offset;
    untilWrap = leader.untilWrap;
    elapsed = leader.elapsed;

    if (wrapped)
    {
        // Rooms in step share a rate and hence sizes, so the leader's starts fit here. The anchors
        // must be worked out anew, since the leader's point into its own storage.
        starts = leader.starts;
        placeAnchors();
    }
}

void ShortRoom::wrapAround() noexcept
{
    // Written so that the compiler can run the filters four at a time.
    auto next = std::numeric_limits<int>::max();

    for (int k = 0; k < numFilters; ++k)
    {
        // The position can reach the size but not exceed it, so going back to 0 loses no samples.
        // From a cleared room at 44.1 kHz, the first wrap at 225 leaves the 341 filter 116 samples
        // to go, so a block of 512 runs as 225, 116, 100, 9 and 62.
        const auto position = starts[(size_t) k] + offset;
        starts[(size_t) k] = position >= sizes[(size_t) k] ? 0 : position;
        next = std::min (next, sizes[(size_t) k] - starts[(size_t) k]);
    }

    offset = 0;
    untilWrap = next;
    placeAnchors();
}

void ShortRoom::placeAnchors() noexcept
{
    for (int k = 0; k < numFilters; ++k)
        anchors[(size_t) k] = buffers[(size_t) k] + starts[(size_t) k];
}

bool ShortRoom::inStepWith (const ShortRoom& other) const noexcept
{
    // Two unprepared rooms would match on count and rate; the storage test sends them to process,
    // which returns at once.
    return elapsed == other.elapsed && preparedRate == other.preparedRate && ! storage.empty();
}

bool ShortRoom::controlsMoving() noexcept
{
    // A smoother at rest gives its target without changing: reading it once is the same.
    if (controlsSettled)
        return false;

    // wetGain2 is left out: the loops do not advance it, so after a change it would count as
    // smoothing for good.
    controlsSettled = ! (damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing() || wetGain1.isSmoothing());
    return ! controlsSettled;
}

void ShortRoom::process (float* samples, int numSamples) noexcept
{
    if (storage.empty())
        return;

    for (int done = 0; done < numSamples;)
    {
        // At least 1, because untilWrap is above 0 between stretches; this is what ends the loop.
        const auto length = stretch (numSamples - done);

        if (controlsMoving())
            run<true> (samples + done, length);
        else
            run<false> (samples + done, length);

        advance (length);
        done += length;
    }
}

void ShortRoom::processPair (ShortRoom& a, ShortRoom& b, float* x, float* y, int numSamples) noexcept
{
   #if VYX_LANES_SSE
    if (a.inStepWith (b))
    {
        for (int done = 0; done < numSamples;)
        {
            // One length serves both rooms, since equal positions and sizes make them wrap
            // together. Their parameters may still differ.
            const auto length = a.stretch (numSamples - done);

            if (a.controlsMoving() || b.controlsMoving())
                runPair<true> (a, b, x + done, y + done, length);
            else
                runPair<false> (a, b, x + done, y + done, length);

            // a has to advance first, because advanceWith copies its finished counters.
            a.advance (length);
            b.advanceWith (a);
            done += length;
        }
        return;
    }
   #endif

    a.process (x, numSamples);
    b.process (y, numSamples);
}

//==================================================================================================
// One stretch in which no delay position wraps around.
template <bool moving>
void ShortRoom::run (float* samples, int numSamples) noexcept
{
    std::array<float*, numFilters> p;
    for (int k = 0; k < numFilters; ++k)
        p[(size_t) k] = anchors[(size_t) k] + offset;

    auto state = last;
    float damp = damping.getNextValue(), fb = feedback.getNextValue(), dry = dryGain.getNextValue(),
          wet = wetGain1.getNextValue();

    for (int i = 0; i < numSamples; ++i)
    {
        // The first values were drawn before the loop, so skipping i = 0 advances the smoothers
        // once per sample, exactly numSamples in all.
        if (moving && i > 0)
        {
            damp = damping.getNextValue();
            fb = feedback.getNextValue();
        }

        const float input = samples[i] * gain;
        const float undamped = 1.0f - damp;
        float output = 0;

        for (int k = 0; k < numCombs; ++k)
        {
            // The slot holds what was written one filter length ago. It is read before the new
            // value replaces it, and the sum takes it undamped; the low-pass in state shapes only
            // what is fed back.
            const float out = p[(size_t) k][i];
            state[(size_t) k] = undenormalised ((out * undamped) + (state[(size_t) k] * damp));
            p[(size_t) k][i] = undenormalised (input + (state[(size_t) k] * fb));
            output += out;
        }

        for (int k = numCombs; k < numFilters; ++k)
        {
            const float held = p[(size_t) k][i];
            p[(size_t) k][i] = undenormalised (output + (held * 0.5f));
            output = held - output;
        }

        if (moving && i > 0)
        {
            dry = dryGain.getNextValue();
            wet = wetGain1.getNextValue();
        }

        // samples[i] still holds the dry input here, so both terms must be formed before the
        // write.
        samples[i] = output * wet + samples[i] * dry;
    }

    last = state;
}

template <bool moving>
void ShortRoom::runPair (ShortRoom& a, ShortRoom& b, float* x, float* y, int numSamples) noexcept
{
   #if VYX_LANES_SSE
    using namespace vyxdsp::lanes;

    std::array<float*, numFilters> pa, pb;
    for (int k = 0; k < numFilters; ++k)
    {
        pa[(size_t) k] = a.anchors[(size_t) k] + a.offset;
        pb[(size_t) k] = b.anchors[(size_t) k] + b.offset;
    }

    // Lane 0 carries room a and lane 1 room b. The operations follow run step by step; regrouping
    // them in one place only would make the results differ in rounding.
    __m128 state[numCombs];
    for (int k = 0; k < numCombs; ++k)
        state[k] = load (a.last.data(), b.last.data(), k);

    const auto gain = pair (a.gain, b.gain);
    // Smoothers at rest give their targets without changing (see controlsMoving).
    const auto next = [] (juce::SmoothedValue<float>& s, juce::SmoothedValue<float>& t)
    {
        // A room at rest beside a moving one is also read through getNextValue, which then just
        // returns its target.
        return moving ? pair (s.getNextValue(), t.getNextValue()) : pair (s.getTargetValue(), t.getTargetValue());
    };
    auto damp = next (a.damping, b.damping), fb = next (a.feedback, b.feedback), dry = next (a.dryGain, b.dryGain),
         wet = next (a.wetGain1, b.wetGain1);
    const auto tenth = _mm_set1_ps (0.1f), half = _mm_set1_ps (0.5f);
    const auto undenormalise = [tenth] (__m128 v) { return _mm_sub_ps (_mm_add_ps (v, tenth), tenth); };

    for (int i = 0; i < numSamples; ++i)
    {
        if (moving && i > 0)
        {
            damp = next (a.damping, b.damping);
            fb = next (a.feedback, b.feedback);
        }

        const auto in = load (x, y, i);
        const auto input = _mm_mul_ps (in, gain);
        const auto undamped = _mm_sub_ps (_mm_set1_ps (1.0f), damp);
        auto output = _mm_setzero_ps();

        for (int k = 0; k < numCombs; ++k)
        {
            const auto out = load (pa[(size_t) k], pb[(size_t) k], i);
            state[k] = undenormalise (_mm_add_ps (_mm_mul_ps (out, undamped), _mm_mul_ps (state[k], damp)));
            store (pa[(size_t) k], pb[(size_t) k], i, undenormalise (_mm_add_ps (input, _mm_mul_ps (state[k], fb))));
            output = _mm_add_ps (output, out);
        }

        for (int k = numCombs; k < numFilters; ++k)
        {
            const auto held = load (pa[(size_t) k], pb[(size_t) k], i);
            store (pa[(size_t) k], pb[(size_t) k], i, undenormalise (_mm_add_ps (output, _mm_mul_ps (held, half))));
            output = _mm_sub_ps (held, output);
        }

        if (moving && i > 0)
        {
            dry = next (a.dryGain, b.dryGain);
            wet = next (a.wetGain1, b.wetGain1);
        }

        store (x, y, i, _mm_add_ps (_mm_mul_ps (output, wet), _mm_mul_ps (in, dry)));
    }

    for (int k = 0; k < numCombs; ++k)
    {
        // Both states go back to their rooms, so the next stretch can run through either run or
        // runPair.
        a.last[(size_t) k] = lane0 (state[k]);
        b.last[(size_t) k] = lane1 (state[k]);
    }
   #else
    a.run<moving> (x, numSamples);
    b.run<moving> (y, numSamples);
   #endif
}
