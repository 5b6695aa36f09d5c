/*
 * Takes one load of user impulse responses from the file dialog to the processor's bank. The
 * message thread scans the choice and starts a thread; that thread reads the files and posts its
 * result back, to be published and reported through the callbacks. Each load has its own cancel
 * flag, shared with its thread and posted messages, and a message acts only while that flag is
 * clear and the loader still exists. A running load has to be cancelled before the next thread
 * starts.
 */
#include "UserIrLoader.h"

#include "processor/PluginProcessor.h"

#include <system_error>

namespace Vyxalor::ui
{
struct UserIrLoader::Result
{
    UserIrReadResult read;
    juce::String sourcePath, deniedPath;
    // The limits this load ran under, so its messages quote the right figures even if the loader's
    // own `limits` change meanwhile.
    vyxstate::UserIRFileLimits limits;
};

namespace
{
    // The message, then what was refused and why.
    template <typename Result>
    juce::String withRefusals (const juce::String& message, const Result& result)
    {
        const auto details = describeRefusals (result.read.refused, result.limits);
        return details.isEmpty() ? message : message + "\n" + details;
    }
}

UserIrLoader::UserIrLoader (VyxQorAmpAudioProcessor& p, int slotNumber)
    : processor (p),
      slot (slotNumber == 2 ? 2 : 1),
      cancelFlag (std::make_shared<std::atomic<bool>> (false))
{
}

UserIrLoader::~UserIrLoader()
{
    // Cleared before `cancel`, which would otherwise report the end of loading to an owner that
    // may be partly destroyed.
    onLoadingChanged = nullptr;
    onLoaded = nullptr;
    onMessage = nullptr;
    cancel();
    chooser.reset();
}

//==================================================================================================
void UserIrLoader::openChooser()
{
    cancel();

   #if JUCE_LINUX || JUCE_BSD
    // The native Linux dialogs pick either files or folders, never both in one dialog.
    constexpr bool useNativeDialog = false;
   #else
    constexpr bool useNativeDialog = true;
   #endif

    chooser = std::make_unique<juce::FileChooser> (chooserTitle, juce::File(), "*.wav;*.aif;*.aiff", useNativeDialog);

    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;

    juce::WeakReference<UserIrLoader> safe (this);
    chooser->launchAsync (flags, [safe] (const juce::FileChooser& finished)
    {
        // A copy, because `loadChosen` may reset the chooser that holds the originals.
        const auto results = finished.getResults();

        if (auto* self = safe.get())
            self->loadChosen (results);
    });
}

void UserIrLoader::loadChosen (const juce::Array<juce::File>& chosen)
{
    const auto scan = scanChosenItems (chosen, maxListedFiles);

    // This return and the next come before `cancel`, so a choice that yields no candidates leaves
    // a load already running alone.
    if (scan.roots.isEmpty())
    {
        chooser.reset();
        return;
    }

    if (scan.files.isEmpty())
    {
        chooser.reset();
        message_ (scan.denied.isEmpty()
                      ? "No valid cabs could be loaded from " + userIrDisplayName (scan.sourcePath, true) + "."
                      : permissionMessage_ (scan.denied[0], true));
        return;
    }

    cancel();
    startThread_ (scan);
}

void UserIrLoader::cancel()
{
    // The order matters: the old flag is set, passed on with its thread, and only then replaced.
    // Replacing it first would hand the processor a flag the old thread never looks at.
    cancelFlag->store (true);
    releaseThread_();
    cancelFlag = std::make_shared<std::atomic<bool>> (false);

    // Whatever the cancelled load had shown, nothing loads now.
    setLoading_ (false);
}

//==================================================================================================
void UserIrLoader::startThread_ (const UserIrScan& scan)
{
    // The thread keeps this load's flag by value, since the member points to a new one after
    // `cancel`.
    auto flag = cancelFlag;
    auto finished = std::make_shared<std::atomic<bool>> (false);
    juce::WeakReference<UserIrLoader> owner (this);

    auto result = std::make_shared<Result>();
    result->sourcePath = scan.sourcePath;
    result->deniedPath = scan.denied.isEmpty() ? juce::String() : scan.denied[0];
    result->limits = limits;

    auto body = [owner, flag, finished, result, files = scan.files, singlePath = scan.singlePath, copied = limits]
    {
        const auto progress = [&owner, &flag]
        {
            // Posted before each file, but `setLoading_` ignores repeats. The check and `cancel`
            // both run on the message thread, so no cancel can slip in between the check and the
            // call.
            juce::MessageManager::callAsync ([owner, flag]
            {
                if (auto* self = owner.get(); self != nullptr && ! flag->load())
                    self->setLoading_ (true);
            });
        };

        try
        {
            result->read = readUserIrFiles (files, singlePath, copied, *flag, progress);
        }
        catch (...)
        {
            // An exception that escapes the reading drops the partial result and counts all
            // candidates as failed: 12 files give 12 failures and no records.
            result->read = {};
            result->read.rejected.failed = files.size();
        }

        // Raised before the result goes out, so whoever handles the result finds the thread done.
        finished->store (true);

        juce::MessageManager::callAsync ([owner, flag, result]
        {
            if (auto* self = owner.get(); self != nullptr && ! flag->load())
                self->handleResult_ (*result);
        });
    };

    try
    {
        loaderThread = std::make_unique<std::thread> (std::move (body));
        threadFinished = std::move (finished);
    }
    catch (const std::system_error&)
    {
        // No thread, no load: say so rather than show nothing.
        loaderThread.reset();
        chooser.reset();
        message_ ("No valid cabs could be loaded from " + userIrDisplayName (scan.sourcePath, true) + ".");
    }
}

void UserIrLoader::releaseThread_()
{
    if (loaderThread == nullptr)
        return;

    // A thread that has finished only has to return: joining it costs nothing. One still reading
    // is left to the processor, so the message thread never waits for a file.
    if (threadFinished != nullptr && threadFinished->load())
    {
        if (loaderThread->joinable())
            loaderThread->join();

        loaderThread.reset();
    }
    else
    {
        // `release` gives up ownership: the processor takes over the thread object together with
        // the flag that tells it to stop.
        processor.backgroundThreads.handOver (loaderThread.release(), cancelFlag);
    }

    threadFinished.reset();
}

// Leaves the finished thread in `loaderThread`; the next `cancel` joins it.
void UserIrLoader::handleResult_ (Result& result)
{
    juce::WeakReference<UserIrLoader> safe (this);
    auto& read = result.read;

    // With no records the bank keeps what it had. A folder that couldn't be listed takes
    // precedence over the refusals in the message.
    if (read.irs.empty())
    {
        setLoading_ (false);
        chooser.reset();
        message_ (result.deniedPath.isNotEmpty()
                      ? permissionMessage_ (result.deniedPath, false)
                      : withRefusals ("No valid cabs could be loaded from " + userIrDisplayName (result.sourcePath, false) + ".",
                                      result));
        return;
    }

    const auto count = (int) read.irs.size();
    (slot == 2 ? processor.userIrBank2 : processor.userIrBank1).set (std::move (read.irs));
    processor.rtAsync.request();
    processor.refreshUserIRModified();

    if (onLoaded)
        onLoaded (juce::jlimit (1, count, read.indexToSelect));

    // `onLoaded` may have destroyed this loader, and then no member can be touched. `result` stays
    // valid, as the posted message holds it.
    if (safe == nullptr)
        return;

    setLoading_ (false);
    chooser.reset();

    if (result.deniedPath.isNotEmpty())
        message_ (permissionMessage_ (result.deniedPath, false));
    else if (read.rejected.total() >= 1)
        message_ (withRefusals (juce::String (read.rejected.total()) + " cabs couldn't be loaded.", result));
}

//==================================================================================================
void UserIrLoader::setLoading_ (bool shouldBeLoading)
{
    if (loading == shouldBeLoading)
        return;

    // Set before the callback, so `isLoading` already gives the new value inside it.
    loading = shouldBeLoading;

    if (onLoadingChanged)
        onLoadingChanged (loading);
}

void UserIrLoader::message_ (const juce::String& text)
{
    if (onMessage)
        onMessage (dialogTitle, text);
}

juce::String UserIrLoader::permissionMessage_ (const juce::String& path, bool trimmed) const
{
    return processor.getName() + " doesn't have permission to access " + userIrDisplayName (path, trimmed) + ".";
}
}
