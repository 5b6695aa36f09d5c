/*
 * Checks the path a preset takes between parameters, tree and text. Writing goes through
 * makePresetFileTree and presetFileText; reading goes through parsePresetDocument, which refuses a
 * document that breaks the rules and otherwise hands out a complete, sorted and clamped tree. The
 * steps in between, namely number reading and formatting, sanitising, normalising, stripping and
 * the user impulse response element, are also tried alone, since they settle doubtful input
 * differently. Tests on the fixture get a fresh Host, a processor with its parameter state. The
 * last test joins both directions and demands the same text at the end.
 */
#include "resources/EmbeddedResources.h"
#include "processor/ParameterLayout.h"
#include "state/DocumentReading.h"
#include "state/PresetDocument.h"
#include "state/PresetFileText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "processor/ParameterOnlyProcessor.h"

#include <cmath>
#include <limits>
#include <random>

namespace
{
    using HostProcessor = vyxparams::ParameterOnlyProcessor;

    struct Host
    {
        Host() : state (processor, nullptr, "VyxQorAmpParameters", vyxparams::createParameterLayout()) {}

        juce::RangedAudioParameter& get (const juce::String& id) const
        {
            auto* p = state.getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }

        // Declared before state, because members are built in order of declaration and state is
        // constructed on this processor; it must also be destroyed after it.
        HostProcessor processor;
        juce::AudioProcessorValueTreeState state;
    };

    class PresetDocument : public ::testing::Test
    {
    protected:
        // The size handed over is the number of UTF-8 bytes, not of characters, and leaves out the
        // terminating zero, so the parser gets no terminator to count on within its size.
        bool parse (const juce::String& text, juce::ValueTree& out) const
        {
            return vyxstate::parsePresetDocument (host.state, text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), out);
        }

        juce::String defaultFileText()
        {
            return vyxstate::presetFileText (vyxstate::makePresetFileTree (host.state, {}, {}, false, 0, false, 0), host.state);
        }

        // Takes the first child with this id. A missing child gives an invalid tree and reads as
        // 0, so countWithId is the one to use where presence matters.
        static double valueOf (const juce::ValueTree& tree, const juce::String& id)
        {
            return (double) tree.getChildWithProperty ("id", id)["value"];
        }

        static int countWithId (const juce::ValueTree& tree, const juce::String& id)
        {
            int n = 0;
            for (const auto& child : tree)
                n += child["id"].toString() == id ? 1 : 0;
            return n;
        }

        // A document holding the given children, in the shipped spelling of the root.
        static juce::String document (const juce::String& children, const juce::String& root = "VyxQorAmpParameters")
        {
            // The children go in as raw text, so callers escape special characters themselves and
            // can build broken markup on purpose.
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n" + children + "</" + root + ">\n";
        }

        // The order matters: the temporary home comes first so that what follows is created with
        // it in place, then the framework, which has to be running before the host's state exists
        // and until it is gone.
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        Host host;
    };

    juce::String readFileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
    }
}

//==================================================================================================
TEST_F (PresetDocument, DefaultTreeIsWrittenByteForByteAsTheGoldenFile)
{
    const auto expected = readFileBytes (vyxtest::testDataDir().getChildFile ("DefaultPreset.vyx"));
    // Guards against a missing golden file, which would be read as an empty string.
    ASSERT_TRUE (expected.startsWith ("<?xml"));

    const auto text = defaultFileText();
    EXPECT_EQ (text, expected);
    EXPECT_FALSE (text.containsChar ('\r'));

    const auto file = home.getHome().getChildFile ("Default.vyx");
    ASSERT_TRUE (vyxstate::writePresetFile (file, text));
    EXPECT_EQ (readFileBytes (file), expected);
    // Bytes on disk against bytes in memory: a newline turned into a pair, or a terminator written
    // along, would make the file longer.
    EXPECT_EQ (file.getSize(), (juce::int64) expected.getNumBytesAsUTF8());
}

TEST_F (PresetDocument, UserImpulseResponsesAreWrittenAsIrLinesAndWrapped)
{
    // Wrapped attributes line up under the first one; a long path wraps once more.
    const juce::StringArray cab1 { "/home/me/IRs/first & best.wav", "/home/me/IRs/second take.wav" };
    // The index counts from 1, so 2 picks the second path for cab1UserPath. Cab 2 has its flag
    // off, so the 5 handed in is written as 0 with an empty path, and its empty list still yields
    // a cab element.
    const auto text = vyxstate::presetFileText (vyxstate::makePresetFileTree (host.state, cab1, {}, true, 2, false, 5),
                                                host.state);

    const auto tail = text.fromFirstOccurrenceOf ("  <vyxQORUserIRState", true, false);
    EXPECT_EQ (tail,
               "  <vyxQORUserIRState schemaVersion=\"2\" cab1UseUser=\"1\" cab2UseUser=\"0\" cab1UserIndex=\"2\"\n"
               "                     cab2UserIndex=\"0\" cab1UserPath=\"/home/me/IRs/second take.wav\"\n"
               "                     cab2UserPath=\"\">\n"
               "    <cab slot=\"1\">\n"
               "      <ir path=\"/home/me/IRs/first &amp; best.wav\"/>\n"
               "      <ir path=\"/home/me/IRs/second take.wav\"/>\n"
               "    </cab>\n"
               "    <cab slot=\"2\"/>\n"
               "  </vyxQORUserIRState>\n"
               "</VyxQorAmpParameters>\n");
}

