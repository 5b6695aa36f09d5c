/*
 * Builds a processor through JUCE's plugin factory, then writes and reads its parameters by id in
 * their own units. Made-up impulse responses can fill an IR bank without any audio file on disk,
 * and a listener tallies gesture starts and ends.
 */
#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

/** The processor as the program builds it, and the few ways tests set and read it. */
namespace vyxtest
{
    inline std::unique_ptr<VyxQorAmpAudioProcessor> freshProcessor()
    {
        std::unique_ptr<juce::AudioProcessor> base (createPluginFilter());
        auto* processor = dynamic_cast<VyxQorAmpAudioProcessor*> (base.get());
        EXPECT_NE (processor, nullptr);
        /* Ownership passes to the typed pointer returned below; without the release, both pointers
           would delete the same processor. */
        base.release();
        return std::unique_ptr<VyxQorAmpAudioProcessor> (processor);
    }

    inline void setPlain (VyxQorAmpAudioProcessor& p, const char* id, float plainValue)
    {
        auto* parameter = p.apvts.getParameter (id);
        /* An unknown id fails the test but returns only from this helper, so the caller carries
           on. */
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline float plainValue (VyxQorAmpAudioProcessor& p, const char* id)
    {
        auto* parameter = p.apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    /** A one-sample impulse standing for a user IR file at `path`. */
    inline AmpCore::UserIRBank::IR fakeIr (const juce::String& path)
    {
        AmpCore::UserIRBank::IR ir;
        ir.buffer.setSize (1, 8);
        /* setSize leaves new samples uninitialised, so the seven after the impulse need zeroing. */
        ir.buffer.clear();
        ir.buffer.setSample (0, 0, 1.0f);
        ir.sampleRate = 44100.0;
        /* For "/irs/Room.wav" the name is "Room", while path keeps the whole string. */
        ir.name = juce::File (path).getFileNameWithoutExtension();
        ir.path = path;
        return ir;
    }

    inline void fillBank (AmpCore::UserIRBank& bank, const juce::StringArray& paths)
    {
        std::vector<AmpCore::UserIRBank::IR> records;
        for (const auto& path : paths)
            records.push_back (fakeIr (path));
        /* Records keep the order of the paths, and a repeated path gives two records. */
        bank.set (std::move (records));
    }

    /** Counts the host gestures a processor announces. */
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
        /* Equal counts mean as many gestures ended as began. */
        int begun = 0, ended = 0;
    };
}
