#pragma once

#include "params/ParameterIds.h"

#include <array>
#include <atomic>

namespace juce { class AudioProcessorValueTreeState; }

/** Every per-block DSP setting. The processor fills it from the parameters' raw value cells (a full
    snapshot, or a refresh of the rack fields alone); both AmpChains and the rack read it. Amp fields
    hold the channel that "channelSwitch" selects. The initial values are the defaults a snapshot
    falls back to for a missing or non-finite cell. */
struct EngineSettings
{
    float inputGainDb = 0.0f;
    float preampGain1 = 5.0f;
    float preampGain2 = 5.0f;
    float bass = 5.0f;
    float mid = 5.0f;
    float treble = 5.0f;
    float master = 5.0f;
    float sagDepth = 0.0f;
    float presence = 5.0f;
    float depth = 5.0f;
    float outputGainDb = 0.0f;
    float gateThresholdDb = 0.0f;
    bool bright = false;
    bool channelSwitch = false;        // true: channel 2, "CRUNCH"
    bool ampHpf = true;
    bool powerAmp6L6 = false;
    bool djent = false;
    float hpfInputHz = 140.0f;
    float preampLowPassHz = 5500.0f;
    float preampHighPassHz = 130.0f;
    float ampCh1OutputDb = 0.0f;
    float ampCh2OutputDb = 0.0f;
    float snapSensitivity = 5.0f;
    float snapSnap = 50.0f;
    float snapOutputDb = 0.0f;
    bool snapOn = false;
    float zeruridiLevelDb = 0.0f;
    float zeruridiDrive = 5.0f;
    float zeruridiTone = 5.0f;
    float zeruridiBite = 5.0f;
    bool zeruridiOn = false;
    float zovezDrive = 0.0f;
    float zovezLevelDb = 0.0f;
    bool zovezType = false;
    bool zovezOn = false;
    bool safeMode = false;
    int cab1Index = 1;
    int cab2Index = 7;
    bool cab1On = true;
    bool cab2On = true;
    float cab1LevelDb = 0.0f;
    float cab2LevelDb = 0.0f;
    bool cab1PhaseFlip = false;
    bool cab2PhaseFlip = false;
    float cab1DelayMs = 0.0f;
    float cab2DelayMs = 0.0f;
    float cabBlend = 0.0f;
    bool cabBypass = false;
    float shortRoomMix = 0.0f;

    // ---- rack ----------------------------------------------------------------------------------
    bool delayOn = false;
    bool reverbOn = false;
    bool chorusOn = false;
    float delayTimeMs = 250.0f;        // 20..2000
    float delayFeedback = 0.3f;        // 0.01..1.5
    float delayLevelDb = 0.0f;         // -12..12
    float delayMix = 0.25f;
    float delayModDepth = 0.5f;
    bool delayModMode = false;         // true: "Vibrato"
    bool delayStereo = true;           // true: "Stereo"
    float reverbPredelayMs = 20.0f;    // 0..200
    float reverbDecay = 0.5f;
    float reverbMix = 0.25f;
    float reverbHpfHz = 100.0f;
    float reverbLpfHz = 6000.0f;
    float reverbTail = 0.0f;
    float chorusRateHz = 0.15f;        // 0.1..5
    float chorusDepth = 0.25f;
    float chorusMix = 0.5f;
    bool chorusPost = true;            // true: "Post"
    bool delaySync = false;
    int delayDivision = 5;             // "1/4"
    float hostBpm = 120.0f;
    bool hostPlaying = false;
    bool hostPlayStarted = false;

    bool stereoMode = false;           // true: "Stereo"
    bool bypassPedals = false;
    bool bypassCab = false;
    bool bypassSfx = false;
    bool bypassAmp = false;

    static constexpr int numParameterPointers = 85;
    bool pointersCached = false;
    std::array<std::atomic<float>*, numParameterPointers> parameterPointers {};

    /** Resolves the 85 raw value cells once (null for a missing ID); later calls return at once. */
    void cacheParameterPointers (const juce::AudioProcessorValueTreeState& tree);
};

/** Positions in the processor's two further pointer sets (its engine and rack parameter cells). */
namespace vyxparams::EngineCells
{
    enum Engine : int
    {
        inputGain, tabBypassPedals, tabBypassAmp, tabBypassCab, tabBypassSfx, unmudOn, unmudThresh,
        monoStereoMode, cabEqBypass, cabEqHPF, cabEqLPF, eq60, eq125, eq250, eq500, eq1k, eq2k,
        eq4k, eq8k, ampCh1SagOn, ampCh2SagOn, ampCh1HPF, ampCh2HPF, ampCh1Output, ampCh2Output,
        cab1Index, cab2Index, cab1Delay, cab2Delay,
        engineCount
    };

    enum Rack : int
    {
        delayRackSync, delayRackTime, delayRackDivision, delayRackFeedback, delayRackModMode,
        delayRackModDepth, delayRackStereoMode, delayRackMix, delayRackLevel, delayRackOn,
        reverbRackPredelay, reverbRackDecay, reverbRackTail, reverbRackHpf, reverbRackLpf,
        reverbRackMix, reverbRackOn, chorusRackRate, chorusRackDepth, chorusRackMix,
        chorusRackPrePost, chorusRackOn,
        rackCount
    };

