/*
 * Checks the amp engine from raw parameter cells through to audio samples. A fixture around a real
 * parameter tree writes cells and compares the settings struct made from them, filter designs are
 * measured against analogue formulas, and curves against known values. The chain tests then
 * prepare an AmpChain, update its settings and process signals in place, block by block; after a
 * reset the settings are updated again before more audio runs. Several of them feed the same input
 * to a second chain as a reference, so the expected output is computed instead of stored. A chain
 * carries its state from one run to the next, so the order of runs inside a test matters.
 */
#include "engine/EngineSettings.h"
#include "engine/chain/AmpChain.h"
#include "support/AmpChainTestAccess.h"
#include "engine/chain/FilterDesigns.h"
#include "engine/chain/WaveshaperCurves.h"
#include "processor/ParameterLayout.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "processor/ParameterOnlyProcessor.h"

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();

    //==============================================================================================
    // A parameter tree with the real layout, and the processor's two extra pointer sets.

    using HostProcessor = vyxparams::ParameterOnlyProcessor;

    // Matched to the engine pointer set by position: entry i here fills slot i there. Reordering
    // or inserting an id shifts the later cells onto the wrong settings without a compile error,
    // and the list must be at least as long as the pointer set.
    const char* const engineIds[] = {
        "inputGain", "tabBypassPedals", "tabBypassAmp", "tabBypassCab", "tabBypassSfx", "unmudOn", "unmudThresh",
        "monoStereoMode", "cabEqBypass", "cabEqHPF", "cabEqLPF", "eq60", "eq125", "eq250", "eq500", "eq1k", "eq2k",
        "eq4k", "eq8k", "ampCh1SagOn", "ampCh2SagOn", "ampCh1HPF", "ampCh2HPF", "ampCh1Output", "ampCh2Output",
        "cab1Index", "cab2Index", "cab1Delay", "cab2Delay" };

    // Positional like the engine ids, but for the cells that the rack refresh reads.
    const char* const rackIds[] = {
        "delayRackSync", "delayRackTime", "delayRackDivision", "delayRackFeedback", "delayRackModMode",
        "delayRackModDepth", "delayRackStereoMode", "delayRackMix", "delayRackLevel", "delayRackOn",
        "reverbRackPredelay", "reverbRackDecay", "reverbRackTail", "reverbRackHpf", "reverbRackLpf",
        "reverbRackMix", "reverbRackOn", "chorusRackRate", "chorusRackDepth", "chorusRackMix",
        "chorusRackPrePost", "chorusRackOn" };

    // Member order matters, since members are built top to bottom and destroyed in reverse. The
    // temporary home and the JUCE initialiser must outlive the processor and tree, and the tree
    // holds a reference to the processor, so the processor has to come first.
    struct SettingsHost
    {
        SettingsHost() : tree (processor, nullptr, "VyxQorAmpParameters", vyxparams::createParameterLayout())
        {
            // The stored pointers lead to the tree's live atomics, so a later set() is visible
            // without collecting them again. An id the tree does not know yields a null pointer
            // here.
            for (size_t i = 0; i < engine.size(); ++i)
                engine[i] = tree.getRawParameterValue (engineIds[i]);
            for (size_t i = 0; i < rack.size(); ++i)
                rack[i] = tree.getRawParameterValue (rackIds[i]);
        }

        // Stores straight into the atomic, in the parameter's own units and not as a 0 to 1 value.
        // This goes past the range and snapping of the parameter, which is what lets a test plant
        // NaN or infinity.
        void set (const char* id, float value)
        {
            auto* cell = tree.getRawParameterValue (id);
            // A fatal assertion returns from this helper only. The calling test is marked as
            // failed but carries on with the cell unset.
            ASSERT_NE (cell, nullptr) << id;
            cell->store (value);
        }

        // Fills the member and returns a copy. Tests that call refreshRackEngineSettings
        // afterwards work on the member, which still holds the result of the latest snapshot.
        EngineSettings snapshot()
        {
            snapshotEngineSettings (settings, tree, engine, host);
            return settings;
        }

        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        HostProcessor processor;
        juce::AudioProcessorValueTreeState tree;
        vyxparams::EngineCells::EnginePointers engine {};
        vyxparams::EngineCells::RackPointers rack {};
        EngineSnapshotHost host;
        EngineSettings settings;
    };

    //==============================================================================================
    // Chain helpers

    EngineSettings quietSettings()
    {
        // Default settings with the amp stage bypassed, which leaves a simpler path whose output
        // can be predicted from a reference chain.
        EngineSettings s;
        s.bypassAmp = true;
        return s;
    }

    void prepareChain (AmpChain& chain, double fs, int blockSize, const EngineSettings& s)
    {
        // The chain is prepared for one channel; a stereo pair is made from two chains. The
        // settings update comes second so that it acts on a prepared chain and seeds its smoothers
        // before any audio.
        chain.prepare ({ fs, (juce::uint32) blockSize, 1 });
        chain.updateSettings (s, fs);
    }

    // Overwrites the signal with the chain's output. It does not call updateSettings, so a test
    // that needs new designs or seeds must do that itself.
    void runMono (AmpChain& chain, std::vector<float>& signal, int blockSize, const EngineSettings& s)
    {
        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            // The last block may be short: 2400 samples in blocks of 500 give four full blocks and
            // one of 400.
            const auto n = std::min ((size_t) blockSize, signal.size() - start);
            float* channels[] = { signal.data() + start };
            juce::dsp::AudioBlock<float> block (channels, 1, n);
            chain.processMono (juce::dsp::ProcessContextReplacing<float> (block), s);
        }
    }

    // The phase is computed in double from the sample index, not accumulated, so long signals do
    // not drift. The offset starts the wave that many samples in.
    std::vector<float> sine (double fs, double hz, float amplitude, int numSamples, int offset = 0)
    {
        std::vector<float> v ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
            v[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (i + offset) / fs);
        return v;
    }

    // A fixed seed makes runs repeatable. The standard does not fix the distribution's exact
    // output, so values can differ between standard libraries; tests should compare chains fed the
    // same noise, not stored samples.
    std::vector<float> noise (int numSamples, float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> v ((size_t) numSamples);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }

    // The sag depth equals the 5.25 that a snapshot yields for a switched-on sag cell. The amp
    // bypass is left at its default, so a test that wants it must set it.
    EngineSettings everythingOn()
    {
        EngineSettings s;
        s.snapOn = s.zeruridiOn = s.zovezOn = true;
        s.zovezDrive = 6.0f;
        s.zovezType = true;
        s.gateThresholdDb = -50.0f;
        s.shortRoomMix = 0.4f;
        s.master = 8.0f;
        s.sagDepth = 5.25f;
        s.bright = true;
        return s;
    }
}

