#include "ParameterLayout.h"
#include "ParameterText.h"
#include "SanitisedParameters.h"
#include "../engine/FactoryCabs.h"

#include <array>

namespace vyxparams
{
namespace
{
    using FloatToText = juce::String (*) (float, int);
    using TextToFloat = float (*) (const juce::String&);
    using BoolToText  = juce::String (*) (bool, int);

    enum class Kind { floatParam, boolParam, choiceParam, cabIndex };
    enum class Shape { linear, skew, centre, chorusRate };

    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        float start, end, step;
        Shape shape;
        float shapeValue;           // skew or centre
        float defaultValue;         // cabIndex: the preferred default, limited by the cabinet count
        FloatToText floatText;
        TextToFloat textToFloat;
        BoolToText boolText;
        const char* const* choices;
        int numChoices;
        int versionHint;
    };

    constexpr Row makeFloat (const char* id, const char* name, float start, float end, float step, float def,
                             FloatToText toText = nullptr, TextToFloat fromText = nullptr,
                             Shape shape = Shape::linear, float shapeValue = 1.0f)
    {
        return { id, name, Kind::floatParam, start, end, step, shape, shapeValue, def,
                 toText, fromText, nullptr, nullptr, 0, 0 };
    }

    constexpr Row makeKnob (const char* id, const char* name, float step)
    {
        return makeFloat (id, name, 0.0f, 10.0f, step, 5.0f, knobPercentText, knobValueFromText);
    }

    constexpr Row makeDecibels (const char* id, const char* name, float range, float step, float def = 0.0f)
    {
        return makeFloat (id, name, -range, range, step, def, decibelText, numberFromText);
    }

    constexpr Row makeFraction (const char* id, const char* name, float def, FloatToText toText, TextToFloat fromText)
    {
        return makeFloat (id, name, 0.0f, 1.0f, 0.01f, def, toText, fromText);
    }

    constexpr Row makeBool (const char* id, const char* name, bool def, BoolToText toText = nullptr)
    {
        return { id, name, Kind::boolParam, 0.0f, 1.0f, 1.0f, Shape::linear, 1.0f, def ? 1.0f : 0.0f,
                 nullptr, nullptr, toText, nullptr, 0, 0 };
    }

    template <size_t N>
    constexpr Row makeChoice (const char* id, const char* name, const std::array<const char*, N>& choices, int def)
    {
        return { id, name, Kind::choiceParam, 0.0f, (float) (N - 1), 1.0f, Shape::linear, 1.0f, (float) def,
                 nullptr, nullptr, nullptr, choices.data(), (int) N, 0 };
    }

    constexpr Row makeCabIndex (const char* id, const char* name, int preferredDefault)
    {
        return { id, name, Kind::cabIndex, 1.0f, 1.0f, 1.0f, Shape::linear, 1.0f, (float) preferredDefault,
                 nullptr, nullptr, nullptr, nullptr, 0, 0 };
    }

    constexpr Row withVersionHint (Row row, int hint)
    {
        row.versionHint = hint;
        return row;
    }

    constexpr std::array<const char*, 14> delayDivisions { "1/1", "1/2D", "1/2", "1/2T", "1/4D", "1/4", "1/4T",
                                                           "1/8D", "1/8", "1/8T", "1/16D", "1/16", "1/16T", "1/32" };
    constexpr std::array<const char*, 2> channelModes { "Dual Mono", "Stereo" };

    struct Group
    {
        const char* id;
        const char* name;
        int numParameters;
    };

    constexpr std::array<Group, numParameterGroups> groups {{
        { "general",  "General",  7 },
        { "amps",     "Amps",     29 },
        { "delay",    "Delay",    10 },
        { "reverb",   "Reverb",   7 },
        { "chorus",   "Chorus",   5 },
        { "pedals",   "Pedals",   13 },
        { "cabs",     "Cabs",     13 },
        { "eq",       "EQ",       13 },
        { "advanced", "Advanced", 5 },
    }};