TEST_F (PresetDocument, EveryEmbeddedPresetIsAValidDocument)
{
    int presets = 0;

    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        if (! juce::String (embeddedResourceFileNames[i]).endsWith (".vyx"))
            continue;

        ++presets;
        int size = 0;
        const void* data = findEmbeddedResource (embeddedResourceNames[i], size);
        juce::ValueTree tree;
        EXPECT_TRUE (vyxstate::parsePresetDocument (host.state, data, size, tree)) << embeddedResourceFileNames[i];
    }

    // Without a fixed number the loop would also pass if no preset were embedded. Change it
    // together with the set of embedded presets.
    EXPECT_EQ (presets, 35);
}

//==================================================================================================
TEST (PresetDocumentNumbers, StrictNumberTable)
{
    // The whole text has to be one number, with blanks allowed around it. Overflow and underflow
    // part ways: 1e999 and 1e99999999999 are refused, while 1e-99999999999 is accepted as 0. A
    // comma, a unit, hex, inf and nan are refused.
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {
        { "5", true, 5.0 },        { "-12.3", true, -12.3 },  { "+0.5", true, 0.5 },
        { ".5", true, 0.5 },       { "5.", true, 5.0 },       { "1e3", true, 1000.0 },
        { "1.5E-2", true, 0.015 }, { "  7 \t", true, 7.0 },  { "-0", true, 0.0 },
        { "1e-99999999999", true, 0.0 },
        { "", false, 0 },          { ".", false, 0 },         { "+", false, 0 },
        { "1e", false, 0 },        { "1e+", false, 0 },       { "0x10", false, 0 },
        { "1,5", false, 0 },       { "5 dB", false, 0 },      { "inf", false, 0 },
        { "nan", false, 0 },       { "1e999", false, 0 },     { "abc", false, 0 },
        { "--5", false, 0 },       { "5e3.1", false, 0 },     { "1e99999999999", false, 0 },
    };

    for (const auto& c : cases)
    {
        // A start value found in no case, so an accepted text has to write its result to pass.
        double value = -123.0;
        EXPECT_EQ (vyxstate::parseStrictNumber (c.text, value), c.ok) << '"' << c.text << '"';

        if (c.ok)
        {
            EXPECT_DOUBLE_EQ (value, c.value) << c.text;
        }
    }
}

