/*
 * Fills an EngineSettings record with plain values taken from atomic parameter cells, so that code
 * using the record sees one settled set of numbers. snapshotEngineSettings rebuilds the whole
 * record: it resets the fields, reads the tree's cells through cached pointers, then lets the
 * processor's own cells, the bypass switches and the host state override what was read.
 * refreshRackEngineSettings renews just the rack fields and the tab bypass flags in a record that
 * is already filled. Both go through CellReader and readParameterCell, which replace a missing or
 * non-finite cell with a default. The overrides depend on order: each must run after the reads it
 * corrects.
 */
#include "EngineSettings.h"

#include "params/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
    // The record's cells, in the order of parameterPointers. Each amp pair is channel 1, then channel 2:
    // the snapshot reads the selected channel as the channel-1 cell + 0 or 1.
    enum Cell : int
    {
        // The enumerators count from 0 and serve directly as indexes into parameterPointers. The
        // enum is unscoped so that an expression such as ampCh1Bass + ch is a plain int index. New
        // cells go before cellCount, which must stay last to equal the number of cells.
        inputGain, outputGain, channelSwitch, gateThreshold, ampCh1PowerAmp6L6, ampCh2PowerAmp6L6, ampCh1Vol1,
        ampCh2Gain, ampCh1Vol2, ampCh2Bloom, ampCh1Bass, ampCh2Bass, ampCh1Mid, ampCh2Mid, ampCh1Treble,
        ampCh2Treble, ampCh1Master, ampCh2Master, ampCh1Presence, ampCh2Presence, ampCh1Depth, ampCh2Depth,
        ampCh1Bright, ampCh2Bright, ampCh1HPF, ampCh2HPF, ampCh1Djent, ampCh2Djent, hpfInputNew, preampLowPassFreq,
        preampHighPassFreq, snapPedalSensitivity, snapPedalSnap, snapPedalOutput, snapPedalOn, zeruridiPedalLevel,
        zeruridiPedalDrive, zeruridiPedalTone, zeruridiPedalBite, zeruridiPedalOn, zovezPedalDrive, zovezPedalLevel,
        zovezPedalType, zovezPedalOn, safeMode, cab1Index, cab1On, cab1Vol, cab1PhaseFlip, cab1Delay, cab2Index,
        cab2On, cab2Vol, cab2PhaseFlip, cab2Delay, cabBlend, cabBypass, shortRoomMix, delayRackOn, delayRackSync,
        delayRackTime, delayRackFeedback, delayRackLevel, delayRackMix, delayRackModDepth, delayRackModMode,
        delayRackStereoMode, delayRackDivision, reverbRackOn, reverbRackPredelay, reverbRackDecay, reverbRackMix,
        reverbRackHpf, reverbRackLpf, reverbRackTail, chorusRackOn, chorusRackRate, chorusRackDepth, chorusRackMix,
        chorusRackPrePost, monoStereoMode, tabBypassPedals, tabBypassAmp, tabBypassCab, tabBypassSfx,
        cellCount
    };

    // Ties the enum to the array in the record: a cell added here without resizing that array
    // stops the build instead of indexing past its end.
    static_assert (cellCount == EngineSettings::numParameterPointers);

    // Entry i supplies the ID whose cell cacheParameterPointers stores at index i, so this table
    // and the enum must change together and in the same order.
    constexpr std::array<vyxparams::CellId, cellCount> cellIds {{
        VYX_PARAMETER_CELL (inputGain), VYX_PARAMETER_CELL (outputGain), VYX_PARAMETER_CELL (channelSwitch),
        VYX_PARAMETER_CELL (gateThreshold), VYX_PARAMETER_CELL (ampCh1PowerAmp6L6),
        VYX_PARAMETER_CELL (ampCh2PowerAmp6L6), VYX_PARAMETER_CELL (ampCh1Vol1), VYX_PARAMETER_CELL (ampCh2Gain),
        VYX_PARAMETER_CELL (ampCh1Vol2), VYX_PARAMETER_CELL (ampCh2Bloom), VYX_PARAMETER_CELL (ampCh1Bass),
        VYX_PARAMETER_CELL (ampCh2Bass), VYX_PARAMETER_CELL (ampCh1Mid), VYX_PARAMETER_CELL (ampCh2Mid),
        VYX_PARAMETER_CELL (ampCh1Treble), VYX_PARAMETER_CELL (ampCh2Treble), VYX_PARAMETER_CELL (ampCh1Master),
        VYX_PARAMETER_CELL (ampCh2Master), VYX_PARAMETER_CELL (ampCh1Presence), VYX_PARAMETER_CELL (ampCh2Presence),
        VYX_PARAMETER_CELL (ampCh1Depth), VYX_PARAMETER_CELL (ampCh2Depth), VYX_PARAMETER_CELL (ampCh1Bright),
        VYX_PARAMETER_CELL (ampCh2Bright), VYX_PARAMETER_CELL (ampCh1HPF), VYX_PARAMETER_CELL (ampCh2HPF),
        VYX_PARAMETER_CELL (ampCh1Djent), VYX_PARAMETER_CELL (ampCh2Djent), VYX_PARAMETER_CELL (hpfInputNew),
        VYX_PARAMETER_CELL (preampLowPassFreq), VYX_PARAMETER_CELL (preampHighPassFreq),
        VYX_PARAMETER_CELL (snapPedalSensitivity), VYX_PARAMETER_CELL (snapPedalSnap),
        VYX_PARAMETER_CELL (snapPedalOutput), VYX_PARAMETER_CELL (snapPedalOn),
        VYX_PARAMETER_CELL (zeruridiPedalLevel), VYX_PARAMETER_CELL (zeruridiPedalDrive),
        VYX_PARAMETER_CELL (zeruridiPedalTone), VYX_PARAMETER_CELL (zeruridiPedalBite),
        VYX_PARAMETER_CELL (zeruridiPedalOn), VYX_PARAMETER_CELL (zovezPedalDrive),
        VYX_PARAMETER_CELL (zovezPedalLevel), VYX_PARAMETER_CELL (zovezPedalType), VYX_PARAMETER_CELL (zovezPedalOn),
        VYX_PARAMETER_CELL (safeMode), VYX_PARAMETER_CELL (cab1Index), VYX_PARAMETER_CELL (cab1On),
        VYX_PARAMETER_CELL (cab1Vol), VYX_PARAMETER_CELL (cab1PhaseFlip), VYX_PARAMETER_CELL (cab1Delay),
        VYX_PARAMETER_CELL (cab2Index), VYX_PARAMETER_CELL (cab2On), VYX_PARAMETER_CELL (cab2Vol),
        VYX_PARAMETER_CELL (cab2PhaseFlip), VYX_PARAMETER_CELL (cab2Delay), VYX_PARAMETER_CELL (cabBlend),
        VYX_PARAMETER_CELL (cabBypass), VYX_PARAMETER_CELL (shortRoomMix), VYX_PARAMETER_CELL (delayRackOn),
        VYX_PARAMETER_CELL (delayRackSync), VYX_PARAMETER_CELL (delayRackTime),
        VYX_PARAMETER_CELL (delayRackFeedback), VYX_PARAMETER_CELL (delayRackLevel),
        VYX_PARAMETER_CELL (delayRackMix), VYX_PARAMETER_CELL (delayRackModDepth),
        VYX_PARAMETER_CELL (delayRackModMode), VYX_PARAMETER_CELL (delayRackStereoMode),
        VYX_PARAMETER_CELL (delayRackDivision), VYX_PARAMETER_CELL (reverbRackOn),
        VYX_PARAMETER_CELL (reverbRackPredelay), VYX_PARAMETER_CELL (reverbRackDecay),
        VYX_PARAMETER_CELL (reverbRackMix), VYX_PARAMETER_CELL (reverbRackHpf), VYX_PARAMETER_CELL (reverbRackLpf),
        VYX_PARAMETER_CELL (reverbRackTail), VYX_PARAMETER_CELL (chorusRackOn), VYX_PARAMETER_CELL (chorusRackRate),
        VYX_PARAMETER_CELL (chorusRackDepth), VYX_PARAMETER_CELL (chorusRackMix),
        VYX_PARAMETER_CELL (chorusRackPrePost), VYX_PARAMETER_CELL (monoStereoMode),
        VYX_PARAMETER_CELL (tabBypassPedals), VYX_PARAMETER_CELL (tabBypassAmp), VYX_PARAMETER_CELL (tabBypassCab),
        VYX_PARAMETER_CELL (tabBypassSfx)
    }};

    static_assert (vyxparams::isCellTable (cellIds), "cell i must name the ID of enumerator i");
    // The snapshot adds 0 or 1 to the channel-1 index without checking what it lands on. For
    // example, ampCh1Bass is 10 and ampCh2Bass is 11, so a cell inserted between them would make
    // channel 2 read the wrong control.
    static_assert (ampCh2PowerAmp6L6 == ampCh1PowerAmp6L6 + 1 && ampCh2Gain == ampCh1Vol1 + 1
                   && ampCh2Bloom == ampCh1Vol2 + 1 && ampCh2Bass == ampCh1Bass + 1 && ampCh2Mid == ampCh1Mid + 1
                   && ampCh2Treble == ampCh1Treble + 1 && ampCh2Master == ampCh1Master + 1
                   && ampCh2Presence == ampCh1Presence + 1 && ampCh2Depth == ampCh1Depth + 1
                   && ampCh2Bright == ampCh1Bright + 1 && ampCh2HPF == ampCh1HPF + 1 && ampCh2Djent == ampCh1Djent + 1,
                   "each amp pair must be channel 1, then channel 2");

    /** Nearest integer, ties to even, whatever the FPU's rounding mode; far-off values are limited. */
    int roundTiesToEven (float value) noexcept
    {
        // Converting a double outside int's range to int is undefined, so the value is held to a
        // range that fits. The limit does not remove a NaN: callers must pass a finite value, as
        // CellReader does by reading through readParameterCell.
        const auto v = (double) juce::jlimit (-1.0e9f, 1.0e9f, value);
        // floor rounds towards minus infinity, so diff lies in [0, 1) for negative values too:
        // -2.5 gives floor -3 and diff 0.5.
        const auto floorValue = std::floor (v);
        const auto diff = v - floorValue;

        // On a tie, only an odd floor moves up: 2.5 stays at 2, 3.5 goes to 4, and -2.5 has floor
        // -3 and goes to -2. fmod gives -1 for a negative odd floor, hence the test against zero
        // rather than against 1.
        if (diff > 0.5 || (diff == 0.5 && std::fmod (floorValue, 2.0) != 0.0))
            return (int) floorValue + 1;

        return (int) floorValue;
    }

    // The single source of the fallback values used by CellReader, so a field's default is not
    // repeated beside each read.
    const EngineSettings defaultSettings;

    /** Reads cells into the record's fields; a missing or non-finite cell gives the field's default. */
    struct CellReader
    {
        // Borrowed pointer to the first element of a cell array. Its length is not known here, so
        // the index passed to read must suit the array the reader was made with.
        const std::atomic<float>* const* cells;
        // A reference, which is why the const read methods can still write to the record.
        EngineSettings& s;

        // The type of the member pointer selects the overload, so changing a field's type in
        // EngineSettings also changes how its cell is converted.
        void read (float EngineSettings::* field, int index) const noexcept
        {
            s.*field = readParameterCell (cells[index], defaultSettings.*field);
        }

        // A switch is on strictly above 0.5, and a cell at exactly 0.5 reads as off. The default
        // is turned into 1 or 0 so that it passes through the same test unchanged.
        void read (bool EngineSettings::* field, int index) const noexcept
        {
            s.*field = readParameterCell (cells[index], defaultSettings.*field ? 1.0f : 0.0f) > 0.5f;
        }

        // Choice cells hold floats, so 1.9999 must become 2 where a plain cast would give 1. The
        // default makes the trip through float as well, which is exact for magnitudes up to
        // 16777216.
        void read (int EngineSettings::* field, int index) const noexcept
        {
            s.*field = roundTiesToEven (readParameterCell (cells[index], (float) (defaultSettings.*field)));
        }
    };

    bool monoInAndOut (const EngineSnapshotHost& host) noexcept
    {
        // Both sides must be mono: one input feeding two outputs does not count, and leaves the
        // stereo delay setting as read.
        return host.numInputChannels == 1 && host.numOutputChannels == 1;
    }

    void readRackFields (EngineSettings& s, const vyxparams::EngineCells::RackPointers& rackCells)
    {
        // rackCells has its own layout, indexed by the enumerators of vyxparams::EngineCells. The
        // Cell enumerators above share many of those names and also convert to int, so leaving out
        // the qualifier would compile and could read another control.
        const CellReader r { rackCells.data(), s };

        r.read (&EngineSettings::delaySync, vyxparams::EngineCells::delayRackSync);
        r.read (&EngineSettings::delayTimeMs, vyxparams::EngineCells::delayRackTime);
        r.read (&EngineSettings::delayDivision, vyxparams::EngineCells::delayRackDivision);
        r.read (&EngineSettings::delayFeedback, vyxparams::EngineCells::delayRackFeedback);
        r.read (&EngineSettings::delayModMode, vyxparams::EngineCells::delayRackModMode);
        r.read (&EngineSettings::delayModDepth, vyxparams::EngineCells::delayRackModDepth);
        r.read (&EngineSettings::delayStereo, vyxparams::EngineCells::delayRackStereoMode);
        r.read (&EngineSettings::delayMix, vyxparams::EngineCells::delayRackMix);
        r.read (&EngineSettings::delayLevelDb, vyxparams::EngineCells::delayRackLevel);
        r.read (&EngineSettings::delayOn, vyxparams::EngineCells::delayRackOn);
        r.read (&EngineSettings::reverbPredelayMs, vyxparams::EngineCells::reverbRackPredelay);
        r.read (&EngineSettings::reverbDecay, vyxparams::EngineCells::reverbRackDecay);
        r.read (&EngineSettings::reverbTail, vyxparams::EngineCells::reverbRackTail);
        r.read (&EngineSettings::reverbHpfHz, vyxparams::EngineCells::reverbRackHpf);
        r.read (&EngineSettings::reverbLpfHz, vyxparams::EngineCells::reverbRackLpf);
        r.read (&EngineSettings::reverbMix, vyxparams::EngineCells::reverbRackMix);
        r.read (&EngineSettings::reverbOn, vyxparams::EngineCells::reverbRackOn);
        r.read (&EngineSettings::chorusRateHz, vyxparams::EngineCells::chorusRackRate);
        r.read (&EngineSettings::chorusDepth, vyxparams::EngineCells::chorusRackDepth);
        r.read (&EngineSettings::chorusMix, vyxparams::EngineCells::chorusRackMix);
        r.read (&EngineSettings::chorusPost, vyxparams::EngineCells::chorusRackPrePost);
        r.read (&EngineSettings::chorusOn, vyxparams::EngineCells::chorusRackOn);
    }

    void applyCabAndSfxBypass (EngineSettings& s) noexcept
    {
        // Only ever raises the flag: with the tab bypass off, the cabinet's own bypass setting
        // stands.
        if (s.bypassCab)
            s.cabBypass = true;

        // Overwrites the three rack switches, so it must run after they are read, or the reads
        // would turn the effects back on.
        if (s.bypassSfx)
            s.delayOn = s.reverbOn = s.chorusOn = false;
    }
}

