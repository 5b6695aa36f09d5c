/*
 * Builds the inputs for state tests: WAV files, state blocks and a folder to hold files. writeWav
 * takes samples by channel, the shape constantFrames returns, and assembles the whole file in
 * memory before it touches the disk. A TempFolder creates its directory on construction and
 * removes it on destruction.
 */
#include "StateTestSupport.h"

#include <cstdlib>
#include <string>

namespace vyxtest
{
    juce::File writeWav (const juce::File& file, int sampleRate, const std::vector<std::vector<std::int16_t>>& frames,
                         int extraDataBytes)
    {
        const auto channels = (int) frames.size();
        // The first channel sets the length for all, so every other channel must hold at least as
        // many samples.
        const auto length = frames.empty() ? 0 : (int) frames[0].size();
        const auto dataBytes = (juce::uint32) (length * channels * 2 + extraDataBytes);

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size leaves out the first eight bytes of the file, so the 44-byte header counts
        // as 36. Two channels of 100 samples without padding give 400 data bytes and 436 here.
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        // Samples are interleaved: one from each channel before the next time step.
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < channels; ++ch)
                out.writeShort (frames[(size_t) ch][(size_t) i]);

        for (int i = 0; i < extraDataBytes; ++i)
            out.writeByte (0);

        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    juce::MemoryBlock stateBlockOfText (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        return block;
    }

    std::vector<std::vector<std::int16_t>> constantFrames (int channels, int length, std::int16_t value)
    {
        return std::vector<std::vector<std::int16_t>> ((size_t) channels, std::vector<std::int16_t> ((size_t) length, value));
    }

    TempFolder::TempFolder()
    {
        // mkdtemp picks and creates the name in one step: test programs run in parallel, and a
        // name checked first and created after can be taken by another process in between.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("vyxqor-state-XXXXXX").getFullPathName().toStdString();

        // mkdtemp overwrites the X characters in place, so pattern holds the real name afterwards.
        if (::mkdtemp (pattern.data()) != nullptr)
            dir = juce::File (pattern);
    }

    TempFolder::~TempFolder()
    {
        dir.deleteRecursively();
    }
}
