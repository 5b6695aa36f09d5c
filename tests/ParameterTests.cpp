/*
 * Holds the plugin's parameter list to a fixed table of IDs, names, groups, ranges and defaults,
 * and checks the functions that turn values into text and back. The layout tests build a processor
 * that carries the parameters, attach a state tree to it and look the parameters up by ID. Values
 * cross between the plain scale, such as dB or Hz, and the 0 to 1 scale that hosts use, so small
 * helpers convert at that border. The later tests call the text and mapping functions directly,
 * without a processor, which separates a wrong function from a right function given to the wrong
 * parameter.
 */
#include "processor/ParameterLayout.h"
#include "processor/ParameterText.h"

#include <gtest/gtest.h>

#include "processor/ParameterOnlyProcessor.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace
{
    using HostProcessor = vyxparams::ParameterOnlyProcessor;

    // Owns what a parameter needs in order to work outside a host. The state tree's constructor
    // takes the layout and adds its parameters to the processor, so once the host is built they
    // can be reached through either of the two.
    struct ParameterHost
    {
        explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
            : state (processor, nullptr, "VyxQorAmpParameters", std::move (layout))
        {
        }

        // Throws instead of returning null, so a misspelt or removed ID fails the test with that
        // ID in the message and callers can use the reference without a check.
        juce::RangedAudioParameter& get (const char* id) const
        {
            auto* p = state.getParameter (id);
            if (p == nullptr)
                throw std::runtime_error (std::string ("no parameter ") + id);
            return *p;
        }

        // Members are built in this order and destroyed in reverse, and both matter. The state
        // tree runs a timer, which needs JUCE's message manager to exist, and it keeps a reference
        // to the processor, so it must be created last and go first.
        juce::ScopedJuceInitialiser_GUI juce;
        HostProcessor processor;
        juce::AudioProcessorValueTreeState state;
    };

    // JUCE reports a default on the 0 to 1 scale, so it is converted before it can be compared
    // with a table value: 0.5 on a range of -30 to 30 is 0 dB.
    float plainDefault (const juce::RangedAudioParameter& p)  { return p.convertFrom0to1 (p.getDefaultValue()); }
    // Follows the path of text typed in a host: the parameter parses it and returns a normalised
    // value, which is then converted back. A number outside the range therefore comes out at the
    // nearest end, so "200" for a feedback that ends at 1.5 gives 1.5.
    float plainOfText (const juce::RangedAudioParameter& p, const juce::String& text)
    {
        return p.convertFrom0to1 (p.getValueForText (text));
    }
    // Converts to the 0 to 1 scale first because getText expects a normalised value. The text
    // therefore describes the value as the range holds it, after limiting and any rounding to a
    // step.
    juce::String textOfPlain (const juce::RangedAudioParameter& p, float plain)
    {
        return p.getText (p.convertTo0to1 (plain), 0);
    }

    // Float, bool, choice and int, the JUCE parameter classes told apart by kindOf.
    enum class Kind { F, B, C, I };

    // One expected parameter. Start, end, interval and default are in plain units, not normalised.
    // An interval of 0 means that the range itself has no step, and a skew of 1 means a linear
    // scale. Bool rows use 0 to 1 with a step of 1.
    struct Row
    {
        const char* id;
        const char* name;
        const char* group;
        Kind kind;
        float start, end, interval, skew, def;
        int versionHint;
    };

    // Row order is part of the expectation: row i must describe the parameter with index i, so a
    // parameter added in the middle needs its row at the same place. The skews of the delay time
    // and the two reverb filters put a chosen value at mid travel. For the delay time, log(0.5) /
    // log((500 - 20) / (2000 - 20)) is about 0.489, which places 500 ms at 0.5. The chorus rate
    // shows interval 0 and skew 1 because its curve and its rounding come from functions of its
    // own. The cab index rows assume a catalogue of 26.
    constexpr Row expectedRows[] = {
        { "inputGain", "Input", "general", Kind::F, -30, 30, 0.01f, 1, 0, 0 },
        { "outputGain", "Output", "general", Kind::F, -30, 30, 0.1f, 1, 0, 0 },
        { "gateThreshold", "Gate", "general", Kind::F, -100, 0, 0.1f, 1, 0, 1 },
        { "tabBypassPedals", "Pedals Bypass", "general", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "tabBypassAmp", "Amps Bypass", "general", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "tabBypassCab", "Cabs Bypass", "general", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "tabBypassSfx", "Racks Bypass", "general", Kind::B, 0, 1, 1, 1, 0, 0 },

        { "channelSwitch", "Amp Selected", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "ampCh1Vol1", "CLEAN Vol1", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh1Vol2", "CLEAN Vol2", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh1Bass", "CLEAN Bass", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh1Mid", "CLEAN Mid", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh1Treble", "CLEAN Treble", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh1Master", "CLEAN Master", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh1Presence", "CLEAN Presence", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh1Depth", "CLEAN Depth", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh1Output", "CLEAN Output", "amps", Kind::F, -30, 30, 0.1f, 1, 0, 0 },
        { "ampCh1Bright", "CLEAN Bright", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "ampCh1HPF", "CLEAN HPF", "amps", Kind::B, 0, 1, 1, 1, 1, 0 },
        { "ampCh1SagOn", "CLEAN SAG", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "ampCh1Djent", "CLEAN Tight", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "ampCh2Gain", "CRUNCH Gain 1", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh2Bloom", "CRUNCH Gain 2", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh2Bass", "CRUNCH Bass", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh2Mid", "CRUNCH Mid", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh2Treble", "CRUNCH Treble", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh2Master", "CRUNCH Master", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh2Presence", "CRUNCH Presence", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh2Depth", "CRUNCH Depth", "amps", Kind::F, 0, 10, 0, 1, 5, 0 },
        { "ampCh2Output", "CRUNCH Output", "amps", Kind::F, -30, 30, 0.1f, 1, 0, 0 },
        { "ampCh2Bright", "CRUNCH Bright", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "ampCh2HPF", "CRUNCH HPF", "amps", Kind::B, 0, 1, 1, 1, 1, 0 },
        { "ampCh2SagOn", "CRUNCH SAG", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "ampCh2Djent", "CRUNCH Tight", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "ampCh1PowerAmp6L6", "CLEAN Power Amp", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "ampCh2PowerAmp6L6", "CRUNCH Power Amp", "amps", Kind::B, 0, 1, 1, 1, 0, 0 },

        { "delayRackSync", "DUD Delay Sync", "delay", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "delayRackTime", "DUD Delay Time", "delay", Kind::F, 20, 2000, 1, 0.489142478f, 250, 0 },
        { "delayRackFeedback", "DUD Delay Feedback", "delay", Kind::F, 0.01f, 1.5f, 0.001f, 1, 0.5f, 0 },
        { "delayRackModMode", "DUD Delay Modulation Type", "delay", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "delayRackModDepth", "DUD Delay Modulation Depth", "delay", Kind::F, 0, 1, 0.01f, 1, 0.5f, 0 },
        { "delayRackStereoMode", "DUD Delay Mono or Stereo", "delay", Kind::B, 0, 1, 1, 1, 1, 0 },
        { "delayRackMix", "DUD Delay Mix", "delay", Kind::F, 0, 1, 0.01f, 1, 0.25f, 0 },
        { "delayRackLevel", "DUD Delay Level", "delay", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "delayRackOn", "DUD Delay Power", "delay", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "delayRackDivision", "DUD Delay Division", "delay", Kind::C, 0, 13, 1, 1, 5, 0 },

        { "reverbRackPredelay", "VAV Reverb Predelay", "reverb", Kind::F, 0, 200, 1, 1, 22, 0 },
        { "reverbRackDecay", "VAV Reverb Decay", "reverb", Kind::F, 0, 1, 0.01f, 1, 0.5f, 0 },
        { "reverbRackTail", "VAV Reverb Tail", "reverb", Kind::F, 0, 1, 0.01f, 1, 0, 0 },
        { "reverbRackHpf", "VAV Reverb HPF", "reverb", Kind::F, 20, 20000, 1, 0.185895085f, 50, 0 },
        { "reverbRackLpf", "VAV Reverb LPF", "reverb", Kind::F, 20, 20000, 1, 0.364275873f, 6000, 0 },
        { "reverbRackMix", "VAV Reverb Mix", "reverb", Kind::F, 0, 1, 0.01f, 1, 0.25f, 0 },
        { "reverbRackOn", "VAV Reverb Power", "reverb", Kind::B, 0, 1, 1, 1, 0, 0 },

        { "chorusRackRate", "DD Chorus Rate", "chorus", Kind::F, 0.1f, 5, 0, 1, 0.15f, 0 },
        { "chorusRackDepth", "DD Chorus Depth", "chorus", Kind::F, 0, 1, 0.01f, 1, 0.25f, 0 },
        { "chorusRackMix", "DD Chorus Mix", "chorus", Kind::F, 0, 1, 0.01f, 1, 0.5f, 0 },
        { "chorusRackPrePost", "DD Chorus Pre or Post", "chorus", Kind::B, 0, 1, 1, 1, 1, 0 },
        { "chorusRackOn", "DD Chorus Power", "chorus", Kind::B, 0, 1, 1, 1, 0, 0 },

        { "snapPedalSensitivity", "SNAPPER Squash", "pedals", Kind::F, 0, 10, 0.01f, 1, 5, 0 },
        { "snapPedalSnap", "SNAPPER Zoro", "pedals", Kind::F, 0, 100, 0.1f, 1, 50, 0 },
        { "snapPedalOutput", "SNAPPER Level", "pedals", Kind::F, -16, 16, 0.1f, 1, 0, 0 },
        { "snapPedalOn", "SNAPPER Power", "pedals", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "zeruridiPedalDrive", "ZERURIDI Drive", "pedals", Kind::F, 0, 10, 0.01f, 1, 5, 0 },
        { "zeruridiPedalTone", "ZERURIDI Tone", "pedals", Kind::F, 0, 10, 0.01f, 1, 5, 0 },
        { "zeruridiPedalBite", "ZERURIDI Bite", "pedals", Kind::F, 0, 10, 0.01f, 1, 5, 0 },
        { "zeruridiPedalLevel", "ZERURIDI Level", "pedals", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "zeruridiPedalOn", "ZERURIDI Power", "pedals", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "zovezPedalDrive", "ZOVEZ Drive", "pedals", Kind::F, 0, 10, 0.01f, 1, 5, 0 },
        { "zovezPedalLevel", "ZOVEZ Level", "pedals", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "zovezPedalType", "ZOVEZ Mode", "pedals", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "zovezPedalOn", "ZOVEZ Power", "pedals", Kind::B, 0, 1, 1, 1, 0, 0 },

        { "cab1Index", "Cab 1", "cabs", Kind::I, 1, 26, 1, 1, 1, 0 },
        { "cab2Index", "Cab 2", "cabs", Kind::I, 1, 26, 1, 1, 7, 0 },
        { "cab1On", "Cab 1 Power", "cabs", Kind::B, 0, 1, 1, 1, 1, 0 },
        { "cab1PhaseFlip", "Cab 1 Phase", "cabs", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "cab1Vol", "Cab 1 Level", "cabs", Kind::F, -60, 10, 0.1f, 1, 0, 0 },
        { "cab1Delay", "Cab 1 Delay", "cabs", Kind::F, 0, 2, 0.001f, 1, 0, 0 },
        { "cab2On", "Cab 2 Power", "cabs", Kind::B, 0, 1, 1, 1, 1, 0 },
        { "cab2PhaseFlip", "Cab 2 Phase", "cabs", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "cab2Vol", "Cab 2 Level", "cabs", Kind::F, -60, 10, 0.1f, 1, 0, 0 },
        { "cab2Delay", "Cab 2 Delay", "cabs", Kind::F, 0, 2, 0.001f, 1, 0, 0 },
        { "cabBlend", "Cab XY Blender", "cabs", Kind::F, 0, 1, 0.01f, 1, 0, 0 },
        { "shortRoomMix", "Room Level", "cabs", Kind::F, 0, 1, 0.01f, 1, 0, 0 },
        { "cabBypass", "Bypass Cabs", "cabs", Kind::B, 0, 1, 1, 1, 0, 0 },

        { "unmudOn", "UNMUD Power", "eq", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "unmudThresh", "UNMUD Threshold", "eq", Kind::F, -48, 0, 0.1f, 1, -6, 0 },
        { "cabEqHPF", "EQ HPF", "eq", Kind::F, 20, 400, 1, 0.3f, 80, 0 },
        { "cabEqLPF", "EQ LPF", "eq", Kind::F, 1000, 20000, 1, 0.3f, 9000, 0 },
        { "eq60", "EQ 60 Hz", "eq", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "eq125", "EQ 125 Hz", "eq", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "eq250", "EQ 250 Hz", "eq", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "eq500", "EQ 500 Hz", "eq", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "eq1k", "EQ 1000 Hz", "eq", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "eq2k", "EQ 2000 Hz", "eq", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "eq4k", "EQ 4000 Hz", "eq", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "eq8k", "EQ 8000 Hz", "eq", Kind::F, -12, 12, 0.1f, 1, 0, 0 },
        { "cabEqBypass", "EQ Power", "eq", Kind::B, 0, 1, 1, 1, 1, 0 },

        { "safeMode", "Limiter", "advanced", Kind::B, 0, 1, 1, 1, 0, 0 },
        { "hpfInputNew", "Input Hi-pass", "advanced", Kind::F, 10, 1000, 1, 1, 140, 0 },
        { "preampLowPassFreq", "Preamp Low-pass", "advanced", Kind::F, 1000, 20000, 1, 1, 5500, 0 },
        { "preampHighPassFreq", "Preamp Hi-pass", "advanced", Kind::F, 10, 1000, 1, 1, 130, 0 },
        { "monoStereoMode", "Channel Mode (ignored in mono)", "advanced", Kind::C, 0, 1, 1, 1, 0, 0 },
    };

    // Stops the build when a parameter is added or removed without its row. The loops below run to
    // numParameters and index this table with no further check.
    static_assert (std::size (expectedRows) == vyxparams::numParameters);

    // Int is the fallback and is not tested for, so a parameter of any other class, or a null
    // pointer, would also be reported as Kind::I.
    Kind kindOf (juce::AudioProcessorParameter* p)
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)   return Kind::F;
        if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)    return Kind::B;
        if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)  return Kind::C;
        return Kind::I;
    }

    // GoogleTest builds a new fixture for every test, so each one starts from default values and a
    // test that moves a parameter cannot disturb the next.
    class ParameterLayoutTest : public ::testing::Test
    {
    protected:
        // The count is given explicitly so that the cab rows, which end at 26, do not depend on
        // the size of the shipped catalogue.
        ParameterHost host { vyxparams::createParameterLayout (26) };
    };
}