TEST (PresetDocumentNumbers, LeadingNumbersReadLikeTheFrameworkWithoutOverflow)
{
    for (const char* text : { "12.5abc", " -3e2", "0.000123", "123456789012345678901234", "1.5e-7", "+4",
                              "abc", "", "nan", "-inf", "7e", "0.1e+2x" })
    {
        // The framework's own reader supplies the expected value, so the lenient reader must stop
        // at the same character: 12.5abc gives 12.5.
        const auto expected = juce::String (text).getDoubleValue();
        const auto actual = vyxstate::readLeadingDouble (text);

        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (actual)) << text;
        else
            EXPECT_EQ (actual, expected) << text;
    }

    // Long digit runs that the framework's own reader turns into wrapped exponents.
    EXPECT_EQ (vyxstate::readLeadingDouble ("1" + juce::String::repeatedString ("0", 2000)),
               std::numeric_limits<double>::infinity());
    // 4294967297 is 2^32 + 1, which wraps to 1 in 32 bits; a reader with such an exponent would
    // return 10 instead of infinity.
    EXPECT_EQ (vyxstate::readLeadingDouble ("1e4294967297"), std::numeric_limits<double>::infinity());

    EXPECT_EQ (vyxstate::readLeadingInt (" -42x"), -42);
    // A minus is taken but a plus is not, so the text counts as having no leading digits and gives
    // 0.
    EXPECT_EQ (vyxstate::readLeadingInt ("+3"), 0);
    // The lowest int has no positive counterpart, so collecting the digits first and negating
    // afterwards in int would overflow. Values beyond the range stop at its limit, as the next
    // line shows.
    EXPECT_EQ (vyxstate::readLeadingInt ("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ (vyxstate::readLeadingInt ("99999999999999999999"), std::numeric_limits<int>::max());
}

TEST (PresetDocumentNumbers, ValuesAreFormattedByIntervalRoundingHalfAwayFromZero)
{
    // The interval sets the number of decimals, the value is rounded to them, and trailing zeros
    // after the point go. 0.125 with interval 0.01 gets two decimals and becomes 0.13; 0.03125
    // with interval 0 gets four and becomes 0.0313. A result of zero loses its minus, and 20000
    // keeps its zeros because they stand before the point.
    struct Case { double value; float interval; const char* text; };
    const Case cases[] = {
        { (double) 6.0947f, 0.0f, "6.0947" },   { (double) 0.01f, 0.001f, "0.01" },
        { (double) -12.3f, 0.1f, "-12.3" },     { (double) -6.0f, 0.1f, "-6" },
        { 250.0, 1.0f, "250" },                 { -0.00001, 0.0f, "0" },
        { -0.0, 0.01f, "0" },                   { 0.125, 0.01f, "0.13" },
        { -0.125, 0.01f, "-0.13" },             { 0.03125, 0.0f, "0.0313" },
        { 2.5, 1.0f, "3" },                     { -2.5, 1.0f, "-3" },
        { 9.99996, 0.0f, "10" },                { 0.25, 0.1f, "0.3" },
        { (double) 0.15f, 0.0f, "0.15" },       { 20000.0, 1.0f, "20000" },
        { 1.0049999, 0.01f, "1" },              { 0.5, 0.001f, "0.5" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vyxstate::formatPresetNumber (c.value, vyxstate::decimalsForInterval (c.interval)), juce::String (c.text))
            << c.value << " / " << c.interval;

    EXPECT_EQ (vyxstate::decimalsForInterval (0.1f), 1);
    EXPECT_EQ (vyxstate::decimalsForInterval (0.0999f), 2);
    EXPECT_EQ (vyxstate::decimalsForInterval (0.001f), 3);
    EXPECT_EQ (vyxstate::decimalsForInterval (0.0f), 4);
}

TEST_F (PresetDocument, ParamValuesPassThroughTheRangeBeforeFormatting)
{
    // The text is read leniently here, unlike in parsePresetDocument: -7.5 dB keeps its number.
    // The parameter's range then clamps and snaps, so 99 becomes 30 and 250.4 becomes 250, and the
    // interval sets the decimals, so 1.2344 becomes 1.234. Even nan and -inf come out as plain
    // numbers.
    struct Case { const char* id; const char* in; const char* out; };
    const Case cases[] = {
        { "inputGain", "99", "30" },            { "inputGain", "", "0" },
        { "inputGain", "  -7.5 dB", "-7.5" },   { "delayRackTime", "250.4", "250" },
        { "ampCh1Bass", "6.0947", "6.0947" },   { "safeMode", "0.7", "1" },
        { "delayRackDivision", "3", "3" },      { "cab1Delay", "1.2344", "1.234" },
        { "unmudThresh", "-6", "-6" },          { "chorusRackRate", "nan", "0.15" },
        { "outputGain", "-inf", "-30" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vyxstate::presetValueText (host.get (c.id), c.in), juce::String (c.out)) << c.id << " " << c.in;
}

//==================================================================================================
TEST_F (PresetDocument, AcceptAndRejectTable)
{
    const juce::String ok ("<PARAM id=\"inputGain\" value=\"1\"/>\n");
    const juce::String ir ("<vyxQORUserIRState schemaVersion=\"2\">");

    // A repeated id is compared by number, so 1 and 1.0 may stand together while 1 and 2 may not.
    // The user interface id is refused here, although the sanitiser drops it. Root and impulse
    // response element names are matched with their letter case, and the latter may hold ir and
    // cab children side by side.
    struct Case { const char* what; juce::String text; bool accepted; };
    const Case cases[] = {
        { "plain", document (ok), true },
        { "empty root", document (""), true },
        { "value abc", document ("<PARAM id=\"inputGain\" value=\"abc\"/>"), false },
        { "value 5 dB", document ("<PARAM id=\"inputGain\" value=\"5 dB\"/>"), false },
        { "empty value", document ("<PARAM id=\"inputGain\" value=\"\"/>"), false },
        { "no value", document ("<PARAM id=\"inputGain\"/>"), false },
        { "no id", document ("<PARAM value=\"1\"/>"), false },
        { "unknown id", document ("<PARAM id=\"noSuchThing\" value=\"1\"/>"), false },
        { "ui id", document ("<PARAM id=\"advancedPanelVisible\" value=\"1\"/>"), false },
        { "same id, same number", document (ok + "<PARAM id=\"inputGain\" value=\"1.0\"/>"), true },
        { "same id, other number", document (ok + "<PARAM id=\"inputGain\" value=\"2\"/>"), false },
        { "PARAM with a child", document ("<PARAM id=\"inputGain\" value=\"1\"><x/></PARAM>"), false },
        { "PARAM with text", document ("<PARAM id=\"inputGain\" value=\"1\">x</PARAM>"), false },
        { "other child", document ("<foo/>"), false },
        { "root in other case", document (ok, "vyxqorampparameters"), false },
        { "other root", document (ok, "SomethingElse"), false },
        { "ir element in other case", document ("<vyxqoruserirstate/>"), false },
        { "ir element twice", document (ir + "</vyxQORUserIRState>" + ir + "</vyxQORUserIRState>"), false },
        { "ir element with foo", document (ir + "<foo/></vyxQORUserIRState>"), false },
        { "ir with a child", document (ir + "<ir path=\"/a.wav\"><x/></ir></vyxQORUserIRState>"), false },
        { "cab with a non-ir", document (ir + "<cab slot=\"1\"><foo/></cab></vyxQORUserIRState>"), false },
        { "cab ir with a child", document (ir + "<cab slot=\"1\"><ir><x/></ir></cab></vyxQORUserIRState>"), false },
        { "ir and cab children", document (ir + "<ir path=\"/a.wav\"/><cab slot=\"2\"><ir path=\"/b.wav\"/></cab></vyxQORUserIRState>"), true },
        { "state block document", document (ok + "<vyxQORPresetDocument currentPresetPath=\"Factory/Default\"/>"), false },
        { "not xml", "abc", false },
        { "truncated", document (ok).upToFirstOccurrenceOf ("value=\"", true, false), false },
    };

    for (const auto& c : cases)
    {
        // Starts out valid, so an invalid tree after a refusal shows that the parser cleared its
        // output and left no earlier document behind.
        juce::ValueTree tree ("sentinel");
        EXPECT_EQ (parse (c.text, tree), c.accepted) << c.what;
        EXPECT_EQ (tree.isValid(), c.accepted) << c.what;
    }

    juce::ValueTree tree ("sentinel");
    EXPECT_FALSE (vyxstate::parsePresetDocument (host.state, nullptr, 10, tree));
    EXPECT_FALSE (vyxstate::parsePresetDocument (host.state, "x", 0, tree));
    EXPECT_FALSE (tree.isValid());
}

TEST_F (PresetDocument, ShippedTextFormIsTakenOverWithItsUserIRElement)
{
    const juce::String shipped =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<VyxQorAmpParameters presetSchemaVersion=\"2\" productVersion=\"1.5.0\">\n"
        "  <PARAM id=\"ampCh1Bass\" value=\"6.5\" />\n"
        "  <PARAM id=\"unmudThresh\" value=\"-12.3\" />\n"
        "  <vyxQORUserIRState schemaVersion=\"1\" cab1UseUser=\"0\" cab2UseUser=\"0\" cab1UserIndex=\"0\" cab2UserIndex=\"0\" cab1UserPath=\"\" cab2UserPath=\"\" />\n"
        "</VyxQorAmpParameters>\n";

    juce::ValueTree tree;
    ASSERT_TRUE (parse (shipped, tree));

    EXPECT_EQ (tree.getNumChildren(), vyxparams::numParameters + 1);
    EXPECT_EQ (tree["presetSchemaVersion"].toString(), "2");
    EXPECT_EQ (tree["productVersion"].toString(), "1.5.5");
    EXPECT_EQ (valueOf (tree, "ampCh1Bass"), 6.5);
    // -12.3 has no exact binary form and the parameter works in float, so it is compared as float;
    // 6.5 is exact and needs no such care.
    EXPECT_FLOAT_EQ ((float) tree.getChildWithProperty ("id", "unmudThresh")["value"], -12.3f);

    const auto ir = tree.getChild (tree.getNumChildren() - 1);
    EXPECT_TRUE (ir.hasType ("vyxQORUserIRState"));
    // The impulse response element is carried over as it stands: its own version 1 is not raised
    // to 2, and no cab children are added to an empty one.
    EXPECT_EQ (ir["schemaVersion"].toString(), "1");
    EXPECT_EQ (ir.getNumChildren(), 0);
}

TEST_F (PresetDocument, ParsedDocumentsAreCompleteSortedAndClamped)
{
    juce::ValueTree tree;
    ASSERT_TRUE (parse (document ("<PARAM id=\"ampCh1Bass\" value=\"1e3\"/>"
                                  "<PARAM id=\"inputGain\" value=\"1\"/><PARAM id=\"inputGain\" value=\"1.0\"/>"
                                  "<PARAM id=\"delayRackTime\" value=\"250.4\" extra=\"kept\"/>"),
                        tree));

    EXPECT_EQ (valueOf (tree, "ampCh1Bass"), 10.0);
    EXPECT_EQ (countWithId (tree, "inputGain"), 1);
    EXPECT_EQ (valueOf (tree, "inputGain"), 1.0);
    EXPECT_EQ (valueOf (tree, "delayRackTime"), 250.0);
    // This id is not in the text; the 7 was filled in for the missing parameter.
    EXPECT_EQ (valueOf (tree, "cab2Index"), 7.0);

    juce::StringArray order;
    for (const auto& child : tree)
        if (child.hasProperty ("id"))
            order.add (child["id"].toString());

    auto expected = vyxparams::allParameterIds();
    expected.sortNatural();
    EXPECT_EQ (order, expected);
    EXPECT_EQ (order[order.size() - 1], "zovezPedalType");
    EXPECT_EQ (order.indexOf ("zeruridiPedalBite"), order.indexOf ("unmudThresh") + 1);
    // Natural sorting compares digit runs as numbers: 8 comes before 60, where plain text order
    // would put eq60 first.
    EXPECT_LT (order.indexOf ("eq8k"), order.indexOf ("eq60"));

    EXPECT_TRUE (tree.getChild (tree.getNumChildren() - 1).hasType ("vyxQORUserIRState"));

    // Neither version is taken from the document: 7 becomes 2 and 0.1 becomes 1.5.5.
    ASSERT_TRUE (parse ("<VyxQorAmpParameters presetSchemaVersion=\"7\" productVersion=\"0.1\"/>", tree));
    EXPECT_EQ ((int) tree["presetSchemaVersion"], 2);
    EXPECT_EQ (tree["productVersion"].toString(), "1.5.5");
    EXPECT_EQ (tree.getPropertyName (0).toString(), "presetSchemaVersion");
}

TEST_F (PresetDocument, ParamInOtherLetterCaseKeepsItsValue)
{
    // The check accepts "param"; taking it for anything but a PARAM would reset it to its default.
    juce::ValueTree tree;
    ASSERT_TRUE (parse (document ("<param id=\"inputGain\" value=\"3\"/>"), tree));
    EXPECT_EQ (countWithId (tree, "inputGain"), 1);
    EXPECT_TRUE (tree.getChildWithProperty ("id", "inputGain").hasType ("PARAM"));
    EXPECT_EQ (valueOf (tree, "inputGain"), 3.0);
}

TEST_F (PresetDocument, HostileBytesAreRefusedWithoutHarm)
{
    juce::ValueTree tree;

    // Nesting deep enough to run the framework's recursive parser out of stack.
    juce::MemoryOutputStream nested;
    nested << "<VyxQorAmpParameters>";
    for (int i = 0; i < 300000; ++i)
        nested << "<a>";
    for (int i = 0; i < 300000; ++i)
        nested << "</a>";
    nested << "</VyxQorAmpParameters>";
    EXPECT_FALSE (parse (nested.toString(), tree));

    // Malformed UTF-8 ending in a lead byte, in an exactly sized buffer.
    const juce::String prefix = document ("<PARAM id=\"inputGain\" value=\"1\"/>").upToLastOccurrenceOf ("</", false, false);
    // The copy leaves out the string's terminating zero, so there is no spare byte behind the last
    // one. 0xf0 announces a four-byte character, and a decoder that believed it would read three
    // bytes past the end.
    std::vector<char> bytes (prefix.toRawUTF8(), prefix.toRawUTF8() + prefix.getNumBytesAsUTF8());
    bytes.push_back ((char) 0xf0);
    EXPECT_FALSE (vyxstate::parsePresetDocument (host.state, bytes.data(), (int) bytes.size(), tree));

    // Latin-1 text in a path is decoded leniently and still read.
    auto latin = document ("<vyxQORUserIRState><ir path=\"/x/cafe.wav\"/></vyxQORUserIRState>").toStdString();
    // Offset 3 is the e of cafe. 0xe9 is an accented e in Latin-1, but in UTF-8 it opens a
    // three-byte sequence that the following dot breaks.
    latin[latin.find ("cafe") + 3] = (char) 0xe9;
    EXPECT_TRUE (vyxstate::parsePresetDocument (host.state, latin.data(), (int) latin.size(), tree));

    // Many repeated ids, within the element limit: the first stays (and removing the rest one by
    // one would take ages).
    juce::MemoryOutputStream repeated;
    repeated << "<VyxQorAmpParameters>";
    for (int i = 0; i < 16000; ++i)
        repeated << "<PARAM id=\"inputGain\" value=\"1.5\"/>";
    repeated << "</VyxQorAmpParameters>";
    ASSERT_TRUE (parse (repeated.toString(), tree));
    EXPECT_EQ (countWithId (tree, "inputGain"), 1);
    EXPECT_EQ (valueOf (tree, "inputGain"), 1.5);

    // The fixed seed makes the noise the same on every run, so a failure can be repeated. The
    // generator runs on between rounds, which gives each round other bytes.
    std::mt19937 random (7);
    std::vector<char> noise (1 << 20);
    for (int round = 0; round < 3; ++round)
    {
        for (auto& b : noise)
            b = (char) (random() & 0xff);
        EXPECT_FALSE (vyxstate::parsePresetDocument (host.state, noise.data(), (int) noise.size(), tree));
    }
}

TEST_F (PresetDocument, StateBlockBytesAreReadToo)
{
    auto xml = juce::parseXML (document ("<PARAM id=\"outputGain\" value=\"-4.5\"/>"));
    ASSERT_NE (xml, nullptr);

    juce::MemoryBlock block;
    // copyXmlToBinary puts a binary header before the text, so these bytes do not begin as XML and
    // the parser has to recognise the wrapping.
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    juce::ValueTree tree;
    ASSERT_TRUE (vyxstate::parsePresetDocument (host.state, block.getData(), (int) block.getSize(), tree));
    EXPECT_EQ (valueOf (tree, "outputGain"), -4.5);
}

//==================================================================================================
TEST_F (PresetDocument, SanitiserKeepsTheFirstOfRepeatedIdsAndFailsWithoutTouchingTheTree)
{
    juce::ValueTree tree ("VyxQorAmpParameters");
    auto add = [&tree] (const char* id, const juce::var& value)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("value", value, nullptr);
        tree.appendChild (p, nullptr);
    };

    add ("inputGain", "2");
    add ("inputGain", "5");
    add ("cab1Vol", "-99");
    add ("advancedPanelVisible", "1");
    tree.appendChild (juce::ValueTree ("other"), nullptr);

    ASSERT_TRUE (vyxstate::sanitiseParamTree (tree, host.state));
    EXPECT_EQ (countWithId (tree, "inputGain"), 1);
    // The first of 2 and 5 stays; normalisePresetTree, tested below, keeps the last.
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "inputGain")["value"], 2.0);
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "cab1Vol")["value"], -60.0);
    EXPECT_EQ (countWithId (tree, "advancedPanelVisible"), 0);
    EXPECT_TRUE (tree.getChildWithName ("other").isValid());
    // The count covers the parameters that were missing and are now filled in, plus the unknown
    // element, which is kept; the interface id is gone.
    EXPECT_EQ (tree.getNumChildren(), vyxparams::numParameters + 1);

    tree.getChildWithProperty ("id", "outputGain").setProperty ("value", "loud", nullptr);
    // ValueTree objects share their data when copied, so a plain copy would change along with the
    // tree and compare equal regardless. createCopy makes a separate one to hold the sanitiser to.
    const auto before = tree.createCopy();
    EXPECT_FALSE (vyxstate::sanitiseParamTree (tree, host.state));
    EXPECT_TRUE (tree.isEquivalentTo (before));

    juce::ValueTree lower ("vyxqorampparameters");
    EXPECT_FALSE (vyxstate::sanitiseParamTree (lower, host.state));
    EXPECT_EQ (lower.getNumChildren(), 0);
}

