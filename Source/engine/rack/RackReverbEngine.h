#pragma once

#include "ReverbStageBanks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** The VAV reverb algorithm: input network, early reflections, a nine-tap recirculating tank, a
    tail line fed by the tank, two diffuser banks and a mid/side output stage. One parameter record
    sets everything; the rack owns two engines and hands each a record when it changes.

    prepare() allocates; every other call is real-time safe (no allocation, no locks). */
class RackReverbEngine
{
public:
    /** The parameter record. Plain floats, compared exactly; out-of-range values are clamped where
        they are read, so any record (NaN and infinities included) yields a bounded network. */
    struct Params
    {
        float decay           = 0.68f;
        float damping         = 0.30f;
        float wetLevel        = 1.0f;
        float dryLevel        = 0.0f;
        float predelayMs      = 22.0f;
        float width           = 1.8f;
        float earlyTrim       = 0.5f;
        float inputDiffusion  = 0.72f;
        float tankDiffusion   = 1.0f;
        float modRate         = 0.23f;
        float modDepth        = 0.6f;
        float bassMultiplier  = 1.6f;
        float crossover       = 0.34f;
        float inputTone       = 0.62f;
        float toneBalance     = 0.54f;
        float shape           = 0.5f;
        float seed            = 1.0f;
        float decayMinSec     = 0.1f;
        float decayMidSec     = 3.0f;
        float decayMaxSec     = 10.0f;
        float feedbackFloor   = 0.0f;
        float feedbackCeiling = 0.85f;
        float inputToneScale  = 0.8f;
        float inApMs1         = 3.15f;
        float inApCoef1       = 0.74f;
        float inApMs2         = 5.55f;
        float inApCoef2       = 0.71f;
        float inApMs3         = 8.25f;
        float inApCoef3       = 0.62f;
        float loopTapMs       = 57.0f;
        float tapMs1          = 57.0f;
        float tapMs2          = 127.0f;
        float tapMs3          = 88.0f;
        float tapMs4          = 151.0f;
        float tankApMs1       = 36.5f;
        float tankApCoef1     = -0.67f;
        float tankApMs2       = 30.0f;
        float tankApCoef2     = 0.56f;
        float tankApMs3       = 73.0f;
        float tankApCoef3     = -0.3f;
        float tankApModScale1 = 1.0556f;
        float tankApModScale3 = 0.6667f;
        float sideApMs1       = 2.25f;
        float sideApCoef1     = 0.44f;
        float sideApMs3       = 1.2f;
        float sideApCoef3     = 0.31f;
        float sideApMs2       = 4.1f;
        float sideApCoef2     = 0.27f;
        float earlyTapMs1     = 1.75f;
        float earlyTapMs2     = 3.95f;
        float earlyTapMs3     = 6.4f;
        float earlyTapMs4     = 8.9f;
        float earlyTapMs5     = 12.4f;
        float earlyLevel      = 0.24f;
        float earlyGain1      = 0.56f;
        float earlyGain2      = 0.38f;
        float earlyGain3      = 0.27f;
        float earlyGain4      = 0.21f;
        float earlyGain5      = 0.14f;
        float earlyCrossGain  = -0.3f;
        float shortTapMs1     = 29.0f;
        float shortTapMs2     = 47.5f;
        float shortTapGain1   = 0.12f;
        float shortTapGain2   = 0.07f;
        float shortTapGain3   = -0.25f;
        float sideTapLevel    = 1.0f;
        float directTapLevel  = 0.08f;
        float sideToneMix     = 0.15f;
        float outToneMix      = 0.1f;
        float presence        = 1.0f;
        float inputGain       = 1.3f;
        float tailSend        = 0.9f;
        float tailLevel       = 0.34f;
        float tailDecaySec    = 10.0f;
        float tailTone        = 0.18f;
        float tailLengthMs    = 230.0f;
        float tailDiffusion   = 1.0f;
        float outputGainDb    = 0.0f;
    };

