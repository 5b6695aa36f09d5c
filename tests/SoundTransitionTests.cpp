// What a player hears while changing things: no clicks, chirps or zipper noise from a control
// change, the cabinet level the same at every sample rate, and exact silence from silence.
// Everything runs through createPluginFilter() as a host would drive it.
#include "support/HostHarness.h"

#include "resources/EmbeddedResources.h"
#include "processor/PluginProcessor.h"
#include "state/FactoryPresetInstaller.h"

#include <array>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace vyxhost;

namespace
{
    using Settings = std::vector<std::pair<std::string, float>>;

    /** A held chord with a slow vibrato: steady enough that its sound above 12 kHz stays level. */
    juce::AudioBuffer<float> makeSustainedChord (double sampleRate, int numSamples)
    {
        // The highest partial is six times 329.63 Hz, about 1978 Hz, so the input has next to
        // nothing above 12 kHz and what is measured there was made by the processor. The list must
        // hold as many notes as phase has elements, since phase.size() drives the loop.
        static const double notesHz[] = { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
        juce::AudioBuffer<float> buffer (2, numSamples);
        const auto twoPi = juce::MathConstants<double>::twoPi;
        std::array<double, 6> phase {};

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double vibrato = 1.0 + 0.002 * std::sin (twoPi * 5.0 * t);
            double s = 0.0;

            for (size_t n = 0; n < phase.size(); ++n)
            {
                // Phase is summed sample by sample instead of computed as frequency times t,
                // because with a changing frequency that product would swing ever wider as t
                // grows.
                phase[n] += twoPi * notesHz[n] * vibrato / sampleRate;
                for (int h = 1; h <= 6; ++h)
                    s += std::sin (phase[n] * h + 0.7 * h) / h;
            }

            const auto value = (float) (0.05 * s);
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, 0.9f * value);
        }