    using EnginePointers = std::array<std::atomic<float>*, engineCount>;
    using RackPointers = std::array<std::atomic<float>*, rackCount>;

    constexpr std::array<vyxparams::CellId, engineCount> engineCellIds {{
        VYX_PARAMETER_CELL (inputGain), VYX_PARAMETER_CELL (tabBypassPedals), VYX_PARAMETER_CELL (tabBypassAmp),
        VYX_PARAMETER_CELL (tabBypassCab), VYX_PARAMETER_CELL (tabBypassSfx), VYX_PARAMETER_CELL (unmudOn),
        VYX_PARAMETER_CELL (unmudThresh), VYX_PARAMETER_CELL (monoStereoMode), VYX_PARAMETER_CELL (cabEqBypass),
        VYX_PARAMETER_CELL (cabEqHPF), VYX_PARAMETER_CELL (cabEqLPF), VYX_PARAMETER_CELL (eq60),
        VYX_PARAMETER_CELL (eq125), VYX_PARAMETER_CELL (eq250), VYX_PARAMETER_CELL (eq500),
        VYX_PARAMETER_CELL (eq1k), VYX_PARAMETER_CELL (eq2k), VYX_PARAMETER_CELL (eq4k), VYX_PARAMETER_CELL (eq8k),
        VYX_PARAMETER_CELL (ampCh1SagOn), VYX_PARAMETER_CELL (ampCh2SagOn), VYX_PARAMETER_CELL (ampCh1HPF),
        VYX_PARAMETER_CELL (ampCh2HPF), VYX_PARAMETER_CELL (ampCh1Output), VYX_PARAMETER_CELL (ampCh2Output),
        VYX_PARAMETER_CELL (cab1Index), VYX_PARAMETER_CELL (cab2Index), VYX_PARAMETER_CELL (cab1Delay),
        VYX_PARAMETER_CELL (cab2Delay)
    }};

    constexpr std::array<vyxparams::CellId, rackCount> rackCellIds {{
        VYX_PARAMETER_CELL (delayRackSync), VYX_PARAMETER_CELL (delayRackTime),
        VYX_PARAMETER_CELL (delayRackDivision), VYX_PARAMETER_CELL (delayRackFeedback),
        VYX_PARAMETER_CELL (delayRackModMode), VYX_PARAMETER_CELL (delayRackModDepth),
        VYX_PARAMETER_CELL (delayRackStereoMode), VYX_PARAMETER_CELL (delayRackMix),
        VYX_PARAMETER_CELL (delayRackLevel), VYX_PARAMETER_CELL (delayRackOn),
        VYX_PARAMETER_CELL (reverbRackPredelay), VYX_PARAMETER_CELL (reverbRackDecay),
        VYX_PARAMETER_CELL (reverbRackTail), VYX_PARAMETER_CELL (reverbRackHpf), VYX_PARAMETER_CELL (reverbRackLpf),
        VYX_PARAMETER_CELL (reverbRackMix), VYX_PARAMETER_CELL (reverbRackOn), VYX_PARAMETER_CELL (chorusRackRate),
        VYX_PARAMETER_CELL (chorusRackDepth), VYX_PARAMETER_CELL (chorusRackMix),
        VYX_PARAMETER_CELL (chorusRackPrePost), VYX_PARAMETER_CELL (chorusRackOn)
    }};

    static_assert (vyxparams::isCellTable (engineCellIds), "engine cell i must name the ID of enumerator i");
    static_assert (vyxparams::isCellTable (rackCellIds), "rack cell i must name the ID of enumerator i");

    // Read as the first cell + channel or band number.
    static_assert (ampCh2HPF == ampCh1HPF + 1 && ampCh2SagOn == ampCh1SagOn + 1 && eq8k == eq60 + 7,
                   "channel pairs and EQ bands must be consecutive");
}

/** What the snapshot needs besides the parameter cells. */
struct EngineSnapshotHost
{
    int numInputChannels = 2;
    int numOutputChannels = 2;
    float lastHostBpm = 120.0f;
    bool hostIsPlaying = false;     // the play head's is-playing flag (false without a position)
    bool hostPlayStarted = false;   // true only in the host block in which the transport started
};

/** A parameter cell's value when the cell exists and holds a finite value, else the fallback.
    Every read of a cell on the audio thread goes through this (a host may store NaN). */
float readParameterCell (const std::atomic<float>* cell, float fallback) noexcept;

/** Fills the whole record (a snapshot). Audio thread safe once the pointers are cached. */
void snapshotEngineSettings (EngineSettings& settings, const juce::AudioProcessorValueTreeState& tree,
                             const vyxparams::EngineCells::EnginePointers& engineCells, const EngineSnapshotHost& host);

/** Refreshes the rack fields and the four tab bypasses only. hostBpm keeps the tempo follower's
    glide and the transport fields keep what this host block read. */
void refreshRackEngineSettings (EngineSettings& settings, const vyxparams::EngineCells::RackPointers& rackCells,
                                const vyxparams::EngineCells::EnginePointers& engineCells, const EngineSnapshotHost& host);

/** The linear target of the output gain stages: 10^(dB / 20), 0 at -100 dB or below. */
float engineOutputGainTarget (const EngineSettings& settings) noexcept;
