/*
 * Builds the plug-in's parameter tree from one compile-time table. Small helpers fill each row
 * with its range, default, text functions and unit, and static assertions tie the table to the
 * group sizes and to the route table before anything runs. createParameterLayout then walks the
 * groups with one running row index, and makeParameter turns each row into a parameter of the
 * matching kind. Cabinet indexes are the exception: their range and default are settled at run
 * time, because they depend on the cabinet count. unitOf and allParameterIds read the same table,
 * so they follow the layout without separate upkeep.
 */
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

    // Selects the branch in makeParameter. cabIndex becomes an integer parameter, kept apart from
    // choiceParam because its upper end is not known at compile time.
    enum class Kind { floatParam, boolParam, choiceParam, cabIndex };
    // Selects the curve in makeRange. Only skew and centre read shapeValue: skew uses it as the
    // exponent itself, centre as the value that sits at half travel. chorusRate uses the two-part
    // curve from makeChorusRateRange.
    enum class Shape { linear, skew, centre, chorusRate };

    // One parameter as plain data, so that the whole table can be constexpr and checked by
    // static_assert. Which fields count depends on kind; the make helpers fill the others with
    // neutral values. They initialise by position, so a field added or moved here has to be
    // matched in each of them.
    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        // Plain values, not normalised ones. A step of 0 leaves the value continuous.
        // makeParameter reads these only for floatParam; the other kinds get their limits from
        // their type, the choice list or the cabinet count.
        float start, end, step;
        Shape shape;
        float shapeValue;           // skew or centre
        float defaultValue;         // cabIndex: the preferred default, limited by the cabinet count
        // Null leaves the framework's own number formatting and parsing in place.
        FloatToText floatText;
        TextToFloat textToFloat;
        // Serves both directions: it formats the value, and makeParameter also hands it to
        // boolFromText to recognise typed labels.
        BoolToText boolText;
        // Not owned. It points into a constexpr array of this namespace, which has to outlive
        // every use of the row.
        const char* const* choices;
        int numChoices;
        int versionHint;
        Unit unit;
    };

    // Derives the unit from the formatter, so a row cannot show one unit and report another by
    // accident. A new formatter with a unit has to be added here, or its rows report none.
    // percentText is left out because its values are fractions: 0.25 is shown as "25 %", but the
    // plain value is not a percentage.
    constexpr Unit unitOfText (FloatToText toText)
    {
        if (toText == decibelText || toText == gateThresholdText)
            return Unit::decibels;
        if (toText == hertzText || toText == rateHertzText)
            return Unit::hertz;
        if (toText == millisecondsText || toText == millisecondsFineText)
            return Unit::milliseconds;
        if (toText == wholePercentText)
            return Unit::percent;
        return Unit::none;
    }

    // The base of the float helpers. The unit follows from toText, so a row without a formatter
    // gets none unless it is wrapped in withUnit. shapeValue means nothing while shape is linear.
    constexpr Row makeFloat (const char* id, const char* name, float start, float end, float step, float def,
                             FloatToText toText = nullptr, TextToFloat fromText = nullptr,
                             Shape shape = Shape::linear, float shapeValue = 1.0f)
    {
        return { id, name, Kind::floatParam, start, end, step, shape, shapeValue, def,
                 toText, fromText, nullptr, nullptr, 0, 0, unitOfText (toText) };
    }

    // Knobs run from 0 to 10 and start at 5, which knobPercentText shows as "50 %". The amp rows
    // pass a step of 0 for continuous travel, the pedal rows 0.01.
    constexpr Row makeKnob (const char* id, const char* name, float step)
    {
        return makeFloat (id, name, 0.0f, 10.0f, step, 5.0f, knobPercentText, knobValueFromText);
    }

    // The range is symmetric about 0 dB: a range of 12 gives -12 to +12. Levels with uneven
    // limits, such as the cabinets' -60 to +10, call makeFloat directly.
    constexpr Row makeDecibels (const char* id, const char* name, float range, float step, float def = 0.0f)
    {
        return makeFloat (id, name, -range, range, step, def, decibelText, numberFromText);
    }

    // Stored as 0 to 1 in steps of 0.01, which is one whole percent per step. The text pair
    // decides how it reads, as percent or, for the reverb decay, as seconds.
    constexpr Row makeFraction (const char* id, const char* name, float def, FloatToText toText, TextToFloat fromText)
    {
        return makeFloat (id, name, 0.0f, 1.0f, 0.01f, def, toText, fromText);
    }

    // The default travels as 0 or 1 in the shared float field, and makeParameter turns it back
    // into a bool with a 0.5 threshold.
    constexpr Row makeBool (const char* id, const char* name, bool def, BoolToText toText = nullptr)
    {
        return { id, name, Kind::boolParam, 0.0f, 1.0f, 1.0f, Shape::linear, 1.0f, def ? 1.0f : 0.0f,
                 nullptr, nullptr, toText, nullptr, 0, 0, Unit::none };
    }

    // N comes from the array, so the count cannot disagree with the list. The default is a
    // zero-based position: 5 in delayDivisions is "1/4".
    template <size_t N>
    constexpr Row makeChoice (const char* id, const char* name, const std::array<const char*, N>& choices, int def)
    {
        return { id, name, Kind::choiceParam, 0.0f, (float) (N - 1), 1.0f, Shape::linear, 1.0f, (float) def,
                 nullptr, nullptr, nullptr, choices.data(), (int) N, 0, Unit::none };
    }

    // The 1 to 1 range is only filler, since makeParameter builds the real one from the cabinet
    // count. Only the preferred default is used from here.
    constexpr Row makeCabIndex (const char* id, const char* name, int preferredDefault)
    {
        return { id, name, Kind::cabIndex, 1.0f, 1.0f, 1.0f, Shape::linear, 1.0f, (float) preferredDefault,
                 nullptr, nullptr, nullptr, nullptr, 0, 0, Unit::none };
    }

    // Takes the row by value and returns the changed copy, so it can wrap another helper inside
    // the constexpr table. Rows without this wrapper keep hint 0.
    constexpr Row withVersionHint (Row row, int hint)
    {
        row.versionHint = hint;
        return row;
    }

    // For rows that have no text formatter, from which unitOfText could only conclude none. The
    // hi-pass and low-pass rows of the advanced group use it to report hertz.
    constexpr Row withUnit (Row row, Unit unit)
    {
        row.unit = unit;
        return row;
    }

    // The position in this list is the parameter's value. Inserting or reordering entries changes
    // what a stored index selects and which entry the default of 5 names.
    constexpr std::array<const char*, 14> delayDivisions { "1/1", "1/2D", "1/2", "1/2T", "1/4D", "1/4", "1/4T",
                                                           "1/8D", "1/8", "1/8T", "1/16D", "1/16", "1/16T", "1/32" };
    // Position is the value here too: 0 selects "Dual Mono", the default.
    constexpr std::array<const char*, 2> channelModes { "Dual Mono", "Stereo" };

    // A run of consecutive rows. No start index is stored; it follows from the sizes of the groups
    // before it.
    struct Group
    {
        const char* id;
        const char* name;
        int numParameters;
    };

    // The sizes cut the rows table in order: general takes rows 0 to 6, amps 7 to 35, delay 36 to
    // 45, and so on up to 102 in total. A row added to a section has to raise that section's count
    // as well as numParameters.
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
        makeDecibels (id::inputGain, "Input", 30.0f, 0.01f),
        makeDecibels (id::outputGain, "Output", 30.0f, 0.1f),
        withVersionHint (makeFloat (id::gateThreshold, "Gate", -100.0f, 0.0f, 0.1f, 0.0f,
                                    gateThresholdText, gateThresholdFromText), 1),
        makeBool (id::tabBypassPedals, "Pedals Bypass", false),
        makeBool (id::tabBypassAmp, "Amps Bypass", false),
        makeBool (id::tabBypassCab, "Cabs Bypass", false),
        makeBool (id::tabBypassSfx, "Racks Bypass", false),

        // amps
        makeBool (id::channelSwitch, "Amp Selected", false, ampChannelText),
        makeKnob (id::ampCh1Vol1, "CLEAN Vol1", 0.0f),
        makeKnob (id::ampCh1Vol2, "CLEAN Vol2", 0.0f),
        makeKnob (id::ampCh1Bass, "CLEAN Bass", 0.0f),
        makeKnob (id::ampCh1Mid, "CLEAN Mid", 0.0f),
        makeKnob (id::ampCh1Treble, "CLEAN Treble", 0.0f),
        makeKnob (id::ampCh1Master, "CLEAN Master", 0.0f),
        makeKnob (id::ampCh1Presence, "CLEAN Presence", 0.0f),
        makeKnob (id::ampCh1Depth, "CLEAN Depth", 0.0f),
        makeDecibels (id::ampCh1Output, "CLEAN Output", 30.0f, 0.1f),
        makeBool (id::ampCh1Bright, "CLEAN Bright", false),
        makeBool (id::ampCh1HPF, "CLEAN HPF", true),
        makeBool (id::ampCh1SagOn, "CLEAN SAG", false),
        makeBool (id::ampCh1Djent, "CLEAN Tight", false),
        makeKnob (id::ampCh2Gain, "CRUNCH Gain 1", 0.0f),
        makeKnob (id::ampCh2Bloom, "CRUNCH Gain 2", 0.0f),
        makeKnob (id::ampCh2Bass, "CRUNCH Bass", 0.0f),
        makeKnob (id::ampCh2Mid, "CRUNCH Mid", 0.0f),
        makeKnob (id::ampCh2Treble, "CRUNCH Treble", 0.0f),
        makeKnob (id::ampCh2Master, "CRUNCH Master", 0.0f),
        makeKnob (id::ampCh2Presence, "CRUNCH Presence", 0.0f),
        makeKnob (id::ampCh2Depth, "CRUNCH Depth", 0.0f),
        makeDecibels (id::ampCh2Output, "CRUNCH Output", 30.0f, 0.1f),
        makeBool (id::ampCh2Bright, "CRUNCH Bright", false),
        makeBool (id::ampCh2HPF, "CRUNCH HPF", true),
        makeBool (id::ampCh2SagOn, "CRUNCH SAG", false),
        makeBool (id::ampCh2Djent, "CRUNCH Tight", false),
        makeBool (id::ampCh1PowerAmp6L6, "CLEAN Power Amp", false, powerTubeText),
        makeBool (id::ampCh2PowerAmp6L6, "CRUNCH Power Amp", false, powerTubeText),

        // delay
        makeBool (id::delayRackSync, "DUD Delay Sync", false),
        makeFloat (id::delayRackTime, "DUD Delay Time", 20.0f, 2000.0f, 1.0f, 250.0f,
                   millisecondsText, numberFromText, Shape::centre, 500.0f),
        makeFloat (id::delayRackFeedback, "DUD Delay Feedback", 0.01f, 1.5f, 0.001f, 0.5f, percentText, feedbackFromText),
        makeBool (id::delayRackModMode, "DUD Delay Modulation Type", false, modulationTypeText),
        makeFraction (id::delayRackModDepth, "DUD Delay Modulation Depth", 0.5f, percentText, percentFromText),
        makeBool (id::delayRackStereoMode, "DUD Delay Mono or Stereo", true, delayStereoText),
        makeFraction (id::delayRackMix, "DUD Delay Mix", 0.25f, percentText, percentFromText),
        makeDecibels (id::delayRackLevel, "DUD Delay Level", 12.0f, 0.1f),
        makeBool (id::delayRackOn, "DUD Delay Power", false),
        makeChoice (id::delayRackDivision, "DUD Delay Division", delayDivisions, 5),

        // reverb
        makeFloat (id::reverbRackPredelay, "VAV Reverb Predelay", 0.0f, 200.0f, 1.0f, 22.0f, millisecondsText, numberFromText),
        makeFraction (id::reverbRackDecay, "VAV Reverb Decay", 0.5f, decaySecondsText, decayFromText),
        makeFraction (id::reverbRackTail, "VAV Reverb Tail", 0.0f, percentText, percentFromText),
        makeFloat (id::reverbRackHpf, "VAV Reverb HPF", 20.0f, 20000.0f, 1.0f, 50.0f,
                   hertzText, hertzFromText, Shape::centre, 500.0f),
        makeFloat (id::reverbRackLpf, "VAV Reverb LPF", 20.0f, 20000.0f, 1.0f, 6000.0f,
                   hertzText, hertzFromText, Shape::centre, 3000.0f),
        makeFraction (id::reverbRackMix, "VAV Reverb Mix", 0.25f, percentText, percentFromText),
        makeBool (id::reverbRackOn, "VAV Reverb Power", false),

        // chorus
        makeFloat (id::chorusRackRate, "DD Chorus Rate", 0.1f, 5.0f, 0.0f, 0.15f,
                   rateHertzText, hertzFromText, Shape::chorusRate),
        makeFraction (id::chorusRackDepth, "DD Chorus Depth", 0.25f, percentText, percentFromText),
        makeFraction (id::chorusRackMix, "DD Chorus Mix", 0.5f, percentText, percentFromText),
        makeBool (id::chorusRackPrePost, "DD Chorus Pre or Post", true, chorusPlacementText),
        makeBool (id::chorusRackOn, "DD Chorus Power", false),

        // pedals
        makeKnob (id::snapPedalSensitivity, "SNAPPER Squash", 0.01f),
        makeFloat (id::snapPedalSnap, "SNAPPER Zoro", 0.0f, 100.0f, 0.1f, 50.0f, wholePercentText, numberFromText),
        makeDecibels (id::snapPedalOutput, "SNAPPER Level", 16.0f, 0.1f),
        makeBool (id::snapPedalOn, "SNAPPER Power", false),
        makeKnob (id::zeruridiPedalDrive, "ZERURIDI Drive", 0.01f),
        makeKnob (id::zeruridiPedalTone, "ZERURIDI Tone", 0.01f),
        makeKnob (id::zeruridiPedalBite, "ZERURIDI Bite", 0.01f),
        makeDecibels (id::zeruridiPedalLevel, "ZERURIDI Level", 12.0f, 0.1f),
        makeBool (id::zeruridiPedalOn, "ZERURIDI Power", false),
        makeKnob (id::zovezPedalDrive, "ZOVEZ Drive", 0.01f),
        makeDecibels (id::zovezPedalLevel, "ZOVEZ Level", 12.0f, 0.1f),
        makeBool (id::zovezPedalType, "ZOVEZ Mode", false, zovezModeText),
        makeBool (id::zovezPedalOn, "ZOVEZ Power", false),

        // cabs
        makeCabIndex (id::cab1Index, "Cab 1", 1),
        makeCabIndex (id::cab2Index, "Cab 2", 7),
        makeBool (id::cab1On, "Cab 1 Power", true),
        makeBool (id::cab1PhaseFlip, "Cab 1 Phase", false, phaseText),
        makeFloat (id::cab1Vol, "Cab 1 Level", -60.0f, 10.0f, 0.1f, 0.0f, decibelText, numberFromText),
        makeFloat (id::cab1Delay, "Cab 1 Delay", 0.0f, 2.0f, 0.001f, 0.0f, millisecondsFineText, numberFromText),
        makeBool (id::cab2On, "Cab 2 Power", true),
        makeBool (id::cab2PhaseFlip, "Cab 2 Phase", false, phaseText),
        makeFloat (id::cab2Vol, "Cab 2 Level", -60.0f, 10.0f, 0.1f, 0.0f, decibelText, numberFromText),
        makeFloat (id::cab2Delay, "Cab 2 Delay", 0.0f, 2.0f, 0.001f, 0.0f, millisecondsFineText, numberFromText),
        makeFraction (id::cabBlend, "Cab XY Blender", 0.0f, mixPercentText, mixFromText),
        makeFraction (id::shortRoomMix, "Room Level", 0.0f, mixPercentText, mixFromText),
        makeBool (id::cabBypass, "Bypass Cabs", false),

        // eq
        makeBool (id::unmudOn, "UNMUD Power", false),
        makeFloat (id::unmudThresh, "UNMUD Threshold", -48.0f, 0.0f, 0.1f, -6.0f, decibelText, numberFromText),
        makeFloat (id::cabEqHPF, "EQ HPF", 20.0f, 400.0f, 1.0f, 80.0f, hertzText, hertzFromText, Shape::skew, 0.3f),
        makeFloat (id::cabEqLPF, "EQ LPF", 1000.0f, 20000.0f, 1.0f, 9000.0f, hertzText, hertzFromText, Shape::skew, 0.3f),
        makeDecibels (id::eq60, "EQ 60 Hz", 12.0f, 0.1f),
        makeDecibels (id::eq125, "EQ 125 Hz", 12.0f, 0.1f),
        makeDecibels (id::eq250, "EQ 250 Hz", 12.0f, 0.1f),
        makeDecibels (id::eq500, "EQ 500 Hz", 12.0f, 0.1f),
        makeDecibels (id::eq1k, "EQ 1000 Hz", 12.0f, 0.1f),
        makeDecibels (id::eq2k, "EQ 2000 Hz", 12.0f, 0.1f),
        makeDecibels (id::eq4k, "EQ 4000 Hz", 12.0f, 0.1f),
        makeDecibels (id::eq8k, "EQ 8000 Hz", 12.0f, 0.1f),
        makeBool (id::cabEqBypass, "EQ Power", true, eqPowerText),

        // advanced
        makeBool (id::safeMode, "Limiter", false),
        withUnit (makeFloat (id::hpfInputNew, "Input Hi-pass", 10.0f, 1000.0f, 1.0f, 140.0f), Unit::hertz),
        withUnit (makeFloat (id::preampLowPassFreq, "Preamp Low-pass", 1000.0f, 20000.0f, 1.0f, 5500.0f), Unit::hertz),
        withUnit (makeFloat (id::preampHighPassFreq, "Preamp Hi-pass", 10.0f, 1000.0f, 1.0f, 130.0f), Unit::hertz),
        makeChoice (id::monoStereoMode, "Channel Mode (ignored in mono)", channelModes, 0),
    }};

    // Evaluated at compile time for the assertion below. It checks the sum only, so two wrong
    // sizes that cancel out would still compile and shift rows into a neighbouring group.
    constexpr int countGroupedParameters()
    {
        int total = 0;
        for (const auto& g : groups)
            total += g.numParameters;
        return total;
    }

    static_assert (countGroupedParameters() == numParameters, "group sizes must cover every row once");

    // Compares position by position, not as sets, because the index itself carries meaning.
    // Swapping two rows here without swapping their routes stops the build.
    constexpr bool rowsFollowTheRoutes()
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (! sameId (rows[i].id, parameterRoutes[i].id))
                return false;

        return true;
    }

    static_assert (rowsFollowTheRoutes(), "the layout and the route table must list the IDs in one order");

    // Translates a row's shape into the framework's range, which maps between plain and normalised
    // values. Called for float rows only.
    juce::NormalisableRange<float> makeRange (const Row& row)
    {
        switch (row.shape)
        {
            // The row's step is not passed on, because this range brings its own snapping to 0.01
            // Hz.
            case Shape::chorusRate:
                return makeChorusRateRange (row.start, row.end);

            // A skew below 1 gives the low end more travel. For the EQ HPF, 20 to 400 with skew
            // 0.3, half travel is 20 + 380 * 0.5^(1/0.3), about 58 Hz.
            case Shape::skew:
                return { row.start, row.end, row.step, row.shapeValue };

            case Shape::centre:
            {
                juce::NormalisableRange<float> range (row.start, row.end, row.step);
                // Works out the skew that puts shapeValue at half travel. For the delay time, 20
                // to 2000 ms centred on 500, it comes to about 0.49. The centre has to lie
                // strictly between start and end.
                range.setSkewForCentre (row.shapeValue);
                return range;
            }

            case Shape::linear:
                break;
        }

        return { row.start, row.end, row.step };
    }

    // Creates the parameter for one row and passes ownership to the caller. cabCount matters to
    // cabIndex rows only and is expected to be at least 1, which createParameterLayout ensures.
    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Row& row, int cabCount)
    {
        const juce::ParameterID id { row.id, row.versionHint };

        switch (row.kind)
        {
            case Kind::floatParam:
            {
                auto attributes = juce::AudioParameterFloatAttributes();

                // Attributes are immutable values: each with... call returns a changed copy, so
                // the result has to be assigned back.
                if (row.floatText != nullptr)
                    attributes = attributes.withStringFromValueFunction (row.floatText);

                if (row.textToFloat != nullptr)
                    attributes = attributes.withValueFromStringFunction (row.textToFloat);

                return std::make_unique<SanitisedFloat> (id, row.name, makeRange (row), row.defaultValue, attributes);
            }

            case Kind::boolParam:
            {
                auto attributes = juce::AudioParameterBoolAttributes();

                // The lambda captures the function pointer by value, so it doesn't depend on the
                // row reference after this call returns. Typed text is matched against the same
                // labels that are displayed.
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
                // Keeps the preferred default inside a small catalogue: Cab 2 prefers 7, so with 5
                // cabinets it starts at 5, and with 20 it stays at 7.
                const auto def = juce::jmin (juce::roundToInt (row.defaultValue), cabCount);
                return std::make_unique<SanitisedInt> (id, row.name, 1, juce::jmax (2, cabCount), def);
            }
        }

        // Reached only if kind holds a value without a case above, for instance a new Kind that
        // was not handled here. The caller would then get a null parameter.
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
    // Raises zero or a negative count to 1, so that the default computed in makeParameter cannot
    // fall below the range's lower end of 1.
    const auto cabCount = juce::jmax (1, factoryCabCount);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Runs on across the groups instead of restarting, which is what gives each group its own
    // slice of rows and keeps creation order equal to table order.
    size_t rowIndex = 0;

    for (const auto& g : groups)
    {
        // The group ID and name come from the table; "/" is the separator the framework puts
        // between nested group names.
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (g.id, g.name, "/");

        for (int i = 0; i < g.numParameters; ++i)
            group->addChild (makeParameter (rows[rowIndex++], cabCount));

        layout.add (std::move (group));
    }

    return layout;
}

// A linear search by ID through the table, comparing strings on the way. An ID that matches no row
// falls through to none, the same answer as for a parameter without a unit.
Unit unitOf (const juce::String& parameterId)
{
    for (const auto& row : rows)
        if (parameterId == row.id)
            return row.unit;

    return Unit::none;
}

const juce::StringArray& allParameterIds()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. Initialisation of a local static is thread-safe; later calls only read the
    // list.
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
