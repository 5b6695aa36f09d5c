// Parameter texts and the state block through the host's calls: text and value round trips,
// save and restore on a new instance, and blocks that must change nothing.
#include "support/HostHarness.h"

#include <cstdlib>

using namespace vyxhost;

using HostState = HostConditions;


//==================================================================================================
// Parameter texts

namespace
{
    // Shown as "<n> Hz": typed back, the unit must not turn the value into the minimum.
    const juce::StringArray hertzTexts { "chorusRackRate", "cabEqHPF", "cabEqLPF", "reverbRackHpf", "reverbRackLpf" };
}

// Works on the parameters directly, without restoring any state: each value becomes text, the text
// is parsed, and the result is shown as text again.
TEST_F (HostState, TextValueTextRoundTripForEveryParameter)
{
    auto p = makePlugin();
    // A fixed seed, so a failing value turns up again on the next run.
    std::mt19937 random (5u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (auto* parameter : p->getParameters())
    {
        const auto name = parameter->getName (64);

        std::vector<float> values { 0.0f, 1.0f, parameter->getDefaultValue(), 0.1f, 0.25f, 0.5f, 0.75f, 0.9f };
        for (int k = 0; k < 24; ++k)
            values.push_back (unit (random));

        for (float value : values)
        {
            const auto text = parameter->getText (value, 1024);
            const auto parsed = parameter->getValueForText (text);
            EXPECT_TRUE (std::isfinite (parsed) && parsed >= 0.0f && parsed <= 1.0f)
                << name << ": \"" << text << "\" reads as " << parsed;
            // Texts are compared rather than values, because a text may carry fewer digits than
            // the value it came from. Parsing may move the value slightly, but must not move what
            // is shown.
            EXPECT_EQ (parameter->getText (parsed, 1024), text) << name << " at " << value;
        }

        // Every step of a stepped parameter comes back exactly from its own text.
        const int steps = parameter->getNumSteps();
        // More than one step keeps the division by steps - 1 away from zero. The limit of 64
        // leaves finely stepped parameters to the text comparison above.
        if (parameter->isDiscrete() && steps > 1 && steps <= 64)
        {
            for (int k = 0; k < steps; ++k)
            {
                // Spreads the steps evenly over 0 to 1: five steps give 0, 0.25, 0.5, 0.75 and 1.
                const float value = (float) k / (float) (steps - 1);
                const auto text = parameter->getText (value, 1024);
                // Stricter than the text comparison: two steps sharing one text would pass there,
                // but one parsed value cannot be near both here.
                EXPECT_NEAR (parameter->getValueForText (text), value, 1.0e-6f) << name << " \"" << text << "\"";
            }
        }
    }
}

TEST_F (HostState, TextRoundTripOfHertzParameters)
{
    auto p = makePlugin();
    for (const auto& id : hertzTexts)
    {
        auto* parameter = findParameter (*p, id);
        ASSERT_NE (parameter, nullptr);
        // At 0.0 a text misread as the minimum would still match, so it is the other three values
        // that expose a lost number.
        for (float value : { 0.0f, 0.3f, 0.7f, 1.0f })
        {
            const auto text = parameter->getText (value, 1024);
            EXPECT_EQ (parameter->getText (parameter->getValueForText (text), 1024), text) << id;
        }
    }
}

//==================================================================================================
// State

TEST_F (HostState, RandomStateRestoresOnANewInstanceAndSavesAgainByteForByte)
{
    for (unsigned seed = 1; seed <= 4; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);

        auto source = makeSettledPlugin();
        randomiseParameters (*source, random);
        const auto saved = saveState (*source);
        ASSERT_GT (saved.getSize(), 0u);

        auto restored = makePlugin();
        restored->setStateInformation (saved.getData(), (int) saved.getSize());

        const auto a = source->getParameters();
        const auto b = restored->getParameters();
        // The loop below pairs parameters by index, so the counts must agree before b[i] is used.
        ASSERT_EQ (a.size(), b.size());

        // A switch keeps whatever normalised value it was given; what it stands for is its state.
        for (int i = 0; i < a.size(); ++i)
        {
            // Compares only the side of 0.5: 0.73 coming back as 1.0 passes, 0.49 coming back as
            // 0.51 fails.
            if (a[i]->isBoolean())
                EXPECT_EQ (b[i]->getValue() >= 0.5f, a[i]->getValue() >= 0.5f) << a[i]->getName (64);
            else
                EXPECT_NEAR (b[i]->getValue(), a[i]->getValue(), 1.0e-6f) << a[i]->getName (64);
        }

        // Compares the whole block, so a switch whose raw value changed in the restore must still
        // be written with the same bytes.
        const auto again = saveState (*restored);
        EXPECT_TRUE (again == saved) << "second save differs at " << firstDifference (again, saved);
    }
}