//==================================================================================================
// Settings snapshot

TEST (EngineFrameSnapshot, NonFiniteOrMissingCellsGiveTheFieldDefaults)
{
    SettingsHost h;

    // The member pointer ties each id to the field it should land in, so one table drives both the
    // writing loop and the checking loop.
    struct Row { const char* id; float value; float EngineSettings::* field; float expected; };
    const Row rows[] = {
        { "outputGain", kNaN, &EngineSettings::outputGainDb, 0.0f },
        { "zovezPedalDrive", kNaN, &EngineSettings::zovezDrive, 0.0f },       // not the parameter's 5
        { "inputGain", kInf, &EngineSettings::inputGainDb, 0.0f },
        { "preampLowPassFreq", -kInf, &EngineSettings::preampLowPassHz, 5500.0f },
        { "cab1Delay", kNaN, &EngineSettings::cab1DelayMs, 0.0f },
        { "delayRackTime", kNaN, &EngineSettings::delayTimeMs, 250.0f },
        { "ampCh1Bass", kNaN, &EngineSettings::bass, 5.0f },
    };

    // The bad values are planted together before a single snapshot, so the test also shows that
    // one non-finite cell does not disturb the fields read from its neighbours.
    for (const auto& row : rows)
        h.set (row.id, row.value);
    h.set ("cab2Index", kNaN);
    h.set ("ampCh1Output", kInf);

    const auto s = h.snapshot();

    // Exact comparison also catches a NaN that slipped through, because NaN compares unequal to
    // everything.
    for (const auto& row : rows)
        EXPECT_EQ (s.*(row.field), row.expected) << row.id;

    EXPECT_EQ (s.cab2Index, 7);
    EXPECT_EQ (s.ampCh1OutputDb, 0.0f);

    // The rack refresh reads through the same rule.
    h.set ("delayRackFeedback", kNaN);
    // Differs from the expected 0.3, so a refresh that merely left the field alone would fail.
    h.settings.delayFeedback = 0.9f;
    refreshRackEngineSettings (h.settings, h.rack, h.engine, h.host);
    EXPECT_EQ (h.settings.delayFeedback, 0.3f);
    // The delay time cell still holds the NaN from the first loop, so the refresh has to arrive at
    // the default again.
    EXPECT_EQ (h.settings.delayTimeMs, 250.0f);

    // The NaN output gain became 0 dB, and 10^(0/20) is a factor of exactly 1.
    EXPECT_EQ (engineOutputGainTarget (s), 1.0f);
}

