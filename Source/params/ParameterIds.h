/*
 * Ties each parameter's text ID to its index and to the work a change of it asks for. An ID is
 * spelled once as a constant, and parameterRoutes lists those constants in index order with a flag
 * and an impulse-response choice. From that table the compiler works out a parallel array of
 * hashes, which indexOfParameter scans before it compares text; the position it returns is also
 * the row number. The data is constexpr with no mutable state, and a static_assert keeps out
 * double IDs. Tables of CellId entries can be checked against the same list with isCellTable.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/** Every parameter ID, declared once, and what a change of each one asks of the engine.
    The string values are stored in presets and host sessions: never change one. */
namespace vyxparams
{
// The length of parameterRoutes and of the hash array. One row too many does not compile; one too
// few leaves a row with a null id, which idHash would read while the hashes are built, and that
// stops the build too. A new parameter therefore needs this number, its constant and its row
// changed together.
constexpr int numParameters = 102;

namespace id
{
    // general
    inline constexpr const char* inputGain = "inputGain";
    inline constexpr const char* outputGain = "outputGain";
    inline constexpr const char* gateThreshold = "gateThreshold";
    inline constexpr const char* tabBypassPedals = "tabBypassPedals";
    inline constexpr const char* tabBypassAmp = "tabBypassAmp";
    inline constexpr const char* tabBypassCab = "tabBypassCab";
    inline constexpr const char* tabBypassSfx = "tabBypassSfx";

    // amps
    inline constexpr const char* channelSwitch = "channelSwitch";
    // channelSwitch is index 7, after the seven general entries, so this one is 8. The order of
    // the constants sets nothing by itself; the row order in parameterRoutes gives the index.
    inline constexpr const char* ampCh1Vol1 = "ampCh1Vol1";
    inline constexpr const char* ampCh1Vol2 = "ampCh1Vol2";
    // Bass, mid and treble of both channels are routed to toneStack, presence and depth to
    // presenceDepth, and the two HPF entries to ampHpf. The other amp entries use general.
    inline constexpr const char* ampCh1Bass = "ampCh1Bass";
    inline constexpr const char* ampCh1Mid = "ampCh1Mid";
    inline constexpr const char* ampCh1Treble = "ampCh1Treble";
    inline constexpr const char* ampCh1Master = "ampCh1Master";
    inline constexpr const char* ampCh1Presence = "ampCh1Presence";
    inline constexpr const char* ampCh1Depth = "ampCh1Depth";
    inline constexpr const char* ampCh1Output = "ampCh1Output";
    inline constexpr const char* ampCh1Bright = "ampCh1Bright";
    inline constexpr const char* ampCh1HPF = "ampCh1HPF";
    inline constexpr const char* ampCh1SagOn = "ampCh1SagOn";
    inline constexpr const char* ampCh1Djent = "ampCh1Djent";
    // Channel 2 has Gain and Bloom where channel 1 has Vol1 and Vol2; the eleven names that
    // follow, Bass to Djent, are the same in both.
    inline constexpr const char* ampCh2Gain = "ampCh2Gain";
    inline constexpr const char* ampCh2Bloom = "ampCh2Bloom";
    inline constexpr const char* ampCh2Bass = "ampCh2Bass";
    inline constexpr const char* ampCh2Mid = "ampCh2Mid";
    inline constexpr const char* ampCh2Treble = "ampCh2Treble";
    inline constexpr const char* ampCh2Master = "ampCh2Master";
    inline constexpr const char* ampCh2Presence = "ampCh2Presence";
    inline constexpr const char* ampCh2Depth = "ampCh2Depth";
    inline constexpr const char* ampCh2Output = "ampCh2Output";
    inline constexpr const char* ampCh2Bright = "ampCh2Bright";
    inline constexpr const char* ampCh2HPF = "ampCh2HPF";
    inline constexpr const char* ampCh2SagOn = "ampCh2SagOn";
    inline constexpr const char* ampCh2Djent = "ampCh2Djent";
    inline constexpr const char* ampCh1PowerAmp6L6 = "ampCh1PowerAmp6L6";
    inline constexpr const char* ampCh2PowerAmp6L6 = "ampCh2PowerAmp6L6";

