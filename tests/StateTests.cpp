/*
 * Exercises saving and restoring the processor's state, and the mark that tells whether a preset
 * differs from its clean reference. Blocks come from one processor, are edited as XML where a case
 * needs it, and go through setStateInformation into a processor whose fields are then read back. A
 * fingerprint of parameters, banks, selections and flags lets the rejection test compare
 * everything it captures in one step. The later tests work on the clean snapshot table directly:
 * its clean values, its two mask words and the signature text for user impulse responses. Several
 * cases first put the target into a state unlike the expected one, so that a restore which did
 * nothing would fail.
 */
#include "processor/PluginProcessor.h"
#include "state/CleanSnapshot.h"
#include "state/PresetDocument.h"
#include "state/StateBlock.h"
#include "state/UserIRFiles.h"
#include "support/ProcessorTestSupport.h"
#include "support/StateTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    using Processor = VyxQorAmpAudioProcessor;
    using vyxtest::constantFrames;
    using vyxtest::fakeIr;
    using vyxtest::fillBank;
    using vyxtest::freshProcessor;
    using vyxtest::plainValue;
    using vyxtest::setPlain;
    using vyxtest::writeWav;

    //==============================================================================================
    // Blocks

    juce::MemoryBlock blockOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        // getXmlFromBinary returns null when the block lacks JUCE's header or its text does not
        // parse, so a caller has to check the result before using it.
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    void restore (Processor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::MemoryBlock stateOf (Processor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void selectUserIr (Processor& p, int slot, int index)
    {
        // Both chains get the same selection. Slots count from 1, and so do user indices: index 2
        // is the second file of that slot's bank, while 0 means the factory cabinet is in use.
        p.leftChain.selectUserIR (slot, index);
        p.rightChain.selectUserIR (slot, index);
    }

    /** Everything a restore may change. */
    struct Fingerprint
    {
        // Normalised values in the order of getParameters(), compared exactly, without a
        // tolerance.
        std::vector<float> values;
        juce::StringArray bank1, bank2;
        // Left cab 1, left cab 2, right cab 1, right cab 2; 0 stands for no user file.
        std::array<int, 4> slotIndices {};
        int tab = 0;
        bool fastMode = false, modified = false, restored = false, snapshotValid = false;
        juce::String path, snapshot;
        int attention = 0, forcedBlocks = 0;
        std::int64_t irGeneration = 0;
        // Seven change flags, in the same order as lowerChangeFlags lists them.
        std::array<bool, 7> flags {};

        static Fingerprint of (Processor& p)
        {
            // The atomics are loaded one after another, so the result is a consistent picture only
            // while no other thread changes the processor.
            Fingerprint f;
            for (auto* parameter : p.getParameters())
                f.values.push_back (parameter->getValue());
            f.bank1 = p.userIrBanks[0].getPaths();
            f.bank2 = p.userIrBanks[1].getPaths();
            f.slotIndices = { p.leftChain.getCab1().getUserIndex(), p.leftChain.getCab2().getUserIndex(),
                              p.rightChain.getCab1().getUserIndex(), p.rightChain.getCab2().getUserIndex() };
            f.tab = p.uiLastTab.load();
            f.fastMode = p.tunerFastMode.load();
            f.modified = p.presetModified.load();
            f.restored = p.stateRestored.load();
            f.snapshotValid = p.cleanSnapshotValid;
            f.path = p.currentPresetPath;
            f.snapshot = p.cleanSnapshot;
            f.attention = p.userIrAttention.load();
            f.forcedBlocks = p.forcedRefreshBlocks.load();
            f.irGeneration = p.cabIrGeneration.load();
            f.flags = { p.generalChanged.load(), p.ampHpfChanged.load(), p.toneStackChanged.load(),
                        p.presenceDepthChanged.load(), p.cabRoomChanged.load(), p.cabEqChanged.load(),
                        p.rackChanged.load() };
            return f;
        }

        bool operator== (const Fingerprint& o) const
        {
            // A field added to the struct must be added here as well, otherwise a rejected block
            // could change it and the comparison would still report equality.
            return values == o.values && bank1 == o.bank1 && bank2 == o.bank2 && slotIndices == o.slotIndices
                && tab == o.tab && fastMode == o.fastMode && modified == o.modified && restored == o.restored
                && snapshotValid == o.snapshotValid && path == o.path && snapshot == o.snapshot
                && attention == o.attention && forcedBlocks == o.forcedBlocks && irGeneration == o.irGeneration
                && flags == o.flags;
        }
    };

    void lowerChangeFlags (Processor& p)
    {
        // With the flags down and the counter at zero, a later write that raises one of them shows
        // up in a fingerprint. Left raised, a second raise would look like no change.
        for (auto* flag : { &p.generalChanged, &p.ampHpfChanged, &p.toneStackChanged, &p.presenceDepthChanged,
                            &p.cabRoomChanged, &p.cabEqChanged, &p.rackChanged })
            flag->store (false);
        p.forcedRefreshBlocks.store (0);
    }

    struct StateFixture : ::testing::Test
    {
        // Members are built in this order and destroyed in reverse, so the temporary home exists
        // before JUCE starts and outlasts it. Processors are locals of the test bodies and are
        // gone before any of these members is destroyed.
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        vyxtest::TempFolder folder;
    };
}

//==================================================================================================
// State block on the processor

TEST_F (StateFixture, RoundTripOnAFreshProcessorReproducesEverything)
{
    // The three files differ in sample rate, channel count and length, so a swapped or wrongly
    // loaded entry can be told apart; the 64 frames of b.wav are checked after the restore.
    const auto a = writeWav (folder["a.wav"], 44100, constantFrames (1, 32, 1000));
    const auto b = writeWav (folder["b.wav"], 48000, constantFrames (2, 64, -2000));
    const auto c = writeWav (folder["c.wav"], 44100, constantFrames (1, 16, 3000));

    auto source = freshProcessor();
    auto& p = *source;

    // Gives neighbouring parameters different positions: the first gets 0.137, the eighth fmod
    // (1.096, 1) = 0.096. Converting to the plain value and back snaps each one to a value its
    // range allows, which lets the restored values be compared exactly further down.
    int n = 0;
    for (auto* base : p.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        const auto legal = parameter->convertTo0to1 (parameter->convertFrom0to1 (std::fmod (0.137f * (float) ++n, 1.0f)));
        parameter->setValueNotifyingHost (legal);
    }

    p.userIrBanks[0].set (vyxstate::loadUserIRFiles ({ a.getFullPathName(), b.getFullPathName() }).irs);
    p.userIrBanks[1].set (vyxstate::loadUserIRFiles ({ c.getFullPathName() }).irs);
    // Index 2 of slot 1 is b.wav, the second file of the first bank. Slot 2 keeps the factory
    // cabinet although its bank holds a file, so bank contents and selection are tested apart.
    selectUserIr (p, 1, 2);
    p.uiLastTab = 2;
    p.setTunerFastMode (true);
    // Makes the present state the clean reference, so it has to come after all the changes above
    // and before the gain is moved.
    p.setCurrentPreset ("User/Lead");

    // Remembered here because the end of the test returns to it. The new gain is at least 1 away
    // from the clean one whichever branch is taken: a clean 3.5 goes to 1, a clean 3 goes to 4.
    const float cleanGain = plainValue (p, "inputGain");
    setPlain (p, "inputGain", cleanGain > 3.0f ? 1.0f : 4.0f);
    ASSERT_TRUE (p.presetModified.load());

    const auto block = stateOf (p);
    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("uiLastTab"), "2");
    EXPECT_EQ (xml->getStringAttribute ("tunerFastModeSession"), "1");
    EXPECT_FALSE (xml->hasAttribute ("uiShortcutsEnabled"));
    // Pins the order of the children: the user impulse response state comes second to last and the
    // preset document last.
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "vyxQORPresetDocument");
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 2)->getTagName(), "vyxQORUserIRState");

    auto restored = freshProcessor();
    auto& q = *restored;
    // If the fresh processor already had these values, the equality checks after the restore would
    // prove nothing.
    ASSERT_NE (Fingerprint::of (q).values, Fingerprint::of (p).values);
    restore (q, block);

    for (int i = 0; i < p.getParameters().size(); ++i)
        EXPECT_EQ (q.getParameters()[i]->getValue(), p.getParameters()[i]->getValue())
            << dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[i])->getParameterID();

    EXPECT_EQ (q.userIrBanks[0].getPaths(), p.userIrBanks[0].getPaths());
    EXPECT_EQ (q.userIrBanks[1].getPaths(), p.userIrBanks[1].getPaths());
    // The snapshot vector counts from 0, so at (1) is the file that user index 2 selects.
    EXPECT_EQ (q.userIrBanks[0].getSnapshot()->at (1).buffer.getNumSamples(), 64);
    EXPECT_EQ (q.leftChain.getCab1().getUserIndex(), 2);
    EXPECT_EQ (q.rightChain.getCab1().getUserIndex(), 2);
    EXPECT_EQ (q.leftChain.getCab2().getUserIndex(), 0);
    EXPECT_EQ (q.uiLastTab.load(), 2);
    EXPECT_TRUE (q.tunerFastMode.load());
    EXPECT_EQ (q.currentPresetPath, "User/Lead");
    EXPECT_TRUE (q.cleanSnapshotValid);
    EXPECT_EQ (q.userIrAttention.load(), 0);
    EXPECT_TRUE (q.stateRestored.load());
    // A restore loads this counter with 16; the rejection test relies on it staying at 0 when a
    // block is refused.
    EXPECT_EQ (q.forcedRefreshBlocks.load(), 16);

    // The clean reference came along: same clean values and signature, same mark.
    for (int i = 0; i < p.cleanSnapshotTable.count; ++i)
        EXPECT_EQ (q.cleanSnapshotTable.cleanValues[(size_t) i].load(), p.cleanSnapshotTable.cleanValues[(size_t) i].load()) << i;
    EXPECT_EQ (q.cleanSnapshotTable.cleanUserIrSignature, p.cleanSnapshotTable.cleanUserIrSignature);
    EXPECT_EQ (q.cleanSnapshotTable.mask[0].load(), p.cleanSnapshotTable.mask[0].load());
    EXPECT_EQ (q.cleanSnapshotTable.mask[1].load(), p.cleanSnapshotTable.mask[1].load());
    EXPECT_TRUE (q.presetModified.load());

    // Catches anything the restore loses or rewrites, even a field without its own check above.
    EXPECT_TRUE (stateOf (q) == block) << "saving the restored state gives the same bytes";

    // Shows that the stored clean values are in use, not merely copied: returning the one moved
    // parameter to its clean value clears the mark.
    setPlain (q, "inputGain", cleanGain);
    EXPECT_FALSE (q.presetModified.load()) << "back at the clean value of the stored snapshot";
}