//==================================================================================================
void EngineSettings::cacheParameterPointers (const juce::AudioProcessorValueTreeState& tree)
{
    // The lookup runs once per record, which stays tied to the first tree it was given. That tree
    // must outlive the record's use, since the cells belong to its parameters.
    if (pointersCached)
        return;

    // getRawParameterValue searches by ID and returns null for an ID the tree does not have. The
    // null is stored as it is, and readParameterCell later turns it into the default.
    for (size_t i = 0; i < cellIds.size(); ++i)
        parameterPointers[i] = tree.getRawParameterValue (cellIds[i].id);

    // Set even if some lookups gave null, so those cells keep reading as defaults and are not
    // searched for again.
    pointersCached = true;
}

// The fallback is returned unchecked, so it should itself be finite.
float readParameterCell (const std::atomic<float>* cell, float fallback) noexcept
{
    if (cell == nullptr)
        return fallback;

    // Loaded once, so the value tested is the value returned even if another thread writes in
    // between. Relaxed order makes each cell whole but promises nothing between cells: a snapshot
    // may hold one control's new value beside another's old one.
    const auto value = cell->load (std::memory_order_relaxed);
    return std::isfinite (value) ? value : fallback;
}

void snapshotEngineSettings (EngineSettings& s, const juce::AudioProcessorValueTreeState& tree,
                             const vyxparams::EngineCells::EnginePointers& engineCells, const EngineSnapshotHost& host)
{
    {
        // The pointer cache lives inside the record that is about to be reset. Without saving it
        // here, each snapshot would repeat the search by ID for every cell.
        const auto cached = s.pointersCached;
        const auto pointers = s.parameterPointers;
        // Starts from defaults so that nothing from the previous snapshot, such as a switch forced
        // off by a bypass, carries over.
        s = EngineSettings {};
        s.pointersCached = cached;
        s.parameterPointers = pointers;
    }

    // Must follow the restored flag and precede the reads: the first call fills the pointers,
    // later ones return at once.
    s.cacheParameterPointers (tree);

    const CellReader r { s.parameterPointers.data(), s };

    r.read (&EngineSettings::inputGainDb, inputGain);
    r.read (&EngineSettings::outputGainDb, outputGain);
    r.read (&EngineSettings::channelSwitch, channelSwitch);
    r.read (&EngineSettings::gateThresholdDb, gateThreshold);

    // Needs channelSwitch already read. The result is the offset within each amp pair, so only the
    // selected channel's controls reach the record.
    const int ch = s.channelSwitch ? 1 : 0;

    r.read (&EngineSettings::powerAmp6L6, ampCh1PowerAmp6L6 + ch);
    // The pair's names differ between channels: with ch = 1 this reads ampCh2Gain, and the next
    // line reads ampCh2Bloom.
    r.read (&EngineSettings::preampGain1, ampCh1Vol1 + ch);
    r.read (&EngineSettings::preampGain2, ampCh1Vol2 + ch);
    r.read (&EngineSettings::bass, ampCh1Bass + ch);
    r.read (&EngineSettings::mid, ampCh1Mid + ch);
    r.read (&EngineSettings::treble, ampCh1Treble + ch);
    r.read (&EngineSettings::master, ampCh1Master + ch);
    r.read (&EngineSettings::presence, ampCh1Presence + ch);
    r.read (&EngineSettings::depth, ampCh1Depth + ch);
    r.read (&EngineSettings::bright, ampCh1Bright + ch);
    // Provisional: the processor's own cell replaces this value further down.
    r.read (&EngineSettings::ampHpf, ampCh1HPF + ch);
    r.read (&EngineSettings::djent, ampCh1Djent + ch);
    r.read (&EngineSettings::hpfInputHz, hpfInputNew);
    r.read (&EngineSettings::preampLowPassHz, preampLowPassFreq);
    r.read (&EngineSettings::preampHighPassHz, preampHighPassFreq);
    r.read (&EngineSettings::snapSensitivity, snapPedalSensitivity);
    r.read (&EngineSettings::snapSnap, snapPedalSnap);
    r.read (&EngineSettings::snapOutputDb, snapPedalOutput);
    r.read (&EngineSettings::snapOn, snapPedalOn);
    r.read (&EngineSettings::zeruridiLevelDb, zeruridiPedalLevel);
    r.read (&EngineSettings::zeruridiDrive, zeruridiPedalDrive);
    r.read (&EngineSettings::zeruridiTone, zeruridiPedalTone);
    r.read (&EngineSettings::zeruridiBite, zeruridiPedalBite);
    r.read (&EngineSettings::zeruridiOn, zeruridiPedalOn);
    r.read (&EngineSettings::zovezDrive, zovezPedalDrive);
    r.read (&EngineSettings::zovezLevelDb, zovezPedalLevel);
    r.read (&EngineSettings::zovezType, zovezPedalType);
    r.read (&EngineSettings::zovezOn, zovezPedalOn);
    r.read (&EngineSettings::safeMode, safeMode);
    r.read (&EngineSettings::cab1Index, cab1Index);
    r.read (&EngineSettings::cab1On, cab1On);
    r.read (&EngineSettings::cab1LevelDb, cab1Vol);
    r.read (&EngineSettings::cab1PhaseFlip, cab1PhaseFlip);
    r.read (&EngineSettings::cab1DelayMs, cab1Delay);
    r.read (&EngineSettings::cab2Index, cab2Index);
    r.read (&EngineSettings::cab2On, cab2On);
    r.read (&EngineSettings::cab2LevelDb, cab2Vol);
    r.read (&EngineSettings::cab2PhaseFlip, cab2PhaseFlip);
    r.read (&EngineSettings::cab2DelayMs, cab2Delay);
    r.read (&EngineSettings::cabBlend, cabBlend);
    r.read (&EngineSettings::cabBypass, cabBypass);
    r.read (&EngineSettings::shortRoomMix, shortRoomMix);
    r.read (&EngineSettings::delayOn, delayRackOn);
    r.read (&EngineSettings::delaySync, delayRackSync);
    r.read (&EngineSettings::delayTimeMs, delayRackTime);
    r.read (&EngineSettings::delayFeedback, delayRackFeedback);
    r.read (&EngineSettings::delayLevelDb, delayRackLevel);
    r.read (&EngineSettings::delayMix, delayRackMix);
    r.read (&EngineSettings::delayModDepth, delayRackModDepth);
    r.read (&EngineSettings::delayModMode, delayRackModMode);
    r.read (&EngineSettings::delayStereo, delayRackStereoMode);
    r.read (&EngineSettings::delayDivision, delayRackDivision);
    r.read (&EngineSettings::reverbOn, reverbRackOn);
    r.read (&EngineSettings::reverbPredelayMs, reverbRackPredelay);
    r.read (&EngineSettings::reverbDecay, reverbRackDecay);
    r.read (&EngineSettings::reverbMix, reverbRackMix);
    r.read (&EngineSettings::reverbHpfHz, reverbRackHpf);
    r.read (&EngineSettings::reverbLpfHz, reverbRackLpf);
    r.read (&EngineSettings::reverbTail, reverbRackTail);
    r.read (&EngineSettings::chorusOn, chorusRackOn);
    r.read (&EngineSettings::chorusRateHz, chorusRackRate);
    r.read (&EngineSettings::chorusDepth, chorusRackDepth);
    r.read (&EngineSettings::chorusMix, chorusRackMix);
    r.read (&EngineSettings::chorusPost, chorusRackPrePost);
    r.read (&EngineSettings::stereoMode, monoStereoMode);
    r.read (&EngineSettings::bypassPedals, tabBypassPedals);
    r.read (&EngineSettings::bypassAmp, tabBypassAmp);
    r.read (&EngineSettings::bypassCab, tabBypassCab);
    r.read (&EngineSettings::bypassSfx, tabBypassSfx);

    if (monoInAndOut (host))
        s.delayStereo = false;

    // The processor's own cells decide the selected HPF and SAG switches and both output levels.
    const auto* hpfCell = engineCells[(size_t) (vyxparams::EngineCells::ampCh1HPF + ch)];
    // A null cell means off here, not the field's default; the default applies only when the cell
    // exists but holds a non-finite value.
    s.ampHpf = hpfCell != nullptr && readParameterCell (hpfCell, static_cast<float> (defaultSettings.ampHpf)) > 0.5f;

    const auto* sagCell = engineCells[(size_t) (vyxparams::EngineCells::ampCh1SagOn + ch)];
    // The switch becomes a depth: 5.25 when the selected channel's cell is above 0.5, and 0 when
    // it is lower, null or non-finite.
    s.sagDepth = sagCell != nullptr && readParameterCell (sagCell, 0.0f) > 0.5f ? 5.25f : 0.0f;

    // Both channels' levels are read whichever is selected, with 0 dB standing in for a missing or
    // non-finite cell.
    s.ampCh1OutputDb = readParameterCell (engineCells[vyxparams::EngineCells::ampCh1Output], 0.0f);
    s.ampCh2OutputDb = readParameterCell (engineCells[vyxparams::EngineCells::ampCh2Output], 0.0f);

    // Comes after the pedal reads, so the bypass wins over the pedals' own switches.
    if (s.bypassPedals)
        s.snapOn = s.zeruridiOn = s.zovezOn = false;

    applyCabAndSfxBypass (s);

    // A non-finite tempo from the host is replaced, so later arithmetic on hostBpm starts from a
    // finite number provided the default is one.
    s.hostBpm = std::isfinite (host.lastHostBpm) ? host.lastHostBpm : defaultSettings.hostBpm;

    s.hostPlaying = host.hostIsPlaying;
    // A start is reported only while the host is also playing, so a start flag left set after a
    // stop has no effect.
    s.hostPlayStarted = host.hostIsPlaying && host.hostPlayStarted;
}