TEST (EngineFrameSnapshot, ChannelSwitchSelectsTheAmpPair)
{
    // The two channels get different values for each control, so a field taken from the wrong
    // channel shows up. The pairs do not share names: Vol1 and Vol2 on channel 1 correspond to
    // Gain and Bloom on channel 2.
    SettingsHost h;
    h.set ("ampCh1Vol1", 1.0f);   h.set ("ampCh2Gain", 9.0f);
    h.set ("ampCh1Vol2", 2.0f);   h.set ("ampCh2Bloom", 8.0f);
    h.set ("ampCh1Presence", 3.0f); h.set ("ampCh2Presence", 7.0f);
    h.set ("ampCh1HPF", 0.0f);    h.set ("ampCh2HPF", 1.0f);
    h.set ("ampCh1SagOn", 1.0f);  h.set ("ampCh2SagOn", 0.0f);
    h.set ("ampCh1Djent", 0.0f);  h.set ("ampCh2Djent", 1.0f);
    h.set ("ampCh1Output", -4.0f); h.set ("ampCh2Output", 3.0f);

    struct Row { float switchValue; bool crunch; float gain1, gain2, presence; bool hpf; float sag; bool djent; };
    // The switch compares strictly above one half: 0.5 still selects channel 1 and 0.51 selects
    // channel 2. The sag cell is an on/off value that turns into a depth of 5.25 or 0.
    const Row rows[] = {
        { 0.0f, false, 1.0f, 2.0f, 3.0f, false, 5.25f, false },
        { 0.5f, false, 1.0f, 2.0f, 3.0f, false, 5.25f, false },
        { 0.51f, true, 9.0f, 8.0f, 7.0f, true, 0.0f, true },
        { 1.0f, true, 9.0f, 8.0f, 7.0f, true, 0.0f, true },
    };

    for (const auto& row : rows)
    {
        h.set ("channelSwitch", row.switchValue);
        const auto s = h.snapshot();
        SCOPED_TRACE (row.switchValue);
        EXPECT_EQ (s.channelSwitch, row.crunch);
        EXPECT_EQ (s.preampGain1, row.gain1);
        EXPECT_EQ (s.preampGain2, row.gain2);
        EXPECT_EQ (s.presence, row.presence);
        EXPECT_EQ (s.ampHpf, row.hpf);
        EXPECT_EQ (s.sagDepth, row.sag);
        EXPECT_EQ (s.djent, row.djent);
        EXPECT_EQ (s.ampCh1OutputDb, -4.0f);   // both outputs are always stored
        EXPECT_EQ (s.ampCh2OutputDb, 3.0f);
    }
}

TEST (EngineFrameSnapshot, BypassRulesRoundingAndTransport)
{
    SettingsHost h;
    h.set ("snapPedalOn", 1.0f); h.set ("zeruridiPedalOn", 1.0f); h.set ("zovezPedalOn", 1.0f);
    h.set ("delayRackOn", 1.0f); h.set ("reverbRackOn", 1.0f); h.set ("chorusRackOn", 1.0f);
    h.set ("delayRackStereoMode", 1.0f);

    // This baseline shows the units really are on, so the false values further down can be put
    // down to the bypass cells.
    auto s = h.snapshot();
    EXPECT_TRUE (s.snapOn && s.zeruridiOn && s.zovezOn && s.delayOn && s.reverbOn && s.chorusOn);
    EXPECT_FALSE (s.cabBypass);

    // The individual on cells stay at 1; only the tab bypasses change.
    h.set ("tabBypassPedals", 1.0f);
    h.set ("tabBypassCab", 1.0f);
    h.set ("tabBypassSfx", 1.0f);
    s = h.snapshot();
    EXPECT_FALSE (s.snapOn || s.zeruridiOn || s.zovezOn);
    EXPECT_TRUE (s.cabBypass);
    EXPECT_FALSE (s.delayOn || s.reverbOn || s.chorusOn);

    // A rack refresh alone keeps the rack off under the effects bypass, and leaves the pedals be.
    h.set ("tabBypassPedals", 0.0f);
    // The effects bypass cell lives in the engine pointer set and not in the rack set, which is
    // why the refresh needs both.
    refreshRackEngineSettings (h.settings, h.rack, h.engine, h.host);
    EXPECT_FALSE (h.settings.delayOn || h.settings.reverbOn || h.settings.chorusOn);
    EXPECT_FALSE (h.settings.bypassPedals);
    // Both cells now ask for the pedal to be on, yet the field stays false, because the refresh
    // does not recompute pedal switches. The next full snapshot does.
    EXPECT_FALSE (h.settings.snapOn);

    // Mono in and out: no stereo delay, in the snapshot and in the refresh.
    h.host.numInputChannels = h.host.numOutputChannels = 1;
    EXPECT_FALSE (h.snapshot().delayStereo);
    // Set by hand so that the refresh has to clear it; the snapshot just before had already made
    // it false.
    h.settings.delayStereo = true;
    refreshRackEngineSettings (h.settings, h.rack, h.engine, h.host);
    EXPECT_FALSE (h.settings.delayStereo);
    // One input with two outputs is enough for the stereo delay. The effects bypass is still
    // active here, so this flag does not depend on whether the delay is on.
    h.host.numOutputChannels = 2;
    EXPECT_TRUE (h.snapshot().delayStereo);

    // Integer cells round to nearest, ties to even.
    for (auto [value, expected] : { std::pair { 2.5f, 2 }, { 3.5f, 4 }, { 3.49f, 3 }, { 4.51f, 5 } })
    {
        h.set ("cab1Index", value);
        EXPECT_EQ (h.snapshot().cab1Index, expected) << value;
    }

    // The snapshot carries the transport its host block read; a start needs a playing host.
    h.host.hostIsPlaying = true;
    h.host.hostPlayStarted = true;
    EXPECT_TRUE (h.snapshot().hostPlayStarted);
    // The member was filled by the snapshot call in the line above, so these checks must keep
    // their order.
    EXPECT_TRUE (h.settings.hostPlaying);
    h.host.hostPlayStarted = false;
    EXPECT_FALSE (h.snapshot().hostPlayStarted);
    h.host.hostIsPlaying = false;
    h.host.hostPlayStarted = true;
    EXPECT_FALSE (h.snapshot().hostPlayStarted);
    EXPECT_FALSE (h.settings.hostPlaying);

    // Written directly to the field, without a snapshot. By formula -100 dB would be a factor of
    // 0.00001, but the target must be a true zero, so the bottom of the range mutes.
    h.settings.outputGainDb = -100.0f;
    EXPECT_EQ (engineOutputGainTarget (h.settings), 0.0f);
}

