#pragma once

#include "UserIrFileReading.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class VyxQorAmpAudioProcessor;

namespace Vyxalor::ui
{
    /** Loads user impulse-response files into one cabinet slot's bank.

        The chosen files and folders go through `loadChosen`: the folders are listed on the message
        thread, one loader thread reads the candidates, and the result comes back to the message
        thread, which publishes it into the processor's bank and tells `onLoaded` which record to
        play. At most one load runs; a new one, `cancel` or the destructor cancels the current one.
        A cancelled thread still running is handed to the processor, which joins it when it goes;
        a finished one is joined at once.

        Message thread only, apart from the loader thread it starts.
    */
    class UserIrLoader
    {
    public:
        UserIrLoader (VyxQorAmpAudioProcessor& processor, int slot);
        ~UserIrLoader();

        static constexpr const char* dialogTitle = "User IRs";
        static constexpr const char* chooserTitle = "Select IR files or a folder (.wav/.aif/.aiff)";
        static constexpr int maxListedFiles = 1000;

        /** Copied into each load when it starts. */
        vyxstate::UserIRFileLimits limits;

        /** A load started reading (true), or its result arrived or it was cancelled (false). */
        std::function<void (bool loading)> onLoadingChanged;

        /** The bank now holds the new records; the slot should play record `userIndex` (1-based,
            within the bank). */
        std::function<void (int userIndex)> onLoaded;

        /** A message for an OK dialog. */
        std::function<void (const juce::String& title, const juce::String& message)> onMessage;

        /** Opens the file chooser; its choice goes to `loadChosen`. Cancels a running load first. */
        void openChooser();

        /** Starts a load from the chosen files and folders (empty: the chooser was cancelled). */
        void loadChosen (const juce::Array<juce::File>& chosen);

        /** Stops the current load: its pending messages do nothing and it is no longer loading. */
        void cancel();

        bool isLoading() const noexcept { return loading; }
        bool isChooserOpen() const noexcept { return chooser != nullptr; }
        int getSlot() const noexcept { return slot; }

    private:
        struct Result;

        void setLoading_ (bool shouldBeLoading);
        void message_ (const juce::String& text);
        void startThread_ (const UserIrScan& scan);
        void releaseThread_();
        void handleResult_ (Result& result);
        juce::String permissionMessage_ (const juce::String& path, bool trimmed) const;

        VyxQorAmpAudioProcessor& processor;
        const int slot;
        bool loading = false;
        std::unique_ptr<juce::FileChooser> chooser;
        std::shared_ptr<std::atomic<bool>> cancelFlag;
        std::shared_ptr<std::atomic<bool>> threadFinished;
        std::unique_ptr<std::thread> loaderThread;

        JUCE_DECLARE_WEAK_REFERENCEABLE (UserIrLoader)
        JUCE_DECLARE_NON_COPYABLE (UserIrLoader)
    };
}