//==============================================================================
TEST_F (ParameterLayoutTest, EveryParameterMatchesItsRow)
{
    const auto& params = host.processor.getParameters();
    // The sizes are asserted before the loop because the processor's list, the ID list and the
    // table are all read with the same index.
    ASSERT_EQ (params.size(), vyxparams::numParameters);
    ASSERT_EQ (vyxparams::allParameterIds().size(), vyxparams::numParameters);

    const auto& tree = host.processor.getParameterTree();

    for (int i = 0; i < vyxparams::numParameters; ++i)
    {
        const auto& row = expectedRows[i];
        SCOPED_TRACE (row.id);

        // The cast is needed to reach the range and the conversions. The assertion after it ends
        // the test on failure, since the following lines dereference the pointer.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (vyxparams::allParameterIds()[i], row.id);
        EXPECT_EQ (p->getName (100), row.name);
        // The version hint is compared too: gateThreshold is the one row with 1, and the others
        // have 0.
        EXPECT_EQ (p->getVersionHint(), row.versionHint);
        EXPECT_EQ (kindOf (p), row.kind);
        // The unit is already part of the value text, as in "0.00 dB", so a label as well would
        // make a host that appends it show the unit twice.
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // JUCE lists the groups from the outside in and leaves out the root. A single entry
        // therefore means that the parameter sits directly in a top-level group and not in a
        // nested one.
        const auto groups = tree.getGroupsForParameter (p);
        ASSERT_EQ (groups.size(), 1);
        EXPECT_EQ (groups[0]->getID(), row.group);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The default has been through the 0 to 1 scale and, for some rows, a power curve, so a
        // small absolute error is allowed.
        EXPECT_NEAR (plainDefault (*p), row.def, 1e-5f);
        // A new parameter must start at its default, which DefaultTextOfEveryParameter and the
        // choice test also build on.
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
    }
}