    /** Every field, in record order: the one list that comparison and tests walk. */
    static constexpr std::array<float Params::*, 78> paramFields {{
        &Params::decay, &Params::damping, &Params::wetLevel, &Params::dryLevel, &Params::predelayMs,
        &Params::width, &Params::earlyTrim, &Params::inputDiffusion, &Params::tankDiffusion,
        &Params::modRate, &Params::modDepth, &Params::bassMultiplier, &Params::crossover, &Params::inputTone,
        &Params::toneBalance, &Params::shape, &Params::seed, &Params::decayMinSec, &Params::decayMidSec,
        &Params::decayMaxSec, &Params::feedbackFloor, &Params::feedbackCeiling, &Params::inputToneScale,
        &Params::inApMs1, &Params::inApCoef1, &Params::inApMs2, &Params::inApCoef2, &Params::inApMs3,
        &Params::inApCoef3, &Params::loopTapMs, &Params::tapMs1, &Params::tapMs2, &Params::tapMs3,
        &Params::tapMs4, &Params::tankApMs1, &Params::tankApCoef1, &Params::tankApMs2, &Params::tankApCoef2,
        &Params::tankApMs3, &Params::tankApCoef3, &Params::tankApModScale1, &Params::tankApModScale3,
        &Params::sideApMs1, &Params::sideApCoef1, &Params::sideApMs3, &Params::sideApCoef3,
        &Params::sideApMs2, &Params::sideApCoef2, &Params::earlyTapMs1, &Params::earlyTapMs2,
        &Params::earlyTapMs3, &Params::earlyTapMs4, &Params::earlyTapMs5, &Params::earlyLevel,
        &Params::earlyGain1, &Params::earlyGain2, &Params::earlyGain3, &Params::earlyGain4,
        &Params::earlyGain5, &Params::earlyCrossGain, &Params::shortTapMs1, &Params::shortTapMs2,
        &Params::shortTapGain1, &Params::shortTapGain2, &Params::shortTapGain3, &Params::sideTapLevel,
        &Params::directTapLevel, &Params::sideToneMix, &Params::outToneMix, &Params::presence,
        &Params::inputGain, &Params::tailSend, &Params::tailLevel, &Params::tailDecaySec, &Params::tailTone,
        &Params::tailLengthMs, &Params::tailDiffusion, &Params::outputGainDb

    }};

    /** Tap-length factors and tap polarities, fixed by the quantised seed. */
    struct LineFactors
    {
        std::array<float, 13> factors {};
        std::array<float, 4> signs {};
    };

    /** Everything the network reads that is derived from the record. The *Target fields are what
        the smoothed controls glide to; the rest is written straight into the network. */
    struct Coefficients
    {
        // decay law
        float decayShape = 0, decayShapeTarget = 0, decayGamma = 1, decayTime = 0;
        float decayTimeX = 0, decayTimeHalf = 0;

        // direct controls
        float dryTarget = 0, wetTarget = 0, outputGainTarget = 1, widthTarget = 0, earlyTrimTarget = 0;
        float inputDiffusionTarget = 0, tankDiffusionTarget = 0, lfoRateTarget = 0, modDepthTarget = 0;
        float crossoverTarget = 0, inputToneTarget = 0, toneBalanceTarget = 0, shapeTarget = 0;
        float presenceTarget = 0, inputGainTarget = 1, tankLowpassBaseTarget = 0, predelayTarget = 0;

        // tank loop
        float loopTap = 0, loopTime = 0, injectionTarget = 0;
        float bassMultiplier = 1, lowDecayTime = 0, highBandTarget = 0, lowBandTarget = 0;
        std::array<float, 3> tankApDelay {}, tankApCoef {}, tankApLimit {};
        float tankApModDepth1 = 0, tankApModDepth3 = 0;
        std::array<float, 8> tankTap {};
        std::array<float, 3> shortTapGain {};
        float diffuserLevel = 0.5f;

