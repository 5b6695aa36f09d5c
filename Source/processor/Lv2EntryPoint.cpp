// The LV2 plug-in's entry point: the framework's descriptor, with a host's patch:Get answered.
// The framework's wrapper reads only patch:Set; a host that asks for the values (Ardour does when
// it loads the plug-in) would otherwise never hear them. Built into the LV2 bundle only, where the
// framework's own entry point is compiled as vyx_framework_lv2_descriptor.
#include "PluginProcessor.h"

#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstring>

extern "C" const LV2_Descriptor* vyx_framework_lv2_descriptor (uint32_t index);

namespace
{
    /** What run() needs about one instance. The handle stays the framework's own, because its
        state interface and its editor (through instance-access) take the handle for theirs. */
    struct Instance
    {
        std::atomic<LV2_Handle> handle { nullptr };
        VyxQorAmpAudioProcessor* processor = nullptr;
        uint32_t controlPort = 0;
        const LV2_Atom_Sequence* control = nullptr;
        LV2_URID atomObject = 0, patchGet = 0;
    };

    // A fixed table, searched without locks on the audio thread; instances past it still play,
    // they only leave a patch:Get unanswered.
    std::array<Instance, 64> instances;

    const LV2_Descriptor& framework() { return *vyx_framework_lv2_descriptor (0); }

    Instance* find (LV2_Handle handle) noexcept
    {
        for (auto& instance : instances)
            if (instance.handle.load (std::memory_order_acquire) == handle)
                return &instance;

        return nullptr;
    }

    const LV2_URID_Map* findMap (const LV2_Feature* const* features)
    {
        for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
                return static_cast<const LV2_URID_Map*> ((*feature)->data);

        return nullptr;
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
    {
        const auto handle = framework().instantiate (&framework(), rate, bundle, features);
        auto* processor = VyxQorAmpAudioProcessor::lastConstructedOnThisThread();
        const auto* map = findMap (features);

        if (handle == nullptr || processor == nullptr || map == nullptr)
            return handle;

        for (auto& instance : instances)
        {
            LV2_Handle expected = nullptr;

            // Claimed with a placeholder first, so nobody finds the slot half filled.
            if (! instance.handle.compare_exchange_strong (expected, &instance))
                continue;

            instance.processor = processor;
            // The framework numbers the audio inputs and outputs first, then the control input.
            instance.controlPort = (uint32_t) (processor->getTotalNumInputChannels() + processor->getTotalNumOutputChannels());
            instance.control = nullptr;
            instance.atomObject = map->map (map->handle, LV2_ATOM__Object);
            instance.patchGet = map->map (map->handle, LV2_PATCH__Get);
            instance.handle.store (handle, std::memory_order_release);
            break;
        }

        return handle;
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        if (auto* instance = find (handle); instance != nullptr && port == instance->controlPort)
            instance->control = static_cast<const LV2_Atom_Sequence*> (data);

        framework().connect_port (handle, port, data);
    }

    void run (LV2_Handle handle, uint32_t samples)
    {
        if (auto* instance = find (handle); instance != nullptr && instance->control != nullptr)
        {
            LV2_ATOM_SEQUENCE_FOREACH (instance->control, event)
            {
                const auto& body = event->body;

                if (body.type == instance->atomObject
                    && reinterpret_cast<const LV2_Atom_Object*> (&body)->body.otype == instance->patchGet)
                    instance->processor->requestParameterAnnouncement();
            }
        }

        framework().run (handle, samples);
    }

    void cleanup (LV2_Handle handle)
    {
        auto* instance = find (handle);
        framework().cleanup (handle);

        if (instance != nullptr)
        {
            instance->processor = nullptr;
            instance->control = nullptr;
            instance->handle.store (nullptr, std::memory_order_release);
        }
    }
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || vyx_framework_lv2_descriptor (0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor
    {
        framework().URI,
        instantiate,
        connectPort,
        framework().activate,
        run,
        framework().deactivate,
        cleanup,
        framework().extension_data
    };

    return &descriptor;
}