        return buffer;
    }

    // Returns the preset's parameters as id and value in file order, or an empty list if the
    // resource is not found or is not valid XML.
    Settings readFactoryPreset (const char* fileName)
    {
        // Resources are looked up with an underscore for each character that is not a letter or
        // digit: "Big Delay Boy.vyx" becomes Big_Delay_Boy_vyx. A name already in that form passes
        // through unchanged, so resource names work here as well as file names.
        juce::String resource (fileName);
        for (int i = 0; i < resource.length(); ++i)
            if (! juce::CharacterFunctions::isLetterOrDigit (resource[i]))
                resource = resource.replaceSection (i, 1, "_");

        int size = 0;
        const auto* data = findEmbeddedResource (resource.toRawUTF8(), size);
        Settings settings;
        if (data == nullptr)
            return settings;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data), size));
        if (xml != nullptr)
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                settings.emplace_back (param->getStringAttribute ("id").toStdString(),
                                       (float) param->getDoubleAttribute ("value"));
        return settings;
    }

    // Keeps duplicates: b goes behind a, and apply() sets entries in order, so b wins. With
    // cabBlend 0.5 in a and cabBlend 0 in b, the blend ends up at 0.
    Settings operator+ (Settings a, const Settings& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    /** Energy above 12 kHz: an eighth-order Butterworth high-pass over both channels. */
    std::vector<double> energyAbove12k (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        // The Q values of the four second-order sections. Their product is about 0.707, which puts
        // the whole cascade 3 dB down at 12 kHz; changing one alone spoils the flat passband.
        static const double qs[] = { 0.50979558, 0.60134489, 0.89997622, 2.56291545 };
        std::vector<double> energy ((size_t) audio.getNumSamples(), 0.0);

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            // Built anew for each channel, so that the filter memory of one does not ring into the
            // next.
            std::vector<juce::dsp::IIR::Filter<double>> filters;
            for (auto q : qs)
                filters.emplace_back (juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, 12000.0, q));

            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                double x = audio.getSample (ch, i);
                for (auto& f : filters)
                    x = f.processSample (x);
                // Squares are added over the channels, so a click of opposite sign in left and
                // right cannot cancel.
                energy[(size_t) i] += x * x;
            }
        }

        return energy;
    }

    // The range is half-open: `from` counts, `to` does not. Both must lie within e, as nothing is
    // checked here.
    double sum (const std::vector<double>& e, int from, int to)
    {
        double total = 0.0;
        for (int i = from; i < to; ++i)
            total += e[(size_t) i];
        return total;
    }

    // Takes an energy, hence the factor 10 and not 20. The tiny addend keeps silence finite, at
    // -300 dB.
    double toDb (double energy) { return 10.0 * std::log10 (energy + 1.0e-30); }

    // Throws rather than returning null, so callers can use the reference at once; GoogleTest
    // reports the exception as a failure of the test.
    VyxQorAmpAudioProcessor& vyxOf (juce::AudioProcessor& p)
    {
        auto* vyx = dynamic_cast<VyxQorAmpAudioProcessor*> (&p);
        if (vyx == nullptr)
            throw std::runtime_error ("createPluginFilter() made something else");
        return *vyx;
    }

    /** A fresh processor on parameter defaults alone (no preset files), stereo in and out. */
    Plugin makeQuietPlugin()
    {
        auto p = makePlugin();
        auto& vyx = vyxOf (*p);
        // Both flags are raised before anything is prepared or rendered, so that the processor
        // takes these jobs as done and the parameters stay where they are.
        vyx.factoryPresetsInstalled = true;
        vyx.defaultPresetHandled = true;
        setLayout (*p, 2, 2);
        return p;
    }

    void apply (juce::AudioProcessor& p, const Settings& settings)
    {
        for (const auto& [id, value] : settings)
            setPlain (p, id.c_str(), value);
    }

    /** Renders `input` in host blocks, running the processor's message-thread work after every
        block as a host's message thread would; `atBlock` may change settings before a block. */
    juce::AudioBuffer<float> renderServiced (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize,
                                             const std::function<void (int position)>& atBlock = {})
    {
        auto& vyx = vyxOf (p);
        // Runs once ahead of the first block too, so that message-thread work left over from the
        // setup is done before audio starts.
        vyx.rtAsync.timerCallback();
        int position = 0;

        return render (p, input, [blockSize] { return blockSize; }, [&] (int)
        {
            // The pending work comes first, then the new settings: what atBlock changes meets at
            // least one block of audio before its own message-thread work runs, as a host could
            // have it.
            vyx.rtAsync.timerCallback();
            if (atBlock)
                atBlock (position);
            // Moves in whole blocks, so a caller that waits for a certain position must round it
            // to a multiple of blockSize, or its change never happens.
            position += blockSize;
        });
    }

    struct Change
    {
        // Not owned: this must point to text that outlives the registered tests, such as a string
        // literal.
        const char* what;
        Settings before, change;
        Settings earlier = {}; // applied 0.5 s before the change
    };

    // The test's name and CTest's listing show what changed, not the object's bytes.
    void PrintTo (const Change& c, std::ostream* os) { *os << c.what; }

    struct Measured
    {
        // Energies above 12 kHz in dB, all scaled to the same 60 ms, so that they compare
        // directly.
        double beforeDb, afterDb, transientDb;
    };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    // Rounded down to the start of a block, since position takes no other values: 76800 samples,
    // or 300 blocks.
    constexpr int changeAt = (int) (1.6 * rate) / blockSize * blockSize;
    constexpr int window = (int) (0.060 * rate);

    Measured measure (const Change& c)
    {
        auto p = makeQuietPlugin();
        apply (*p, c.before);
        // The starting settings go in before prepare(), so playback begins with them, and the 1.6
        // s up to the change leave time to settle.
        prepare (*p, rate, blockSize);

        // Half a second is 24000 samples, rounded down to 93 blocks or 23808 samples, which puts
        // the earlier change at 52992.
        const int earlierAt = changeAt - (int) (0.5 * rate) / blockSize * blockSize;
        const auto input = makeSustainedChord (rate, changeAt + (int) (1.5 * rate));
        const auto out = renderServiced (*p, input, blockSize, [&] (int position)
        {
            if (position == earlierAt)
                apply (*p, c.earlier);
            if (position == changeAt)
                apply (*p, c.change);
        });

        const auto e = energyAbove12k (out, rate);
        // Steady states as energy per 60 ms, averaged over 300 ms before the change and over
        // 300 ms once everything has settled after it.
        const int span = (int) (0.3 * rate);
        // Scales a sum over 300 ms to the length of the transient window: 2880 / 14400 = 0.2.
        const auto perWindow = (double) window / span;
        // The second steady span runs from sample 129600 to 144000, inside the 148800 samples of
        // input; a longer span or a later start needs a longer input.
        const int afterFrom = changeAt + (int) (1.1 * rate);

        return { toDb (sum (e, changeAt - span, changeAt) * perWindow),
                 toDb (sum (e, afterFrom, afterFrom + span) * perWindow),
                 toDb (sum (e, changeAt, changeAt + window)) };
    }

    // A list of one entry holding the switch at `from`; listedChanges() calls it with both values,
    // once for the start and once for the change.
    Settings flipped (const char* id, bool from)
    {
        return { { id, from ? 1.0f : 0.0f } };
    }

    // GoogleTest calls this while registering the tests, before any fixture exists, so it must not
    // rely on the temporary home or on JUCE being initialised.
    std::vector<Change> listedChanges()
    {
        // The cab EQ on and a little room, so that their neighbours are in play too.
        const Settings base { { "cabEqBypass", 0.0f }, { "cabBlend", 0.5f } };
        const Settings delayOn { { "delayRackOn", 1.0f }, { "delayRackFeedback", 0.6f }, { "delayRackMix", 0.4f } };

        // Each row gives name, start, change and, where needed, the earlier change. "delay time 20
        // -> 2000 ms while off" thus starts with the delay on at 20 ms, switches it off at sample
        // 52992 and moves the time at 76800.
        std::vector<Change> changes {
            { "cab1Delay 0 -> 2 ms", base, { { "cab1Delay", 2.0f } } },
            { "cab2Delay 0 -> 2 ms", base, { { "cab2Delay", 2.0f } } },
            { "cab1Delay 2 -> 0 ms", base + Settings { { "cab1Delay", 2.0f } }, { { "cab1Delay", 0.0f } } },
            { "delay time 20 -> 2000 ms while off", base + delayOn + Settings { { "delayRackTime", 20.0f } },
              { { "delayRackTime", 2000.0f } }, { { "delayRackOn", 0.0f } } },
            { "delay time 20 -> 2000 ms as it switches off", base + delayOn + Settings { { "delayRackTime", 20.0f } },
              { { "delayRackOn", 0.0f }, { "delayRackTime", 2000.0f } } },
            { "delay time 620 -> 250 ms as it switches off", base + delayOn + Settings { { "delayRackTime", 620.0f } },
              { { "delayRackOn", 0.0f }, { "delayRackTime", 250.0f } } },
            { "delay time 2000 -> 20 ms as it switches on", base + Settings { { "delayRackTime", 2000.0f } },
              delayOn + Settings { { "delayRackTime", 20.0f } } },
            { "preset Big Delay Boy -> Rock Beast", readFactoryPreset ("Big Delay Boy.vyx"), readFactoryPreset ("Rock Beast.vyx") },
            { "preset 80s Banger -> Fingerpicking", readFactoryPreset ("80s Banger.vyx"), readFactoryPreset ("Fingerpicking.vyx") },
            { "preset Reverb N Delay -> Push Dem Mids", readFactoryPreset ("Reverb N Delay.vyx"), readFactoryPreset ("Push Dem Mids.vyx") },
            { "cab EQ low-pass 1000 -> 20000 Hz", base + Settings { { "cabEqLPF", 1000.0f } }, { { "cabEqLPF", 20000.0f } } },
            { "cab EQ low-pass 20000 -> 1000 Hz", base + Settings { { "cabEqLPF", 20000.0f } }, { { "cabEqLPF", 1000.0f } } },
            { "cab EQ high-pass 20 -> 400 Hz", base + Settings { { "cabEqHPF", 20.0f } }, { { "cabEqHPF", 400.0f } } },
            { "room mix 0 -> 0.6", base, { { "shortRoomMix", 0.6f } } },
            { "room mix 0.6 -> 0", base + Settings { { "shortRoomMix", 0.6f } }, { { "shortRoomMix", 0.0f } } },
            { "amp channel CLEAN -> CRUNCH", base, { { "channelSwitch", 1.0f } } },
            { "amp channel CRUNCH -> CLEAN", base + Settings { { "channelSwitch", 1.0f } }, { { "channelSwitch", 0.0f } } },
            { "cab blend 0 -> 1", base + Settings { { "cabBlend", 0.0f } }, { { "cabBlend", 1.0f } } },
            // The cabinet the blend left unheard for half a second comes back.
            { "cab blend 0.5 -> 0, then -> 1", base, { { "cabBlend", 1.0f } }, { { "cabBlend", 0.0f } } },
            { "cab blend 0.5 -> 1, then -> 0", base, { { "cabBlend", 0.0f } }, { { "cabBlend", 1.0f } } },
            { "cab 1 off at blend 0", base + Settings { { "cabBlend", 0.0f } }, { { "cab1On", 0.0f } } },
            { "cab 2 off at blend 1", base + Settings { { "cabBlend", 1.0f } }, { { "cab2On", 0.0f } } },
            { "cabinet 1 -> 12", base, { { "cab1Index", 12.0f } } },
            { "cabinet 7 -> 20 on cab 2", base, { { "cab2Index", 20.0f } } },
        };

        static const char* const switches[] = {
            "tabBypassPedals", "tabBypassAmp", "tabBypassCab", "tabBypassSfx",
            "snapPedalOn", "zeruridiPedalOn", "zovezPedalOn",
            "ampCh1SagOn", "ampCh1Bright", "ampCh1HPF", "ampCh1Djent", "ampCh1PowerAmp6L6",
            "cab1On", "cab2On", "cab1PhaseFlip", "cab2PhaseFlip", "cabBypass", "cabEqBypass",
            "unmudOn", "safeMode", "delayRackOn", "reverbRackOn", "chorusRackOn", "monoStereoMode",
        };

        // Each of the 24 switches is tried in both directions, which adds 48 changes. The flipped
        // value comes behind base, so it also holds for cabEqBypass, which base sets itself.
        for (const auto* id : switches)
            for (const bool from : { false, true })
                changes.push_back ({ id, base + flipped (id, from), flipped (id, ! from) });

        return changes;
    }
}