TEST_F (PresetDocument, NormaliserRepairsWhatItIsHandedAndKeepsTheLastOfRepeatedIds)
{
    juce::ValueTree tree ("VyxQorAmpParameters");
    tree.setProperty ("uiLastTab", 2, nullptr);
    tree.setProperty ("keep", 1, nullptr);

    auto add = [&tree] (const char* id, const juce::var& value)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        if (! value.isVoid())
            p.setProperty ("value", value, nullptr);
        tree.appendChild (p, nullptr);
    };

    add ("inputGain", "2");
    add ("inputGain", "5");
    add ("outputGain", "");
    add ("cab1Vol", "1e300");
    add ("eq60", "nan");
    add ("eq125", juce::var());
    add ("pedalsPanelVisible", "1");
    tree.appendChild (juce::ValueTree ("vyxQORPresetDocument"), nullptr);

    vyxstate::normalisePresetTree (host.state, tree);

    EXPECT_FALSE (tree.hasProperty ("uiLastTab"));
    EXPECT_TRUE (tree.hasProperty ("keep"));
    // The interface parameter and the nested document element are gone and no impulse response
    // element has been added, so just the parameters remain.
    EXPECT_EQ (tree.getNumChildren(), vyxparams::numParameters);
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "inputGain")["value"], 5.0);
    // Where the parser would refuse, the normaliser repairs: 1e300 is clamped to 10, and an empty,
    // nan or missing value comes out as 0 for the parameters used here.
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "outputGain")["value"], 0.0);
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "cab1Vol")["value"], 10.0);
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "eq60")["value"], 0.0);
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "eq125")["value"], 0.0);
    EXPECT_EQ (countWithId (tree, "pedalsPanelVisible"), 0);
    EXPECT_EQ (tree.getChild (0)["id"].toString(), "ampCh1Bass");
}