TEST_F (StateFixture, InvalidBlocksChangeNothing)
{
    auto processor = freshProcessor();
    auto& p = *processor;

    const auto good = xmlOf (stateOf (p));
    ASSERT_NE (good, nullptr);

    const auto edited = [&] (const std::function<void (juce::XmlElement&)>& edit)
    {
        // Works on a copy, so each edit starts from the same accepted state and carries just its
        // own change.
        auto copy = std::make_unique<juce::XmlElement> (*good);
        edit (*copy);
        return blockOf (*copy);
    };

    const auto findParam = [] (juce::XmlElement& root, const char* id)
    {
        return root.getChildByAttribute ("id", id);
    };

    // The fixed seed gives the same bytes on every run, so a failing random block can be
    // reproduced. Each call draws further numbers, which makes the random cases differ from one
    // another.
    std::mt19937 random (1234);
    const auto randomBytes = [&random] (size_t size, bool withHeader)
    {
        juce::MemoryBlock block (size);
        auto* bytes = static_cast<unsigned char*> (block.getData());
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (unsigned char) (random() & 0xff);
        if (withHeader)
        {
            // The header copyXmlToBinary writes: a marker word, then the text length, both
            // little-endian. The length leaves out 8 header bytes and the terminating zero, hence
            // 1048576 - 9 = 1048567 here. With it in place the random bytes reach the XML parser
            // instead of being refused at the marker.
            const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356),
                                             juce::ByteOrder::swapIfBigEndian ((juce::uint32) (size - 9)) };
            std::memcpy (bytes, header, sizeof (header));
        }
        return block;
    };

    // Deeper than any document of ours; the framework's parser would recurse once per level.
    const auto tooDeep = [&]
    {
        // The 100000 opening tags are spliced into the text just before the root's closing tag,
        // inside a user impulse response element. They are never closed, so this has to be done on
        // text and not on an element tree.
        const auto deep = juce::String::repeatedString ("<a>", 100000);
        auto text = good->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        text = text.replace ("</VyxQorAmpParameters>", "<vyxQORUserIRState>" + deep + "</vyxQORUserIRState></VyxQorAmpParameters>");
        return vyxtest::stateBlockOfText (text);
    };

    // A cut block: the framework's parser takes a text that ends inside a closing tag as complete.
    const auto goodBlock = blockOf (*good);
    // The extra byte is the terminating zero, so the argument counts characters of text. The text
    // ends in "</VyxQorAmpParameters>", 22 characters: cutting 2 leaves "</VyxQorAmpParameter",
    // cutting 20 leaves just "</". The length in the header still describes the whole text.
    const auto cutBefore = [&goodBlock] (size_t bytesFromTheEnd)
    {
        return juce::MemoryBlock (goodBlock.getData(), goodBlock.getSize() - bytesFromTheEnd - 1);
    };

    // Appends without looking for an existing entry, which is how the repeated id case gets a
    // second eq60.
    const auto addParam = [] (juce::XmlElement& root, const char* id, const char* value)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    };

    // The first part of each pair is printed on failure. The edited cases change one thing each in
    // an otherwise accepted block, so a refusal can be traced to that change.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> blocks {
        { "empty", juce::MemoryBlock() },
        { "random 1", randomBytes (1 << 20, false) },
        { "random 2", randomBytes (1 << 20, false) },
        { "random 3", randomBytes (1 << 20, false) },
        { "random behind a block header", randomBytes (1 << 20, true) },
        { "plain XML text without the block header", juce::MemoryBlock (good->toString().toRawUTF8(), good->toString().getNumBytesAsUTF8()) },
        { "other root", edited ([] (juce::XmlElement& r) { r.setTagName ("Other"); }) },
        { "root in other letter case", edited ([] (juce::XmlElement& r) { r.setTagName ("vyxqorampparameters"); }) },
        { "value no number", edited ([&] (juce::XmlElement& r) { findParam (r, "inputGain")->setAttribute ("value", "5 dB"); }) },
        { "value empty", edited ([&] (juce::XmlElement& r) { findParam (r, "eq60")->setAttribute ("value", ""); }) },
        { "unknown id", edited ([&] (juce::XmlElement& r) { addParam (r, "advancedPanelVisible", "1"); }) },
        { "repeated id, other number", edited ([&] (juce::XmlElement& r) { addParam (r, "eq60", "11"); }) },
        { "unknown child", edited ([] (juce::XmlElement& r) { r.createNewChildElement ("foo"); }) },
        { "PARAM with a child", edited ([&] (juce::XmlElement& r) { findParam (r, "eq60")->createNewChildElement ("x"); }) },
        { "nested too deep", tooDeep() },
        { "cut inside the last closing tags", cutBefore (2) },
        { "cut right after \"</\" of the last closing tag", cutBefore (20) },
        { "cut in the middle", cutBefore (goodBlock.getSize() / 2) },
    };

    // Must come before the fingerprint, so that the reference itself has the flags down and the
    // counter at 0.
    lowerChangeFlags (p);
    const auto before = Fingerprint::of (p);
    ASSERT_FALSE (before.restored);

    // The processor is not reset between blocks. Should one get through, the blocks after it can
    // fail as well, so the first name reported is the one to look at.
    for (const auto& [name, block] : blocks)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (Fingerprint::of (p) == before) << name;
    }

    // Null data with a positive size, then real data with a negative size: both must be refused
    // before the data is read. The temporary string lives until the end of the call, so its
    // pointer is valid there.
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (good->toString().toRawUTF8(), -1);
    EXPECT_TRUE (Fingerprint::of (p) == before);

    // The counterpart to the refusals: without it, a processor that refused every block would pass
    // this test.
    restore (p, blockOf (*good));
    EXPECT_TRUE (p.stateRestored.load()) << "the unedited block is accepted";
}

