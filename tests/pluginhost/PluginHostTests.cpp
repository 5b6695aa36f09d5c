// The built VST3 and LV2 bundles in a host: JUCE's own plug-in hosting loads each, checks what it
// reports, plays it, moves its state to a second instance and runs two instances side by side.
#include "support/HostHarness.h"

#include <map>

using namespace vyxhost;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    struct Format
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
        const char* library;
        int bundleLevelsUp;          // from the library to the bundle folder
        bool hostSeesPluginEdits;    // the plug-in's own parameter changes reach the host's copy

        juce::String bundle() const
        {
            auto file = juce::File (library);
            for (int i = 0; i < bundleLevelsUp; ++i)
                file = file.getParentDirectory();
            return file.getFullPathName();
        }
    };

    void PrintTo (const Format& format, std::ostream* os) { *os << format.name; }

    /** The one description the bundle holds, as a host finds it. */
    std::unique_ptr<juce::PluginDescription> findPlugin (juce::AudioPluginFormat& format, const juce::String& bundle)
    {
        juce::String identifier = bundle;

        // LV2 plug-ins are known by their URI: scan the folder that holds the bundle, as a host does.
        if (format.getName() == "LV2")
        {
            identifier = {};
            const auto folder = juce::File (bundle).getParentDirectory();
            for (const auto& uri : format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false))
                if (uri.containsIgnoreCase ("vyx"))
                    identifier = uri;
        }

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, identifier);
        if (found.size() != 1)
            return {};
        return std::make_unique<juce::PluginDescription> (*found[0]);
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        if (instance != nullptr)
        {
            instance->enableAllBuses();
            instance->setRateAndBufferSizeDetails (rate, blockSize);
            instance->prepareToPlay (rate, blockSize);
        }
        return instance;
    }

    /** The plug-in's own parameters, without the bypass a host format may add. */
    juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> result;
        for (auto* parameter : instance.getParameters())
            if (parameter != instance.getBypassParameter())
                result.add (parameter);
        return result;
    }

    /** Parameter values by name: hosts may list the parameters in another order. */
    std::map<juce::String, float> valuesByName (const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        std::map<juce::String, float> values;
        for (auto* parameter : parameters)
            values[parameter->getName (1024)] = parameter->getValue();
        return values;
    }

    juce::AudioProcessorParameter* byName (const juce::Array<juce::AudioProcessorParameter*>& parameters, const juce::String& name)
    {
        for (auto* parameter : parameters)
            if (parameter->getName (1024) == name)
                return parameter;
        return nullptr;
    }

    /** Plays `seconds` of guitar through the instance in host blocks. */
    juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, double seconds)
    {
        const auto input = makeGuitarInput (rate, (int) (seconds * rate));
        return renderFixed (instance, input, blockSize);
    }

    /** Waits, running the message loop, until `done` holds or a generous deadline passes. */
    bool pollUntil (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + vyxtest::defaultPollTimeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            pumpMessages (10);
        }
        return true;
    }
}

class PluginHost : public HostConditions, public ::testing::WithParamInterface<Format> {};