TEST_F (PresetDocument, EnsureKeepsOnlyTheLastUserIRElement)
{
    juce::ValueTree tree ("VyxQorAmpParameters");
    // The second differs only in letter case and must still count as the same element; otherwise
    // both would stay.
    juce::ValueTree first ("vyxQORUserIRState"), second ("vyxqoruserirstate");
    first.setProperty ("which", "first", nullptr);
    second.setProperty ("which", "second", nullptr);
    second.appendChild (juce::ValueTree ("cab"), nullptr);
    tree.appendChild (first, nullptr);
    tree.appendChild (second, nullptr);

    vyxstate::ensureUserIRStateTree (host.state, tree);

    int irElements = 0;
    for (const auto& child : tree)
        irElements += child.getType().toString().equalsIgnoreCase ("vyxQORUserIRState") ? 1 : 0;

    EXPECT_EQ (irElements, 1);
    const auto last = tree.getChild (tree.getNumChildren() - 1);
    EXPECT_EQ (last["which"].toString(), "second");
    EXPECT_EQ (last.getNumChildren(), 1);

    juce::ValueTree empty ("VyxQorAmpParameters");
    vyxstate::ensureUserIRStateTree (host.state, empty);
    const auto made = empty.getChild (empty.getNumChildren() - 1);
    ASSERT_TRUE (made.hasType ("vyxQORUserIRState"));
    EXPECT_EQ (made.getNumProperties(), 7);
    EXPECT_EQ (made.getPropertyName (0).toString(), "schemaVersion");
    EXPECT_EQ (made.getPropertyName (6).toString(), "cab2UserPath");
}