// Checks the lookup from ID to index against the layout's own order. The route table is parallel
// to the ID list, so the index found for an ID can be used directly in parameterRoutes; if the two
// orders drifted apart, a value would reach another parameter's route.
TEST (ParameterIds, LookupFindsEveryLayoutIdAtItsIndexAndNothingElse)
{
    const auto& ids = vyxparams::allParameterIds();

    for (int i = 0; i < ids.size(); ++i)
    {
        EXPECT_EQ (vyxparams::indexOfParameter (ids[i].toRawUTF8()), i) << ids[i];
        EXPECT_EQ (juce::String (vyxparams::parameterRoutes[(size_t) i].id), ids[i]);

        // A prefix or an extension of an ID names no parameter.
        EXPECT_LT (vyxparams::indexOfParameter ((ids[i] + "x").toRawUTF8()), 0) << ids[i];
        // Dropping the last character turns "ampCh1Vol1" into "ampCh1Vol" and "eq60" into "eq6". A
        // lookup that stopped comparing at the end of the shorter string would accept these.
        EXPECT_LT (vyxparams::indexOfParameter (ids[i].dropLastCharacters (1).toRawUTF8()), 0) << ids[i];
    }

    // Names that are not parameters must give a negative index, and "INPUTGAIN" shows that the
    // comparison is case-sensitive.
    for (const char* other : { "", "advancedPanelVisible", "pedalsPanelVisible", "INPUTGAIN", "uiLastTab" })
        EXPECT_LT (vyxparams::indexOfParameter (other), 0) << other;
}