//==================================================================================================
// Designs and curves

namespace
{
    // Shared by the reference formula and the design dispatcher, so one table row selects the same
    // filter type in both.
    enum class Kind { peak, lowShelf, highShelf, highPass, lowPass };

    // The analogue prototypes, evaluated at the frequency the bilinear transform maps f to.
    double analogMagnitude (Kind kind, double fs, double f0, double q, double gainDb, double f)
    {
        // Dividing by the tangent at f0 normalises the axis: at f = f0, s is exactly j. The
        // high-pass then has magnitude q, so q = 0.707 gives about -3 dB at its corner.
        const std::complex<double> s (0.0, std::tan (juce::MathConstants<double>::pi * f / fs)
                                           / std::tan (juce::MathConstants<double>::pi * f0 / fs));
        // The square root of the linear gain, since the formulas apply it twice. For 6 dB the gain
        // is 1.995 and a is 1.4125; at f0 the peak formula gives a * a, which is the full 1.995.
        // The floor keeps a above zero, as the peak formula divides by it.
        const auto a = std::sqrt (std::max (1.0e-15, std::pow (10.0, gainDb / 20.0)));
        const auto s2 = s * s;

        switch (kind)
        {
            case Kind::peak:      return std::abs ((s2 + s * (a / q) + 1.0) / (s2 + s / (a * q) + 1.0));
            // At s = 0 this is a * a, the full shelf gain, and for large s it tends to 1. The high
            // shelf mirrors it.
            case Kind::lowShelf:  return std::abs (a * (s2 + s * (std::sqrt (a) / q) + a) / (a * s2 + s * (std::sqrt (a) / q) + 1.0));
            case Kind::highShelf: return std::abs (a * (a * s2 + s * (std::sqrt (a) / q) + 1.0) / (s2 + s * (std::sqrt (a) / q) + a));
            case Kind::highPass:  return std::abs (s2 / (s2 + s / q + 1.0));
            case Kind::lowPass:   return std::abs (1.0 / (s2 + s / q + 1.0));
        }
        return 0.0;
    }

    // The filter keeps five values already divided by a0: three feed-forward, then two feedback.
    // JUCE's constructor takes a0 in fourth place, so a literal 1 goes there.
    double magnitudeOf (const vyxdsp::ChainBiquad& filter, double f, double fs)
    {
        const auto& c = filter.c;
        return juce::dsp::IIR::Coefficients<float> (c[0], c[1], c[2], 1.0f, c[3], c[4]).getMagnitudeForFrequency (f, fs);
    }

    // The pass filters take no gain, so gainDb is ignored for them and their rows carry 0.
    BiquadDesign design (Kind kind, double fs, float f0, float q, float gainDb)
    {
        switch (kind)
        {
            case Kind::peak:      return vyxdsp::FilterDesigns::peak (fs, f0, q, gainDb);
            case Kind::lowShelf:  return vyxdsp::FilterDesigns::lowShelf (fs, f0, q, gainDb);
            case Kind::highShelf: return vyxdsp::FilterDesigns::highShelf (fs, f0, q, gainDb);
            case Kind::highPass:  return vyxdsp::FilterDesigns::highPass (fs, f0, q);
            case Kind::lowPass:   return vyxdsp::FilterDesigns::lowPass (fs, f0, q);
        }
        return {};
    }
}

TEST (EngineFrameDesigns, MagnitudeMatchesTheAnalogPrototypes)
{
    struct Row { Kind kind; double fs; float f0, q, gainDb; };
    const Row rows[] = {
        { Kind::peak, 48000.0, 2150.0f, 0.5f, 4.0f },
        { Kind::peak, 44100.0, 105.0f, 2.0f, 6.0f },
        { Kind::peak, 96000.0, 4440.0f, 4.0f, -2.0f },
        { Kind::peak, 48000.0, 45.0f, 0.1f, 5.0f },
        { Kind::lowShelf, 48000.0, 90.0f, 0.3f, 6.0f },
        { Kind::lowShelf, 44100.0, 250.0f, 0.707f, -9.0f },
        { Kind::highShelf, 48000.0, 9000.0f, 0.7f, 10.0f },
        { Kind::highShelf, 96000.0, 3000.0f, 0.5f, 8.0f },
        { Kind::highPass, 48000.0, 40.0f, 0.707f, 0.0f },
        { Kind::highPass, 44100.0, 250.0f, 0.7f, 0.0f },
        { Kind::lowPass, 48000.0, 4000.0f, 0.7f, 0.0f },
        { Kind::lowPass, 96000.0, 17000.0f, 0.707f, 0.0f },
        { Kind::lowPass, 44100.0, 400.0f, 1.2f, 0.0f },
    };

    for (const auto& row : rows)
    {
        vyxdsp::ChainBiquad filter;
        setBiquadCoefficients (filter, design (row.kind, row.fs, row.f0, row.q, row.gainDb));

        for (double f : { 30.0, 200.0, (double) row.f0, 1000.0, 5000.0, 15000.0 })
        {
            // Near half the sample rate the tangent grows without limit and the comparison loses
            // meaning. For the present rows nothing is skipped: the lowest limit is 21609 Hz, at
            // 44.1 kHz, and the highest probe is 17000 Hz.
            if (f >= 0.49 * row.fs)
                continue;

            const auto expected = analogMagnitude (row.kind, row.fs, row.f0, row.q, row.gainDb, f);
            const auto actual = magnitudeOf (filter, f, row.fs);
            // Compared in decibels so that deep cuts are judged as strictly as boosts; 0.02 dB is
            // about 0.23 % in amplitude.
            EXPECT_NEAR (20.0 * std::log10 (actual), 20.0 * std::log10 (expected), 0.02)
                << "kind " << (int) row.kind << " f0 " << row.f0 << " at " << f << " Hz";
        }
    }
}