TEST_F (PresetDocument, StrippingRemovesDocumentsAtEveryDepth)
{
    juce::ValueTree tree ("VyxQorAmpParameters");
    for (auto* p : { "tunerFastModeSession", "uiLastTab", "uiShortcutsEnabled", "other" })
        tree.setProperty (p, 1, nullptr);

    juce::ValueTree inner ("inner");
    inner.appendChild (juce::ValueTree ("VYXQORPRESETDOCUMENT"), nullptr);
    inner.appendChild (juce::ValueTree ("keep"), nullptr);
    tree.appendChild (inner, nullptr);
    tree.appendChild (juce::ValueTree ("vyxQORUserIRState"), nullptr);

    vyxstate::stripSessionProperties (tree);

    EXPECT_EQ (tree.getNumProperties(), 1);
    // The direct impulse response child goes too, not only the document elements, so inner is the
    // one child left.
    EXPECT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (inner.getNumChildren(), 1);
    EXPECT_TRUE (inner.getChild (0).hasType ("keep"));
}

//==================================================================================================
TEST (PresetDocumentUserIR, WriterTable)
{
    const juce::StringArray two { "/a.wav", "/b.wav" };

    // With the flag on, the written index is at least 1, so 0 and -5 both give 1, but the path
    // stays empty for them, as the index passed in names no entry. 3 lies past the two paths and
    // is still written as 3, without a path. With the flag off both are blanked: index 0, empty
    // path.
    struct Case { bool use; int index; const char* writtenIndex; const char* path; };
    const Case cases[] = {
        { true, 0, "1", "" },  { true, 3, "3", "" },  { true, 2, "2", "/b.wav" },
        { true, 1, "1", "/a.wav" }, { false, 2, "0", "" }, { true, -5, "1", "" },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement root ("VyxQorAmpParameters");
        root.createNewChildElement ("PARAM");
        root.createNewChildElement ("VYXQORUSERIRSTATE");

        vyxstate::writeUserIRState (root, "vyxQORUserIRState", two, {}, c.use, c.index, false, 0);

        // Two children mean that the old element, spelt in capitals, was replaced and PARAM was
        // left alone.
        ASSERT_EQ (root.getNumChildElements(), 2);
        const auto* e = root.getChildElement (1);
        EXPECT_EQ (e->getTagName(), "vyxQORUserIRState");
        EXPECT_EQ (e->getStringAttribute ("cab1UseUser"), c.use ? "1" : "0");
        EXPECT_EQ (e->getStringAttribute ("cab1UserIndex"), c.writtenIndex) << c.index;
        EXPECT_EQ (e->getStringAttribute ("cab1UserPath"), c.path) << c.index;
        EXPECT_EQ (e->getStringAttribute ("cab2UserIndex"), "0");

        ASSERT_EQ (e->getNumChildElements(), 2);
        EXPECT_EQ (e->getChildElement (0)->getNumChildElements(), 2);
        EXPECT_EQ (e->getChildElement (0)->getChildElement (1)->getStringAttribute ("path"), "/b.wav");
        EXPECT_EQ (e->getChildElement (1)->getStringAttribute ("slot"), "2");
        EXPECT_EQ (e->getChildElement (1)->getNumChildElements(), 0);
    }
}