TEST_F (ParameterLayoutTest, NineGroupsInOrderWithSlashSeparator)
{
    const juce::StringArray ids { "general", "amps", "delay", "reverb", "chorus", "pedals", "cabs", "eq", "advanced" };
    const juce::StringArray names { "General", "Amps", "Delay", "Reverb", "Chorus", "Pedals", "Cabs", "EQ", "Advanced" };
    // The sizes add up to 102, the number of rows in the table, so a parameter moved from one
    // group to another changes two entries here as well as its row.
    const int sizes[] { 7, 29, 10, 7, 5, 13, 13, 13, 5 };

    // The search is recursive, so a nested group would raise the count. The next check, which is
    // not recursive, makes sure that no parameter hangs directly on the root.
    const auto groups = host.processor.getParameterTree().getSubgroups (true);
    ASSERT_EQ (groups.size(), vyxparams::numParameterGroups);
    EXPECT_TRUE (host.processor.getParameterTree().getParameters (false).isEmpty());

    for (int i = 0; i < groups.size(); ++i)
    {
        EXPECT_EQ (groups[i]->getID(), ids[i]);
        EXPECT_EQ (groups[i]->getName(), names[i]);
        EXPECT_EQ (groups[i]->getSeparator(), "/");
        EXPECT_TRUE (groups[i]->getSubgroups (false).isEmpty());
        EXPECT_EQ (groups[i]->getParameters (false).size(), sizes[i]);
    }
}

TEST_F (ParameterLayoutTest, ChoiceTexts)
{
    auto* division = dynamic_cast<juce::AudioParameterChoice*> (&host.get ("delayRackDivision"));
    ASSERT_NE (division, nullptr);
    // A choice parameter's value is the position in this list, so the order matters as much as the
    // words. A name inserted before "1/4" would move the default, index 5, to a different
    // division.
    EXPECT_EQ (division->choices.joinIntoString (","), "1/1,1/2D,1/2,1/2T,1/4D,1/4,1/4T,1/8D,1/8,1/8T,1/16D,1/16,1/16T,1/32");
    EXPECT_EQ (division->getCurrentChoiceName(), "1/4");

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&host.get ("monoStereoMode"));
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices.joinIntoString (","), "Dual Mono,Stereo");
}

// Checks the curves at chosen points in both directions. A range with the right ends but the wrong
// shape would pass the table's end points and still put every knob position in between at another
// value.
TEST_F (ParameterLayoutTest, SkewedAndCustomMappings)
{
    struct Case { const char* id; float normalised; float plain; float tolerance; };
    // For a skewed range the normalised value is the plain position raised to the skew. For
    // cabEqHPF at 80 Hz that is ((80 - 20) / 380)^0.3, about 0.5748. The chorus rate has two
    // straight halves instead: 0.1 to 0.5 Hz below the middle and 0.5 to 5 Hz above it, so 0.75
    // gives 0.5 + 4.5 * 0.5 = 2.75.
    const Case cases[] = {
        { "delayRackTime", 0.5f, 500.0f, 0.5f },
        { "reverbRackHpf", 0.5f, 500.0f, 0.5f },
        { "reverbRackLpf", 0.5f, 3000.0f, 0.5f },
        { "delayRackTime", 0.3489f, 250.0f, 0.5f },
        { "reverbRackHpf", 0.2986f, 50.0f, 0.5f },
        { "reverbRackLpf", 0.6444f, 6000.0f, 2.0f },
        { "cabEqHPF", 0.5748f, 80.0f, 0.5f },
        { "cabEqLPF", 0.7714f, 9000.0f, 2.0f },
        { "chorusRackRate", 0.0f, 0.1f, 1e-6f },
        { "chorusRackRate", 0.25f, 0.3f, 1e-6f },
        { "chorusRackRate", 0.5f, 0.5f, 1e-6f },
        { "chorusRackRate", 0.75f, 2.75f, 1e-6f },
        { "chorusRackRate", 1.0f, 5.0f, 1e-6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " @ " + juce::String (c.normalised));
        const auto& p = host.get (c.id);
        EXPECT_NEAR (p.convertFrom0to1 (c.normalised), c.plain, c.tolerance);
        // The way back has one tight tolerance because its result is normalised, while the plain
        // tolerances above vary with the unit and the size of the value.
        EXPECT_NEAR (p.convertTo0to1 (c.plain), c.normalised, 1e-4f);
    }

    const auto& rate = host.get ("chorusRackRate");
    // The default of 0.15 Hz lies one eighth of the way from 0.1 to 0.5, and that stretch covers
    // half the travel, so it is 0.125 * 0.5 = 0.0625.
    EXPECT_NEAR (rate.getDefaultValue(), 0.0625f, 1e-6f);
    EXPECT_EQ (rate.convertTo0to1 (0.05f), 0.0f);
    EXPECT_EQ (rate.convertTo0to1 (7.0f), 1.0f);
    // The range reports interval 0, yet values still land on steps of 0.01, because the range
    // carries a snapping function of its own. Looking at the interval alone would suggest a
    // continuous control.
    EXPECT_NEAR (rate.getNormalisableRange().snapToLegalValue (0.123f), 0.12f, 1e-6f);
    EXPECT_NEAR (rate.getNormalisableRange().snapToLegalValue (4.996f), 5.0f, 1e-6f);
}

