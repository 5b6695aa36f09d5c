/*
 * Builds the reverb network for a sample rate and keeps what follows from the parameter record in
 * step with it. prepare() sizes the buffers, sets the rate-only coefficients, derives the seed's
 * line factors, clears the audio state and maps the record. A later applyParams() repeats just the
 * mapping, and the factors when the quantised seed moves. The factors must exist before the
 * mapping, which reads them through the shared lines member. reset() silences the audio state and
 * restarts the delay-length glides from the last mapped coefficients.
 */
#include "RackReverbEngine.h"

#include <cmath>

namespace
{
    using Params = RackReverbEngine::Params;

    constexpr bool allFieldsDistinct()
    {
        // Compares each pair once while compiling, 78 * 77 / 2 = 3003 comparisons for the 78
        // entries, so a repeated entry stops the build.
        const auto& f = RackReverbEngine::paramFields;
        for (size_t i = 0; i < f.size(); ++i)
            for (size_t j = i + 1; j < f.size(); ++j)
                if (f[i] == f[j])
                    return false;
        return true;
    }

    // With as many distinct entries as the record has floats, the list names every field once.
    static_assert (sizeof (Params) == RackReverbEngine::paramFields.size() * sizeof (float));
    static_assert (allFieldsDistinct());

    std::uint32_t finishHash (std::uint32_t x) noexcept
    {
        // Odd multipliers and xor-shifts can be undone, so different inputs give different results
        // modulo 2^32; 0 stays 0. Changing a constant changes the lines that a given seed selects.
        x *= 0x7FEB352Du;
        x ^= x >> 15;
        x *= 0x846CA68Bu;
        x ^= x >> 16;
        return x;
    }

    float unitOf (std::uint32_t n) noexcept
    {
        // The low 24 bits fit a float exactly, so the result runs from 0 to 16777215 / 16777216
        // and stays below 1.
        return (float) (finishHash (n ^ (n >> 16)) & 0xFFFFFFu) * (1.0f / 16777216.0f);
    }

    // Largest relative deviation of each line factor, by index: 0.05 allows 0.95 up to just under
    // 1.05. The list must stay as long as LineFactors::factors, whose size bounds the loop that
    // reads it.
    constexpr std::array<float, 13> lineFactorDepths { 0.05f, 0.05f, 0.06f, 0.06f, 0.09f, 0.09f, 0.09f,
                                                       0.09f, 0.09f, 0.08f, 0.08f, 0.045f, 0.045f };

    // Capacity rule of the allpasses: the rate times the longest time, formed in float, plus headroom.
    int allpassCapacity (float rate, float seconds) noexcept
    {
        return std::max (16, (int) std::ceil (rate * seconds) + 24);
    }

    int lineCapacity (float rate, float seconds) noexcept
    {
        return (int) std::ceil (rate * seconds) + 16;
    }
}

//==================================================================================================
RackReverbEngine::RackReverbEngine()
{
    prepare (44100.0);
    applyParams (params);
}

void RackReverbEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate >= 1.0 ? newSampleRate : 1.0;   // NaN counts as too low as well
    inverseRate = (float) (1.0 / sampleRate);

    // At 44100 Hz these are 882 and 2205 steps. Below 50 Hz the 20 ms count is 0, and a JUCE
    // smoother then jumps straight to its target.
    const int steps20 = (int) std::floor (0.02 * sampleRate);
    const int steps50 = (int) std::floor (0.05 * sampleRate);
    controls.outputGain.reset (steps50);
    controls.injection.reset (steps50);
    controls.forEach20ms ([steps20] (Smoothed& s) { s.reset (steps20); });

    const auto chainLowpass = (float) (1.0 - std::exp (-56548.668 / sampleRate));
    chainL.setup ({ 0.00071f, 0.00131f, 0.00239f }, { 0.5f, -0.5f, 0.5f }, chainLowpass, sampleRate);
    chainR.setup ({ 0.00083f, 0.00113f, 0.00271f }, { -0.5f, 0.5f, -0.5f }, chainLowpass, sampleRate);

    setupDiffusers (diffuserL, 0, sampleRate);
    setupDiffusers (diffuserR, 1, sampleRate);

    allocateLines ((float) sampleRate);

    // Computed here rather than left to applyParams(): the member starts at 1023, which is also
    // what the default seed of 1.0 gives, so applyParams() would see no change and leave the
    // factors at zero.
    quantisedSeed = quantiseSeed (params.seed);
    lines = computeLineFactors (quantisedSeed);

    audioMemorySilent = false;   // a buffer whose allocation failed keeps what it held
    reset();
    updateCoefficients();
}