    // Creation order is the parameter index order that hosts, presets and the engine rely on.
    constexpr std::array<Row, numParameters> rows {{
        // general
        makeDecibels ("inputGain", "Input", 30.0f, 0.01f),
        makeDecibels ("outputGain", "Output", 30.0f, 0.1f),
        withVersionHint (makeFloat ("gateThreshold", "Gate", -100.0f, 0.0f, 0.1f, 0.0f,
                                    gateThresholdText, gateThresholdFromText), 1),
        makeBool ("tabBypassPedals", "Pedals Bypass", false),
        makeBool ("tabBypassAmp", "Amps Bypass", false),
        makeBool ("tabBypassCab", "Cabs Bypass", false),
        makeBool ("tabBypassSfx", "Racks Bypass", false),

        // amps
        makeBool ("channelSwitch", "Amp Selected", false, ampChannelText),
        makeKnob ("ampCh1Vol1", "CLEAN Vol1", 0.0f),
        makeKnob ("ampCh1Vol2", "CLEAN Vol2", 0.0f),
        makeKnob ("ampCh1Bass", "CLEAN Bass", 0.0f),
        makeKnob ("ampCh1Mid", "CLEAN Mid", 0.0f),
        makeKnob ("ampCh1Treble", "CLEAN Treble", 0.0f),
        makeKnob ("ampCh1Master", "CLEAN Master", 0.0f),
        makeKnob ("ampCh1Presence", "CLEAN Presence", 0.0f),
        makeKnob ("ampCh1Depth", "CLEAN Depth", 0.0f),
        makeDecibels ("ampCh1Output", "CLEAN Output", 30.0f, 0.1f),
        makeBool ("ampCh1Bright", "CLEAN Bright", false),
        makeBool ("ampCh1HPF", "CLEAN HPF", true),
        makeBool ("ampCh1SagOn", "CLEAN SAG", false),
        makeBool ("ampCh1Djent", "CLEAN Tight", false),
        makeKnob ("ampCh2Gain", "CRUNCH Gain 1", 0.0f),
        makeKnob ("ampCh2Bloom", "CRUNCH Gain 2", 0.0f),
        makeKnob ("ampCh2Bass", "CRUNCH Bass", 0.0f),
        makeKnob ("ampCh2Mid", "CRUNCH Mid", 0.0f),
        makeKnob ("ampCh2Treble", "CRUNCH Treble", 0.0f),
        makeKnob ("ampCh2Master", "CRUNCH Master", 0.0f),
        makeKnob ("ampCh2Presence", "CRUNCH Presence", 0.0f),
        makeKnob ("ampCh2Depth", "CRUNCH Depth", 0.0f),
        makeDecibels ("ampCh2Output", "CRUNCH Output", 30.0f, 0.1f),
        makeBool ("ampCh2Bright", "CRUNCH Bright", false),
        makeBool ("ampCh2HPF", "CRUNCH HPF", true),
        makeBool ("ampCh2SagOn", "CRUNCH SAG", false),
        makeBool ("ampCh2Djent", "CRUNCH Tight", false),
        makeBool ("ampCh1PowerAmp6L6", "CLEAN Power Amp", false, powerTubeText),
        makeBool ("ampCh2PowerAmp6L6", "CRUNCH Power Amp", false, powerTubeText),

        // delay
        makeBool ("delayRackSync", "DUD Delay Sync", false),
        makeFloat ("delayRackTime", "DUD Delay Time", 20.0f, 2000.0f, 1.0f, 250.0f,
                   millisecondsText, numberFromText, Shape::centre, 500.0f),
        makeFloat ("delayRackFeedback", "DUD Delay Feedback", 0.01f, 1.5f, 0.001f, 0.5f, percentText, feedbackFromText),
        makeBool ("delayRackModMode", "DUD Delay Modulation Type", false, modulationTypeText),
        makeFraction ("delayRackModDepth", "DUD Delay Modulation Depth", 0.5f, percentText, percentFromText),
        makeBool ("delayRackStereoMode", "DUD Delay Mono or Stereo", true, delayStereoText),
        makeFraction ("delayRackMix", "DUD Delay Mix", 0.25f, percentText, percentFromText),
        makeDecibels ("delayRackLevel", "DUD Delay Level", 12.0f, 0.1f),
        makeBool ("delayRackOn", "DUD Delay Power", false),
        makeChoice ("delayRackDivision", "DUD Delay Division", delayDivisions, 5),

        // reverb
        makeFloat ("reverbRackPredelay", "VAV Reverb Predelay", 0.0f, 200.0f, 1.0f, 22.0f, millisecondsText, numberFromText),
        makeFraction ("reverbRackDecay", "VAV Reverb Decay", 0.5f, decaySecondsText, decayFromText),
        makeFraction ("reverbRackTail", "VAV Reverb Tail", 0.0f, percentText, percentFromText),
        makeFloat ("reverbRackHpf", "VAV Reverb HPF", 20.0f, 20000.0f, 1.0f, 50.0f,
                   hertzText, hertzFromText, Shape::centre, 500.0f),
        makeFloat ("reverbRackLpf", "VAV Reverb LPF", 20.0f, 20000.0f, 1.0f, 6000.0f,
                   hertzText, hertzFromText, Shape::centre, 3000.0f),
        makeFraction ("reverbRackMix", "VAV Reverb Mix", 0.25f, percentText, percentFromText),
        makeBool ("reverbRackOn", "VAV Reverb Power", false),

        // chorus
        makeFloat ("chorusRackRate", "DD Chorus Rate", 0.1f, 5.0f, 0.0f, 0.15f,
                   rateHertzText, hertzFromText, Shape::chorusRate),
        makeFraction ("chorusRackDepth", "DD Chorus Depth", 0.25f, percentText, percentFromText),
        makeFraction ("chorusRackMix", "DD Chorus Mix", 0.5f, percentText, percentFromText),
        makeBool ("chorusRackPrePost", "DD Chorus Pre or Post", true, chorusPlacementText),
        makeBool ("chorusRackOn", "DD Chorus Power", false),

        // pedals
        makeKnob ("snapPedalSensitivity", "SNAPPER Squash", 0.01f),
        makeFloat ("snapPedalSnap", "SNAPPER Zoro", 0.0f, 100.0f, 0.1f, 50.0f, wholePercentText, numberFromText),
        makeDecibels ("snapPedalOutput", "SNAPPER Level", 16.0f, 0.1f),
        makeBool ("snapPedalOn", "SNAPPER Power", false),
        makeKnob ("zeruridiPedalDrive", "ZERURIDI Drive", 0.01f),
        makeKnob ("zeruridiPedalTone", "ZERURIDI Tone", 0.01f),
        makeKnob ("zeruridiPedalBite", "ZERURIDI Bite", 0.01f),
        makeDecibels ("zeruridiPedalLevel", "ZERURIDI Level", 12.0f, 0.1f),
        makeBool ("zeruridiPedalOn", "ZERURIDI Power", false),
        makeKnob ("zovezPedalDrive", "ZOVEZ Drive", 0.01f),
        makeDecibels ("zovezPedalLevel", "ZOVEZ Level", 12.0f, 0.1f),
        makeBool ("zovezPedalType", "ZOVEZ Mode", false, zovezModeText),
        makeBool ("zovezPedalOn", "ZOVEZ Power", false),

        // cabs
        makeCabIndex ("cab1Index", "Cab 1", 1),
        makeCabIndex ("cab2Index", "Cab 2", 7),
        makeBool ("cab1On", "Cab 1 Power", true),
        makeBool ("cab1PhaseFlip", "Cab 1 Phase", false, phaseText),
        makeFloat ("cab1Vol", "Cab 1 Level", -60.0f, 10.0f, 0.1f, 0.0f, decibelText, numberFromText),
        makeFloat ("cab1Delay", "Cab 1 Delay", 0.0f, 2.0f, 0.001f, 0.0f, millisecondsFineText, numberFromText),
        makeBool ("cab2On", "Cab 2 Power", true),
        makeBool ("cab2PhaseFlip", "Cab 2 Phase", false, phaseText),
        makeFloat ("cab2Vol", "Cab 2 Level", -60.0f, 10.0f, 0.1f, 0.0f, decibelText, numberFromText),
        makeFloat ("cab2Delay", "Cab 2 Delay", 0.0f, 2.0f, 0.001f, 0.0f, millisecondsFineText, numberFromText),
        makeFraction ("cabBlend", "Cab XY Blender", 0.0f, mixPercentText, mixFromText),
        makeFraction ("shortRoomMix", "Room Level", 0.0f, mixPercentText, mixFromText),
        makeBool ("cabBypass", "Bypass Cabs", false),

        // eq
        makeBool ("unmudOn", "UNMUD Power", false),
        makeFloat ("unmudThresh", "UNMUD Threshold", -48.0f, 0.0f, 0.1f, -6.0f, decibelText, numberFromText),
        makeFloat ("cabEqHPF", "EQ HPF", 20.0f, 400.0f, 1.0f, 80.0f, hertzText, hertzFromText, Shape::skew, 0.3f),
        makeFloat ("cabEqLPF", "EQ LPF", 1000.0f, 20000.0f, 1.0f, 9000.0f, hertzText, hertzFromText, Shape::skew, 0.3f),
        makeDecibels ("eq60", "EQ 60 Hz", 12.0f, 0.1f),
        makeDecibels ("eq125", "EQ 125 Hz", 12.0f, 0.1f),
        makeDecibels ("eq250", "EQ 250 Hz", 12.0f, 0.1f),
        makeDecibels ("eq500", "EQ 500 Hz", 12.0f, 0.1f),
        makeDecibels ("eq1k", "EQ 1000 Hz", 12.0f, 0.1f),
        makeDecibels ("eq2k", "EQ 2000 Hz", 12.0f, 0.1f),
        makeDecibels ("eq4k", "EQ 4000 Hz", 12.0f, 0.1f),
        makeDecibels ("eq8k", "EQ 8000 Hz", 12.0f, 0.1f),
        makeBool ("cabEqBypass", "EQ Power", true, eqPowerText),

        // advanced
        makeBool ("safeMode", "Limiter", false),
        makeFloat ("hpfInputNew", "Input Hi-pass", 10.0f, 1000.0f, 1.0f, 140.0f),
        makeFloat ("preampLowPassFreq", "Preamp Low-pass", 1000.0f, 20000.0f, 1.0f, 5500.0f),
        makeFloat ("preampHighPassFreq", "Preamp Hi-pass", 10.0f, 1000.0f, 1.0f, 130.0f),
        makeChoice ("monoStereoMode", "Channel Mode (ignored in mono)", channelModes, 0),
    }};