TEST (PresetDocumentUserIR, ReaderTakesTheLastElementAndCleansItsLists)
{
    // The second element wins over the first, whatever its letter case. The ir child directly
    // under it goes to both cabs, ahead of the ones listed by slot. In the lists, paths are
    // trimmed, and blanks, repeats, children of other names, slot 3 and a cab without a slot are
    // dropped.
    auto root = juce::parseXML (
        "<root>"
        "<PARAM id=\"x\" value=\"1\"/>"
        "<vyxQORUserIRState cab1UseUser=\"1\" cab1UserIndex=\"4\"/>"
        "<VYXQORUSERIRSTATE cab1UseUser=\"yes\" cab2UseUser=\"false\" cab1UserIndex=\"2x\" cab2UserIndex=\"-2147483649\""
        "                   cab1UserPath=\" /p with blanks \" schemaVersion=\"9\">"
        "  <ir path=\" /direct.wav \"/>"
        "  <cab slot=\"1\"><ir path=\"/one.wav\"/><ir path=\"/one.wav\"/><ir path=\"  \"/><other path=\"/no.wav\"/></cab>"
        "  <cab slot=\"2\"><IR path=\"/two.wav\"/><ir path=\"/direct.wav\"/></cab>"
        "  <cab slot=\"3\"><ir path=\"/three.wav\"/></cab>"
        "  <cab><ir path=\"/noslot.wav\"/></cab>"
        "</VYXQORUSERIRSTATE>"
        "</root>");
    ASSERT_NE (root, nullptr);

    vyxstate::UserIRStateRecord record;
    // Left over on purpose: the reader has to empty the record's lists before it fills them.
    record.cab2Paths.add ("stale");
    vyxstate::parseUserIRState (record, root->getFirstChildElement(), { "vyxQORUserIRState" });

    EXPECT_TRUE (record.found);
    EXPECT_TRUE (record.cab1UseUser);
    EXPECT_FALSE (record.cab2UseUser);
    EXPECT_EQ (record.cab1UserIndex, 2);
    // The text is one below the lowest int, so the value stops at the limit instead of wrapping
    // round to the highest.
    EXPECT_EQ (record.cab2UserIndex, std::numeric_limits<int>::min());
    EXPECT_EQ (record.cab1UserPath, " /p with blanks ");
    EXPECT_EQ (record.cab2UserPath, "");
    EXPECT_EQ (record.cab1Paths, juce::StringArray ({ "/direct.wav", "/one.wav" }));
    EXPECT_EQ (record.cab2Paths, juce::StringArray ({ "/direct.wav", "/two.wav" }));

    vyxstate::parseUserIRState (record, root->getFirstChildElement(), { "somethingElse" });
    // With no matching element the record is reset as well, so the results of the call before do
    // not linger.
    EXPECT_FALSE (record.found);
    EXPECT_TRUE (record.cab1Paths.isEmpty());

    vyxstate::parseUserIRState (record, nullptr, { "vyxQORUserIRState" });
    EXPECT_FALSE (record.found);
}