        // input section
        float inputToneScale = 0.8f;
        std::array<float, 3> inApDelay {}, inApCoef {};
        float crossApDelay = 1, crossApCoef = 0, crossApModDepth = 0;

        // early section
        std::array<float, 5> earlyTap {}, earlyGain {};
        float earlyCrossGain = 0, earlyLevelTarget = 0;

        // tail line
        std::array<float, 3> tailTap {};
        float tailLoopTime = 0, tailDecay = 0, tailFeedbackTarget = 0, tailSendTarget = 0, tailLevelTarget = 0;
        std::array<float, 2> tailApDelay {}, tailApCoef {}, tailApScale {};
        float tailApModDepth = 0, tailLowpass = 0;

        // side allpasses (the second is modulated and unscaled)
        std::array<float, 3> sideApDelay {}, sideApCoef {}, sideApScale {};
        float sideApModDepth = 0;

        // output stage
        float sideTapLevelTarget = 0, directTapLevelTarget = 0, sideToneMixTarget = 0, outToneMixTarget = 0;
        float sideLowpassHz = 0, outLowpassHz = 0, highPassHz = 0;
        float sideLowpass = 0, outLowpass = 0, highPass = 0;
    };

    /** Buffer sizes in samples, as prepare() made them. */
    struct Capacities
    {
        int predelay = 0, early = 0, tank = 0, tail = 0;
        std::array<int, 3> inputAllpass {};
        int crossAllpass = 0;
        std::array<int, 3> tankAllpass {};
        std::array<int, 2> tailAllpass {};
        std::array<int, 3> sideAllpass {};
    };

    /** Builds an engine with the default record, prepared for 44100 Hz. Allocates. */
    RackReverbEngine();

    /** Sizes and clears everything for the rate (below 1 counts as 1). Allocates: not on the audio thread. */
    void prepare (double sampleRate);

    /** Silences all audio memory; keeps the record and the coefficients. */
    void reset() noexcept;

    /** Maps the current record to the smoothed targets, lengths and coefficients. */
    void updateCoefficients() noexcept;

    /** Takes the record over; the line factors are recomputed only when the quantised seed changes. */
    void applyParams (const Params& newParams) noexcept;

    /** True when any field differs (exact comparison: a NaN differs from everything). */
    static bool settingsDiffer (const Params& a, const Params& b) noexcept;

    /** Sizes a diffuser bank for a side (0 left, 1 right) and a rate, with rate-only coefficients. Allocates. */
    static void setupDiffusers (ReverbDiffuserBank& bank, int side, double sampleRate);

    /** Processes a block in place. Counts of 0 or less do nothing. */
    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

    const Params& getParams() const noexcept                 { return params; }

    //==============================================================================================
    // The laws behind the record, exposed for the rack's own checks and for tests.

    /** 0..1023: the step the seed selects. */
    static int quantiseSeed (float seed) noexcept;
    static LineFactors computeLineFactors (int quantisedSeed) noexcept;

    /** The mapping of updateCoefficients, without the diffuser banks (they depend on their rate). */
    static Coefficients computeCoefficients (const Params& p, float sampleRate, const LineFactors& lines) noexcept;

    double getSampleRate() const noexcept                    { return sampleRate; }
    const Coefficients& getCoefficients() const noexcept     { return coeffs; }
    const LineFactors& getLineFactors() const noexcept       { return lines; }
    const ReverbDiffuserBank& getDiffuser (int side) const noexcept     { return side == 0 ? diffuserL : diffuserR; }
    const ReverbAllpassChain& getEarlyChain (int side) const noexcept   { return side == 0 ? chainL : chainR; }
    Capacities getCapacities() const noexcept;
    int getRandomPeriod() const noexcept                     { return randomPeriod; }

private:
    friend class RackReverbPair;   // runs two engines' samples side by side

    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** The smoothed controls. The 50 ms ones (output gain, injection) are named apart. */
    struct Controls
    {
        Smoothed outputGain, injection;