TEST_F (StateFixture, MissingOrSilentUserIrKeepsTheFactoryCabinetAndRaisesTheSlotBit)
{
    const auto good = writeWav (folder["good.wav"], 44100, constantFrames (1, 32, 1000));
    // Neither channel is silent by itself, but they cancel when summed: 1200 + (-1200) = 0 in each
    // of the 64 frames.
    const auto silent = writeWav (folder["silent.wav"], 44100,
                                  { std::vector<std::int16_t> (64, 1200), std::vector<std::int16_t> (64, -1200) });
    const auto missing = folder["missing.wav"].getFullPathName();

    auto source = freshProcessor();
    auto& p = *source;
    // fillBank accepts paths with no file behind them, which is how the missing file gets into the
    // bank and from there into the block.
    fillBank (p.userIrBanks[0], { good.getFullPathName(), silent.getFullPathName() });
    fillBank (p.userIrBanks[1], { missing });
    // Slot 1 selects the silent file and slot 2 the missing one, so neither selection can be
    // brought back by the restore.
    selectUserIr (p, 1, 2);
    selectUserIr (p, 2, 1);
    setPlain (p, "cab1Index", 2.0f);
    setPlain (p, "cab2Index", 2.0f);
    p.setCurrentPreset ("User/Missing");
    const auto block = stateOf (p);

    auto target = freshProcessor();
    auto& q = *target;
    const auto* cabRange = &q.apvts.getParameter ("cab1Index")->getNormalisableRange();
    // The target is set to cabinet 3 below, which the range has to allow; otherwise the comparison
    // after the restore would test a clipped value.
    ASSERT_GE (cabRange->end, 3.0f) << "needs three factory cabinets";
    // 3 and 1 both differ from the 2 stored in the block, so the checks below can tell a kept
    // cabinet from a restored one.
    setPlain (q, "cab1Index", 3.0f);
    setPlain (q, "cab2Index", 1.0f);

    restore (q, block);

    EXPECT_EQ (plainValue (q, "cab1Index"), 3.0f) << "the cabinet chosen before the restore stays";
    EXPECT_EQ (plainValue (q, "cab2Index"), 1.0f);
    for (auto* chain : { &q.leftChain, &q.rightChain })
    {
        EXPECT_EQ (chain->getCab1().getUserIndex(), 0);
        EXPECT_EQ (chain->getCab2().getUserIndex(), 0);
    }
    // One bit per slot: slot 1 adds 1, slot 2 adds 2, and with both selections lost the value is
    // 3.
    EXPECT_EQ (q.userIrAttention.load(), 3);
    // The usable file stays in its bank although it was not the selected one; the silent file is
    // dropped.
    EXPECT_EQ (q.userIrBanks[0].getPaths(), juce::StringArray (good.getFullPathName()));
    EXPECT_TRUE (q.userIrBanks[1].getPaths().isEmpty());
    EXPECT_TRUE (q.presetModified.load()) << "the stored reference names files that did not come back";
    EXPECT_EQ (q.currentPresetPath, "User/Missing");
}

