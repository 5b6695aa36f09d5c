/*
 * Swaps a whole list of impulse records in one atomic pointer store, starting from an empty list
 * so that readers never meet a null pointer.
 */
#include "UserIRBank.h"

namespace AmpCore
{
    UserIRBank::UserIRBank()
        : irs (std::make_shared<const Snapshot>())
    {
    }

    void UserIRBank::set (std::vector<IR>&& records)
    {
        auto fresh = std::make_shared<const Snapshot> (std::move (records));
        std::atomic_store (&irs, std::shared_ptr<const Snapshot> (std::move (fresh)));
        // Counted after the store, so a reader that sees the new number and then loads the
        // snapshot gets this list or a later one.
        generation.fetch_add (1);
    }

    std::shared_ptr<const UserIRBank::Snapshot> UserIRBank::getSnapshot() const
    {
        return std::atomic_load (&irs);
    }

    juce::StringArray UserIRBank::getNames() const
    {
        juce::StringArray names;
        for (const auto& ir : *getSnapshot())
            names.add (ir.name);
        return names;
    }

    juce::StringArray UserIRBank::getPaths() const
    {
        juce::StringArray paths;
        for (const auto& ir : *getSnapshot())
            paths.add (ir.path);
        return paths;
    }

    juce::StringArray getUserIrNames (const UserIRBank& bank1, const UserIRBank& bank2, int slotNumber)
    {
        return (slotNumber == 2 ? bank2 : bank1).getNames();
    }
}