//==================================================================================================
struct SoundTransition : ::testing::TestWithParam<Change>
{
    // Declared before the JUCE initialiser, so that the temporary home is in place when JUCE
    // starts and goes only after JUCE has shut down.
    vyxtest::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
};

// A control change may glide, fade or crossfade, but its sound above 12 kHz in the 60 ms after it
// stays within 6 dB of the louder of the settled sounds before and after it.
TEST_P (SoundTransition, StaysWithinTheClickBound)
{
    const auto& c = GetParam();
    const auto m = measure (c);
    // The louder side counts because a change to a quieter sound still starts from the louder one;
    // measured against the quieter side, an ordinary fade-out could fail.
    const auto steady = std::max (m.beforeDb, m.afterDb);

    // 6 dB is about four times the energy. With -50 dB before and -40 dB after, a transient of up
    // to -34 dB passes.
    EXPECT_LE (m.transientDb, steady + 6.0)
        << c.what << ": " << juce::String (m.transientDb - steady, 1) << " dB over the steady sound (before "
        << juce::String (m.beforeDb, 1) << " dB, after " << juce::String (m.afterDb, 1) << " dB, first 60 ms "
        << juce::String (m.transientDb, 1) << " dB)";
}

INSTANTIATE_TEST_SUITE_P (Changes, SoundTransition, ::testing::ValuesIn (listedChanges()),
                          [] (const ::testing::TestParamInfo<Change>& tested)
                          {
                              // GoogleTest takes only letters, digits and underscores in these
                              // names, and no duplicates. "cab1Delay 0 -> 2 ms" at index 0 becomes
                              // cab1Delay_0__2_ms_0; the index keeps the two directions of a
                              // switch apart, since both carry the bare id.
                              auto name = juce::String (tested.param.what).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return (name.replaceCharacter (' ', '_') + "_" + juce::String (tested.index)).toStdString();
                          });