TEST_F (StateFixture, BookkeepingFromTheBlock)
{
    auto processor = freshProcessor();
    auto& p = *processor;
    const auto base = xmlOf (stateOf (p));

    const auto withDocument = [&] (const juce::String& path, const char* valid, const juce::String& snapshot)
    {
        // Any document already in the copy is removed first, so the appended one is the only one.
        // The attribute is overwritten after appending so that the block holds exactly the case's
        // text, even where it does not fit the snapshot, such as "1" with an empty one.
        auto copy = std::make_unique<juce::XmlElement> (*base);
        copy->deleteAllChildElementsWithTagName ("vyxQORPresetDocument");
        vyxstate::appendPresetDocument (*copy, path, snapshot, true);
        copy->getChildByName ("vyxQORPresetDocument")->setAttribute ("cleanSnapshotValid", valid);
        return copy;
    };

    // A preset-style block without the document: clean under the default path, tab 1, fast mode kept.
    {
        auto target = freshProcessor();
        auto& q = *target;
        // Each of these differs from what the block or the defaults should give: tab 3 against 1,
        // eq60 at 3 against 0, another path. Fast mode is switched on because it should survive a
        // block that does not mention it.
        q.uiLastTab = 3;
        q.setTunerFastMode (true);
        setPlain (q, "eq60", 3.0f);
        q.setCurrentPreset ("User/Before");

        auto copy = std::make_unique<juce::XmlElement> (*base);
        copy->deleteAllChildElementsWithTagName ("vyxQORPresetDocument");
        copy->removeAttribute ("uiLastTab");
        copy->removeAttribute ("tunerFastModeSession");
        restore (q, blockOf (*copy));

        EXPECT_EQ (q.uiLastTab.load(), 1);
        EXPECT_TRUE (q.tunerFastMode.load());
        EXPECT_EQ (q.currentPresetPath, "Factory/Default");
        EXPECT_FALSE (q.presetModified.load());
        EXPECT_EQ (plainValue (q, "eq60"), 0.0f);
    }

    // Fast mode follows the attribute when it is there.
    for (const auto* text : { "1", "0" })
    {
        auto target = freshProcessor();
        // Starts from the opposite setting, so the expected value can only come from the
        // attribute.
        target->setTunerFastMode (juce::String (text) == "0");
        auto copy = std::make_unique<juce::XmlElement> (*base);
        copy->setAttribute ("tunerFastModeSession", text);
        restore (*target, blockOf (*copy));
        EXPECT_EQ (target->tunerFastMode.load(), juce::String (text) == "1") << text;
    }

    // The stored snapshot is the reference: a state that differs from it is restored as modified.
    {
        // The reference is taken with eq60 at 5 and the state is saved at 2. The target must
        // therefore come back modified, and turn clean once eq60 is moved to 5.
        setPlain (p, "eq60", 5.0f);
        p.setCurrentPreset ("User/Five");
        setPlain (p, "eq60", 2.0f);
        const auto block = stateOf (p);

        auto target = freshProcessor();
        restore (*target, block);
        EXPECT_TRUE (target->presetModified.load());
        EXPECT_EQ (target->currentPresetPath, "User/Five");
        setPlain (*target, "eq60", 5.0f);
        EXPECT_FALSE (target->presetModified.load());
    }

    // A snapshot that is unusable makes the restored state clean under the block's path; a path
    // that could name a file outside the presets folder is never taken.
    struct Case { juce::String path; const char* valid; juce::String snapshot; juce::String expectedPath; };
    // The first four have a usable path but a snapshot that is empty, flagged invalid, holds a
    // value that is no number, or has a foreign root. The last three have a path that climbs with
    // ".." or is blank and fall back to the default one, even when a good snapshot comes with it.
    const std::vector<Case> cases {
        { "User/Empty", "1", "", "User/Empty" },
        { "User/Invalid", "0", base->toString(), "User/Invalid" },
        { "User/Garbage", "1", "<VyxQorAmpParameters><PARAM id=\"eq60\" value=\"loud\"/></VyxQorAmpParameters>", "User/Garbage" },
        { "User/Other", "1", "<Other/>", "User/Other" },
        { "../../../etc/passwd", "0", "", "Factory/Default" },
        { "User/../../x", "1", base->toString(), "Factory/Default" },
        { "   ", "0", "", "Factory/Default" },
    };

    for (const auto& c : cases)
    {
        auto target = freshProcessor();
        restore (*target, blockOf (*withDocument (c.path, c.valid, c.snapshot)));
        EXPECT_EQ (target->currentPresetPath, c.expectedPath) << c.path;
        EXPECT_FALSE (target->presetModified.load()) << c.path;
    }

    // Of two documents the last one counts.
    {
        // The second document is appended behind the first, so document order decides which path
        // is taken.
        auto copy = withDocument ("User/First", "0", "");
        vyxstate::appendPresetDocument (*copy, "User/Second", "", false);
        auto target = freshProcessor();
        restore (*target, blockOf (*copy));
        EXPECT_EQ (target->currentPresetPath, "User/Second");
    }
}