        Smoothed dry, wet, highBand, lowBand, tankLowpassBase, predelay;
        Smoothed width, earlyTrim, inputDiffusion, tankDiffusion, lfoRate, modDepth;
        Smoothed crossover, inputTone, toneBalance, shape;
        Smoothed earlyLevel, sideTapLevel, directTapLevel, sideToneMix, outToneMix, presence, inputGain;
        Smoothed decayShape, tailSend, tailLevel, tailFeedback;
        Smoothed loopTap;
        std::array<Smoothed, 8> tankTap;
        std::array<Smoothed, 5> earlyTap;
        std::array<Smoothed, 3> tailTap;

        template <typename Fn>
        void forEach20ms (Fn&& fn)
        {
            for (auto* s : { &dry, &wet, &highBand, &lowBand, &tankLowpassBase, &predelay, &width, &earlyTrim,
                             &inputDiffusion, &tankDiffusion, &lfoRate, &modDepth, &crossover, &inputTone,
                             &toneBalance, &shape, &earlyLevel, &sideTapLevel, &directTapLevel, &sideToneMix,
                             &outToneMix, &presence, &inputGain, &decayShape, &tailSend, &tailLevel,
                             &tailFeedback, &loopTap })
                fn (*s);
            for (auto& s : tankTap)  fn (s);
            for (auto& s : earlyTap) fn (s);
            for (auto& s : tailTap)  fn (s);
        }
    };

    /** One sample's control values. The mono path leaves the fields it does not read at zero. */
    struct ControlFrame
    {
        float dry = 0, wet = 0, highBand = 0, lowBand = 0, tankLowpassBase = 0, predelay = 0, width = 0;
        float earlyTrim = 0, inputDiffusion = 0, tankDiffusion = 0, lfoRate = 0, modDepth = 0, crossover = 0;
        float inputTone = 0, toneBalance = 0, shape = 0, earlyLevel = 0, sideTapLevel = 0, directTapLevel = 0;
        float sideToneMix = 0, outToneMix = 0, presence = 0, inputGain = 0, decayShape = 0, tailSend = 0;
        float tailLevel = 0, tailFeedback = 0, loopTap = 0, injection = 0, outputGain = 0;
        float tankTap[8] {}, earlyTap[5] {}, tailTap[3] {};

        // Worked out from the fields above (and the coefficients) once per frame: finishFrame fills them.
        float inputLowpass = 0, tankLowpass1 = 0, tankLowpass2 = 0, tankMixLoop = 0, tankMixRest = 0;
        float inputApG[3] {}, tankApG[3] {}, tailApG[2] {}, sideApG0 = 0, sideApG2 = 0;
        float earlyTrimGain = 0, earlyLeft2 = 0, earlyRight2 = 0, earlyCross4 = 0;
        float earlyMid = 0, earlySide = 0, diffuserSide = 0, tailSide = 0, shapeSide = 0;
        float directMid = 0, directSide = 0, widthSame = 0, widthCross = 0;
        float sideToneRest = 0, outToneRest = 0, presenceGain = 0;
    };

    /** Per-sample modulation shared by both process paths. */
    struct Modulation
    {
        float s1 = 0, s2 = 0, s3 = 0, random = 0;
    };

    void allocateLines (float rate);
    void applyCoefficients() noexcept;
    void mapDiffuser (ReverbDiffuserBank& bank) noexcept;
    Modulation advanceModulation (float lfoRate) noexcept;

    /** The random drift's period count: a new target at the end of each period. */
    [[gnu::always_inline]] void countRandomPeriod() noexcept
    {
        if (++randomCounter >= randomPeriod)
            drawRandomTarget();
    }
    void drawRandomTarget() noexcept;

    /** Fill a frame by calling read on each control a path steps (read: Smoothed& -> float). */
    template <typename Read> static ControlFrame stereoFrame (Controls& s, Read&& read) noexcept;
    template <typename Read> static ControlFrame monoFrame (Controls& s, Read&& read) noexcept;
    ControlFrame finishFrame (ControlFrame f) const noexcept;

