/*
 * Keeps the shortcut switch consistent between a processor's flag word, its saved state, a
 * preference file and other open editors. Loading takes the state's value only while the word is
 * unsettled, lets a valid file override it, and then enters a plug-in editor in a process-wide
 * list. Toggling settles the new value, writes the file and pushes the same word to matching
 * entries. The list holds plain pointers, so an entry has to leave it before the entry or the word
 * it points to is destroyed.
 */
#include "ShortcutPreference.h"

#include "processor/PluginProcessor.h"
#include "state/DocumentReading.h"
#include "state/UserConfigFolder.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>

#ifndef VYX_MANUAL_URL
 #define VYX_MANUAL_URL "https://vyxalor.com/manuals/"
#endif

namespace vyxUiShortcuts
{
namespace
{
    const juce::Identifier stateProperty ("uiShortcutsEnabled");
    const juce::String productName ("vyxQOR");

    using Registry = juce::ListenerList<Subscription>;

    std::atomic<int> registryState { 0 };   // 0 none, 1 being created, 2 ready
    Registry* registryList = nullptr;       // lives until the program ends

    // The thread that moves the state from 0 to 1 creates the list; any other waits for 2. The
    // release store pairs with the acquire load, which makes the plain pointer visible to the
    // waiting thread.
    Registry& registry()
    {
        int expected = 0;

        if (registryState.compare_exchange_strong (expected, 1, std::memory_order_acq_rel))
        {
            registryList = new Registry();
            registryState.store (2, std::memory_order_release);
        }
        else
        {
            while (registryState.load (std::memory_order_acquire) != 2)
                std::this_thread::yield();
        }

        return *registryList;
    }

    Registry* registryIfReady() noexcept
    {
        return registryState.load (std::memory_order_acquire) == 2 ? registryList : nullptr;
    }

    bool isStandalone (const juce::AudioProcessor& processor) noexcept
    {
        return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    }

    void writeStateProperty (VyxQorAmpAudioProcessor& processor, std::int32_t word)
    {
        // Saves bit 0 alone, so 3 gives true and 2 gives false; the null undo manager keeps the
        // change out of the undo history.
        processor.apvts.state.setProperty (stateProperty, (word & enabledBit) != 0, nullptr);
    }

    /** "1\n" or "0\n" gives that value; any other content, or no file, gives nothing. */
    std::optional<bool> readPreferenceFile (const juce::File& file)
    {
        // A FIFO under the name would block the editor's construction, a device never end.
        const auto content = vyxstate::readRegularFile (file, 2);

        if (! content || content->getSize() != 2)
            return {};

        const auto* bytes = static_cast<const char*> (content->getData());

        if (bytes[1] != '\n' || (bytes[0] != '0' && bytes[0] != '1'))
            return {};

        return bytes[0] == '1';
    }

    /** Written beside the target and moved over it, so a failed write leaves the old file whole. */
    void writePreferenceFile (const juce::File& file, bool enabled)
    {
        if (! file.getParentDirectory().createDirectory().wasOk())
            return;

        juce::TemporaryFile temp (file);

        {
            juce::FileOutputStream out (temp.getFile(), 16384);

            if (! out.openedOk())
                return;

            const bool written = out.write (enabled ? "1\n" : "0\n", 2);
            // The stream buffers, so a full disk may show only after the flush; the status is
            // checked then.
            out.flush();

            if (! written || out.getStatus().failed())
                return;
        }

        temp.overwriteTargetFileWithTemporary();
    }
}

//==================================================================================================
Subscription::~Subscription()
{
    unsubscribe();
}

void Subscription::unsubscribe()
{
    if (flag == nullptr)
        return;

    if (auto* list = registryIfReady())
        list->remove (this);
}

juce::PropertiesFile::Options makeShortcutsSettingsOptions (const juce::String& product)
{
    return vyxstate::makeVyxalorSettingsOptions ("Rescale-" + product + "-Shortcuts", "pref");
}

juce::File getShortcutsPreferenceFile (const juce::String& product)
{
    return makeShortcutsSettingsOptions (product).getDefaultFile();
}

// With a state of false and a file holding "1\n", an unsettled word goes to 0, then 3, and the
// property ends true. Without a valid file it stays 0, still unsettled, so a later load reads the
// state again.
void loadShortcutPreference (VyxQorAmpAudioProcessor& processor, Subscription& subscription,
                             std::function<void()> onChanged)
{
    auto& word = processor.uiShortcutsEnabled;
    const bool fromState = processor.apvts.state.getProperty (stateProperty, true);

    // The state only speaks while nothing has settled the value for this process.
    for (auto current = word.load(); (current & settledBit) == 0;)
        if (word.compare_exchange_weak (current, fromState ? enabledBit : 0))
            break;

    if (const auto fromFile = readPreferenceFile (getShortcutsPreferenceFile (productName)))
        word.store ((*fromFile ? enabledBit : 0) | settledBit, std::memory_order_release);

    if (! isStandalone (processor))
    {
        // Filled in before the entry is listed, because a toggle dereferences `flag` in matching
        // entries.
        subscription.flag = &word;
        subscription.productName = productName;
        subscription.wrapperType = (int) processor.wrapperType;
        subscription.onChanged = std::move (onChanged);

        auto& list = registry();

        if (! list.contains (&subscription))
            list.add (&subscription);
    }

    writeStateProperty (processor, word.load());
}

void toggleUiShortcuts (VyxQorAmpAudioProcessor& processor)
{
    auto& word = processor.uiShortcutsEnabled;
    // Flips bit 0 and sets bit 1: 3 becomes 2, while 2 and 0 become 3.
    const auto now = ((word.load() & enabledBit) ^ enabledBit) | settledBit;
    word.store (now);

    writePreferenceFile (getShortcutsPreferenceFile (productName), (now & enabledBit) != 0);

    if (! isStandalone (processor))
    {
        if (auto* list = registryIfReady())
        {
            list->call ([&] (Subscription& other)
            {
                // Entries on this processor's own word are passed over, so their onChanged does
                // not run.
                if (other.flag == &word || other.productName != productName
                     || other.wrapperType != (int) processor.wrapperType)
                    return;

                // Copies the word rather than flipping it, so an instance that was out of step
                // ends up agreeing.
                other.flag->store (now);

                if (other.onChanged)
                    other.onChanged();
            });
        }
    }

    writeStateProperty (processor, now);
}

bool shortcutsEnabled (const VyxQorAmpAudioProcessor& processor) noexcept
{
    return (processor.uiShortcutsEnabled.load (std::memory_order_acquire) & enabledBit) != 0;
}

juce::String getManualPageAddress()
{
    return VYX_MANUAL_URL;
}

void openManualPage()
{
    // xdg-open is started directly, without a shell, and from a short-lived intermediate child so
    // that nothing is left for this process to reap.
    const auto address = getManualPageAddress().toStdString();
    // Built before the fork, so the child needs no allocation for it.
    const char* const argv[] = { "xdg-open", address.c_str(), nullptr };

    const auto child = fork();

    if (child == 0)
    {
        setsid();

        if (fork() == 0)
        {
            execvp (argv[0], const_cast<char* const*> (argv));
            // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers
            // inherited from the host process.
            _exit (127);
        }

        _exit (0);
    }

    // After a failed fork `child` is -1, and waitpid would then wait for any child of the host.
    if (child > 0)
        waitpid (child, nullptr, 0);
}
}