TEST_F (ParameterLayoutTest, AmpKnobsAreContinuousWhilePedalKnobsSnap)
{
    // The amp knobs have interval 0, so 3.337 stays as it is, whereas the pedal knob's step of
    // 0.01 rounds it to 3.34.
    EXPECT_FLOAT_EQ (host.get ("ampCh1Bass").getNormalisableRange().snapToLegalValue (3.337f), 3.337f);
    EXPECT_FLOAT_EQ (host.get ("ampCh2Bloom").getNormalisableRange().snapToLegalValue (3.337f), 3.337f);
    EXPECT_FLOAT_EQ (host.get ("zeruridiPedalDrive").getNormalisableRange().snapToLegalValue (3.337f), 3.34f);

    auto& drive = host.get ("snapPedalSensitivity");
    // Sets the value the way a host does, then reads the plain value that the state tree keeps for
    // the parameter. This shows that the rounding also reaches that value and is not just a
    // property of the range object.
    drive.setValueNotifyingHost (drive.convertTo0to1 (3.337f));
    EXPECT_FLOAT_EQ (host.state.getRawParameterValue ("snapPedalSensitivity")->load(), 3.34f);
}

TEST (ParameterLayoutCabs, IndexRangesFollowTheCatalogueSize)
{
    struct Case { int count; float end; float cab2Default; };
    // The end is the catalogue size but at least 2, because a range from 1 to 1 would have no
    // width and could not be normalised. The second cab's default is 7, lowered to the catalogue
    // size when that is smaller, but never below 1. So 5 cabinets give 5 and 5, while 0 cabinets
    // give an end of 2 and a default of 1.
    const Case cases[] = { { 26, 26, 7 }, { 7, 7, 7 }, { 8, 8, 7 }, { 5, 5, 5 }, { 2, 2, 2 }, { 1, 2, 1 }, { 0, 2, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        // Each count needs a new host because a state tree takes its layout only when it is
        // constructed.
        ParameterHost host { vyxparams::createParameterLayout (c.count) };

        for (const char* id : { "cab1Index", "cab2Index" })
        {
            EXPECT_FLOAT_EQ (host.get (id).getNormalisableRange().start, 1.0f);
            EXPECT_FLOAT_EQ (host.get (id).getNormalisableRange().end, c.end);
        }

        EXPECT_FLOAT_EQ (plainDefault (host.get ("cab1Index")), 1.0f);
        EXPECT_FLOAT_EQ (plainDefault (host.get ("cab2Index")), c.cab2Default);
    }
}

TEST (ParameterLayoutCabs, ShippedCatalogueGivesTwentySixCabinets)
{
    // Without an argument the layout uses the shipped catalogue's own size. If that size changes,
    // this test fails while those that pass a count keep working.
    ParameterHost host { vyxparams::createParameterLayout() };
    EXPECT_FLOAT_EQ (host.get ("cab2Index").getNormalisableRange().end, 26.0f);
    EXPECT_FLOAT_EQ (plainDefault (host.get ("cab2Index")), 7.0f);
    EXPECT_EQ (host.processor.getParameters().size(), vyxparams::numParameters);
}

//==============================================================================
// The text functions as the parameters use them: shows which function each one got.
TEST_F (ParameterLayoutTest, DefaultTextOfEveryParameter)
{
    // Several entries are not what the stored number suggests. The gate's 0 is the top of its
    // range and reads "OFF", and cabEqBypass is stored as 1 but reads "Off" under the name EQ
    // Power. The reverb decay of 0.5 is a knob position shown as seconds, and the three frequency
    // controls of the advanced group show a bare number without a unit.
    const std::pair<const char*, const char*> texts[] = {
        { "inputGain", "0.00 dB" }, { "outputGain", "0.00 dB" }, { "gateThreshold", "OFF" },
        { "tabBypassPedals", "Off" }, { "tabBypassAmp", "Off" }, { "tabBypassCab", "Off" }, { "tabBypassSfx", "Off" },
        { "channelSwitch", "CLEAN" },
        { "ampCh1Vol1", "50 %" }, { "ampCh1Vol2", "50 %" }, { "ampCh1Bass", "50 %" }, { "ampCh1Mid", "50 %" },
        { "ampCh1Treble", "50 %" }, { "ampCh1Master", "50 %" }, { "ampCh1Presence", "50 %" }, { "ampCh1Depth", "50 %" },
        { "ampCh1Output", "0.00 dB" }, { "ampCh1Bright", "Off" }, { "ampCh1HPF", "On" }, { "ampCh1SagOn", "Off" },
        { "ampCh1Djent", "Off" },
        { "ampCh2Gain", "50 %" }, { "ampCh2Bloom", "50 %" }, { "ampCh2Bass", "50 %" }, { "ampCh2Mid", "50 %" },
        { "ampCh2Treble", "50 %" }, { "ampCh2Master", "50 %" }, { "ampCh2Presence", "50 %" }, { "ampCh2Depth", "50 %" },
        { "ampCh2Output", "0.00 dB" }, { "ampCh2Bright", "Off" }, { "ampCh2HPF", "On" }, { "ampCh2SagOn", "Off" },
        { "ampCh2Djent", "Off" }, { "ampCh1PowerAmp6L6", "EL84" }, { "ampCh2PowerAmp6L6", "EL84" },
        { "delayRackSync", "Off" }, { "delayRackTime", "250 ms" }, { "delayRackFeedback", "50 %" },
        { "delayRackModMode", "Chorus" }, { "delayRackModDepth", "50 %" }, { "delayRackStereoMode", "Stereo" },
        { "delayRackMix", "25 %" }, { "delayRackLevel", "0.00 dB" }, { "delayRackOn", "Off" }, { "delayRackDivision", "1/4" },
        { "reverbRackPredelay", "22 ms" }, { "reverbRackDecay", "4.00 s" }, { "reverbRackTail", "0 %" },
        { "reverbRackHpf", "50 Hz" }, { "reverbRackLpf", "6000 Hz" }, { "reverbRackMix", "25 %" }, { "reverbRackOn", "Off" },
        { "chorusRackRate", "0.15 Hz" }, { "chorusRackDepth", "25 %" }, { "chorusRackMix", "50 %" },
        { "chorusRackPrePost", "Post" }, { "chorusRackOn", "Off" },
        { "snapPedalSensitivity", "50 %" }, { "snapPedalSnap", "50 %" }, { "snapPedalOutput", "0.00 dB" }, { "snapPedalOn", "Off" },
        { "zeruridiPedalDrive", "50 %" }, { "zeruridiPedalTone", "50 %" }, { "zeruridiPedalBite", "50 %" },
        { "zeruridiPedalLevel", "0.00 dB" }, { "zeruridiPedalOn", "Off" },
        { "zovezPedalDrive", "50 %" }, { "zovezPedalLevel", "0.00 dB" }, { "zovezPedalType", "UREI" }, { "zovezPedalOn", "Off" },
        { "cab1Index", "1" }, { "cab2Index", "7" }, { "cab1On", "On" }, { "cab1PhaseFlip", "Normal" },
        { "cab1Vol", "0.00 dB" }, { "cab1Delay", "0.000 ms" }, { "cab2On", "On" }, { "cab2PhaseFlip", "Normal" },
        { "cab2Vol", "0.00 dB" }, { "cab2Delay", "0.000 ms" }, { "cabBlend", "0 %" }, { "shortRoomMix", "0 %" },
        { "cabBypass", "Off" },
        { "unmudOn", "Off" }, { "unmudThresh", "-6.00 dB" }, { "cabEqHPF", "80 Hz" }, { "cabEqLPF", "9000 Hz" },
        { "eq60", "0.00 dB" }, { "eq125", "0.00 dB" }, { "eq250", "0.00 dB" }, { "eq500", "0.00 dB" },
        { "eq1k", "0.00 dB" }, { "eq2k", "0.00 dB" }, { "eq4k", "0.00 dB" }, { "eq8k", "0.00 dB" }, { "cabEqBypass", "Off" },
        { "safeMode", "Off" }, { "hpfInputNew", "140" }, { "preampLowPassFreq", "5500" }, { "preampHighPassFreq", "130" },
        { "monoStereoMode", "Dual Mono" },
    };

    // The table is matched by ID and not by index, so its length is compared separately to notice
    // a new parameter that has no text here.
    ASSERT_EQ ((int) std::size (texts), vyxparams::numParameters);

    for (const auto& [id, text] : texts)
    {
        const auto& p = host.get (id);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 0), text) << id;
    }
}