    // Straight: no line or stage wraps its write index in this sample (see stepsBeforeWrap).
    template <bool Straight> float runInputNetwork (const ControlFrame& f, float input) noexcept;
    struct TankOutput;
    template <bool Straight> TankOutput runTankAndTail (const ControlFrame& f, const Modulation& mod, float D) noexcept;
    float runToneAndPresence (size_t channel, float v, const ControlFrame& f) noexcept;
   #if VYX_REVERB_SSE
    __m128 runToneAndPresencePair (float vL, float vR, const ControlFrame& f) noexcept;
   #endif
    /** The paired chains' and diffuser banks' gains, gathered once a chunk: they change only between blocks. */
    struct StereoPairGains
    {
        ReverbPairGains chains, diffusers;
    };

    template <bool Straight>
    void processStereoSample (const ControlFrame& f, const StereoPairGains& gains, float& left, float& right) noexcept;
    template <bool Straight> void processMonoSample (const ControlFrame& f, float& sample) noexcept;

    /** How many samples from now on step every write index without a wrap-around. */
    int stepsBeforeWrap() const noexcept;

    /** stepsBeforeWrap, kept between blocks: the runs of samples count it down, and it is worked
        out again only after a sample in which a write index may have wrapped, or after a clear or
        a mapping. A stage steps at most once a sample (the mono path leaves some still), so the
        count never exceeds the true one: a straight sample never wraps. */
    int straightStepsLeft() noexcept
    {
        if (! straightStepsKnown)
        {
            straightSteps = stepsBeforeWrap();
            straightStepsKnown = true;
        }
        jassert (straightSteps <= stepsBeforeWrap());
        return straightSteps;
    }
    void countStraightSteps (int steps) noexcept   { straightSteps -= steps; }
    void countWrapStep() noexcept
    {
        if (straightSteps > 0)
            --straightSteps;
        else
            straightStepsKnown = false;
    }

    /** Covers [from, to) with calls samples (start, end, straight), straight a std::bool_constant
        that is true for a run in which no write index wraps. */
    template <typename Samples> void runStretches (int from, int to, Samples&& samples) noexcept;

    Params params;
    double sampleRate = 44100.0;
    float inverseRate = 1.0f / 44100.0f;
    int quantisedSeed = 1023;

    Coefficients coeffs;
    LineFactors lines;
    Controls controls;

    // The last settled frame, for the path (stereo or mono) whose flag is set; any mapping or reset clears both.
    ControlFrame settledFrame;
    bool stereoFrameValid = false, monoFrameValid = false;
    std::uint32_t frameGeneration = 0;   // counts the times the settled frame may have been made anew
    bool audioMemorySilent = false;      // no sample processed since the lines and stages were last cleared
    int straightSteps = 0;               // see straightStepsLeft
    bool straightStepsKnown = false;

    ReverbDiffuserBank diffuserL, diffuserR;
    ReverbAllpassChain chainL, chainR;

    ReverbRingBuffer predelayBuffer, earlyBuffer, tankLine, tailLine;
    std::array<ReverbAllpass, 3> inputAllpass;
    ReverbAllpass crossAllpass;
    std::array<ReverbAllpass, 3> tankAllpass;
    std::array<ReverbAllpass, 2> tailAllpass;
    std::array<ReverbAllpass, 3> sideAllpass;

    // filter states
    vyxdsp::reverb::DcBlocker inputDc, tankDc, tailDc;
    float inputLowpassState = 0, tankLowpass1State = 0, tankLowpass2State = 0, tailLowpassState = 0;
    float sideLowpassState = 0;
    std::array<float, 2> outLowpassState {}, highPassState {};

    // random modulation and LFOs
    float lfoPhase1 = 0, lfoPhase2 = 0.23f;
    float randomTarget = 0, randomValue = 0;
    int randomCounter = 0, randomPeriod = 4851;
};
