// The built LV2 bundle in a plain lilv host, as jalv or Ardour load it: what its description tells
// a host, and which parameter values the plug-in sends the host on its own and when asked.
#include "support/HostHarness.h"

// Loads the built bundle straight through lilv's C API and checks it from two sides. World holds
// the parsed description and answers queries on it, while Instance connects ports, writes atoms
// into an input buffer, runs blocks and records the values that come back. The first test compares
// those recorded values with the ones decoded from the plug-in's saved state, so both ends of the
// exchange are seen. The second compares the description with a processor created inside the test.
// One UridMap serves a test's instances, so a property has the same number in each.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wparentheses")
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace vyxhost;

namespace
{
    const juce::String pluginUri = JucePlugin_LV2URI;
    // lilv takes a bundle as the URI of its directory, and that URI has to end in a slash, hence
    // the one added here.
    const juce::String bundlePath = juce::File (VYX_LV2_LIBRARY).getParentDirectory().getFullPathName() + "/";
    // Used as the length of the audio buffers, the announced maximum and the size of each run.
    // Raising only the run size would let the plug-in read and write past the buffers.
    constexpr uint32_t blockSize = 512;

    // The same URI names a parameter in the atoms sent and received and in the bundle's
    // description, so both tests build it here.
    juce::String propertyUri (const juce::String& id) { return pluginUri + ":" + id; }