TEST_F (ParameterLayoutTest, TextsThroughTheParameters)
{
    struct Case { const char* id; float plain; const char* text; };
    // Values away from the defaults, chosen to show which text function a parameter got. A
    // position of 3.337 out of 10 reads "33 %", the delay feedback may read above 100 %, and the
    // switches are shown in the state that is not their default.
    const Case shown[] = {
        { "gateThreshold", -40.0f, "-40.0 dB" },
        { "ampCh1Bass", 3.337f, "33 %" },
        { "delayRackFeedback", 1.5f, "150 %" },
        { "snapPedalSnap", 51.5f, "52 %" },
        { "reverbRackDecay", 1.0f, "10.00 s" },
        { "cab1Delay", 0.125f, "0.125 ms" },
        { "cabEqBypass", 0.0f, "On" },
        { "channelSwitch", 1.0f, "CRUNCH" },
        { "ampCh2PowerAmp6L6", 1.0f, "6973" },
        { "delayRackModMode", 1.0f, "Vibrato" },
        { "chorusRackPrePost", 0.0f, "Pre" },
        { "zovezPedalType", 1.0f, "VYX" },
        { "cab2PhaseFlip", 1.0f, "Flip" },
        { "preampHighPassFreq", 999.0f, "999" },
    };

    for (const auto& c : shown)
        EXPECT_EQ (textOfPlain (host.get (c.id), c.plain), c.text) << c.id;

    struct Typed { const char* id; const char* text; float plain; };
    // What is typed is parsed, limited to the range and only then compared. That is why "0" for
    // the feedback gives 0.01 and "150" for the blend gives 1. Unreadable text counts as 0 before
    // the limiting, which means 0 dB for the input gain. For a choice the expected value is the
    // index of the name, so "1/8T" gives 9.
    const Typed typed[] = {
        { "inputGain", "5 dB", 5.0f },
        { "inputGain", "garbage", 0.0f },
        { "gateThreshold", " off ", 0.0f },
        { "gateThreshold", "-40 dB", -40.0f },
        { "ampCh1Bass", "70", 7.0f },
        { "ampCh1Bass", "50 %", 5.0f },
        { "snapPedalSnap", "25 %", 25.0f },
        { "delayRackTime", "750ms", 750.0f },
        { "delayRackFeedback", "0", 0.01f },
        { "delayRackFeedback", "200", 1.5f },
        { "delayRackMix", "40 %", 0.4f },
        { "cabBlend", "150", 1.0f },
        { "reverbRackHpf", "2.5kHz", 2500.0f },
        { "reverbRackLpf", "800 Hz", 800.0f },
        { "reverbRackDecay", "4 s", 0.5f },
        { "chorusRackRate", "2.75", 2.75f },
        { "chorusRackRate", "0.5 Hz", 0.5f },   // the shown unit reads back
        { "chorusRackRate", "abc", 0.1f },      // unreadable, so the minimum
        { "cabEqHPF", "200 Hz", 200.0f },
        { "cabEqHPF", "200", 200.0f },
        { "cabEqLPF", "5000 Hz", 5000.0f },
        { "cabEqLPF", "2.5kHz", 2500.0f },
        { "cab1Delay", "1.25 ms", 1.25f },
        { "hpfInputNew", "250", 250.0f },
        { "cab2Index", "12", 12.0f },
        { "delayRackDivision", "1/8T", 9.0f },
        { "tabBypassAmp", "on", 1.0f },
        { "cabEqBypass", "Off", 1.0f },         // the shown text reads back as shown
        { "cabEqBypass", "on", 0.0f },
        { "channelSwitch", "crunch", 1.0f },
        { "channelSwitch", "CLEAN", 0.0f },
        { "delayRackStereoMode", "Mono", 0.0f },
        { "delayRackStereoMode", "1", 1.0f },
    };

    for (const auto& c : typed)
        EXPECT_NEAR (plainOfText (host.get (c.id), c.text), c.plain, 1e-4f) << c.id << " <- " << c.text;
}