//==================================================================================================
namespace
{
    /** A user cabinet recorded at 44.1 kHz: a decaying noise burst, darkened as a speaker would. */
    AmpCore::UserIRBank::IR makeUserCabinet()
    {
        AmpCore::UserIRBank::IR ir;
        // Of the rates tested below just 44.1 kHz matches this one, so at the others the response
        // has to be converted.
        ir.sampleRate = 44100.0;
        ir.name = "Test Cab";
        ir.path = "/nowhere/Test Cab.wav";
        ir.buffer.setSize (1, 2048);

        // The fixed seed makes every call return the same response, so that levels taken at
        // different rates belong to one cabinet.
        juce::Random random (20);
        float smoothed[3] {};
        for (int i = 0; i < 2048; ++i)
        {
            // The noise falls to 1/e every 40 samples, and the extra 4 on the first sample puts a
            // strong peak at the start.
            float x = (random.nextFloat() * 2.0f - 1.0f) * std::exp ((float) -i / 40.0f) + (i == 0 ? 4.0f : 0.0f);
            // Three one-pole low-passes in series, each moving halfway to its input and handing
            // its new state on: a first sample of 4 becomes 2, then 1, then 0.5.
            for (auto& s : smoothed)
                x = s += 0.5f * (x - s);
            ir.buffer.setSample (0, i, x);
        }
        return ir;
    }