//==================================================================================================
TEST_F (PresetDocument, WriteParseApplyReproducesEveryParameterAndTheUserIRs)
{
    // Every parameter away from its default, at a value its written decimals hold exactly.
    int n = 0;
    for (auto* p : host.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto step = 0.002f * (float) n++;
        // Goes to the other side of the middle from the default. For the tenth parameter the step
        // is 0.018, which gives 0.718 for a low default and 0.282 for a high one.
        const auto target = ranged->getDefaultValue() < 0.5f ? 0.7f + step : 0.3f - step;
        auto real = ranged->convertFrom0to1 (target);
        const auto decimals = vyxstate::decimalsForInterval (ranged->getNormalisableRange().interval);
        // Rounds the value through its own text form, so the decimals in the file can hold it
        // without loss.
        real = (float) vyxstate::formatPresetNumber (real, decimals).getDoubleValue();
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (real));
        // A parameter left at its default would come back right even if its line were never read,
        // so the test insists on a difference first.
        ASSERT_NE (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
    }

    const juce::StringArray cab1 { "/irs/one.wav", "/irs/two \"quoted\".wav" }, cab2 { "/irs/three.wav" };
    const auto text = vyxstate::presetFileText (vyxstate::makePresetFileTree (host.state, cab1, cab2, true, 2, false, 1),
                                                host.state);

    juce::ValueTree parsed;
    ASSERT_TRUE (parse (text, parsed));

    Host other;
    other.state.replaceState (parsed);

    for (auto* p : host.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = ranged->getParameterID();
        const auto& range = ranged->getNormalisableRange();
        // Stepped parameters have to come back exact, since the range snaps both sides to the same
        // step. Without a step the trip through 0 to 1 rounds in float, so 1e-5 of the span is
        // allowed: 0.0002 for a span of 20.
        const auto tolerance = range.interval > 0.0f ? 0.0f : 1.0e-5f * (range.end - range.start);
        EXPECT_NEAR (other.get (id).convertFrom0to1 (other.get (id).getValue()),
                     ranged->convertFrom0to1 (ranged->getValue()), tolerance) << id;
    }

    auto xml = parsed.createXml();
    ASSERT_NE (xml, nullptr);
    vyxstate::UserIRStateRecord record;
    vyxstate::parseUserIRState (record, xml->getFirstChildElement(), { "vyxQORUserIRState" });
    EXPECT_TRUE (record.found);
    EXPECT_EQ (record.cab1Paths, cab1);
    EXPECT_EQ (record.cab2Paths, cab2);
    EXPECT_TRUE (record.cab1UseUser);
    EXPECT_EQ (record.cab1UserIndex, 2);
    EXPECT_EQ (record.cab1UserPath, cab1[1]);
    EXPECT_FALSE (record.cab2UseUser);
    EXPECT_EQ (record.cab2UserIndex, 0);

    // Writing the parsed document again gives the same text.
    EXPECT_EQ (vyxstate::presetFileText (parsed, host.state), text);
}