//==================================================================================================
// Modified mark

TEST_F (StateFixture, ModifiedMarkThresholdGuardAndUserIrSelection)
{
    auto processor = freshProcessor();
    auto& p = *processor;
    auto& table = p.cleanSnapshotTable;
    // The lookup takes the id together with its hash, and the index it returns addresses both the
    // clean values and the mask bits.
    const auto gainIndex = table.indexOf ("inputGain", juce::String ("inputGain").hashCode());
    ASSERT_GE (gainIndex, 0);
    const float live = p.apvts.getParameter ("inputGain")->getValue();

    // Differences of at most 1e-6 in normalised units count as equal, through both the full
    // rebuild and the per-parameter listener.
    for (const auto& [delta, expectModified] : std::vector<std::pair<float, bool>> { { 0.0f, false }, { 0.9e-6f, false },
                                                                                     { -0.9e-6f, false }, { 3.0e-6f, true },
                                                                                     { -0.01f, true } })
    {
        // Moves the reference instead of the parameter, so no listener runs before the explicit
        // calls below. The deltas keep clear of 1e-6 on both sides because adding them to a float
        // in 0 to 1 rounds by up to about 6e-8, too little to carry 0.9e-6 over the limit.
        table.cleanValues[(size_t) gainIndex].store (live + delta);
        p.rebuildModifiedMask();
        EXPECT_EQ (p.presetModified.load(), expectModified) << delta;
        // Wipes the result of the full rebuild, so the listener has to reach the same answer on
        // its own.
        table.clearMask();
        p.presetModified = false;
        // 0 is also the gain's present plain value, so the argument and the live parameter agree.
        p.parameterChanged ("inputGain", 0.0f);
        EXPECT_EQ (p.presetModified.load(), expectModified) << delta;
    }
    // The loop left the clean gain 0.01 below the live one; this takes the live values as the
    // reference again.
    p.setCurrentPreset ("User/Clean");

    // Under the loading guard neither the listener nor the refresh operations move the mark.
    p.applyingPreset = true;
    // The gain really changes here, away from its clean 0, so the mark and mask stay down only
    // because of the guard.
    setPlain (p, "inputGain", 6.0f);
    p.rebuildModifiedMask();
    p.refreshUserIRModified();
    EXPECT_FALSE (p.presetModified.load());
    EXPECT_EQ (table.mask[0].load() | table.mask[1].load(), 0u);
    p.applyingPreset = false;
    // Lifting the guard computes nothing by itself in this test; the rebuild picks up the
    // difference that was held back.
    p.rebuildModifiedMask();
    EXPECT_TRUE (p.presetModified.load()) << "computed once the guard is gone";
    setPlain (p, "inputGain", 0.0f);
    EXPECT_FALSE (p.presetModified.load());

    // Another user impulse response in slot 1 marks the preset; the earlier one clears it again.
    fillBank (p.userIrBanks[0], { "/irs/one.wav", "/irs/two.wav" });
    // The signature holds the selected index of each slot, then the bank's paths in order.
    // Choosing the second file turns cab1=1 into cab1=2 with the paths unchanged, and that alone
    // makes the preset modified. The mark is read after refreshUserIRModified each time.
    selectUserIr (p, 1, 1);
    p.setCurrentPreset ("User/WithIr");
    EXPECT_EQ (table.cleanUserIrSignature, "cab1=1\ncab2=0\nir1=/irs/one.wav\nir1=/irs/two.wav\n");
    selectUserIr (p, 1, 2);
    p.refreshUserIRModified();
    EXPECT_TRUE (p.presetModified.load());
    selectUserIr (p, 1, 1);
    p.refreshUserIRModified();
    EXPECT_FALSE (p.presetModified.load());
}

