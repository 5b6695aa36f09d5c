// Writes the factory preset files: for each name, the preset document the program writes for the
// default parameter set, overlaid by the optional table "<tables>/<name>.txt".
//
// Table format, one setting per line:   parameterId = value
// Values are in the parameter's own units (dB, Hz, ms, 0..10 knobs; 0/1 for switches, the index
// for choices). Blank lines and text after '#' are ignored. An unknown id, a repeated id, a value
// that is no plain number or lies outside the parameter's range, or a table without a preset of
// its name stops the tool, so a typo never ships silently.
//
// usage: vyx_write_presets <presets folder> [<tables folder>]

#include "processor/ParameterOnlyProcessor.h"
#include "processor/ParameterLayout.h"
#include "state/PresetDocument.h"
#include "state/PresetFileText.h"

#include <iostream>

namespace
{
    const char* const presetNames[] = {
        "80s Banger", "Big Delay Boy", "Boosted JayCeeEm 800", "Bout To Explode", "Clean Thick Chorus",
        "Default", "Expensive Ambiance", "Fingerpicking", "Good Ol RockNRoll", "If These Cleans Could Talk",
        "In Yo Face Solo", "Pop Punk 00s", "Push Dem Mids", "Reverb N Delay", "Rock Beast", "Rockstar",
        "Roomy Brit", "Spanky Funky", "The Warmest Clean", "Thick Rhythm", "Through A Telephone",
        "Tight Metal", "Who Said Rock Solo", "Whole Lotta Beans", "QJ Bethel Riff", "QJ Bethel",
        "QJ Cristaline Clean", "QJ Crunch", "QJ Hands", "QJ HiGain Amb Vib", "QJ HiGain",
        "QJ Open chords", "QJ Solo 1", "QJ Solo 2", "QJ Solo 80s",
    };

    // Owns the parameter set only: no engine, no timers of the program, nothing touched on disk.
    struct ParameterHost : vyxparams::ParameterOnlyProcessor
    {
        juce::AudioProcessorValueTreeState state { *this, nullptr, "VyxQorAmpParameters", vyxparams::createParameterLayout() };
    };

    bool applyTable (juce::AudioProcessorValueTreeState& state, const juce::File& table, juce::String& error)
    {
        juce::StringArray lines, seen;
        lines.addLines (table.loadFileAsString());

        for (int i = 0; i < lines.size(); ++i)
        {
            const auto where = table.getFileName() + ":" + juce::String (i + 1) + ": ";
            const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

            if (line.isEmpty())
                continue;

            if (! line.containsChar ('='))
            {
                error = where + "expected \"id = value\"";
                return false;
            }

            const auto id = line.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = line.fromFirstOccurrenceOf ("=", false, false).trim();
            auto* parameter = state.getParameter (id);

            if (parameter == nullptr || vyxstate::isUserInterfaceId (id))
            {
                error = where + "unknown parameter \"" + id + "\"";
                return false;
            }

            if (seen.contains (id))
            {
                error = where + "\"" + id + "\" given twice";
                return false;
            }

            double value = 0.0;
            const auto& range = parameter->getNormalisableRange();

            if (! vyxstate::parseStrictNumber (text, value) || value < range.start || value > range.end)
            {
                error = where + "\"" + text + "\" is no value of " + id + " ("
                        + juce::String (range.start) + " .. " + juce::String (range.end) + ")";
                return false;
            }

            seen.add (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        }

        return true;
    }

    bool writePreset (const juce::String& name, const juce::File& folder, const juce::File& tables, juce::String& error)
    {
        ParameterHost host;
        const auto table = tables.getChildFile (name + ".txt");

        if (tables != juce::File() && table.existsAsFile() && ! applyTable (host.state, table, error))
            return false;

        const auto tree = vyxstate::makePresetFileTree (host.state, {}, {}, false, 0, false, 0);
        const auto text = vyxstate::presetFileText (tree, host.state);
        const auto file = folder.getChildFile (name + ".vyx");

        if (text.isEmpty() || ! vyxstate::writePresetFile (file, text))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        // What was written must read back as a preset holding the values that were set.
        juce::MemoryBlock written;
        juce::ValueTree parsed;

        if (! file.loadFileAsData (written)
             || ! vyxstate::parsePresetDocument (host.state, written.getData(), (int) written.getSize(), parsed))
        {
            error = file.getFullPathName() + " does not read back as a preset";
            return false;
        }

        for (auto* p : host.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto expected = ranged->convertFrom0to1 (ranged->getValue());
            const auto stored = (float) (double) parsed.getChildWithProperty ("id", ranged->getParameterID())["value"];
            const auto& range = ranged->getNormalisableRange();

            if (std::abs (stored - expected) > 1.0e-4f * (range.end - range.start))
            {
                error = file.getFileName() + ": " + ranged->getParameterID() + " reads back as " + juce::String (stored)
                        + " instead of " + juce::String (expected);
                return false;
            }
        }

        return true;
    }
}

int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: vyx_write_presets <presets folder> [<tables folder>]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (argv[1]);
    const auto tables = argc > 2 ? cwd.getChildFile (argv[2]) : juce::File();

    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    juce::StringArray names;

    for (auto* name : presetNames)
        names.add (name);

    if (tables != juce::File())
    {
        if (! tables.isDirectory())
        {
            std::cerr << "no tables folder " << tables.getFullPathName() << "\n";
            return 1;
        }

        for (const auto& entry : juce::RangedDirectoryIterator (tables, false, "*.txt"))
        {
            if (! names.contains (entry.getFile().getFileNameWithoutExtension()))
            {
                std::cerr << entry.getFile().getFileName() << ": no preset of this name\n";
                return 1;
            }
        }
    }

    for (const auto& name : names)
    {
        juce::String error;

        if (! writePreset (name, folder, tables, error))
        {
            std::cerr << error << "\n";
            return 1;
        }
    }

    std::cout << "wrote " << names.size() << " presets to " << folder.getFullPathName() << "\n";
    return 0;
}