    /** A host's URI table; the plug-in maps from its own threads as well. */
    struct UridMap
    {
        std::mutex mutex;
        // An entry's position gives its number, so entries may only be appended; removing or
        // reordering one would change numbers the plug-in already holds.
        std::vector<std::string> uris;
        // The C callback gets this object back through the handle, so the table must stay at its
        // address for as long as an instance uses it.
        LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); } };

        // Numbers start at 1 because LV2 reserves 0 for "no URID". The first URI is stored at
        // index 0 and returns 1, the second returns 2, and asking for the first again finds index
        // 0 and returns 1.
        LV2_URID map (const char* uri)
        {
            // The lock covers the search and the append together; otherwise two threads could both
            // miss a new URI and give it two numbers.
            const std::lock_guard<std::mutex> lock (mutex);
            for (size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri)
                    return (LV2_URID) (i + 1);
            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }

        LV2_URID map (const juce::String& uri) { return map (uri.toRawUTF8()); }
    };

    struct World
    {
        LilvWorld* world = lilv_world_new();
        // Owned by the world, so it is not freed separately. It stays null when the bundle does
        // not declare the expected URI, which is why the tests assert on it before they use it.
        const LilvPlugin* plugin = nullptr;

        World()
        {
            auto* bundle = lilv_new_file_uri (world, nullptr, bundlePath.toRawUTF8());
            // Only this bundle is loaded, not the system's LV2 path, so an installed copy with the
            // same URI cannot be picked up instead.
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);
            auto* uri = node (pluginUri);
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            // Loading the bundle reads its manifest; this also reads the files the manifest points
            // to for the plug-in, which the direct queries in objects() depend on.
            lilv_world_load_resource (world, uri);
            lilv_node_free (uri);
        }

        ~World() { lilv_world_free (world); }

        // The caller owns the returned node and must release it with lilv_node_free.
        LilvNode* node (const juce::String& uri) const { return lilv_new_uri (world, uri.toRawUTF8()); }

        /** The objects of subject / predicate as text (URIs, literals and numbers alike). */
        std::vector<std::string> objects (const juce::String& subject, const juce::String& predicate) const
        {
            auto* s = node (subject);
            auto* p = node (predicate);
            std::vector<std::string> result;
            auto* found = lilv_world_find_nodes (world, s, p, nullptr);
            LILV_FOREACH (nodes, i, found)
                result.emplace_back (lilv_node_as_string (lilv_nodes_get (found, i)));
            lilv_nodes_free (found);
            lilv_node_free (s);
            lilv_node_free (p);
            return result;
        }

        std::string object (const juce::String& subject, const juce::String& predicate) const
        {
            const auto all = objects (subject, predicate);
            return all.size() == 1 ? all.front() : std::string (all.empty() ? "<none>" : "<several>");
        }
    };

    /** One instance in the host, its ports connected, the values it sent collected per property. */
    struct Instance
    {
        // Held by reference: the world and the table must outlive the instance. The tests ensure
        // this by keeping both in the fixture and the instances as locals.
        World& world;
        UridMap& urids;
        LilvInstance* instance = nullptr;

        std::array<std::vector<float>, 4> audio;
        std::vector<float> controls;
        // Atoms are laid out on 64-bit boundaries, so both buffers need 8-byte alignment before
        // they can be read as sequences.
        alignas (8) std::array<std::uint8_t, 1 << 16> input {}, output {};
        // A member rather than a constructor local because the option below passes its address,
        // not its value.
        int32_t maxBlock = (int32_t) blockSize;

        // Keyed by the property's number, with the latest value winning. Blocks add to it and
        // never empty it, so a test that wants only fresh values must clear it first.
        std::map<LV2_URID, float> heard;
        // Writers queued here run inside the next runBlock(), in the order they were added, and
        // are then dropped.
        std::vector<std::function<void (LV2_Atom_Forge&)>> toSend;

        LV2_URID atomObject, atomFloat, atomInt, atomBool, atomUrid, patchSet, patchGet, patchProperty, patchValue;

        Instance (World& w, UridMap& u) : world (w), urids (u)
        {
            atomObject = urids.map (LV2_ATOM__Object);
            atomFloat = urids.map (LV2_ATOM__Float);
            atomInt = urids.map (LV2_ATOM__Int);
            atomBool = urids.map (LV2_ATOM__Bool);
            atomUrid = urids.map (LV2_ATOM__URID);
            patchSet = urids.map (LV2_PATCH__Set);
            patchGet = urids.map (LV2_PATCH__Get);
            patchProperty = urids.map (LV2_PATCH__property);
            patchValue = urids.map (LV2_PATCH__value);

            // The entry with key 0 and a null value ends the list, as the null pointer ends the
            // feature list below.
            const LV2_Options_Option options[] {
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
            };
            const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
            const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
            const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
            const LV2_Feature* features[] { &mapFeature, &optionsFeature, &bounded, nullptr };

            instance = lilv_plugin_instantiate (world.plugin, 48000.0, features);
            // Ports and buffers are left unset here; the destructor skips a null instance and the
            // tests assert on it before running a block.
            if (instance == nullptr)
                return;

            const auto numPorts = lilv_plugin_get_num_ports (world.plugin);
            // Sized once, before any port is connected: the plug-in keeps pointers to these
            // elements, and a later resize could move them.
            controls.assign (numPorts, 0.0f);
            std::vector<float> defaults (numPorts, 0.0f);
            lilv_plugin_get_port_ranges_float (world.plugin, nullptr, nullptr, defaults.data());
            auto* audioClass = world.node (LV2_CORE__AudioPort);
            auto* atomClass = world.node (LV2_ATOM__AtomPort);
            auto* inputClass = world.node (LV2_CORE__InputPort);
            size_t nextAudio = 0;

            for (uint32_t index = 0; index < numPorts; ++index)
            {
                const auto* port = lilv_plugin_get_port_by_index (world.plugin, index);
                void* data = nullptr;

                // The vector is stored in the array first and its data pointer taken afterwards,
                // so the connected memory lives as long as the instance.
                if (lilv_port_is_a (world.plugin, port, audioClass) && nextAudio < audio.size())
                    data = (audio[nextAudio++] = std::vector<float> (blockSize, 0.0f)).data();
                else if (lilv_port_is_a (world.plugin, port, atomClass))
                    data = lilv_port_is_a (world.plugin, port, inputClass) ? input.data() : output.data();
                else
                    data = &(controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index]);

                lilv_instance_connect_port (instance, index, data);
            }

            for (auto* n : { audioClass, atomClass, inputClass })
                lilv_node_free (n);

            // Activation comes after the loop so that every port already has memory behind it.
            lilv_instance_activate (instance);
        }

        ~Instance()
        {
            if (instance != nullptr)
            {
                // Mirrors the activation in the constructor: LV2 wants an active instance
                // deactivated before it is freed.
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        void sendGet()
        {
            toSend.push_back ([this] (LV2_Atom_Forge& forge)
            {
                LV2_Atom_Forge_Frame frame;
                // The object names no property, which makes it a request for all of them rather
                // than for one.
                lv2_atom_forge_object (&forge, &frame, 0, patchGet);
                lv2_atom_forge_pop (&forge, &frame);
            });
        }

        /** A patch:Set with the value in the atom type the bundle declares for the property. */
        void sendSet (const juce::String& id, LV2_URID type, float value)
        {
            // Everything is captured by value because the writer runs later, in runBlock(), when
            // the caller's arguments may be gone.
            toSend.push_back ([this, id, type, value] (LV2_Atom_Forge& forge)
            {
                LV2_Atom_Forge_Frame frame;
                lv2_atom_forge_object (&forge, &frame, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, urids.map (propertyUri (id)));
                lv2_atom_forge_key (&forge, patchValue);
                // The value arrives as a float for each type: 1.0 becomes true for a switch, 3.0
                // becomes the integer 3 for a choice, and other types are written as a float.
                if (type == atomBool)
                    lv2_atom_forge_bool (&forge, value > 0.5f);
                else if (type == atomInt)
                    lv2_atom_forge_int (&forge, juce::roundToInt (value));
                else
                    lv2_atom_forge_float (&forge, value);
                lv2_atom_forge_pop (&forge, &frame);
            });
        }

        // One host cycle: pack the queued messages into the input sequence, offer the output
        // buffer, run, then collect the patch:Set messages that came back.
        void runBlock()
        {
            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &urids.feature);
            // Writing restarts at the front of the buffer each time, so nothing from the previous
            // block is sent again.
            lv2_atom_forge_set_buffer (&forge, input.data(), input.size());
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            for (auto& write : toSend)
            {
                // Each event in a sequence needs a time stamp before its body; frame 0 makes all
                // queued messages take effect at the start of the block.
                lv2_atom_forge_frame_time (&forge, 0);
                write (forge);
            }
            toSend.clear();
            lv2_atom_forge_pop (&forge, &sequence);

            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
            // Before a run, an output atom's size tells the plug-in how much room follows the
            // 8-byte header: 65536 - 8 = 65528 bytes. The plug-in replaces size and type with
            // those of its own sequence, so both must be set again before every run.
            out->atom.size = (uint32_t) (output.size() - sizeof (LV2_Atom));
            out->atom.type = urids.map (LV2_ATOM__Chunk);

            lilv_instance_run (instance, blockSize);

            for (auto* event = lv2_atom_sequence_begin (&out->body); ! lv2_atom_sequence_is_end (&out->body, out->atom.size, event);
                 event = lv2_atom_sequence_next (event))
            {
                if (event->body.type != atomObject)
                    continue;
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                if (object->body.otype != patchSet)
                    continue;
                // Both start as null because the lookup leaves a pointer untouched when its key is
                // absent, and the test below relies on that.
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
                // Only float values are recorded. A property sent in another atom type would stay
                // out of the map and show up as missing in stale().
                if (property != nullptr && property->type == atomUrid && value != nullptr && value->type == atomFloat)
                    heard[reinterpret_cast<const LV2_Atom_URID*> (property)->body] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            }
        }

        /** Runs blocks, as a host's audio thread would, until `done` holds or a generous deadline passes. */
        bool runUntil (const std::function<bool()>& done)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + vyxtest::defaultPollTimeoutMs;
            for (;;)
            {
                // A block runs before the condition is tested, so the condition sees its results,
                // and success in the last block still counts even if the deadline has passed
                // meanwhile.
                runBlock();
                if (done())
                    return true;
                if (juce::Time::getMillisecondCounter() > deadline)
                    return false;
                // The pause gives the plug-in's other threads time to work between blocks.
                juce::Thread::sleep (2);
            }
        }

        /** The state the plug-in saves, through its state interface. */
        std::string save()
        {
            const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
            std::string text;
            // The store callback cannot capture, since LV2 takes a plain function pointer, so the
            // string to fill travels as the handle. It ignores the key and keeps the bytes of the
            // latest call.
            iface->save (lilv_instance_get_handle (instance),
                         [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
                         {
                             static_cast<std::string*> (handle)->assign (static_cast<const char*> (value), size);
                             return (LV2_State_Status) LV2_STATE_SUCCESS;
                         },
                         &text, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
            return text;
        }

        void restore (std::string text)
        {
            const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
            // Keeps the text alive on the stack until restore() returns, because the callback
            // hands out a pointer into it. The callback answers any key with this same text,
            // matching how save() ignores keys.
            struct Stored { std::string text; LV2_URID stringType; } stored { std::move (text), urids.map (LV2_ATOM__String) };
            iface->restore (lilv_instance_get_handle (instance),
                            [] (LV2_State_Handle handle, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
                            {
                                auto& s = *static_cast<Stored*> (handle);
                                *size = s.text.size();
                                *type = s.stringType;
                                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                                return s.text.data();
                            },
                            &stored, 0, nullptr);
        }

        /** Every parameter's plain value in the plug-in's saved state. */
        std::map<juce::String, float> savedValues()
        {
            std::map<juce::String, float> values;
            const auto text = save();
            juce::MemoryBlock block;
            // Undoes the layers of the saved text: base64 to a binary block, then to XML with one
            // PARAM element per parameter. Going through c_str() stops at the first zero byte, so
            // a terminator counted in the saved size does no harm. If the XML cannot be read the
            // map stays empty, and the count check in the fixture then fails.
            block.fromBase64Encoding (juce::String (text.c_str()));
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
                for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                    values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
            return values;
        }

        /** What the host heard for `id`, if anything. */
        std::optional<float> heardValue (const juce::String& id)
        {
            // An empty result means the property was never heard, which a plain 0 could not
            // express, since 0 is a valid value.
            const auto found = heard.find (urids.map (propertyUri (id)));
            return found == heard.end() ? std::nullopt : std::optional<float> (found->second);
        }

        /** Which of the program's parameters the host holds no value for, or another value than the plug-in's. */
        juce::StringArray stale (const std::map<juce::String, float>& saved)
        {
            juce::StringArray result;
            for (const auto& [id, value] : saved)
            {
                const auto host = heardValue (id);
                // The tolerance is 0.001 for values up to 1 in size and grows with larger ones:
                // for 480 it is 0.48, so 480.4 counts as equal and 481 as stale.
                if (! host.has_value() || std::abs (*host - value) > 1.0e-3f * juce::jmax (1.0f, std::abs (value)))
                    result.add (id);
            }
            return result;
        }
    };

    /** The plug-in has left its parameter defaults: its start-up preset has arrived. */
    bool leftDefaults (const std::map<juce::String, float>& saved)
    {
        // A fresh processor supplies the ranges and defaults. Values are compared on the 0 to 1
        // scale, so one threshold suits gains, times and frequencies alike; ids it does not know
        // are skipped.
        const auto ours = makePlugin();
        for (const auto& [id, value] : saved)
            if (auto* parameter = findParameter (*ours, id))
                if (std::abs (parameter->convertTo0to1 (value) - parameter->getDefaultValue()) > 1.0e-3f)
                    return true;
        return false;
    }
}

class Lv2Host : public HostConditions
{
protected:
    World world;
    UridMap urids;

    /** Waits until the host holds every one of the 102 values, each the plug-in's own. */
    static void expectHostHoldsEveryValue (Instance& instance, const std::function<bool (const std::map<juce::String, float>&)>& settled)
    {
        // Declared outside the polling lambda so that the failure message can report the last
        // attempt.
        std::map<juce::String, float> saved;
        juce::StringArray stale;
        const bool done = instance.runUntil ([&]
        {
            saved = instance.savedValues();
            stale = instance.stale (saved);
            // The count comes first because an empty or partial state would otherwise give an
            // empty stale list and pass.
            return saved.size() == 102u && stale.isEmpty() && settled (saved);
        });
        EXPECT_TRUE (done) << "heard " << instance.heard.size() << " of 102 properties; stale or missing: "
                           << stale.joinIntoString (", ") << (settled (saved) ? "" : " (and the plug-in never reached the awaited state)");
    }
};

// The steps build on each other: the edits wait until the start-up preset has arrived, and the
// edited values become the reference for the second instance.
TEST_F (Lv2Host, HearsEveryValueAfterInstantiationRestoreAndPatchGet)
{
    ASSERT_NE (world.plugin, nullptr) << bundlePath;
    Instance first (world, urids);
    ASSERT_NE (first.instance, nullptr);

    // The plug-in loads its start-up preset by itself: the host learns all of it.
    expectHostHoldsEveryValue (first, leftDefaults);

    // Values a host sets, switches and choices in the atom types the bundle declares for them.
    first.sendSet ("inputGain", first.atomFloat, 7.5f);
    first.sendSet ("delayRackTime", first.atomFloat, 480.0f);
    first.sendSet ("channelSwitch", first.atomBool, 1.0f);
    first.sendSet ("delayRackDivision", first.atomInt, 3.0f);
    // A single block delivers all four messages. The values are then read from the plug-in's
    // state, so this part does not depend on what it reports back.
    first.runBlock();
    const auto edited = first.savedValues();
    EXPECT_NEAR (edited.at ("inputGain"), 7.5f, 1.0e-3f);
    EXPECT_NEAR (edited.at ("delayRackTime"), 480.0f, 1.0e-3f);
    EXPECT_EQ (edited.at ("channelSwitch"), 1.0f);
    EXPECT_EQ (edited.at ("delayRackDivision"), 3.0f);

    // A patch:Get is answered with every value.
    first.heard.clear();
    // With the map emptied just before, values heard at start-up cannot satisfy the check; each
    // one must arrive again.
    first.sendGet();
    expectHostHoldsEveryValue (first, [] (const auto&) { return true; });

    // A second instance, settled on its own start-up preset, then given the first one's state.
    Instance second (world, urids);
    ASSERT_NE (second.instance, nullptr);
    // Settling first keeps the second instance's own preset from arriving after the restore and
    // replacing the restored values.
    expectHostHoldsEveryValue (second, leftDefaults);
    second.heard.clear();
    second.restore (first.save());
    // Full equality of the maps is required here, as both are parsed from saved states; the
    // tolerance in stale() applies only to what the host heard.
    expectHostHoldsEveryValue (second, [&] (const auto& saved) { return saved == edited; });
}

TEST_F (Lv2Host, DescribesAnAmplifierWithUnitsSwitchesChoicesAndNoBlankFields)
{
    ASSERT_NE (world.plugin, nullptr) << bundlePath;
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#", units = "http://lv2plug.in/ns/extensions/units#";
    const juce::String rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#", rdfs = "http://www.w3.org/2000/01/rdf-schema#";
    const juce::String atom = "http://lv2plug.in/ns/ext/atom#";

    const auto types = world.objects (pluginUri, rdf + "type");
    EXPECT_NE (std::find (types.begin(), types.end(), (lv2 + "AmplifierPlugin").toStdString()), types.end());

    // Units, by the program's own parameter texts.
    const std::pair<const char*, const char*> unitCases[] = {
        { "inputGain", "db" }, { "gateThreshold", "db" }, { "cab1Vol", "db" }, { "delayRackTime", "ms" },
        { "cab2Delay", "ms" }, { "reverbRackHpf", "hz" }, { "chorusRackRate", "hz" }, { "preampLowPassFreq", "hz" },
        { "snapPedalSnap", "pc" }, { "ampCh1Bass", nullptr }, { "delayRackMix", nullptr }, { "reverbRackDecay", nullptr },
    };
    for (const auto& [id, unit] : unitCases)
        EXPECT_EQ (world.object (propertyUri (id), units + "unit"), unit == nullptr ? "<none>" : (units + unit).toStdString()) << id;

    // Every parameter: its name, its range around its default, switches and choices with their labels.
    const auto ours = makePlugin();
    int switches = 0, choices = 0;
    for (auto* parameter : ours->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto subject = propertyUri (ranged->getParameterID());
        SCOPED_TRACE (subject);
        EXPECT_EQ (world.object (subject, rdfs + "label"), ranged->getName (1024).toStdString());

        const auto number = [&] (const char* predicate) { return (float) std::atof (world.object (subject, lv2 + predicate).c_str()); };
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (number ("minimum"), range.start);
        EXPECT_FLOAT_EQ (number ("maximum"), range.end);
        // The default is converted from 0 to 1 into plain units and may differ by a thousandth of
        // the range: for a range 1000 wide, by 1.
        EXPECT_NEAR (number ("default"), range.convertFrom0to1 (ranged->getDefaultValue()), 1.0e-3f * (range.end - range.start));

        const auto properties = world.objects (subject, lv2 + "portProperty");
        const auto has = [&] (const char* property) { return std::find (properties.begin(), properties.end(), (lv2 + property).toStdString()) != properties.end(); };
        auto* points = world.node (subject);
        auto* scalePoint = world.node (lv2 + "scalePoint");
        auto* labelNode = world.node (rdfs + "label");
        auto* valueNode = world.node (rdf + "value");
        std::map<int, std::string> labels;
        auto* found = lilv_world_find_nodes (world.world, points, scalePoint, nullptr);
        LILV_FOREACH (nodes, i, found)
        {
            const auto* point = lilv_nodes_get (found, i);
            auto* label = lilv_world_get (world.world, point, labelNode, nullptr);
            auto* value = lilv_world_get (world.world, point, valueNode, nullptr);
            if (label != nullptr && value != nullptr)
                labels[lilv_node_as_int (value)] = lilv_node_as_string (label);
            // lilv_world_get returns nodes the caller owns, unlike the point itself, which belongs
            // to the collection.
            lilv_node_free (label);
            lilv_node_free (value);
        }
        lilv_nodes_free (found);
        for (auto* n : { points, scalePoint, labelNode, valueNode })
            lilv_node_free (n);

        if (ranged->isBoolean() || ranged->isDiscrete())
        {
            // The boolean test decides first, so a switch that also reports itself as discrete is
            // not counted as a choice.
            const bool isSwitch = ranged->isBoolean();
            (isSwitch ? switches : choices)++;
            EXPECT_EQ (world.object (subject, rdfs + "range"), (atom + (isSwitch ? "Bool" : "Int")).toStdString());
            EXPECT_TRUE (has (isSwitch ? "toggled" : "enumeration"));
            // Plain values, each with the text the plug-in shows for it.
            for (int plain = (int) range.start; plain <= (int) range.end; ++plain)
            {
                const auto text = ranged->getText (range.convertTo0to1 ((float) plain), 1024);
                // A step whose text is just its number needs no label: 3 shown as "3" is skipped,
                // while any other text must match exactly. Looking up an absent label yields an
                // empty string, which then fails the comparison.
                if (text != juce::String (plain))
                {
                    EXPECT_EQ (labels[plain], text.toStdString()) << plain;
                }
            }
        }
        else
        {
            EXPECT_TRUE (labels.empty());
            EXPECT_FALSE (has ("toggled") || has ("enumeration"));
        }
    }
    EXPECT_GT (switches, 0);
    EXPECT_EQ (choices, 2);

    // Presets a host lists all have a name.
    auto* presetClass = world.node ("http://lv2plug.in/ns/ext/presets#Preset");
    auto* presets = lilv_plugin_get_related (world.plugin, presetClass);
    LILV_FOREACH (nodes, i, presets)
    {
        const juce::String preset = lilv_node_as_uri (lilv_nodes_get (presets, i));
        // A preset's label may be in a file of its own that lilv reads only on request, so the
        // query below needs this first.
        lilv_world_load_resource (world.world, lilv_nodes_get (presets, i));
        const auto label = world.object (preset, rdfs + "label");
        EXPECT_TRUE (label != "<none>" && ! juce::String (label).trim().isEmpty()) << preset;
    }
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);

    // The maintainer: a name, and addresses only where there are real ones (none that point into the bundle).
    auto* author = lilv_plugin_get_author_name (world.plugin);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author), "Vyxalor");
    lilv_node_free (author);
    for (auto* address : { lilv_plugin_get_author_homepage (world.plugin), lilv_plugin_get_author_email (world.plugin) })
    {
        // A missing address is accepted. An empty or relative one in the description would resolve
        // against the bundle and show up as a file: URI.
        if (address != nullptr)
        {
            EXPECT_FALSE (juce::String (lilv_node_as_string (address)).startsWith ("file:")) << lilv_node_as_string (address);
        }
        lilv_node_free (address);
    }
    for (const auto& license : world.objects (pluginUri, "http://usefulinc.com/ns/doap#license"))
        EXPECT_FALSE (juce::String (license).startsWith ("file:")) << license;

    // ui:noUserResize is a feature the editor may be given, not an interface it offers.
    const auto ui = pluginUri + ":UI";
    const juce::String uiNs = "http://lv2plug.in/ns/extensions/ui#";
    auto* uiNode = world.node (ui);
    // The editor's description has to be loaded before it is queried, as with the presets.
    lilv_world_load_resource (world.world, uiNode);
    lilv_node_free (uiNode);
    const auto extensions = world.objects (ui, lv2 + "extensionData");
    const auto optional = world.objects (ui, lv2 + "optionalFeature");
    // Guards the next check: if the editor's description had not been loaded, a count of 0 would
    // pass without proving anything.
    EXPECT_FALSE (extensions.empty());
    EXPECT_EQ (std::count (extensions.begin(), extensions.end(), (uiNs + "noUserResize").toStdString()), 0);
    EXPECT_EQ (std::count (optional.begin(), optional.end(), (uiNs + "noUserResize").toStdString()), 1);
}