    /** Level in dB of the 1 kHz part of the output: a 1 kHz sine through CLEAN with cabinet 1 alone. */
    double cabinetLevelDb (double sampleRate, bool userCabinet)
    {
        auto p = makeQuietPlugin();
        auto& vyx = vyxOf (*p);
        apply (*p, { { "cab2On", 0.0f } });

        if (userCabinet)
        {
            std::vector<AmpCore::UserIRBank::IR> records;
            records.push_back (makeUserCabinet());
            // The bank is filled before the chains select from it. Both chains select, since the
            // processor runs in stereo.
            vyx.userIrBanks[0].set (std::move (records));
            vyx.leftChain.selectUserIR (1, 1);
            vyx.rightChain.selectUserIR (1, 1);
        }

        prepare (*p, sampleRate, 512);
        const auto length = (int) sampleRate;
        juce::AudioBuffer<float> input (2, length);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate));

        const auto out = renderServiced (*p, input, 512);
        // Without this check, a chain that had stayed on a factory cabinet could pass as the user
        // one with a perfectly steady level.
        EXPECT_EQ (vyx.leftChain.getCab1().getActiveIdentity().isUser, userCabinet);
        // The amp's harmonics and the images a resampled response keeps above its own band
        // differ with the rate; the cabinet's level is what it does to the played note.
        double c = 0.0, s = 0.0;
        // The first half second is left out as run-in. The rest is 500 full periods at each rate
        // used, for example 22050 samples at 44.1 kHz, so a constant offset and the harmonics drop
        // out of both sums.
        for (int i = length / 2; i < length; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate;
            c += out.getSample (0, i) * std::cos (phase);
            s += out.getSample (0, i) * std::sin (phase);
        }
        // A sine of amplitude A sums to A times half the sample count, so doubling and dividing by
        // the count gives A back. Taking the root over both sums makes the result independent of
        // the delay through the processor.
        const auto amplitude = 2.0 * std::sqrt (c * c + s * s) / (length - length / 2);
        return juce::Decibels::gainToDecibels (amplitude, -200.0);
    }
}

TEST (CabinetLevel, IsTheSameAtEverySampleRate)
{
    vyxtest::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    for (const bool user : { false, true })
    {
        const auto reference = cabinetLevelDb (48000.0, user);
        // A response resampled to twice the rate without rescaling has about twice the sum and
        // would play 6 dB louder at 96 kHz than at 48 kHz, far outside the 0.5 dB allowed.
        for (const double fs : { 44100.0, 96000.0, 192000.0 })
        {
            const auto level = cabinetLevelDb (fs, user);
            EXPECT_NEAR (level, reference, 0.5) << (user ? "user" : "factory") << " cabinet at " << fs << " Hz ("
                                                << level << " dB against " << reference << " dB at 48 kHz)";
        }
    }
}

//==================================================================================================
TEST (DigitalSilence, GivesExactZerosThroughFullGainAndTheWholeRack)
{
    vyxtest::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    auto p = makeQuietPlugin();
    setEverythingOn (*p);
    // Follows setEverythingOn(), so that these values are the ones that stand.
    apply (*p, { { "ampCh2Gain", 10.0f }, { "ampCh2Bloom", 10.0f }, { "cab1Delay", 1.3f }, { "cab2Delay", 0.7f },
                 { "shortRoomMix", 1.0f }, { "cabEqLPF", 20000.0f }, { "eq8k", 12.0f }, { "delayRackFeedback", 1.5f } });
    prepare (*p, rate, blockSize);

    juce::AudioBuffer<float> silence (2, (int) (2.0 * rate));
    silence.clear();
    // The controls move at sample 47872, the start of the last block that begins within the first
    // second, which leaves about a second of silence on either side.
    const auto out = renderServiced (*p, silence, blockSize, [&] (int position)
    {
        // Controls that move while nothing plays must not make anything up either.
        if (position == (int) rate / blockSize * blockSize)
            apply (*p, { { "cab1Delay", 0.0f }, { "cabEqLPF", 1000.0f }, { "shortRoomMix", 0.3f }, { "delayRackTime", 1500.0f } });
    });

    // The comparison has no tolerance, so even a denormal left in a filter or delay line fails.
    // ASSERT ends the test at the first such sample instead of reporting thousands.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), 0.0f) << "channel " << ch << ", sample " << i;
}

