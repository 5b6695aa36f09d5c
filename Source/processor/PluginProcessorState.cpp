// Clean-state bookkeeping (clean snapshot, modified mark), the first-run presets and the plug-in
// state block.
#include "PluginProcessor.h"
#include "params/ParameterIds.h"
#include "state/CleanSnapshot.h"
#include "state/DocumentReading.h"
#include "state/PresetDocument.h"
#include "state/StateBlock.h"
#include "state/UserIRFiles.h"
#include "state/FactoryPresetInstaller.h"
#include "state/PresetsFolder.h"

#include <cmath>
#include <limits>

//==================================================================================================
namespace
{
    // An id with no parameter reads as 0 both when the clean value is stored and when it is
    // compared, so it can't show up as modified.
    float currentNormalisedValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
    {
        if (auto* parameter = parameters.getParameter (id))
            return juce::jlimit (0.0f, 1.0f, parameter->getValue());

        return 0.0f;
    }

    // A double beyond the float range becomes an infinity instead of undefined behaviour.
    float toFloat (double value)
    {
        constexpr auto largest = (double) std::numeric_limits<float>::max();
        // NaN fails both comparisons and passes through the cast as NaN, so callers still have to
        // test for it.
        return value > largest ? std::numeric_limits<float>::infinity()
             : value < -largest ? -std::numeric_limits<float>::infinity()
                                : (float) value;
    }
}

//==================================================================================================
// Banks, cabinet slots: the state code reaches them only through these.
AmpCore::UserIRBank& VyxQorAmpAudioProcessor::getUserIrBank_ (int slot) noexcept
{
    // Any slot other than 2 gets the first bank, so a wrong slot number can't index outside the
    // array.
    return userIrBanks[slot == 2 ? 1 : 0];
}

int VyxQorAmpAudioProcessor::getCabUserIrIndex_ (int slot) noexcept
{
    // Reading the left chain is enough because both select helpers below write the same choice to
    // both chains.
    return (slot == 2 ? leftChain.getCab2() : leftChain.getCab1()).getUserIndex();
}

void VyxQorAmpAudioProcessor::selectCabUserIr_ (int slot, int userIndex) noexcept
{
    leftChain.selectUserIR (slot, userIndex);
    rightChain.selectUserIR (slot, userIndex);
}

void VyxQorAmpAudioProcessor::selectCabFactoryIr_ (int slot) noexcept
{
    leftChain.selectFactoryIR (slot);
    rightChain.selectFactoryIR (slot);
}

//==================================================================================================
void VyxQorAmpAudioProcessor::useFactoryCab (int slot)
{
    cabIrGeneration.fetch_add (1);
    selectCabFactoryIr_ (slot);
    rtAsync.request();
    // Must follow the selection: the signature it compares is built from the index the chain holds
    // now.
    refreshUserIRModified();
}

void VyxQorAmpAudioProcessor::selectUserCab (int slot, int userIndex)
{
    cabIrGeneration.fetch_add (1);
    selectCabUserIr_ (slot, userIndex);
    rtAsync.request();
    refreshUserIRModified();
}

juce::StringArray VyxQorAmpAudioProcessor::getUserIrNames (int slot) const
{
    return AmpCore::getUserIrNames (userIrBanks[0], userIrBanks[1], slot);
}

int VyxQorAmpAudioProcessor::cab1UserIrIndex() noexcept { return getCabUserIrIndex_ (1); }
int VyxQorAmpAudioProcessor::cab2UserIrIndex() noexcept { return getCabUserIrIndex_ (2); }

//==================================================================================================
void VyxQorAmpAudioProcessor::setCurrentPreset (const juce::String& path)
{
    auto key = path.trim();

    if (key.isEmpty())
        key = vyxstate::defaultPresetPath;

    // Built before presetLock is taken, so the lock covers just the string assignments and not the
    // XML work.
    const auto text = buildCleanSnapshotText_();

    {
        const juce::ScopedLock lock (presetLock);
        currentPresetPath = key;
        cleanSnapshot = text;
        // Empty text means the state could not be written; the path is still adopted, but
        // getStateInformation then marks the snapshot as not valid.
        cleanSnapshotValid = text.isNotEmpty();
    }

    auto& table = cleanSnapshotTable;

    // Each parameter's present value becomes its clean value, the reference rebuildModifiedMask
    // measures against.
    for (int i = 0; i < table.count; ++i)
        table.cleanValues[(size_t) i].store (currentNormalisedValue (apvts, table.ids[(size_t) i]));

    {
        // Computed ahead of the lock; only the string assignment needs it, since
        // refreshUserIRModified copies that string under the same lock.
        const auto signature = makeUserIRSignature();
        const juce::ScopedLock lock (presetLock);
        table.cleanUserIrSignature = signature;
    }

    table.clearMask();
    table.userIrModified.store (false);
    presetModified.store (false);
    // Sent even if the modified mark was already off, because the preset path may have changed.
    requestChangeMessage();
}