//==============================================================================
TEST (ParameterText, NumberParser)
{
    // The whole text has to be one number with at most one known unit after it; spaces and letter
    // case around the unit do not matter. Anything else gives 0 instead of the digits that could
    // be read, so "1.2.3" is not 1.2 and "1e3" is not 1. Hertz is not among the units here, since
    // the frequency texts have a reader of their own. A comma is not accepted as a decimal point.
    const std::pair<const char*, float> cases[] = {
        { "5 dB", 5.0f }, { "5DB", 5.0f }, { "250ms", 250.0f }, { "2 sec", 2.0f }, { "2s", 2.0f }, { "1.5x", 1.5f },
        { "1.5 X", 1.5f }, { "  12 %  ", 12.0f }, { "-.5", -0.5f }, { "+3", 3.0f }, { "7.", 7.0f }, { "0042", 42.0f },
        { "12%%", 0.0f }, { "1.2.3", 0.0f }, { "1e3", 0.0f }, { "5-", 0.0f }, { "- 5", 0.0f }, { "", 0.0f },
        { "   ", 0.0f }, { ".", 0.0f }, { "-", 0.0f }, { "+-3", 0.0f }, { "%", 0.0f }, { "1,5", 0.0f },
        { "0x10", 0.0f }, { "0.5 Hz", 0.0f }, { "5 dB dB", 0.0f }, { "inf", 0.0f }, { "nan", 0.0f },
    };

    for (const auto& [text, value] : cases)
        EXPECT_FLOAT_EQ (vyxparams::parseNumberWithUnit (text), value) << "'" << text << "'";

    // Too large for a double: unreadable. Too large only for a float: stays finite.
    EXPECT_EQ (vyxparams::parseNumberWithUnit (juce::String ("1") + juce::String::repeatedString ("0", 400)), 0.0f);
    // -1e50 fits a double but not a float, so the result is held at the lowest finite float.
    // Converting it without that limit could put an infinity into a parameter.
    const auto big = vyxparams::parseNumberWithUnit (juce::String ("-1") + juce::String::repeatedString ("0", 50));
    EXPECT_TRUE (std::isfinite (big));
    EXPECT_EQ (big, -std::numeric_limits<float>::max());
}

TEST (ParameterText, ValueToText)
{
    using Fn = juce::String (*) (float, int);
    struct Case { Fn fn; float value; const char* text; };
    using namespace vyxparams;

    // The whole-number percentages round halves to the even neighbour: 2.25 on a knob is 22.5 and
    // reads "22 %", 50.5 reads "50 %" and 51.5 reads "52 %". A dB value that rounds to zero loses
    // its minus sign, so -0.004 reads "0.00 dB". Knob and mix texts stop at 0 and 100 %, while
    // percentText goes on to 150 % for the feedback. The decay curve is not a straight line:
    // halfway is 4 s, where a linear scale would give 5.05 s.
    const Case cases[] = {
        { knobPercentText, 5.0f, "50 %" }, { knobPercentText, 2.25f, "22 %" }, { knobPercentText, 12.0f, "100 %" },
        { knobPercentText, -1.0f, "0 %" },
        { decibelText, -0.004f, "0.00 dB" }, { decibelText, -0.006f, "-0.01 dB" }, { decibelText, -3.5f, "-3.50 dB" },
        { decibelText, 12.0f, "12.00 dB" },
        { gateThresholdText, 0.0f, "OFF" }, { gateThresholdText, -0.004f, "OFF" }, { gateThresholdText, -40.0f, "-40.0 dB" },
        { gateThresholdText, -0.04f, "-0.0 dB" },
        { mixPercentText, 0.25f, "25 %" }, { mixPercentText, 1.2f, "100 %" }, { mixPercentText, -0.1f, "0 %" },
        { percentText, 1.5f, "150 %" }, { percentText, 0.125f, "12 %" },
        { wholePercentText, 50.5f, "50 %" }, { wholePercentText, 51.5f, "52 %" },
        { millisecondsText, 250.0f, "250 ms" }, { millisecondsFineText, 0.125f, "0.125 ms" },
        { hertzText, 500.4f, "500 Hz" }, { rateHertzText, 0.15f, "0.15 Hz" }, { rateHertzText, 5.0f, "5.00 Hz" },
        { decaySecondsText, 0.0f, "0.10 s" }, { decaySecondsText, 0.5f, "4.00 s" }, { decaySecondsText, 1.0f, "10.00 s" },
        { decaySecondsText, 2.0f, "10.00 s" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value, 3), c.text) << c.value;   // the length limit is ignored
}