TEST_F (StateFixture, AdoptingAStoredSnapshot)
{
    auto processor = freshProcessor();
    auto& p = *processor;
    auto& table = p.cleanSnapshotTable;
    setPlain (p, "inputGain", 2.0f);
    setPlain (p, "eq60", 1.0f);
    const auto index = [&] (const char* id) { return table.indexOf (id, juce::String (id).hashCode()); };

    // A foreign root and blank text are refused through the return value.
    EXPECT_FALSE (p.compareWithSnapshot ("<Other/>"));
    EXPECT_FALSE (p.compareWithSnapshot ("  "));

    // A snapshot without inputGain counts it clean at its present value; without a user
    // impulse-response element the clean signature names no user file.
    ASSERT_TRUE (p.compareWithSnapshot ("<vyxqorampparameters><PARAM id=\"eq60\" value=\"-3\"/>"
                                        "<PARAM id=\"nothing\" value=\"1\"/><PARAM id=\"eq125\" value=\"\"/></vyxqorampparameters>"));
    // The clean value follows the live gain, so a parameter the snapshot leaves out cannot make
    // the preset look modified. The lower-case root, the unknown id and the empty value do not
    // cause a refusal here, whereas a restored block with any of them is refused.
    EXPECT_EQ (table.cleanValues[(size_t) index ("inputGain")].load(), p.apvts.getParameter ("inputGain")->getValue());
    EXPECT_EQ (table.cleanValues[(size_t) index ("eq60")].load(), p.apvts.getParameter ("eq60")->convertTo0to1 (-3.0f));
    EXPECT_EQ (table.cleanUserIrSignature, "cab1=0\ncab2=0\n");
    // Adopting the snapshot sets the reference but leaves the mark down, although eq60 is live at
    // 1 and clean at -3. The rebuild that follows raises it.
    EXPECT_FALSE (p.presetModified.load());

    p.rebuildModifiedMask();
    EXPECT_TRUE (p.presetModified.load());
    const auto eq60 = index ("eq60");
    // Each mask word covers 64 parameters: an index of 70 would be bit 6 of word 1. With two
    // words, 1 - eq60 / 64 is the other one, which must stay empty.
    EXPECT_EQ (table.mask[(size_t) (eq60 / 64)].load(), std::uint64_t { 1 } << (eq60 % 64)) << "only eq60 differs";
    EXPECT_EQ (table.mask[(size_t) (1 - eq60 / 64)].load(), 0u);

    ASSERT_TRUE (p.compareWithSnapshot ("<VyxQorAmpParameters><vyxQORUserIRState cab1UseUser=\"1\" cab1UserIndex=\"0\">"
                                        "<cab slot=\"1\"><ir path=\"/x.wav\"/></cab></vyxQORUserIRState></VyxQorAmpParameters>"));
    // The element counts user files from 0 and the signature from 1, so cab1UserIndex 0 with
    // cab1UseUser set becomes cab1=1. Slot 2 is not mentioned and comes out as 0.
    EXPECT_EQ (table.cleanUserIrSignature, "cab1=1\ncab2=0\nir1=/x.wav\n");
}