void VyxQorAmpAudioProcessor::refreshUserIRModified()
{
    // While a state is being swapped in, parameters, banks and selections don't match each other
    // yet, and comparing them would raise a false mark.
    if (applyingPreset.load())
        return;

    juce::String clean;
    {
        const juce::ScopedLock lock (presetLock);
        clean = cleanSnapshotTable.cleanUserIrSignature;
    }

    const bool userIrModified = clean != makeUserIRSignature();
    cleanSnapshotTable.userIrModified.store (userIrModified);

    // The preset counts as modified if either the impulse responses or a parameter differ, so
    // putting back only one of them keeps the mark.
    const bool modified = userIrModified || cleanSnapshotTable.anyModified();

    // The exchange returns the old mark, so listeners hear only of a flip: going from false to
    // true sends one message, and a second call that finds true again sends none.
    if (presetModified.exchange (modified) != modified)
        requestChangeMessage();
}

void VyxQorAmpAudioProcessor::rebuildModifiedMask()
{
    if (applyingPreset.load())
        return;

    auto& table = cleanSnapshotTable;
    // Collected locally and stored as whole words, so a reader never sees a word with only some of
    // its bits worked out. Two words hold 128 parameters, which the table's count must not exceed.
    std::array<std::uint64_t, 2> words {};

    for (int i = 0; i < table.count; ++i)
    {
        const auto value = currentNormalisedValue (apvts, table.ids[(size_t) i]);

        // The tolerance absorbs rounding from converting to plain units and back: 0.5 against
        // 0.5000005 stays clean, 0.5 against 0.50001 does not. Index 70 sets bit 6 of the second
        // word.
        if (std::abs (value - table.cleanValues[(size_t) i].load()) > 1.0e-6f)
            words[(size_t) (i / 64)] |= std::uint64_t { 1 } << (i % 64);
    }

    table.mask[0].store (words[0]);
    table.mask[1].store (words[1]);
    // Comes after the mask is stored, since it asks the table for modified parameters when it
    // works out the overall mark.
    refreshUserIRModified();
}

bool VyxQorAmpAudioProcessor::compareWithSnapshot (const juce::String& snapshotText)
{
    const auto root = vyxstate::parseXmlText (snapshotText.trim());

    // Refused before anything is changed; setStateInformation then takes the restored state itself
    // as the clean one.
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    auto& table = cleanSnapshotTable;

    // Parameters the snapshot leaves out count as clean at their present value.
    for (int i = 0; i < table.count; ++i)
        table.cleanValues[(size_t) i].store (currentNormalisedValue (apvts, table.ids[(size_t) i]));

    for (auto* child : root->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (vyxstate::tags::param))
            continue;

        const auto id = child->getStringAttribute ("id");
        // Ids unknown to the table or to the processor are skipped, so a snapshot with foreign
        // parameters still compares on the rest.
        const auto index = table.indexOf (id, id.hashCode());
        auto* parameter = index >= 0 ? apvts.getParameter (id) : nullptr;

        if (parameter == nullptr)
            continue;

        const auto text = child->getStringAttribute ("value").trim();

        if (text.isEmpty())
            continue;

        // The text holds a plain value, not a normalised one: on a linear range of 0 to 10, "5"
        // gives 0.5. If an id occurs twice, the last usable value wins.
        const auto normalised = parameter->convertTo0to1 (toFloat (vyxstate::readLeadingDouble (text)));

        // A stored NaN would fail every later comparison, and the parameter could never be marked
        // modified. Skipping it keeps the present value from the first loop.
        if (! std::isnan (normalised))
            table.cleanValues[(size_t) index].store (juce::jlimit (0.0f, 1.0f, normalised));
    }

    {
        const juce::ScopedLock lock (presetLock);
        vyxstate::UserIRStateRecord record;
        vyxstate::parseUserIRState (record, root->getFirstChildElement(), juce::StringArray (vyxstate::tags::userIRState));
        // Taken from the record in the snapshot, not from the live banks, so a cabinet that
        // differs from the saved one shows as modified in the next refresh.
        table.cleanUserIrSignature = vyxstate::signatureOfRecord (record);
    }

    // No broadcast here: the caller follows with rebuildModifiedMask, which reports a change.
    table.clearMask();
    table.userIrModified.store (false);
    presetModified.store (false);
    return true;
}