// Does not reset the record: fields outside the rack and tab bypass groups keep their earlier
// values, so a full snapshot should have filled it first.
void refreshRackEngineSettings (EngineSettings& s, const vyxparams::EngineCells::RackPointers& rackCells,
                                const vyxparams::EngineCells::EnginePointers& engineCells, const EngineSnapshotHost& host)
{
    // Reads the rack switches afresh before the bypass step below, so effects that an earlier
    // bypass forced off come back once it is released.
    readRackFields (s, rackCells);

    if (monoInAndOut (host))
        s.delayStereo = false;

    // A second reader, because the tab bypass flags come from the engine's cell array and not from
    // rackCells.
    const CellReader r { engineCells.data(), s };
    r.read (&EngineSettings::bypassPedals, vyxparams::EngineCells::tabBypassPedals);
    r.read (&EngineSettings::bypassAmp, vyxparams::EngineCells::tabBypassAmp);
    r.read (&EngineSettings::bypassCab, vyxparams::EngineCells::tabBypassCab);
    r.read (&EngineSettings::bypassSfx, vyxparams::EngineCells::tabBypassSfx);

    // Must come last: it acts on the bypass flags just read and on the rack switches read before
    // them.
    applyCabAndSfxBypass (s);
}

float engineOutputGainTarget (const EngineSettings& s) noexcept
{
    // The record is a plain struct that other code may fill, so the level is checked again; a
    // non-finite one counts as 0 dB, a gain of 1.
    const auto dB = std::isfinite (s.outputGainDb) ? s.outputGainDb : 0.0f;
    // 0.05 * dB is dB / 20: -20 dB gives 0.1 and +6 dB about 1.995. At -100 dB or below the gain
    // is exactly 0, so the bottom of the range is true silence and not a tiny leftover signal.
    return dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
}
