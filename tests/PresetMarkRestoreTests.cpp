// The preset bar's modified mark across a saved and restored state: whatever the order of the
// restore, the first-run default preset and the editor's construction, the bar shows " *" exactly
// when the processor's mark is set, and follows later edits; and across a quit and restart.

#include "support/ProcessorTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "params/ParameterIds.h"
#include "UI/editor/PluginEditor.h"
#include "UI/presets/PresetBar.h"
#include "UI/presets/VyxQorPresetImpl.h"

#include <vector>

static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using Editor = VyxQorAmpAudioProcessorEditor;

    const juce::String presetKey ("Factory/Boosted JayCeeEm 800"), presetName ("Boosted JayCeeEm 800");

    enum class Step { restore, firstTick, openEditor };

    const char* nameOf (Step s)
    {
        return s == Step::restore ? "restore" : s == Step::firstTick ? "first tick" : "editor";
    }

    struct RestoredBar : ::testing::Test
    {
        vyxtest::ScopedTempHome home;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor;
        std::unique_ptr<Editor> editor;

        void TearDown() override { editor.reset(); processor.reset(); }

        /** A processor whose first-run step runs only when the test says so. */
        static std::unique_ptr<VyxQorAmpAudioProcessor> heldProcessor()
        {
            auto p = vyxtest::freshProcessor();
            p->stopTimer();
            return p;
        }

        /** The state a player leaves behind: the preset loaded and, when `edited`, the delay switched on. */
        static juce::MemoryBlock session (bool edited)
        {
            auto p = heldProcessor();
            p->timerCallback();
            VyxQorPresetImpl storage (*p);
            EXPECT_TRUE (storage.loadPreset (presetKey));
            if (edited)
                vyxtest::setPlain (*p, vyxparams::id::delayRackOn, 1.0f);
            EXPECT_EQ (p->presetModified.load(), edited);

            juce::MemoryBlock block;
            p->getStateInformation (block);
            return block;
        }

        void run (Step step, const juce::MemoryBlock& block)
        {
            switch (step)
            {
                case Step::restore:    processor->setStateInformation (block.getData(), (int) block.getSize()); break;
                case Step::firstTick:  processor->timerCallback(); break;
                case Step::openEditor: editor = std::make_unique<Editor> (*processor); break;
            }
            settle();
        }

        /** Everything the message thread would do next: the processor's poller and its change
            message, and the editor's timer. */
        void settle()
        {
            for (int i = 0; i < 2; ++i)
            {
                processor->rtAsync.timerCallback();
                vyxtest::drainMessages();
                if (editor != nullptr)
                    editor->timerCallback();
            }
        }

        juce::String barText() const { return editor->presetBar->displayButton.getButtonText(); }

        juce::String expectedText() const { return presetName + (processor->presetModified.load() ? " *" : ""); }

        /** Switches the delay; the bar must follow the processor's mark either way. */
        void toggleDelayAndCheck()
        {
            const bool on = vyxtest::plainValue (*processor, vyxparams::id::delayRackOn) > 0.5f;
            const bool wasModified = processor->presetModified.load();
            vyxtest::setPlain (*processor, vyxparams::id::delayRackOn, on ? 0.0f : 1.0f);
            settle();
            EXPECT_NE (processor->presetModified.load(), wasModified);
            EXPECT_EQ (barText(), expectedText());
        }
    };
}

TEST_F (RestoredBar, ShowsTheProcessorsMarkInEveryOrder)
{
    const std::vector<std::vector<Step>> orders = {
        { Step::restore, Step::firstTick, Step::openEditor },   // the standalone program's start
        { Step::restore, Step::openEditor, Step::firstTick },
        { Step::firstTick, Step::restore, Step::openEditor },   // a host restoring after the default preset
        { Step::openEditor, Step::firstTick, Step::restore },   // a host restoring into an open editor
        { Step::openEditor, Step::restore, Step::firstTick },
    };

    for (const bool edited : { true, false })
    {
        const auto block = session (edited);

        for (const auto& order : orders)
        {
            juce::StringArray names;
            for (auto s : order)
                names.add (nameOf (s));
            SCOPED_TRACE ((edited ? "edited: " : "clean: ") + names.joinIntoString (", "));

            editor.reset();
            processor = heldProcessor();
            for (auto s : order)
                run (s, block);

            ASSERT_EQ (processor->presetModified.load(), edited);
            EXPECT_EQ (barText(), presetName + (edited ? " *" : ""));

            // Later edits, both ways.
            toggleDelayAndCheck();
            toggleDelayAndCheck();
        }
    }
}

TEST_F (RestoredBar, KeepsTheMarkAcrossQuitAndRestart)
{
    auto block = session (true);

    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE ("start " + juce::String (start));
        editor.reset();
        processor = heldProcessor();
        for (auto s : { Step::restore, Step::firstTick, Step::openEditor })
            run (s, block);

        EXPECT_EQ (barText(), presetName + " *");

        // An edit on the restored preset leaves it marked; the mark goes into the next session.
        vyxtest::setPlain (*processor, vyxparams::id::gateThreshold, -30.0f + (float) start);
        settle();
        EXPECT_EQ (barText(), presetName + " *");

        block.reset();
        processor->getStateInformation (block);
    }
}
