#pragma once

// Shared by the dialog and menu tests: an editor-sized owner component and the snapshot folder.

#include "StandaloneTestSupport.h"
#include "UiTestSupport.h"

#include <cstdlib>

namespace vyxtest
{
    /** A plain 992 x 720 component standing in for the editor; on the private desktop when there is
        one, so focus and call-out boxes behave as in the program. */
    struct EditorSizedHost : juce::Component
    {
        EditorSizedHost()
        {
            setBounds (0, 0, 992, 720);
            setWantsKeyboardFocus (true);

            if (GuiFrameworkEnvironment::hasDisplay())
            {
                addToDesktop (0);
                setVisible (true);
                runMessageLoopUntil ([this] { return isShowing(); });
            }
        }

        ~EditorSizedHost() override
        {
            if (isOnDesktop())
                removeFromDesktop();
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF2A2A30)); }
    };

    /** "Line 1" to "Line <count>", one per line. */
    inline juce::String numberedLines (int count)
    {
        juce::StringArray parts;
        for (int i = 1; i <= count; ++i)
            parts.add ("Line " + juce::String (i));
        return parts.joinIntoString ("\n");
    }

    /** <build>/snapshots/dialogs, or $VYX_DIALOG_SNAPSHOT_DIR. */
    inline juce::File dialogSnapshotFolder()
    {
        if (const char* dir = std::getenv ("VYX_DIALOG_SNAPSHOT_DIR"); dir != nullptr && *dir != 0)
            return juce::File (dir);

        // tests/ sits in the build folder.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getParentDirectory().getChildFile ("snapshots").getChildFile ("dialogs");
    }

    /** "<name>-100.png" or "<name>-200.png" in the snapshot folder. */
    inline juce::File dialogSnapshotFile (const juce::String& name, float scale)
    {
        return dialogSnapshotFolder().getChildFile (name + (scale > 1.0f ? "-200.png" : "-100.png"));
    }
}