TEST_P (PluginHost, LoadsReportsPlaysAndRestoresItsState)
{
    const auto& format = GetParam();
    auto hostFormat = format.make();
    ASSERT_TRUE (juce::File (format.library).existsAsFile()) << format.library;

    const auto description = findPlugin (*hostFormat, format.bundle());
    ASSERT_NE (description, nullptr) << "no single plug-in found in " << format.bundle();
    EXPECT_EQ (description->name, "vyxQOR");
    if (hostFormat->getName() == "LV2")
    {
        // An absolute URI, the same in the library and in the bundle's manifest.
        EXPECT_EQ (description->fileOrIdentifier, JucePlugin_LV2URI);
        const auto dsp = juce::File (format.bundle()).getChildFile ("dsp.ttl").loadFileAsString();
        EXPECT_TRUE (dsp.contains ("doap:revision \"" JucePlugin_VersionString "\"")) << "no version in dsp.ttl";
    }
    else
    {
        EXPECT_EQ (description->version, JucePlugin_VersionString);
    }

    auto first = instantiate (*hostFormat, *description);
    ASSERT_NE (first, nullptr);

    // A new instance loads its start-up preset on a message-thread tick (a VST3 one once the host
    // has it play); edits come after that, as a user's would.
    const auto movedFromDefaults = [&]
    {
        for (auto* parameter : ownParameters (*first))
            if (std::abs (parameter->getValue() - parameter->getDefaultValue()) > 1.0e-3f)
                return true;
        return false;
    };
    if (format.hostSeesPluginEdits)
    {
        play (*first, 0.05);
        ASSERT_TRUE (pollUntil (movedFromDefaults)) << "the start-up preset never reached the host";
    }

    // The same parameters, by name, as the processor itself has, and at most the host's bypass besides.
    const auto ours = makePlugin();
    {
        const auto expected = valuesByName (ours->getParameters());
        const auto hosted = valuesByName (ownParameters (*first));
        EXPECT_EQ (expected.size(), 102u);
        EXPECT_LE (first->getParameters().size(), (int) expected.size() + 1);
        auto name = expected.begin();
        for (auto other = hosted.begin(); name != expected.end() && other != hosted.end(); ++name, ++other)
            EXPECT_EQ (other->first, name->first);
        EXPECT_EQ (hosted.size(), expected.size());
    }

    // It plays: finite, audible, and not the input passed through.
    {
        const auto input = makeGuitarInput (rate, (int) rate);
        const auto output = renderFixed (*first, input, blockSize);
        const auto result = scan (output);
        EXPECT_TRUE (result.finite) << "first bad sample " << result.firstBadSample;
        EXPECT_GT (result.rms, 1.0e-3);
        EXPECT_GT (maxDifference (output, input, 0, output.getNumSamples()), 0.05f);
    }

    // Some values off their defaults, delivered by one block, then saved and restored elsewhere.
    const std::pair<const char*, float> settings[] = {
        { "Input", 0.7f }, { "DUD Delay Power", 1.0f }, { "DUD Delay Time", 0.35f }, { "EQ HPF", 0.4f },
        { "DD Chorus Rate", 0.6f }, { "CLEAN Bass", 0.3f }, { "Output", 0.45f },
    };
    for (const auto& [name, value] : settings)
    {
        auto* parameter = byName (ownParameters (*first), name);
        auto* own = byName (ours->getParameters(), name);
        ASSERT_TRUE (parameter != nullptr && own != nullptr) << name;
        // On the plug-in's own steps, so that the host's copy of the value is the plug-in's.
        own->setValueNotifyingHost (value);
        parameter->setValueNotifyingHost (own->getValue());
    }
    play (*first, 0.05);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = instantiate (*hostFormat, *description);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    play (*second, 0.05);

    // LV2 carries plain values through its ports and maps them back linearly: within a step.
    const float tolerance = 2.0e-3f;
    const auto expected = valuesByName (ownParameters (*first));
    const auto restoredMatches = [&]
    {
        for (const auto& [name, value] : valuesByName (ownParameters (*second)))
            if (expected.count (name) == 0 || std::abs (expected.at (name) - value) > tolerance)
                return false;
        return true;
    };
    pollUntil (restoredMatches);
    for (const auto& [name, value] : valuesByName (ownParameters (*second)))
        if (expected.count (name) != 0)
        {
            EXPECT_NEAR (value, expected.at (name), tolerance) << name;
        }

    // Side by side, block by block: each plays, and silencing one leaves the other alone.
    byName (ownParameters (*first), "Output")->setValueNotifyingHost (0.0f);

    const auto input = makeGuitarInput (rate, (int) rate);
    juce::AudioBuffer<float> outFirst (2, input.getNumSamples()), outSecond (2, input.getNumSamples());
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int position = 0; position + blockSize <= input.getNumSamples(); position += blockSize)
    {
        for (auto [instance, out] : { std::pair { first.get(), &outFirst }, std::pair { second.get(), &outSecond } })
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, position, blockSize);
            instance->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out->copyFrom (ch, position, block, ch, 0, blockSize);
        }
    }

    const auto tail = input.getNumSamples() / 2;
    const auto quiet = scan (outFirst, tail), loud = scan (outSecond, tail);
    EXPECT_TRUE (quiet.finite && loud.finite);
    EXPECT_GT (loud.rms, 1.0e-3);
    EXPECT_LT (quiet.rms, 0.1 * loud.rms);

    first->releaseResources();
    second->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::Values (
    Format { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, VYX_VST3_LIBRARY, 3, true },
    Format { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, VYX_LV2_LIBRARY, 1, false }),
    [] (const auto& tested) { return std::string (tested.param.name); });

namespace
{
    /** The plug-in's own plain values, from the component state a VST3 host saves for it. */
    std::map<juce::String, float> vst3PluginValues (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        std::map<juce::String, float> values;
        const auto host = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return values;
        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding (component->getAllSubText());
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
            for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
        return values;
    }