    // delay
    inline constexpr const char* delayRackSync = "delayRackSync";
    inline constexpr const char* delayRackTime = "delayRackTime";
    inline constexpr const char* delayRackFeedback = "delayRackFeedback";
    inline constexpr const char* delayRackModMode = "delayRackModMode";
    inline constexpr const char* delayRackModDepth = "delayRackModDepth";
    inline constexpr const char* delayRackStereoMode = "delayRackStereoMode";
    inline constexpr const char* delayRackMix = "delayRackMix";
    inline constexpr const char* delayRackLevel = "delayRackLevel";
    inline constexpr const char* delayRackOn = "delayRackOn";
    inline constexpr const char* delayRackDivision = "delayRackDivision";

    // reverb
    inline constexpr const char* reverbRackPredelay = "reverbRackPredelay";
    inline constexpr const char* reverbRackDecay = "reverbRackDecay";
    inline constexpr const char* reverbRackTail = "reverbRackTail";
    inline constexpr const char* reverbRackHpf = "reverbRackHpf";
    inline constexpr const char* reverbRackLpf = "reverbRackLpf";
    inline constexpr const char* reverbRackMix = "reverbRackMix";
    inline constexpr const char* reverbRackOn = "reverbRackOn";

    // chorus
    inline constexpr const char* chorusRackRate = "chorusRackRate";
    inline constexpr const char* chorusRackDepth = "chorusRackDepth";
    inline constexpr const char* chorusRackMix = "chorusRackMix";
    inline constexpr const char* chorusRackPrePost = "chorusRackPrePost";
    inline constexpr const char* chorusRackOn = "chorusRackOn";

    // pedals
    inline constexpr const char* snapPedalSensitivity = "snapPedalSensitivity";
    inline constexpr const char* snapPedalSnap = "snapPedalSnap";
    inline constexpr const char* snapPedalOutput = "snapPedalOutput";
    inline constexpr const char* snapPedalOn = "snapPedalOn";
    inline constexpr const char* zeruridiPedalDrive = "zeruridiPedalDrive";
    inline constexpr const char* zeruridiPedalTone = "zeruridiPedalTone";
    inline constexpr const char* zeruridiPedalBite = "zeruridiPedalBite";
    inline constexpr const char* zeruridiPedalLevel = "zeruridiPedalLevel";
    inline constexpr const char* zeruridiPedalOn = "zeruridiPedalOn";
    inline constexpr const char* zovezPedalDrive = "zovezPedalDrive";
    inline constexpr const char* zovezPedalLevel = "zovezPedalLevel";
    inline constexpr const char* zovezPedalType = "zovezPedalType";
    inline constexpr const char* zovezPedalOn = "zovezPedalOn";

    // cabs
    inline constexpr const char* cab1Index = "cab1Index";
    // Index, delay and phase of the two cabs make up the six rows marked CabIr::reload. On,
    // volume, blend, room mix and bypass keep the impulse responses and ask only for cabRoom.
    inline constexpr const char* cab2Index = "cab2Index";
    inline constexpr const char* cab1On = "cab1On";
    inline constexpr const char* cab1PhaseFlip = "cab1PhaseFlip";
    inline constexpr const char* cab1Vol = "cab1Vol";
    inline constexpr const char* cab1Delay = "cab1Delay";
    inline constexpr const char* cab2On = "cab2On";
    inline constexpr const char* cab2PhaseFlip = "cab2PhaseFlip";
    inline constexpr const char* cab2Vol = "cab2Vol";
    inline constexpr const char* cab2Delay = "cab2Delay";
    inline constexpr const char* cabBlend = "cabBlend";
    inline constexpr const char* shortRoomMix = "shortRoomMix";
    inline constexpr const char* cabBypass = "cabBypass";

    // eq
    inline constexpr const char* unmudOn = "unmudOn";
    // The two unmud entries part ways: unmudOn is routed to general, unmudThresh to cabEq with the
    // rest of this group.
    inline constexpr const char* unmudThresh = "unmudThresh";
    inline constexpr const char* cabEqHPF = "cabEqHPF";
    inline constexpr const char* cabEqLPF = "cabEqLPF";
    inline constexpr const char* eq60 = "eq60";
    inline constexpr const char* eq125 = "eq125";
    inline constexpr const char* eq250 = "eq250";
    inline constexpr const char* eq500 = "eq500";
    inline constexpr const char* eq1k = "eq1k";
    inline constexpr const char* eq2k = "eq2k";
    inline constexpr const char* eq4k = "eq4k";
    inline constexpr const char* eq8k = "eq8k";
    inline constexpr const char* cabEqBypass = "cabEqBypass";