TEST (EngineFrameDesigns, DegenerateInputs)
{
    vyxdsp::ChainBiquad filter;

    // A subnormal a0 counts as zero: every stored value is 0.
    setBiquadCoefficients (filter, 1.0f, 0.5f, 0.25f, 1.0e-40f, 0.1f, 0.1f);
    // 1.0e-40 is below the smallest normal float, about 1.18e-38, and its reciprocal would
    // overflow to infinity, so dividing by it cannot give usable coefficients.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (filter.c[(size_t) i], 0.0f);

    // 0 dB peak is the identity; -100 dB or less is a zero gain factor with A = sqrt (1e-15).
    setBiquadCoefficients (filter, vyxdsp::FilterDesigns::peak (48000.0, 1000.0f, 0.7f, 0.0f));
    for (double f : { 100.0, 1000.0, 10000.0 })
        EXPECT_NEAR (magnitudeOf (filter, f, 48000.0), 1.0, 1.0e-5);

    EXPECT_EQ (vyxdsp::FilterDesigns::gainFactor (-100.0f), 0.0f);
    const auto deep = vyxdsp::FilterDesigns::peak (48000.0, 1000.0f, 0.7f, -150.0f);
    // A is about 3.2e-8 here. In the usual peak form a0 is 1 + sin(w0) / (2qA), roughly 2.9
    // million for these inputs: large, but finite, so the later division by a0 still works.
    EXPECT_TRUE (std::isfinite (deep.a0) && deep.a0 > 1.0e6f);

    // A design that comes out non-finite leaves a working filter as it was.
    setBiquadCoefficients (filter, vyxdsp::FilterDesigns::lowPass (48000.0, 1000.0f, 0.7f));
    // A real low-pass is loaded first, so an unchanged result means the good coefficients were
    // kept, not that the filter was empty anyway.
    const auto before = filter.c;
    vyxdsp::FilterDesigns::assign (filter, vyxdsp::FilterDesigns::lowPass (48000.0, kNaN, 0.7f));
    EXPECT_EQ (filter.c, before);
}