void RackReverbEngine::allocateLines (float rate)
{
    predelayBuffer.allocate (lineCapacity (rate, 0.26f));
    earlyBuffer.allocate (lineCapacity (rate, 0.1f));
    tankLine.allocate (lineCapacity (rate, 10.5f));
    tailLine.allocate (lineCapacity (rate, 12.5f));

    for (auto& ap : inputAllpass)
        ap.allocate (allpassCapacity (rate, 0.03f));
    crossAllpass.allocate (allpassCapacity (rate, 0.018f));

    const float tankSeconds[] { 0.188f, 0.228f, 0.268f };
    for (size_t k = 0; k < 3; ++k)
        tankAllpass[k].allocate (allpassCapacity (rate, tankSeconds[k]));

    tailAllpass[0].allocate (allpassCapacity (rate, 0.14f));
    tailAllpass[1].allocate (allpassCapacity (rate, 0.18f));

    sideAllpass[0].allocate (allpassCapacity (rate, 0.024f));
    sideAllpass[1].allocate (allpassCapacity (rate, 0.024f));
    sideAllpass[2].allocate (allpassCapacity (rate, 0.012f));
}

void RackReverbEngine::setupDiffusers (ReverbDiffuserBank& bank, int side, double rate)
{
    static constexpr double leftSeconds[]  { 0.0131, 0.0237, 0.0373, 0.0539 };
    static constexpr double rightSeconds[] { 0.0157, 0.0271, 0.0419, 0.0613 };
    static constexpr float tapWeights[] { 0.55f, 0.48f, 0.42f, 0.36f };

    const auto* seconds = side == 0 ? leftSeconds : rightSeconds;
    const std::array<float, 4> signs = side == 0 ? std::array<float, 4> { 1.0f, -1.0f, 1.0f, -1.0f }
                                                 : std::array<float, 4> { -1.0f, 1.0f, -1.0f, 1.0f };
    std::array<int, 4> lengths {};
    for (size_t k = 0; k < 4; ++k)
    {
        const long length = std::lround (rate * seconds[k]);
        lengths[k] = length < 2 ? 1 : (int) length;
    }

    // Must precede the loop, which reads the stage lengths back from the bank.
    bank.setStages (lengths, signs, rate);

    const auto r = (float) rate;
    float cumulative = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        const float length = bank.getStageLength (k);
        cumulative += length;
        // The exponential is 0.001 to the power of the stage's length in seconds. The longest
        // stage, 0.0613 s, gives about 0.65, so at ordinary rates the 0.55 cap decides and the
        // coefficients are plus or minus 0.55.
        bank.setCoefficient (k, signs[(size_t) k] * std::min (std::exp (-6.907755f * length / r), 0.55f));
        // Taps fall by 60 dB per two seconds of summed delay: the fourth left tap, 0.128 s in,
        // gets 0.36 * 10^-0.192, about 0.231.
        bank.setTapGain (k, tapWeights[k] * std::pow (10.0f, -3.0f * cumulative / (2.0f * r)));
    }
}

//==================================================================================================
int RackReverbEngine::quantiseSeed (float seed) noexcept
{
    // A NaN fails the comparison and selects 0, like a negative seed. A seed of 0.5 gives 511.5,
    // rounded to 512.
    const float s = seed >= 0.0f ? std::min (seed, 1.0f) : 0.0f;
    return std::clamp (juce::roundToInt (s * 1023.0f), 0, 1023);
}