    // advanced
    inline constexpr const char* safeMode = "safeMode";
    inline constexpr const char* hpfInputNew = "hpfInputNew";
    inline constexpr const char* preampLowPassFreq = "preampLowPassFreq";
    inline constexpr const char* preampHighPassFreq = "preampHighPassFreq";
    inline constexpr const char* monoStereoMode = "monoStereoMode";

    // UI state that older states and presets may carry as PARAM entries; no parameters.
    inline constexpr const char* advancedPanelVisible = "advancedPanelVisible";
    // Neither of these two panel IDs has a row in parameterRoutes, so indexOfParameter returns -1
    // for both and isCellTable turns down a table that names one.
    inline constexpr const char* pedalsPanelVisible = "pedalsPanelVisible";
}

/** The engine rebuild a parameter change asks for; each names one of the processor's change flags. */
enum class ChangeFlag : std::uint8_t { general, ampHpf, toneStack, presenceDepth, cabRoom, cabEq, rack };

/** Whether a change must rebuild the cabinet impulse responses (their index, delay or phase moved). */
enum class CabIr : bool { keep, reload };

// The row's position is the parameter index, so moving a row renumbers each parameter between its
// old and new place. A row that leaves out its last field gets CabIr::keep.
struct ParameterRoute
{
    // Points at one of the id constants, whose literals live as long as the program, so a row owns
    // nothing. It must not be null: idHash and sameId read through it without a test.
    const char* id;
    ChangeFlag flag;
    CabIr cabIr = CabIr::keep;
};

/** One route per parameter, in parameter index order (the layout checks the order at compile time). */
inline constexpr std::array<ParameterRoute, numParameters> parameterRoutes {{
    // general
    { id::inputGain, ChangeFlag::general },
    { id::outputGain, ChangeFlag::general },
    { id::gateThreshold, ChangeFlag::general },
    { id::tabBypassPedals, ChangeFlag::general },
    { id::tabBypassAmp, ChangeFlag::general },
    { id::tabBypassCab, ChangeFlag::general },
    { id::tabBypassSfx, ChangeFlag::general },

    // amps
    { id::channelSwitch, ChangeFlag::general },
    { id::ampCh1Vol1, ChangeFlag::general },
    { id::ampCh1Vol2, ChangeFlag::general },
    { id::ampCh1Bass, ChangeFlag::toneStack },
    { id::ampCh1Mid, ChangeFlag::toneStack },
    { id::ampCh1Treble, ChangeFlag::toneStack },
    { id::ampCh1Master, ChangeFlag::general },
    { id::ampCh1Presence, ChangeFlag::presenceDepth },
    { id::ampCh1Depth, ChangeFlag::presenceDepth },
    { id::ampCh1Output, ChangeFlag::general },
    { id::ampCh1Bright, ChangeFlag::general },
    { id::ampCh1HPF, ChangeFlag::ampHpf },
    { id::ampCh1SagOn, ChangeFlag::general },
    { id::ampCh1Djent, ChangeFlag::general },
    { id::ampCh2Gain, ChangeFlag::general },
    { id::ampCh2Bloom, ChangeFlag::general },
    { id::ampCh2Bass, ChangeFlag::toneStack },
    { id::ampCh2Mid, ChangeFlag::toneStack },
    { id::ampCh2Treble, ChangeFlag::toneStack },
    { id::ampCh2Master, ChangeFlag::general },
    { id::ampCh2Presence, ChangeFlag::presenceDepth },
    { id::ampCh2Depth, ChangeFlag::presenceDepth },
    { id::ampCh2Output, ChangeFlag::general },
    { id::ampCh2Bright, ChangeFlag::general },
    { id::ampCh2HPF, ChangeFlag::ampHpf },
    { id::ampCh2SagOn, ChangeFlag::general },
    { id::ampCh2Djent, ChangeFlag::general },
    { id::ampCh1PowerAmp6L6, ChangeFlag::general },
    { id::ampCh2PowerAmp6L6, ChangeFlag::general },

    // delay
    { id::delayRackSync, ChangeFlag::rack },
    { id::delayRackTime, ChangeFlag::rack },
    { id::delayRackFeedback, ChangeFlag::rack },
    { id::delayRackModMode, ChangeFlag::rack },
    { id::delayRackModDepth, ChangeFlag::rack },
    { id::delayRackStereoMode, ChangeFlag::rack },
    { id::delayRackMix, ChangeFlag::rack },
    { id::delayRackLevel, ChangeFlag::rack },
    { id::delayRackOn, ChangeFlag::rack },
    { id::delayRackDivision, ChangeFlag::rack },

    // reverb
    { id::reverbRackPredelay, ChangeFlag::rack },
    { id::reverbRackDecay, ChangeFlag::rack },
    { id::reverbRackTail, ChangeFlag::rack },
    { id::reverbRackHpf, ChangeFlag::rack },
    { id::reverbRackLpf, ChangeFlag::rack },
    { id::reverbRackMix, ChangeFlag::rack },
    { id::reverbRackOn, ChangeFlag::rack },

    // chorus
    { id::chorusRackRate, ChangeFlag::rack },
    { id::chorusRackDepth, ChangeFlag::rack },
    { id::chorusRackMix, ChangeFlag::rack },
    { id::chorusRackPrePost, ChangeFlag::rack },
    { id::chorusRackOn, ChangeFlag::rack },

    // pedals
    { id::snapPedalSensitivity, ChangeFlag::general },
    { id::snapPedalSnap, ChangeFlag::general },
    { id::snapPedalOutput, ChangeFlag::general },
    { id::snapPedalOn, ChangeFlag::general },
    { id::zeruridiPedalDrive, ChangeFlag::general },
    { id::zeruridiPedalTone, ChangeFlag::general },
    { id::zeruridiPedalBite, ChangeFlag::general },
    { id::zeruridiPedalLevel, ChangeFlag::general },
    { id::zeruridiPedalOn, ChangeFlag::general },
    { id::zovezPedalDrive, ChangeFlag::general },
    { id::zovezPedalLevel, ChangeFlag::general },
    { id::zovezPedalType, ChangeFlag::general },
    { id::zovezPedalOn, ChangeFlag::general },

    // cabs
    { id::cab1Index, ChangeFlag::cabRoom, CabIr::reload },
    { id::cab2Index, ChangeFlag::cabRoom, CabIr::reload },
    { id::cab1On, ChangeFlag::cabRoom },
    { id::cab1PhaseFlip, ChangeFlag::cabRoom, CabIr::reload },
    { id::cab1Vol, ChangeFlag::cabRoom },
    { id::cab1Delay, ChangeFlag::cabRoom, CabIr::reload },
    { id::cab2On, ChangeFlag::cabRoom },
    { id::cab2PhaseFlip, ChangeFlag::cabRoom, CabIr::reload },
    { id::cab2Vol, ChangeFlag::cabRoom },
    { id::cab2Delay, ChangeFlag::cabRoom, CabIr::reload },
    { id::cabBlend, ChangeFlag::cabRoom },
    { id::shortRoomMix, ChangeFlag::cabRoom },
    { id::cabBypass, ChangeFlag::cabRoom },

    // eq
    { id::unmudOn, ChangeFlag::general },
    { id::unmudThresh, ChangeFlag::cabEq },
    { id::cabEqHPF, ChangeFlag::cabEq },
    { id::cabEqLPF, ChangeFlag::cabEq },
    { id::eq60, ChangeFlag::cabEq },
    { id::eq125, ChangeFlag::cabEq },
    { id::eq250, ChangeFlag::cabEq },
    { id::eq500, ChangeFlag::cabEq },
    { id::eq1k, ChangeFlag::cabEq },
    { id::eq2k, ChangeFlag::cabEq },
    { id::eq4k, ChangeFlag::cabEq },
    { id::eq8k, ChangeFlag::cabEq },
    { id::cabEqBypass, ChangeFlag::cabEq },

    // advanced
    { id::safeMode, ChangeFlag::general },
    { id::hpfInputNew, ChangeFlag::general },
    { id::preampLowPassFreq, ChangeFlag::general },
    { id::preampHighPassFreq, ChangeFlag::general },
    { id::monoStereoMode, ChangeFlag::general },
}};

//==================================================================================================
constexpr bool sameId (const char* a, const char* b) noexcept
{
    // Stops at the first difference or at the end of a. If b ends first, its 0 differs from a's
    // character, so the loop never runs past either end.
    while (*a != 0 && *a == *b)
        ++a, ++b;

    // Equal here means both strings ended together. For "cab1On" against "cab1Vol" the loop stops
    // at O and V and the result is false; for a prefix it stops at a letter and a 0, again false.
    return *a == *b;
}

/** FNV-1a over the ID's bytes: a lookup compares one number a parameter before it compares text. */
constexpr std::uint32_t idHash (const char* id) noexcept
{
    std::uint32_t hash = 2166136261u;

    // Each byte is mixed in by xor and then multiplied; the unsigned product wraps at 32 bits, as
    // FNV-1a expects. The cast matters where char is signed: a UTF-8 byte above 127 would
    // otherwise widen to a negative number and change the hash.
    for (; *id != 0; ++id)
        hash = (hash ^ (std::uint8_t) *id) * 16777619u;

    return hash;
}

// Entry i is the hash of row i, so one index serves both arrays. The lambda runs at compile time
// and follows parameterRoutes by itself; no hash is typed by hand.
inline constexpr auto parameterIdHashes = []
{
    std::array<std::uint32_t, numParameters> hashes {};

    for (size_t i = 0; i < hashes.size(); ++i)
        hashes[i] = idHash (parameterRoutes[i].id);

    return hashes;
}();

/** The parameter index of a (UTF-8) ID, or -1. No allocation, no lock: safe on the audio thread. */
constexpr int indexOfParameter (const char* id) noexcept
{
    const auto hash = idHash (id);

    // A plain scan of 102 numbers. Text is compared only where the hashes agree, and it has to be,
    // since two different strings can share a hash. "cab1On" is found at row 73, after 71 and 72
    // for the two cab indexes.
    for (size_t i = 0; i < parameterRoutes.size(); ++i)
        if (parameterIdHashes[i] == hash && sameId (parameterRoutes[i].id, id))
            return (int) i;

    // Reached for an ID with no row, such as a panel ID from an older state; a caller has to test
    // for it before using the result as an index.
    return -1;
}

// Compares each pair once, as j starts after i. That makes 102 * 101 / 2 = 5151 comparisons, done
// at compile time for the static_assert below.
constexpr bool idsAreUnique() noexcept
{
    for (size_t i = 0; i < parameterRoutes.size(); ++i)
        for (size_t j = i + 1; j < parameterRoutes.size(); ++j)
            if (sameId (parameterRoutes[i].id, parameterRoutes[j].id))
                return false;

    return true;
}

// indexOfParameter returns the first match, so a second row with the same ID could never be
// reached. The check runs wherever this header is compiled.
static_assert (idsAreUnique(), "a parameter ID is listed twice");

//==================================================================================================
/** One entry of a table from positions of a cell enum to parameter IDs (see VYX_PARAMETER_CELL). */
struct CellId
{
    // The enumerator's value as a number. VYX_PARAMETER_CELL passes the bare enumerator name, so
    // the enum must be unscoped and the name visible where the table is written; an enum class
    // would not convert to int.
    int cell;
    const char* id;
};

/** True when entry i stands at position i of its enum and names a parameter of the layout. */
template <size_t N>
constexpr bool isCellTable (const std::array<CellId, N>& table) noexcept
{
    // A table that passes can be indexed straight by enumerator. Entries with cells 0 and 2 fail
    // at i = 1, where 2 is not 1; a cell in the right place still fails if its ID has no row.
    for (size_t i = 0; i < N; ++i)
        if (table[i].cell != (int) i || indexOfParameter (table[i].id) < 0)
            return false;

    return true;
}
} // namespace vyxparams

/** A cell table entry whose enumerator and ID share one name, so the two cannot drift apart. */
#define VYX_PARAMETER_CELL(name) ::vyxparams::CellId { name, ::vyxparams::id::name }
