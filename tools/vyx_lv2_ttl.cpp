// Completes the LV2 bundle's description after the framework wrote it: the amplifier class,
// units, switches and choices as hosts show them, no unnamed preset, no empty maintainer
// addresses, and ui:noUserResize only as the feature it is.
// Usage: vyx_lv2_ttl <bundle folder>. Running it again changes nothing.
#include "processor/ParameterLayout.h"
#include "processor/ParameterOnlyProcessor.h"

#include <iostream>

namespace
{
    // Returns null for a parameter without a unit, and describe then writes no unit statement.
    const char* unitUri (vyxparams::Unit unit)
    {
        switch (unit)
        {
            case vyxparams::Unit::decibels:     return "units:db";
            case vyxparams::Unit::hertz:        return "units:hz";
            case vyxparams::Unit::milliseconds: return "units:ms";
            case vyxparams::Unit::percent:      return "units:pc";
            case vyxparams::Unit::none:         break;
        }

        return nullptr;
    }

    // Six decimals guarantee a point, so trimming zeros cannot eat into the whole part: 0.5 goes
    // from "0.500000" to "0.5", and 20 from "20.000000" through "20." to "20". Trimming both
    // characters in one go would turn 20 into "2".
    juce::String number (float value)
    {
        return juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    // Backslashes are doubled first; done second, the step would also double those just placed
    // before the quotes.
    juce::String quoted (const juce::String& text)
    {
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    /** The object of `predicate` on one of the block's lines, without its closing punctuation. */
    juce::String objectOf (const juce::StringArray& lines, const juce::String& predicate)
    {
        // The added space keeps a longer predicate with the same beginning from matching. A line
        // "pg:group plug:tone ;" yields "plug:tone".
        for (const auto& line : lines)
            if (line.trim().startsWith (predicate + " "))
                return line.trim().fromFirstOccurrenceOf (" ", false, false).trim()
                           .trimCharactersAtEnd (" \t;.").trim();

        return {};
    }

    /** One parameter's description, written again from the parameter itself. */
    juce::String describe (const juce::RangedAudioParameter& parameter, const juce::StringArray& oldLines)
    {
        const auto& range = parameter.getNormalisableRange();
        const bool isSwitch = parameter.isBoolean();
        // Switches are ruled out first because they count as discrete too. The type test catches
        // whole-number parameters that do not report themselves as discrete.
        const bool isWhole = ! isSwitch && (parameter.isDiscrete() || dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr);
        const auto valueText = [&] (float plain) { return isSwitch || isWhole ? juce::String (juce::roundToInt (plain)) : number (plain); };

        juce::StringArray statements { "a lv2:Parameter", "rdfs:label " + quoted (parameter.getName (1024)) };

        // The group is the one thing carried over from the old block; every other statement is
        // derived from the parameter.
        if (const auto group = objectOf (oldLines, "pg:group"); group.isNotEmpty())
            statements.add ("pg:group " + group);

        statements.add (juce::String ("rdfs:range ") + (isSwitch ? "atom:Bool" : isWhole ? "atom:Int" : "atom:Float"));
        // The default is stored normalised from 0 to 1, so it is converted to the plain range and
        // snapped to a legal step before it is written.
        statements.add ("lv2:default " + valueText (range.snapToLegalValue (range.convertFrom0to1 (parameter.getDefaultValue()))));
        statements.add ("lv2:minimum " + valueText (range.start));
        statements.add ("lv2:maximum " + valueText (range.end));

        if (const auto* unit = unitUri (vyxparams::unitOf (parameter.getParameterID())))
            statements.add (juce::String ("units:unit ") + unit);

        // Labels for every step, unless they only repeat the numbers.
        juce::StringArray points;

        if (isSwitch || isWhole)
        {
            bool named = false;

            for (auto plain = juce::roundToInt (range.start); plain <= juce::roundToInt (range.end); ++plain)
            {
                const auto label = parameter.getText (range.convertTo0to1 ((float) plain), 1024);
                // One label that differs from its number keeps the points for all steps. A range
                // of 1 to 3 shown as "1", "2", "3" gets none.
                named = named || label != juce::String (plain);
                points.add ("[ rdfs:label " + quoted (label) + " ; rdf:value " + juce::String (plain) + " ]");
            }

            if (! named)
                points.clear();
        }

        if (isSwitch)
            statements.add ("lv2:portProperty lv2:toggled" + juce::String (points.isEmpty() ? "" : " , lv2:enumeration"));
        else if (isWhole)
            statements.add ("lv2:portProperty lv2:integer" + juce::String (points.isEmpty() ? "" : " , lv2:enumeration"));

        if (! points.isEmpty())
            statements.add ("lv2:scalePoint\n\t\t" + points.joinIntoString (" ,\n\t\t"));

        // Keeping the "plug:" subject on the first line and each statement on its own line lets a
        // second run recognise this block and find its group again.
        return "plug:" + parameter.getParameterID() + "\n\t" + statements.joinIntoString (" ;\n\t") + " .\n";
    }

    /** Splits a Turtle file into its blank-line separated statements. */
    juce::StringArray blocksOf (const juce::String& text)
    {
        juce::StringArray blocks;
        // Line ends are reduced to \n because the later replacements match it literally. The empty
        // quote set keeps quotation marks from joining lines.
        blocks.addTokens (text.replace ("\r\n", "\n"), "\n", {});
        juce::StringArray result;
        juce::String current;

        for (const auto& line : blocks)
        {
            if (line.trim().isEmpty())
            {
                // Several blank lines in a row add no empty block.
                if (current.isNotEmpty())
                    result.add (current);
                current = {};
            }
            else
            {
                current += line + "\n";
            }
        }

        if (current.isNotEmpty())
            result.add (current);

        return result;
    }

    // Passes each block through `change` and drops those that come back empty. Blocks end in a
    // newline and are joined by another, which restores the blank line blocksOf splits on.
    bool rewrite (const juce::File& file, const std::function<juce::String (const juce::String& block)>& change)
    {
        if (! file.existsAsFile())
        {
            std::cerr << "missing " << file.getFullPathName() << '\n';
            return false;
        }

        juce::StringArray kept;

        for (const auto& block : blocksOf (file.loadFileAsString()))
            if (const auto changed = change (block); changed.isNotEmpty())
                kept.add (changed);

        return file.replaceWithText (kept.joinIntoString ("\n"));
    }

    bool isPluginSubject (const juce::String& block)
    {
        return block.startsWith ("<" JucePlugin_LV2URI ">");
    }

    juce::String withAmplifierClass (const juce::String& block)
    {
        // The search text includes the semicolon straight after lv2:Plugin. Once the class is
        // added a comma stands there, so another run finds nothing to replace.
        return isPluginSubject (block) ? block.replace ("\ta lv2:Plugin ;", "\ta lv2:Plugin , lv2:AmplifierPlugin ;")
                                       : block;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vyx_lv2_ttl <bundle folder>\n";
        return 2;
    }

    // Declared first so that it is destroyed last, after the processor and the parameter state
    // that rely on JUCE's message system.
    juce::ScopedJuceInitialiser_GUI juceInit;
    // A relative folder is resolved against the working directory; an absolute path is taken as it
    // is.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    vyxparams::ParameterOnlyProcessor processor;
    juce::AudioProcessorValueTreeState parameters (processor, nullptr, "parameters", vyxparams::createParameterLayout());

    const auto ownParameter = [&] (const juce::String& block) -> juce::RangedAudioParameter*
    {
        if (! block.startsWith ("plug:"))
            return nullptr;

        // The first line "plug:gain" gives the id "gain". An id the layout does not know gives
        // null, and the block is then handled like any other text.
        return parameters.getParameter (block.upToFirstOccurrenceOf ("\n", false, false).fromFirstOccurrenceOf ("plug:", false, false).trim());
    };

    // The files are handled in order and the first failure skips the rest. Those already rewritten
    // stay that way, and the exit code is 1.
    const bool ok =
        rewrite (bundle.getChildFile ("dsp.ttl"), [&] (const juce::String& block)
        {
            if (auto* parameter = ownParameter (block))
                return describe (*parameter, juce::StringArray::fromLines (block));

            // No address is better than an empty one that points back at this file.
            return withAmplifierClass (block).replace ("\t\tfoaf:homepage <> ;\n", "").replace ("\t\tfoaf:mbox <> ;\n", "");
        })
        && rewrite (bundle.getChildFile ("manifest.ttl"), [] (const juce::String& block)
        {
            // The framework lists its single unnamed program as a preset that does nothing.
            if (block.contains ("a pset:Preset") && block.contains ("rdfs:label \"\""))
                return juce::String();

            return withAmplifierClass (block);
        })
        && rewrite (bundle.getChildFile ("ui.ttl"), [] (const juce::String& block)
        {
            // Only the extensionData list is edited, up to its closing semicolon, so a mention of
            // ui:noUserResize as a feature elsewhere in the block survives.
            const auto start = block.indexOf ("lv2:extensionData");

            if (start < 0)
                return block;

            const auto end = block.indexOf (start, ";");
            // The first replacement removes the entry when another follows it, the second when it
            // comes last, together with the comma before it. Either way the remaining list stays
            // valid.
            const auto list = block.substring (start, end).replace ("\t\tui:noUserResize ,\n", "")
                                                          .replace (" ,\n\t\tui:noUserResize", "");
            return block.substring (0, start) + list + block.substring (end);
        });

    return ok ? 0 : 1;
}