RackReverbEngine::LineFactors RackReverbEngine::computeLineFactors (int s) noexcept
{
    LineFactors result;
    const auto base = (std::uint32_t) std::clamp (s, 0, 1023);

    // 2 * unit - 1 lies in [-1, 1), so a depth of 0.09 with a unit of 0.75 gives 1.045. Offsets
    // 4609 to 4621 here and 4625 to 4628 for the signs keep one seed's draws apart.
    for (size_t k = 0; k < result.factors.size(); ++k)
        result.factors[k] = 1.0f + lineFactorDepths[k] * (2.0f * unitOf (base + 4609u + (std::uint32_t) k) - 1.0f);

    for (size_t j = 0; j < result.signs.size(); ++j)
        result.signs[j] = unitOf (base + 4625u + (std::uint32_t) j) >= 0.5f ? 1.0f : -1.0f;

    return result;
}

bool RackReverbEngine::settingsDiffer (const Params& a, const Params& b) noexcept
{
    for (auto field : paramFields)
        if (! (a.*field == b.*field))
            return true;
    return false;
}

void RackReverbEngine::applyParams (const Params& newParams) noexcept
{
    const int previousSeed = quantisedSeed;
    params = newParams;
    quantisedSeed = quantiseSeed (params.seed);

    if (quantisedSeed != previousSeed)
        lines = computeLineFactors (quantisedSeed);

    updateCoefficients();
}

//==================================================================================================
void RackReverbEngine::reset() noexcept
{
    stereoFrameValid = monoFrameValid = false;
    straightStepsKnown = false;

    // Only processing writes the lines and stages: untouched since the last clear (or since
    // prepare made them), they are silent already, and clearing seconds of lines would cost
    // millions of instructions in one block.
    if (! audioMemorySilent)
    {
        predelayBuffer.clear();
        earlyBuffer.clear();
        tankLine.clear();
        tailLine.clear();

        for (auto& ap : inputAllpass) ap.clear();
        crossAllpass.clear();
        for (auto& ap : tankAllpass) ap.clear();
        for (auto& ap : tailAllpass) ap.clear();
        for (auto& ap : sideAllpass) ap.clear();

        chainL.clear();
        chainR.clear();
        diffuserL.clear();
        diffuserR.clear();
        audioMemorySilent = true;
    }

    inputDc.reset();
    tankDc.reset();
    tailDc.reset();
    inputLowpassState = tankLowpass1State = tankLowpass2State = tailLowpassState = sideLowpassState = 0.0f;
    outLowpassState = {};
    highPassState = {};

    lfoPhase1 = 0.0f;
    lfoPhase2 = 0.23f;
    randomTarget = randomValue = 0.0f;
    randomCounter = 0;
    // Gives 4851 at 44100 Hz; at 500 Hz 0.11 s would be 55 samples, so 64 applies. With target and
    // counter at 0 the drift stays at 0 for the first period.
    randomPeriod = (int) std::max (64L, std::lround (0.11 * sampleRate));

    controls.outputGain.setCurrentAndTargetValue (controls.outputGain.getTargetValue());
    controls.injection.setCurrentAndTargetValue (controls.injection.getTargetValue());

    // The delay lengths restart from where the last mapping put them, not from a glide in progress.
    controls.loopTap.setCurrentAndTargetValue (coeffs.loopTap);
    for (size_t k = 0; k < 8; ++k) controls.tankTap[k].setCurrentAndTargetValue (coeffs.tankTap[k]);
    for (size_t k = 0; k < 5; ++k) controls.earlyTap[k].setCurrentAndTargetValue (coeffs.earlyTap[k]);
    for (size_t k = 0; k < 3; ++k) controls.tailTap[k].setCurrentAndTargetValue (coeffs.tailTap[k]);
}

RackReverbEngine::Capacities RackReverbEngine::getCapacities() const noexcept
{
    Capacities c;
    c.predelay = predelayBuffer.getSize();
    c.early = earlyBuffer.getSize();
    c.tank = tankLine.getSize();
    c.tail = tailLine.getSize();
    for (size_t k = 0; k < 3; ++k) c.inputAllpass[k] = inputAllpass[k].getSize();
    c.crossAllpass = crossAllpass.getSize();
    for (size_t k = 0; k < 3; ++k) c.tankAllpass[k] = tankAllpass[k].getSize();
    for (size_t k = 0; k < 2; ++k) c.tailAllpass[k] = tailAllpass[k].getSize();
    for (size_t k = 0; k < 3; ++k) c.sideAllpass[k] = sideAllpass[k].getSize();
    return c;
}