    /** The names of the parameters whose host-side value is not the plug-in's own. */
    juce::StringArray staleInHost (juce::AudioPluginInstance& instance, juce::AudioProcessor& ours)
    {
        const auto values = vst3PluginValues (instance);
        juce::StringArray stale;
        for (auto* parameter : ownParameters (instance))
        {
            const auto name = parameter->getName (1024);
            auto* own = dynamic_cast<juce::RangedAudioParameter*> (byName (ours.getParameters(), name));
            const auto value = own != nullptr ? values.find (own->getParameterID()) : values.end();
            if (value == values.end() || std::abs (parameter->getValue() - own->convertTo0to1 (value->second)) > 1.0e-3f)
                stale.add (name);
        }
        return stale;
    }

    bool leftDefaults (juce::AudioPluginInstance& instance, juce::AudioProcessor& ours)
    {
        for (const auto& [id, value] : vst3PluginValues (instance))
            if (auto* own = findParameter (ours, id); own != nullptr && std::abs (own->convertTo0to1 (value) - own->getDefaultValue()) > 1.0e-3f)
                return true;
        return false;
    }
}

class Vst3HostValues : public HostConditions, public ::testing::WithParamInterface<bool> {};

// The plug-in takes values by itself (its start-up preset, a state given to it): the host's copy
// follows whether it looks before or after the plug-in settles. A host may take its copy while it
// sets the plug-in up and drop what it hears until it activates it (Ardour does): nothing moves
// before the activation, and what moves after it reaches the host.
TEST_P (Vst3HostValues, HostHoldsThePluginsValuesAfterInstantiationAndAStateLoad)
{
    const bool pluginSettlesFirst = GetParam();
    juce::VST3PluginFormat format;
    const Format vst3 { "VST3", nullptr, VYX_VST3_LIBRARY, 3, true };
    const auto description = findPlugin (format, vst3.bundle());
    ASSERT_NE (description, nullptr);
    const auto ours = makePlugin();

    const auto expectHostInStep = [&] (juce::AudioPluginInstance& instance, const std::function<bool()>& settled)
    {
        juce::StringArray stale;
        const bool done = pollUntil ([&] { stale = staleInHost (instance, *ours); return stale.isEmpty() && settled(); });
        EXPECT_TRUE (done) << "stale in the host: " << stale.joinIntoString (", ");
    };

    // Set up, not yet activated: the copy a host takes now stays the plug-in's own.
    juce::String error;
    auto first = format.createInstanceFromDescription (*description, rate, blockSize, error);
    ASSERT_NE (first, nullptr) << error;
    const auto takenAtSetUp = valuesByName (ownParameters (*first));
    pumpMessages (pluginSettlesFirst ? 400 : 20);
    {
        const auto own = vst3PluginValues (*first);
        for (auto* parameter : ownParameters (*first))
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (byName (ours->getParameters(), parameter->getName (1024)));
            ASSERT_TRUE (ranged != nullptr && own.count (ranged->getParameterID()) != 0) << parameter->getName (1024);
            EXPECT_NEAR (takenAtSetUp.at (parameter->getName (1024)), ranged->convertTo0to1 (own.at (ranged->getParameterID())), 1.0e-3f)
                << parameter->getName (1024) << " moved before the host activated the plug-in";
        }
    }

    first->enableAllBuses();
    first->setRateAndBufferSizeDetails (rate, blockSize);
    first->prepareToPlay (rate, blockSize);
    play (*first, 0.05);
    if (pluginSettlesFirst)
        pollUntil ([&] { return leftDefaults (*first, *ours); });
    expectHostInStep (*first, [&] { return leftDefaults (*first, *ours); });

    // A state with values of its own, loaded into a fresh instance before or after its start-up preset.
    for (const auto& [name, value] : { std::pair { "Input", 0.8f }, { "DUD Delay Time", 0.6f }, { "CRUNCH Gain 1", 0.1f }, { "VAV Reverb Power", 0.0f } })
    {
        auto* own = byName (ours->getParameters(), name);
        own->setValueNotifyingHost (value);
        byName (ownParameters (*first), name)->setValueNotifyingHost (own->getValue());
    }
    play (*first, 0.02);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    const auto stored = vst3PluginValues (*first);

    auto second = instantiate (format, *description);
    ASSERT_NE (second, nullptr);
    if (pluginSettlesFirst)
    {
        play (*second, 0.05);
        expectHostInStep (*second, [&] { return leftDefaults (*second, *ours); });
    }
    second->setStateInformation (state.getData(), (int) state.getSize());
    expectHostInStep (*second, [&] { return vst3PluginValues (*second) == stored; });

    first->releaseResources();
    second->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Orders, Vst3HostValues, ::testing::Bool(),
                          [] (const auto& tested) { return std::string (tested.param ? "PluginFirst" : "HostFirst"); });