juce::String VyxQorAmpAudioProcessor::makeUserIRSignature()
{
    return vyxstate::makeUserIRSignature (getCabUserIrIndex_ (1), getCabUserIrIndex_ (2),
                                          getUserIrBank_ (1).getPaths(), getUserIrBank_ (2).getPaths());
}

//==================================================================================================
juce::String VyxQorAmpAudioProcessor::buildCleanSnapshotText_()
{
    // The session properties are stripped from a copy, which leaves the live state untouched.
    auto state = apvts.copyState();
    vyxstate::stripSessionProperties (state);

    if (! state.isValid())
        return {};

    const auto xml = state.createXml();

    if (xml == nullptr)
        return {};

    // An index of 0 or less means the factory cabinet, so the same number also supplies the flag
    // that says whether a user one is in use.
    const int cab1 = getCabUserIrIndex_ (1), cab2 = getCabUserIrIndex_ (2);
    vyxstate::writeUserIRState (*xml, vyxstate::tags::userIRState,
                                getUserIrBank_ (1).getPaths(), getUserIrBank_ (2).getPaths(),
                                cab1 > 0, cab1, cab2 > 0, cab2);
    return vyxstate::snapshotText (*xml);
}

void VyxQorAmpAudioProcessor::installFactoryPresets()
{
    vyxstate::installFactoryPresets (vyxstate::getPresetsRoot(), apvts.state.getType().toString(),
                                     vyxstate::collectEmbeddedPresets (".vyx"));
}

void VyxQorAmpAudioProcessor::loadDefaultPreset()
{
    // Held to the end so a save or restore on another thread can't run in between. presetLock is
    // taken inside stateLock here; taking them the other way round elsewhere could deadlock.
    const juce::ScopedLock stateScope (stateLock);
    juce::ValueTree tree;

    if (! vyxstate::readDefaultPreset (apvts, vyxstate::getPresetsRoot(), tree))
        return;

    // The preset's user impulse-response element rides along in the state but is not applied:
    // the banks and cabinet selections stay as they are.
    const bool wasApplying = applyingPreset.exchange (true);
    cabIrGeneration.fetch_add (1);
    apvts.replaceState (tree);
    // Puts back the earlier value instead of plain false, so an enclosing preset change stays
    // covered.
    applyingPreset.store (wasApplying);

    requestFullRefresh();
    // Needs the new tree in place, as it records the current parameter values as the clean ones.
    setCurrentPreset (vyxstate::defaultPresetKey);
    rtAsync.request();
    requestParameterAnnouncement();
    requestHostValueRefresh();
}

//==================================================================================================
void VyxQorAmpAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock stateScope (stateLock);
    auto state = apvts.copyState();
    vyxstate::stripSessionProperties (state);

    // Returning here leaves destData as the host passed it.
    if (! state.isValid())
        return;

    // The order a restored tree keeps, so saving again after a restore gives the same bytes.
    vyxstate::sortParamChildren (state);
    const auto xml = state.createXml();

    if (xml == nullptr)
        return;

    const int cab1 = getCabUserIrIndex_ (1), cab2 = getCabUserIrIndex_ (2);
    vyxstate::writeUserIRState (*xml, vyxstate::tags::userIRState,
                                getUserIrBank_ (1).getPaths(), getUserIrBank_ (2).getPaths(),
                                cab1 > 0, cab1, cab2 > 0, cab2);

    juce::String path, snapshot;
    bool snapshotValid = false;
    {
        // All three are copied under one lock because setCurrentPreset writes them together;
        // separate reads could pair one preset's path with another's snapshot.
        const juce::ScopedLock lock (presetLock);
        path = currentPresetPath;
        snapshot = cleanSnapshot;
        snapshotValid = cleanSnapshotValid;
    }

    const auto normalised = vyxstate::normaliseSnapshotText (snapshot, apvts.state.getType().toString());
    vyxstate::appendPresetDocument (*xml, path, normalised, snapshotValid && normalised.isNotEmpty());

    // These session values go onto the block alone; buildCleanSnapshotText_ does not add them to
    // the clean snapshot.
    xml->setAttribute ("uiLastTab", uiLastTab.load());
    xml->setAttribute ("tunerFastModeSession", tunerFastMode.load() ? 1 : 0);
    copyXmlToBinary (*xml, destData);
}

void VyxQorAmpAudioProcessor::fixUpMissingCabIndex_ (juce::ValueTree& blockTree, const char* indexParameterId)
{
    // The slot keeps playing the factory cabinet selected before the restore.
    auto* parameter = apvts.getParameter (indexParameterId);

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    // Rounding removes the error of the normalised form: on a range of 0 to 9, 0.3333 converts to
    // 2.9997 and becomes 3.
    const auto current = std::round (parameter->convertFrom0to1 (parameter->getValue()));
    const auto legal = range.snapToLegalValue (juce::jlimit (range.start, range.end, current));

    auto child = blockTree.getChildWithProperty ("id", juce::String (indexParameterId));

    // Only the tree waiting to be applied is edited, without an undo step; the live parameter
    // takes the value when that tree replaces the state.
    if (child.isValid())
        child.setProperty ("value", (double) legal, nullptr);
}

void VyxQorAmpAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock stateScope (stateLock);
    // Everything that can refuse the block comes before the first change.
    const auto root = vyxstate::readStateBlock (data, sizeInBytes);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (apvts.state.getType().toString())
         || ! vyxstate::validateStateDocument (apvts, *root))
        return;

    auto blockTree = vyxstate::treeFromXml (*root);

    if (! vyxstate::sanitiseParamTree (blockTree, apvts))
        return;

    const auto stored = vyxstate::readStoredBookkeeping (*root, apvts);
    vyxstate::normalisePresetTree (apvts, blockTree);
    vyxstate::keepWrittenAttributes (blockTree);

    vyxstate::UserIRStateRecord record;
    vyxstate::parseUserIRState (record, root->getFirstChildElement(), juce::StringArray (vyxstate::tags::userIRState));

    // The files are read into local banks first, so the slow disk work is over before the live
    // state changes.
    auto cab1 = vyxstate::loadUserIRFiles (record.cab1Paths);
    auto cab2 = vyxstate::loadUserIRFiles (record.cab2Paths);

    const auto wantsUserIr = [&record] (int slot)
    {
        return record.found && (slot == 1 ? record.cab1UseUser : record.cab2UseUser);
    };

    std::array<bool, 2> missing {};

    for (int slot = 1; slot <= 2; ++slot)
    {
        // Has to run before replaceState: the fix-up reads the cabinet index from the live
        // parameter, which would by then hold the block's value.
        if (wantsUserIr (slot) && vyxstate::resolveUserIRIndex (cab1, cab2, record, slot - 1) < 1)
        {
            fixUpMissingCabIndex_ (blockTree, slot == 1 ? vyxparams::id::cab1Index : vyxparams::id::cab2Index);
            missing[(size_t) (slot - 1)] = true;
        }
    }

    stateRestored.store (true);
    uiLastTab.store (vyxstate::readLastTab (*root));

    // From here until the flag is put back, refreshUserIRModified and rebuildModifiedMask return
    // at once, so the half-restored state can't set the modified mark.
    const bool wasApplying = applyingPreset.exchange (true);
    cabIrGeneration.fetch_add (1);
    apvts.replaceState (blockTree);

    // The paths stay behind for the index resolution below.
    getUserIrBank_ (1).set (std::move (cab1.irs));
    getUserIrBank_ (2).set (std::move (cab2.irs));

    // Selection comes after both banks are filled, because a user index counts into the new
    // contents. A wanted file that didn't resolve gives an index below 1 and falls back to the
    // factory cabinet.
    for (int slot = 1; slot <= 2; ++slot)
    {
        cabIrGeneration.fetch_add (1);
        const int userIndex = wantsUserIr (slot) ? vyxstate::resolveUserIRIndex (cab1, cab2, record, slot - 1) : 0;

        if (userIndex >= 1)
            selectCabUserIr_ (slot, userIndex);
        else
            selectCabFactoryIr_ (slot);

        rtAsync.request();

        // One bit per slot, added to what is already pending: with both slots missing the value
        // holds 1 and 2, that is 3.
        if (missing[(size_t) (slot - 1)])
            userIrAttention.fetch_or (slot == 1 ? 1 : 2);
    }

    // Must come before the bookkeeping below, since rebuildModifiedMask does nothing while the
    // flag is set.
    applyingPreset.store (wasApplying);

    // A block without the attribute leaves the current mode alone.
    if (root->hasAttribute ("tunerFastModeSession"))
        setTunerFastMode (vyxstate::readFastModeSession (root->getStringAttribute ("tunerFastModeSession")));

    bool adopted = false;

    if (stored.snapshotUsable)
    {
        {
            const juce::ScopedLock lock (presetLock);
            currentPresetPath = stored.path;
            cleanSnapshot = stored.snapshotText;
            cleanSnapshotValid = true;
        }

        adopted = compareWithSnapshot (stored.snapshotText);

        // compareWithSnapshot only loads the clean values; this turns the differences into marks,
        // so a preset saved with unsaved edits comes back marked modified.
        if (adopted)
            rebuildModifiedMask();
    }

    // Without a usable stored reference the restored state itself becomes the clean one.
    if (! adopted)
        setCurrentPreset (stored.path);

    requestFullRefresh();
    rtAsync.request();
    requestParameterAnnouncement();
    requestHostValueRefresh();
}