TEST (ParameterText, SwitchTexts)
{
    using Fn = juce::String (*) (bool, int);
    // Each function names both states of a switch and also serves boolFromText as its dictionary,
    // so the displayed and the accepted words come from a single place.
    struct Case { Fn fn; const char* on; const char* off; };
    using namespace vyxparams;

    // The last entry is inverted: true means bypassed, so its text is "Off".
    const Case cases[] = {
        { ampChannelText, "CRUNCH", "CLEAN" }, { powerTubeText, "6973", "EL84" },
        { modulationTypeText, "Vibrato", "Chorus" }, { delayStereoText, "Stereo", "Mono" },
        { chorusPlacementText, "Post", "Pre" }, { zovezModeText, "VYX", "UREI" },
        { phaseText, "Flip", "Normal" }, { eqPowerText, "Off", "On" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.fn (true, 0), c.on);
        EXPECT_EQ (c.fn (false, 0), c.off);
        // The switch's own words must win over the general ones. For the EQ entry "Off" has to
        // read as true, and a reader that tried the usual on and off words first would return
        // false and flip the switch when its own text is typed back.
        EXPECT_TRUE (boolFromText (c.on, c.fn)) << c.on;
        EXPECT_FALSE (boolFromText (c.off, c.fn)) << c.off;
        EXPECT_TRUE (boolFromText (juce::String (c.on).toLowerCase(), c.fn)) << c.on;
    }

    // Words that the switch does not use itself fall back to general ones such as "yes", "false"
    // and "1". Text that matches nothing reads as false.
    EXPECT_TRUE (boolFromText ("yes", ampChannelText));
    EXPECT_FALSE (boolFromText ("false", ampChannelText));
    EXPECT_TRUE (boolFromText ("1", zovezModeText));
    EXPECT_FALSE (boolFromText ("whatever", zovezModeText));
}

TEST (ParameterText, TextToValue)
{
    using Fn = float (*) (const juce::String&);
    struct Case { Fn fn; const char* text; float value; };
    using namespace vyxparams;

    // A bare knob number up to 10 is a knob position and a larger one is a percentage, so "7" and
    // "70" both give 7. With a percent sign it is a percentage whatever its size, which is why
    // "5%" gives 0.5. After that the result is limited to 0 to 10, so "150" gives 10. The feedback
    // is limited to 0.01 to 1.5, but percentFromText applies no limit and keeps -0.2. Decay times
    // below 0.1 s or above 10 s end at 0 and 1.
    const Case cases[] = {
        { knobValueFromText, "7", 7.0f }, { knobValueFromText, "70", 7.0f }, { knobValueFromText, "50 %", 5.0f },
        { knobValueFromText, "5%", 0.5f }, { knobValueFromText, "150", 10.0f }, { knobValueFromText, "-3", 0.0f },
        { knobValueFromText, "10", 10.0f },
        { gateThresholdFromText, "  off ", 0.0f }, { gateThresholdFromText, "OFF", 0.0f },
        { gateThresholdFromText, "-40 dB", -40.0f }, { gateThresholdFromText, "-12.5", -12.5f },
        { mixFromText, "25 %", 0.25f }, { mixFromText, "150", 1.0f }, { mixFromText, "-5", 0.0f },
        { percentFromText, "150", 1.5f }, { percentFromText, "-20 %", -0.2f },
        { feedbackFromText, "200", 1.5f }, { feedbackFromText, "0", 0.01f }, { feedbackFromText, "75%", 0.75f },
        { hertzFromText, "2.5kHz", 2500.0f }, { hertzFromText, "800 Hz", 800.0f }, { hertzFromText, "800", 800.0f },
        { hertzFromText, " 1 KHZ ", 1000.0f }, { hertzFromText, "Hz", 0.0f },
        { decayFromText, "4 s", 0.5f }, { decayFromText, "0.05", 0.0f }, { decayFromText, "20", 1.0f },
        { decayFromText, "10 sec", 1.0f }, { decayFromText, "0.1", 0.0f },
        { numberFromText, "-6 dB", -6.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.fn (c.text), c.value, 2e-6f) << "'" << c.text << "'";

    // The decay texts invert each other over the whole travel.
    for (float v = 0.05f; v <= 1.0f; v += 0.05f)
        EXPECT_NEAR (decayFromText (decaySecondsText (v, 0)), v, 2e-3f) << v;
}

TEST (ParameterText, ChorusRateMapping)
{
    using namespace vyxparams;
    // The ends are passed with each call because JUCE gives a range's mapping functions its start
    // and end together with the value.
    const float s = 0.1f, e = 5.0f;

    // These points include both ends, the join at 0.5 and the middle of each half, so an error in
    // the slope of either half or in the place of the join shows up.
    const std::pair<float, float> points[] = { { 0.0f, 0.1f }, { 0.25f, 0.3f }, { 0.5f, 0.5f }, { 0.75f, 2.75f }, { 1.0f, 5.0f } };

    for (const auto& [n, hz] : points)
    {
        EXPECT_NEAR (chorusRateFromNormalised (s, e, n), hz, 1e-6f) << n;
        EXPECT_NEAR (chorusRateToNormalised (s, e, hz), n, 1e-6f) << hz;
    }

    // Positions outside 0 to 1 are held at the ends of the range, and the inverse below does the
    // same for rates, so 9 Hz maps to 1.
    EXPECT_FLOAT_EQ (chorusRateFromNormalised (s, e, -1.0f), 0.1f);
    EXPECT_FLOAT_EQ (chorusRateFromNormalised (s, e, 2.0f), 5.0f);
    EXPECT_NEAR (chorusRateToNormalised (s, e, 0.15f), 0.0625f, 1e-6f);
    EXPECT_EQ (chorusRateToNormalised (s, e, 0.05f), 0.0f);
    EXPECT_EQ (chorusRateToNormalised (s, e, 9.0f), 1.0f);

    // Snapping rounds to hundredths of a hertz: 0.123 is 12.3 steps and becomes 0.12.
    EXPECT_NEAR (chorusRateSnap (s, e, 0.123f), 0.12f, 1e-7f);
    EXPECT_NEAR (chorusRateSnap (s, e, 4.996f), 5.0f, 1e-7f);
    EXPECT_NEAR (chorusRateSnap (s, e, 0.125f), 0.13f, 1e-7f);   // halves away from zero
    EXPECT_NEAR (chorusRateSnap (s, e, 9.0f), 9.0f, 1e-6f);      // no clamping of its own
}