    constexpr int countGroupedParameters()
    {
        int total = 0;
        for (const auto& g : groups)
            total += g.numParameters;
        return total;
    }

    static_assert (countGroupedParameters() == numParameters, "group sizes must cover every row once");

    juce::NormalisableRange<float> makeRange (const Row& row)
    {
        switch (row.shape)
        {
            case Shape::chorusRate:
                return makeChorusRateRange (row.start, row.end);

            case Shape::skew:
                return { row.start, row.end, row.step, row.shapeValue };

            case Shape::centre:
            {
                juce::NormalisableRange<float> range (row.start, row.end, row.step);
                range.setSkewForCentre (row.shapeValue);
                return range;
            }

            case Shape::linear:
                break;
        }

        return { row.start, row.end, row.step };
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Row& row, int cabCount)
    {
        const juce::ParameterID id { row.id, row.versionHint };

        switch (row.kind)
        {
            case Kind::floatParam:
            {
                auto attributes = juce::AudioParameterFloatAttributes();

                if (row.floatText != nullptr)
                    attributes = attributes.withStringFromValueFunction (row.floatText);

                if (row.textToFloat != nullptr)
                    attributes = attributes.withValueFromStringFunction (row.textToFloat);

                return std::make_unique<SanitisedFloat> (id, row.name, makeRange (row), row.defaultValue, attributes);
            }

            case Kind::boolParam:
            {
                auto attributes = juce::AudioParameterBoolAttributes();

                if (row.boolText != nullptr)
                    attributes = attributes.withStringFromValueFunction (row.boolText)
                                           .withValueFromStringFunction ([toText = row.boolText] (const juce::String& text)
                                                                         { return boolFromText (text, toText); });

                return std::make_unique<SanitisedBool> (id, row.name, row.defaultValue > 0.5f, attributes);
            }

            case Kind::choiceParam:
            {
                juce::StringArray choices;

                for (int i = 0; i < row.numChoices; ++i)
                    choices.add (row.choices[i]);

                return std::make_unique<SanitisedChoice> (id, row.name, choices, juce::roundToInt (row.defaultValue));
            }

            case Kind::cabIndex:
            {
                const auto def = juce::jmin (juce::roundToInt (row.defaultValue), cabCount);
                return std::make_unique<SanitisedInt> (id, row.name, 1, juce::jmax (2, cabCount), def);
            }
        }

        jassertfalse;
        return {};
    }
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    return createParameterLayout (getFactoryCabCount());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (int factoryCabCount)
{
    const auto cabCount = juce::jmax (1, factoryCabCount);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    size_t rowIndex = 0;

    for (const auto& g : groups)
    {
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (g.id, g.name, "/");

        for (int i = 0; i < g.numParameters; ++i)
            group->addChild (makeParameter (rows[rowIndex++], cabCount));

        layout.add (std::move (group));
    }

    return layout;
}

const juce::StringArray& allParameterIds()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray result;

        for (const auto& row : rows)
            result.add (row.id);

        return result;
    }();

    return ids;
}

} // namespace vyxparams