//==================================================================================================
// Hosts that skip silent plug-ins can only do so once the output is exact zeros: every factory
// preset, as it is and with the short room at full level, ends in digital silence within its
// reported tail (plus a second) after the input stops.
namespace
{
    struct TailCase
    {
        juce::String preset;   // the preset's resource name
        bool fullRoom = false;
    };

    void PrintTo (const TailCase& c, std::ostream* os) { *os << c.preset << (c.fullRoom ? " with the room at full level" : ""); }

    std::vector<TailCase> everyFactoryPreset()
    {
        std::vector<TailCase> cases;
        // The resource name serves twice, for finding the preset and as the test's name, so it has
        // to be made of letters, digits and underscores.
        for (const auto& preset : vyxstate::collectEmbeddedPresets (".vyx"))
            for (const bool fullRoom : { false, true })
                cases.push_back ({ preset.resourceName, fullRoom });
        return cases;
    }
}

class TailSilence : public ::testing::TestWithParam<TailCase> {};

TEST_P (TailSilence, OutputIsExactZerosOnceTheReportedTailIsOver)
{
    vyxtest::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    // A modest rate and long blocks keep the longest tails (over 20 s) cheap under the sanitizers.
    constexpr double fs = 44100.0;
    constexpr int block = 1024;

    const auto settings = readFactoryPreset (GetParam().preset.toRawUTF8());
    // Otherwise a preset that could not be read would go on to test the parameter defaults in its
    // place.
    ASSERT_FALSE (settings.empty());

    auto p = makeQuietPlugin();
    apply (*p, settings);
    if (GetParam().fullRoom)
        apply (*p, { { "shortRoomMix", 1.0f } });
    prepare (*p, fs, block);

    // Asked after the settings and prepare(), so that the answer belongs to this preset at this
    // rate.
    const double tail = p->getTailLengthSeconds();
    // An infinite tail could not be turned into the sample count computed below.
    ASSERT_TRUE (std::isfinite (tail)) << tail;

    const int played = (int) (0.6 * fs);
    // With a tail of 2 s, for example, the notes end at sample 26460 and zeros are due from 26460
    // + 3 * 44100 = 158760. The quarter second rendered beyond that is what the test inspects.
    const int zerosFrom = played + (int) std::ceil ((tail + 1.0) * fs);
    // Made at full length and then blanked from `played` on, so the notes break off and the rest
    // of the input is exact zeros.
    auto input = makeGuitarInput (fs, zerosFrom + (int) (0.25 * fs));
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        input.clear (ch, played, input.getNumSamples() - played);

    const auto out = renderFixed (*p, input, block);
    // Keeps a dead output from passing: silence throughout would leave lastSound at -1 and satisfy
    // the final check.
    EXPECT_GT (scan (out, 0, played).peak, 1.0e-3f) << "the notes are heard";

    // Each channel is searched backwards and left at its first nonzero sample; the larger index of
    // the channels is the last sound.
    int lastSound = -1;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = out.getNumSamples(); --i >= 0;)
            if (out.getSample (ch, i) != 0.0f)
            {
                lastSound = std::max (lastSound, i);
                break;
            }

    EXPECT_LT (lastSound, zerosFrom) << "sound until " << (lastSound - played) / fs << " s after the input stopped, "
                                     << "peak " << juce::Decibels::gainToDecibels (scan (out, zerosFrom).peak, -400.0f)
                                     << " dBFS after the tail of " << tail << " s and a second";
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, TailSilence, ::testing::ValuesIn (everyFactoryPreset()),
                          [] (const ::testing::TestParamInfo<TailCase>& row)
                          {
                              // No index is needed here: the preset's name tells the presets apart
                              // and the suffix its two cases.
                              return (row.param.preset + (row.param.fullRoom ? "_FullRoom" : "")).toStdString();
                          });