// The source is saved straight after its parameters change, with makePlugin in place of the
// makeSettledPlugin used above.
TEST_F (HostState, StateSavedBeforeTheFirstMessageTickRestoresByteForByte)
{
    std::mt19937 random (8u);
    auto source = makePlugin();
    randomiseParameters (*source, random);
    const auto saved = saveState (*source);

    auto restored = makePlugin();
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto again = saveState (*restored);
    EXPECT_TRUE (again == saved) << firstDifference (again, saved);
}

TEST_F (HostState, EmptyRandomAndTruncatedStatesChangeNothing)
{
    // One generator feeds the donor, the target, the noise and the cuts in turn, so an extra draw
    // changes everything after it. Donor and target get different values, which lets a partly
    // applied donor block show up in the target.
    std::mt19937 random (99u);

    auto donor = makePlugin();
    randomiseParameters (*donor, random);
    const auto valid = saveState (*donor);
    // The fixed cuts below reach 40 bytes and must fall inside the block.
    ASSERT_GT (valid.getSize(), 64u);

    auto p = makePlugin();
    randomiseParameters (*p, random);
    const auto before = saveState (*p);

    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    cases.emplace_back ("empty", juce::MemoryBlock());

    // Three megabytes of noise: bare, behind the framework's block header, and behind the header
    // and the start of a real document.
    for (int k = 0; k < 3; ++k)
    {
        juce::MemoryBlock noise (1 << 20);
        auto* bytes = static_cast<unsigned char*> (noise.getData());
        for (size_t i = 0; i < noise.getSize(); ++i)
            bytes[i] = (unsigned char) (random() & 0xff);

        if (k >= 1)
            noise.copyFrom (valid.getData(), 0, 8);
        // Leaves 8 header bytes, 200 bytes of the document, and noise from byte 208 on.
        if (k == 2)
            noise.copyFrom (static_cast<const char*> (valid.getData()) + 8, 8, 200);

        cases.emplace_back ("noise " + std::to_string (k), std::move (noise));
    }

    // Cuts anywhere in the block, except just behind the "</" of a closing tag: see
    // HostState.StateCutJustAfterTheStartOfAClosingTagChangesNothing.
    std::vector<int> cuts { 1, 4, 8, 9, 40 };
    // Both ends are inclusive. Stopping at size - 1 drops at least one byte, since the complete
    // block would rightly change the target.
    std::uniform_int_distribution<int> anyCut (9, (int) valid.getSize() - 1);
    // Adds 35 draws to the five fixed cuts; a rejected cut is drawn again, and duplicates may
    // occur.
    while (cuts.size() < 40)
        if (const int cut = anyCut (random); ! endsInsideAClosingTag (valid, cut))
            cuts.push_back (cut);

    for (int cut : cuts)
        cases.emplace_back ("cut at " + std::to_string (cut), juce::MemoryBlock (valid.getData(), (size_t) cut));

    // The target is not reset between cases, so a block that changes it can make later cases fail
    // too. Read the first failing label first.
    for (const auto& [label, block] : cases)
    {
        p->setStateInformation (block.getData(), (int) block.getSize());
        const auto after = saveState (*p);
        EXPECT_TRUE (after == before) << label << ": " << firstDifference (after, before);
    }

    p->setStateInformation (nullptr, 0);
    EXPECT_TRUE (saveState (*p) == before) << "null pointer";
}

TEST_F (HostState, StateCutJustAfterTheStartOfAClosingTagChangesNothing)
{
    std::mt19937 random (98u);
    auto donor = makePlugin();
    randomiseParameters (*donor, random);
    const auto valid = saveState (*donor);

    auto p = makePlugin();
    randomiseParameters (*p, random);
    const auto before = saveState (*p);

    for (int cut = 9; cut < (int) valid.getSize(); ++cut)
    {
        // Keeps exactly the cuts that the random draw in the test above rejects, and tries each of
        // them.
        if (! endsInsideAClosingTag (valid, cut))
            continue;

        // Passes the full block with a shorter length. The missing bytes still follow in memory,
        // so a reader ignoring the length would load the donor's values and fail the comparison.
        p->setStateInformation (valid.getData(), cut);
        EXPECT_TRUE (saveState (*p) == before) << "cut at " << cut << " of " << valid.getSize();
    }
}