TEST (EngineFrameCurves, TableAndFamilies)
{
    struct Row { float (*curve) (float); float x, expected, tolerance; };
    // The unequal results at 1 and -1 pin down the asymmetry of the saturators. For the biased
    // tanh, 0.9 * (0.5 + 0.05) is 0.495, and subtracting tanh (0.9 * 0.05) removes the offset the
    // bias would otherwise leave at zero input.
    const Row rows[] = {
        { tanhDrive2, 0.5f, std::tanh (1.0f), 1.0e-7f },
        { tanhDrive2, -2.0f, std::tanh (-4.0f), 1.0e-7f },
        { tanhDrive15, 1.0f, std::tanh (1.5f), 1.0e-7f },
        { padeSaturatorSoft, 1.0f, 0.68765f, 1.0e-4f },
        { padeSaturatorSoft, -1.0f, -0.77271f, 1.0e-4f },
        { padeSaturatorHard, 1.0f, 0.78267f, 1.0e-4f },
        { padeSaturatorHard, -1.0f, -0.97198f, 1.0e-4f },
        { tanhBiased, 0.5f, std::tanh (0.9f * 0.55f) - std::tanh (0.045f), 1.0e-6f },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (row.curve (row.x), row.expected, row.tolerance) << row.x;

    // Must be exact: a curve with any offset at zero would turn silence into a constant level.
    for (auto* curve : { tanhDrive2, tanhDrive15, padeSaturatorSoft, padeSaturatorHard, padeSaturatorMid, tanhBiased })
        EXPECT_EQ (curve (0.0f), 0.0f);

    // The named saturators are the family at their drives, offsets included.
    for (float x : { -3.0f, -0.4f, 0.01f, 0.7f, 5.0f })
    {
        EXPECT_FLOAT_EQ (padeSaturatorSoft (x), vyxdsp::WaveshaperCurves::padeSaturator (x, 0.976f));
        EXPECT_FLOAT_EQ (padeSaturatorHard (x), vyxdsp::WaveshaperCurves::padeSaturator (x, 1.464f));
        EXPECT_FLOAT_EQ (padeSaturatorMid (x), vyxdsp::WaveshaperCurves::padeSaturator (x, 1.22f));
        EXPECT_FLOAT_EQ (tanhBiased (x), vyxdsp::WaveshaperCurves::biasedTanh (x, 0.05f, 0.9f));
    }

    // No ceiling: the saturator keeps rising.
    EXPECT_GT (padeSaturatorSoft (100.0f), padeSaturatorSoft (10.0f));
    // The curve is not bounded by 1 as a tanh is, so code after it cannot rely on a unit ceiling.
    EXPECT_GT (padeSaturatorSoft (10.0f), 1.0f);
}

//==================================================================================================
// The frame

TEST (EngineFrameChain, SilenceInGivesExactZerosAtEveryRateAndBlockSize)
{
    const auto s = everythingOn();

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        // A single sample, a size that is not a power of two, and one block nearly as long as the
        // 50 ms signal exercise different block edges; at 44.1 kHz, 2205 samples leave a last
        // block of 157 after 2048.
        for (int blockSize : { 1, 64, 500, 2048 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, block " << blockSize);
            AmpChain chain;
            prepareChain (chain, fs, blockSize, s);

            std::vector<float> silence ((size_t) (fs * 0.05), 0.0f);
            runMono (chain, silence, blockSize, s);
            // Exact zero rules out small leftovers such as a constant offset or a decaying tail,
            // which a tolerance would hide.
            for (auto x : silence)
                ASSERT_EQ (x, 0.0f);

            // Play loud noise, reset: nothing of it survives.
            auto loud = noise ((int) (fs * 0.1), 0.8f, 7);
            runMono (chain, loud, blockSize, s);
            chain.reset();
            // A reset marks the cached designs stale, so settings go in again before the next
            // audio.
            chain.updateSettings (s, fs);

            std::vector<float> after ((size_t) (fs * 0.05), 0.0f);
            runMono (chain, after, blockSize, s);
            for (auto x : after)
                ASSERT_EQ (x, 0.0f);
        }
    }
}

TEST (EngineFrameChain, ChannelSwitchFadesOutSwitchesInSilenceAndFadesIn)
{
    constexpr double fs = 48000.0;
    constexpr int block = 64;
    // 1440 samples at 48 kHz, and 1104 for the trim glide below. Both are rounded down to whole
    // steps.
    const int fadeSteps = (int) std::floor (0.030 * fs);
    const int trimSteps = (int) std::floor (0.023 * fs);

    auto clean = quietSettings();
    auto crunch = clean;
    crunch.channelSwitch = true;

    // One chain makes the switch while the others stay on one channel each. The three hear the
    // same input from the start, so each reference output shows what its channel would play at
    // that moment.
    AmpChain switching, refClean, refCrunch;
    prepareChain (switching, fs, block, clean);
    prepareChain (refClean, fs, block, clean);
    prepareChain (refCrunch, fs, block, crunch);

    const int settle = 200 * block;
    const int total = settle + 60 * block;
    const auto input = sine (fs, 1000.0, 0.5f, total);

    std::vector<float> out = input, a = input, b = input;
    // Splitting the signal into separate vectors does not interrupt it for the chain, whose filter
    // state continues into the tail.
    std::vector<float> head (out.begin(), out.begin() + settle);
    runMono (switching, head, block, clean);
    std::vector<float> headA (a.begin(), a.begin() + settle), headB (b.begin(), b.begin() + settle);
    runMono (refClean, headA, block, clean);
    runMono (refCrunch, headB, block, crunch);

    std::vector<float> tail (out.begin() + settle, out.end());
    std::vector<float> tailA (a.begin() + settle, a.end()), tailB (b.begin() + settle, b.end());
    runMono (switching, tail, block, crunch);
    runMono (refClean, tailA, block, clean);
    runMono (refCrunch, tailB, block, crunch);

    EXPECT_TRUE (AmpChainTestAccess::activeChannel (switching));

    // Fade-out on the old channel: the output is the CLEAN output times the 30 ms ramp.
    for (int k = 0; k < fadeSteps; ++k)
    {
        // The ramp has already moved at the first sample: k = 0 gives 1439/1440, and k = 1439
        // gives exactly 0.
        const auto f = 1.0f - (float) (k + 1) / (float) fadeSteps;
        ASSERT_NEAR (tail[(size_t) k], tailA[(size_t) k] * f, 2.0e-4f) << k;
    }

    // Then exact silence up to the end of that block, and the switch at the next block.
    const int switchAt = ((fadeSteps + block - 1) / block) * block;
    for (int k = fadeSteps; k < switchAt; ++k)
        ASSERT_EQ (tail[(size_t) k], 0.0f) << k;

    // Fade-in on the new channel, while the input trim glides to CRUNCH's -3 dB.
    const auto crunchTrim = std::pow (10.0f, -3.0f / 20.0f);
    for (int k = 0; k < fadeSteps; ++k)
    {
        const auto f = (float) (k + 1) / (float) fadeSteps;
        // The reference already contains the full -3 dB, about 0.708, so it is divided out before
        // the gliding trim is applied. At k = 551 the trim is halfway, 0.854, and the fade is
        // 0.383, so the expected factor is 0.383 * 0.854 / 0.708, about 0.462.
        const auto trim = 1.0f + (crunchTrim - 1.0f) * (float) std::min (k + 1, trimSteps) / (float) trimSteps;
        ASSERT_NEAR (tail[(size_t) (switchAt + k)], tailB[(size_t) (switchAt + k)] * f * trim / crunchTrim, 5.0e-3f) << k;
    }

    // Settled: the CRUNCH output, and never a step larger than the sine's own.
    for (size_t k = (size_t) (switchAt + fadeSteps + trimSteps); k < tail.size(); ++k)
        ASSERT_NEAR (tail[k], tailB[k], 1.0e-5f);

    // Looks for clicks: a jump at the switch would make the largest difference between
    // neighbouring samples exceed that of the uninterrupted CLEAN sine, with 1 % of slack.
    float maxStep = 0.0f, refStep = 0.0f;
    for (size_t k = 1; k < tail.size(); ++k)
    {
        maxStep = std::max (maxStep, std::abs (tail[k] - tail[k - 1]));
        refStep = std::max (refStep, std::abs (tailA[k] - tailA[k - 1]));
    }
    EXPECT_LE (maxStep, refStep * 1.01f);
}

TEST (EngineFrameChain, WithdrawnSwitchTurnsTheFadeAroundWithoutChangingChannel)
{
    constexpr double fs = 44100.0;
    auto clean = quietSettings();
    auto crunch = clean;
    crunch.channelSwitch = true;

    AmpChain chain;
    prepareChain (chain, fs, 128, clean);

    auto x = sine (fs, 500.0, 0.3f, 128 * 40);
    std::vector<float> first (x.begin(), x.begin() + 128);
    runMono (chain, first, 128, clean);
    std::vector<float> part (x.begin(), x.begin() + 128 * 4);
    runMono (chain, part, 128, crunch);                // 512 samples into a 1323-sample fade-out
    // 1 - 512/1323 is about 0.61, so the fade is well under way but has not reached zero, where
    // the channel could change.
    const auto lowest = AmpChainTestAccess::channelFade (chain);
    EXPECT_LT (lowest, 0.7f);

    // 4608 samples, far longer than a complete fade, so the level has time to climb back to
    // exactly 1. The signal restarts at its beginning, which is harmless because only the fade and
    // channel state are checked.
    std::vector<float> rest (x.begin(), x.begin() + 128 * 36);
    runMono (chain, rest, 128, clean);
    EXPECT_FALSE (AmpChainTestAccess::activeChannel (chain));
    EXPECT_EQ (AmpChainTestAccess::channelFade (chain), 1.0f);

    // After a reset the requested channel plays at once, at full level.
    chain.reset();
    chain.updateSettings (crunch, fs);
    std::vector<float> one (x.begin(), x.begin() + 128);
    // One block of 128 samples is much shorter than the 1323-sample fade, so a level of 1 right
    // after it shows that no fade was started.
    runMono (chain, one, 128, crunch);
    EXPECT_TRUE (AmpChainTestAccess::activeChannel (chain));
    EXPECT_EQ (AmpChainTestAccess::channelFade (chain), 1.0f);
}

TEST (EngineFrameChain, PedalsSwitchedOffAreBitExactPassThrough)
{
    constexpr double fs = 48000.0;
    constexpr int block = 256;

    auto off = quietSettings();
    auto on = off;
    on.snapOn = on.zeruridiOn = on.zovezOn = true;
    on.zovezDrive = 7.0f;

    AmpChain neverOn, wasOn;
    prepareChain (neverOn, fs, block, off);
    prepareChain (wasOn, fs, block, on);

    const auto input = noise ((int) (fs * 0.2), 0.5f, 3);
    auto a = input, b = input;

    std::vector<float> firstA (a.begin(), a.begin() + block * 10), firstB (b.begin(), b.begin() + block * 10);
    runMono (neverOn, firstA, block, off);
    runMono (wasOn, firstB, block, on);
    // Guards against an empty test: if the pedals had not changed the sound, the later match would
    // mean nothing.
    EXPECT_NE (firstA, firstB);

    // Pedals off: after their 23 ms fade they are skipped, so the chains agree bit for bit.
    std::vector<float> restA (a.begin() + block * 10, a.end()), restB (b.begin() + block * 10, b.end());
    runMono (neverOn, restA, block, off);
    runMono (wasOn, restB, block, off);

    // The fade takes 1104 samples, which end inside the fifth block of 256. The expression gives 6
    // blocks, 1536 samples, so one spare block passes before the exact comparison starts.
    const auto fadeEnd = (size_t) ((std::floor (0.023 * fs) + block - 1) / block + 1) * block;
    for (size_t i = fadeEnd; i < restA.size(); ++i)
        ASSERT_EQ (restA[i], restB[i]) << i;
}

TEST (EngineFrameChain, SettingsUpdateSeedsOnceAndCachesDesigns)
{
    constexpr double fs = 48000.0;
    AmpChain chain;
    auto s = quietSettings();
    s.bass = 2.0f;
    prepareChain (chain, fs, 64, s);
    // prepareChain has already done the first settings update, which places the smoother directly
    // on the target instead of letting it glide there.
    EXPECT_EQ (AmpChainTestAccess::bassSmoother (chain), 2.0f);

    s.bass = 8.0f;
    s.zeruridiBite = 5.0f;
    chain.updateSettings (s, fs);
    EXPECT_EQ (AmpChainTestAccess::bassSmoother (chain), 2.0f);          // seeded once only
    // The slot holds the gain the cached peak was made with. Bite 5 gives 6 dB and bite 6 gives
    // 7.2 dB, which is 1.2 dB per unit.
    EXPECT_EQ (AmpChainTestAccess::toneSlot (chain, AmpChain::slotZeruridiBiteDb), 6.0f);

    // The bite peak is remade only when its gain moves by more than 1e-4 dB.
    s.zeruridiBite = 5.0f + 5.0e-5f;
    // The change is 0.00005 * 1.2, or 0.00006 dB, below the threshold. The slot must stay exactly
    // 6, so the check would also notice a silent rewrite.
    chain.updateSettings (s, fs);
    EXPECT_EQ (AmpChainTestAccess::toneSlot (chain, AmpChain::slotZeruridiBiteDb), 6.0f);
    s.zeruridiBite = 6.0f;
    chain.updateSettings (s, fs);
    EXPECT_FLOAT_EQ (AmpChainTestAccess::toneSlot (chain, AmpChain::slotZeruridiBiteDb), 7.2f);

    // A new sample rate, and a reset, make every cached design stale again.
    chain.updateSettings (s, 44100.0);
    // The new rate arrives through updateSettings alone, without another prepare. This slot is
    // still stale after the call, so the update does not remake that design itself.
    EXPECT_EQ (AmpChainTestAccess::toneSlot (chain, AmpChain::slotCleanBass), AmpChain::staleDesign);
    chain.reset();
    EXPECT_EQ (AmpChainTestAccess::toneSlot (chain, AmpChain::slotZeruridiToneHz), AmpChain::staleDesign);
}

TEST (EngineFrameChain, NonFiniteSampleDoesNotLeaveStateStuck)
{
    constexpr double fs = 48000.0;
    constexpr int block = 128;
    auto s = everythingOn();
    s.bypassAmp = true;

    AmpChain chain;
    prepareChain (chain, fs, block, s);

    // The same chain takes the three bad values in turn, so a state left damaged by one of them
    // would spoil the next run as well.
    for (float bad : { kNaN, kInf, -kInf })
    {
        auto x = sine (fs, 220.0, 0.3f, block * 40);
        x[(size_t) block * 5 + 17] = bad;
        runMono (chain, x, block, s);

        EXPECT_TRUE (AmpChainTestAccess::gateStateFinite (chain));
        // The bad sample sits in block 5, at index 657. The check starts at block 7, index 896, so
        // the output may be non-finite for the rest of that block and the one after it, but no
        // longer.
        for (size_t i = (size_t) block * 7; i < x.size(); ++i)
            ASSERT_TRUE (std::isfinite (x[i])) << i;
    }
}

TEST (EngineFrameChain, AudioThreadCallsDoNotAllocate)
{
    constexpr double fs = 48000.0;
    constexpr int block = 512;

    auto s = everythingOn();
    AmpChain left, right;
    prepareChain (left, fs, block, s);
    prepareChain (right, fs, block, s);

    auto input = noise (block, 0.5f, 11);
    auto l = input, r = input;
    std::vector<float> mix ((size_t) block, 0.5f);

    // Created after the chains are prepared and the vectors are filled, because that setup
    // allocates and must stay out of the count.
    vyxtest::RealtimeProbe counter;

    for (int round = 0; round < 12; ++round)
    {
        // Move everything that has a ramp or a redesign: channel, tone (sub-blocks), pedals, modes.
        s.channelSwitch = (round / 3) % 2 == 1;
        // The periods differ so that changes overlap in varying combinations. The channel holds
        // for three rounds, in which the left chain handles six blocks, 3072 samples: enough for a
        // 1440-sample fade out, the wait for a block edge and the fade back in.
        s.bass = (float) (round % 10);
        s.zovezType = round % 2 == 0;
        s.zovezDrive = (float) (round % 7);
        s.zeruridiTone = (float) (round % 5);
        s.snapOn = round % 4 != 0;
        s.bypassAmp = round == 6;
        s.shortRoomMix = round % 3 == 0 ? 0.0f : 0.6f;

        // Updates run under the probe too, so remaking a filter design counts as audio-thread work
        // and must not allocate.
        left.updateSettings (s, fs);
        right.updateSettings (s, fs);

        float* channels[] = { input.data() };
        juce::dsp::AudioBlock<float> mono (channels, 1, (size_t) block);
        left.processMono (juce::dsp::ProcessContextReplacing<float> (mono), s);

        float* lc[] = { l.data() };
        float* rc[] = { r.data() };
        juce::dsp::AudioBlock<float> lb (lc, 1, (size_t) block), rb (rc, 1, (size_t) block);
        // The left chain drives the pair and is handed the right chain along with a mix buffer of
        // one block. The buffers are processed in place and reused, so each round works on the
        // output of the previous one.
        left.processStereoPair (lb, rb, s, right, mix.data());
    }

    EXPECT_EQ (counter.count(), 0);
}
