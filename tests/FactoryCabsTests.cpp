/*
 * Builds small RIFF files in memory and uses them to pin down which ones the cabinet code accepts,
 * what number it reads from a file name and in which order it lists the files. Two tests share the
 * chunk helpers: one hands the bytes straight to the checker, the other serves them through a
 * lookup callback that stands in for embedded resources. The last test reads the catalogue built
 * into the program, so adding or renaming a cabinet means changing its expected names.
 */
#include <gtest/gtest.h>

#include "engine/FactoryCabs.h"

#include <cstring>
#include <map>

namespace
{
    // The declared length is kept apart from the body so that a case can announce more bytes than
    // it holds.
    struct Chunk { std::string id; std::vector<unsigned char> body; std::uint32_t declaredLength; };

    void putU16 (std::vector<unsigned char>& v, unsigned x) { v.push_back ((unsigned char) x); v.push_back ((unsigned char) (x >> 8)); }
    void putU32 (std::vector<unsigned char>& v, std::uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back ((unsigned char) (x >> (8 * i))); }

    // Byte rate and block size follow from the other fields: 44100 Hz, 2 channels and 24 bits give
    // 264600 bytes per second and 6 bytes per frame. The body is 16 bytes long.
    Chunk fmtChunk (unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits)
    {
        std::vector<unsigned char> b;
        putU16 (b, tag); putU16 (b, channels); putU32 (b, rate);
        putU32 (b, rate * channels * bits / 8); putU16 (b, channels * bits / 8); putU16 (b, bits);
        return { "fmt ", b, (std::uint32_t) b.size() };
    }

    Chunk dataChunk (size_t bytes) { return { "data", std::vector<unsigned char> (bytes, 0x11), (std::uint32_t) bytes }; }

    std::vector<unsigned char> wavFile (const std::vector<Chunk>& chunks)
    {
        std::vector<unsigned char> v { 'R', 'I', 'F', 'F' };
        // The RIFF size stays 0, so the accepted cases also require that the checker does not
        // refuse a file over this field.
        putU32 (v, 0);
        v.insert (v.end(), { 'W', 'A', 'V', 'E' });
        for (const auto& c : chunks)
        {
            v.insert (v.end(), c.id.begin(), c.id.end());
            putU32 (v, c.declaredLength);
            v.insert (v.end(), c.body.begin(), c.body.end());
            // RIFF chunks start at even offsets. The pad byte is not part of the declared length,
            // so a 3-byte body is declared as 3 and takes up 4.
            if (c.body.size() & 1)
                v.push_back (0);
        }
        return v;
    }
}

TEST (FactoryCabs, WavCheck)
{
    // Only 100 bytes follow a header that announces 200, and the chunk comes last, so its length
    // points beyond the buffer.
    auto pastEnd = dataChunk (100);
    pastEnd.declaredLength = 200;

    struct Case { const char* what; std::vector<unsigned char> bytes; bool usable; };
    // Rejected files are kept at 44 bytes or more, except in the last row, so that length alone
    // does not explain the refusal: two empty data chunks make 12 + 24 + 8 + 8 = 52 bytes.
    const Case cases[] = {
        { "16-bit mono PCM", wavFile ({ fmtChunk (1, 1, 48000, 16), dataChunk (64) }), true },
        { "24-bit stereo", wavFile ({ fmtChunk (1, 2, 44100, 24), dataChunk (66) }), true },
        { "32-bit float", wavFile ({ fmtChunk (3, 1, 96000, 32), dataChunk (64) }), true },
        { "fmt after data", wavFile ({ dataChunk (64), fmtChunk (1, 1, 48000, 16) }), true },
        { "odd chunk padded", wavFile ({ { "LIST", { 1, 2, 3 }, 3 }, fmtChunk (1, 1, 48000, 24), dataChunk (63) }), true },
        { "8-bit PCM", wavFile ({ fmtChunk (1, 1, 48000, 8), dataChunk (64) }), false },
        { "3 channels", wavFile ({ fmtChunk (1, 3, 48000, 16), dataChunk (66) }), false },
        { "4000 Hz", wavFile ({ fmtChunk (1, 1, 4000, 16), dataChunk (64) }), false },
        { "format tag 2", wavFile ({ fmtChunk (2, 1, 48000, 16), dataChunk (64) }), false },
        { "no data chunk", wavFile ({ fmtChunk (1, 1, 48000, 16), { "junk", std::vector<unsigned char> (40), 40 } }), false },
        { "empty data chunk", wavFile ({ fmtChunk (1, 1, 48000, 16), dataChunk (0), dataChunk (0) }), false },
        { "chunk past the end", wavFile ({ fmtChunk (1, 1, 48000, 16), pastEnd }), false },
        { "short fmt", wavFile ({ { "fmt ", std::vector<unsigned char> (14), 14 }, dataChunk (64) }), false },
        { "no RIFF", [] { auto v = wavFile ({ fmtChunk (1, 1, 48000, 16), dataChunk (64) }); v[0] = 'X'; return v; }(), false },
        { "under 44 bytes", std::vector<unsigned char> { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vyxdsp::cab::isUsableWav (c.bytes.data(), c.bytes.size()), c.usable) << c.what;

    EXPECT_FALSE (vyxdsp::cab::isUsableWav (nullptr, 100));
}

TEST (FactoryCabs, NumberingAndNaturalOrder)
{
    constexpr int none = std::numeric_limits<int>::max();
    // Letter case and spaces around the number do not matter, and 0 or a missing number counts as
    // 1. Another prefix or extension, a trailing letter or a value too large for an int gives no
    // number.
    const std::pair<const char*, int> numbers[] = {
        { "Vyx Cab 3.wav", 3 }, { "Vyx Cab 0.wav", 1 }, { "vyx cab 10.WAV", 10 }, { "Vyx Cab 2b.wav", none },
        { "Vyx Cab .wav", 1 }, { "Vyx Cab  7 .wav", 7 }, { "AMBER I.wav", none }, { "Vyx Cab 4.aif", none },
        { "Vyx Cab 99999999999999.wav", none },
    };
    for (const auto& [name, n] : numbers)
        EXPECT_EQ (vyxdsp::cab::cabNumberForFileName (name), n) << name;

    const auto good = wavFile ({ fmtChunk (1, 1, 48000, 16), dataChunk (64) });
    const auto bad = wavFile ({ fmtChunk (1, 1, 48000, 8), dataChunk (64) });

    const char* files[] = { "AMBER III.wav", "Vyx Cab 10.wav", "AMBER I.wav", "notes.txt", "Vyx Cab 2.wav",
                            "Broken.wav", "AMBER II.wav", "Vyx Cab 3.wav", " Spaced .WAV", "Vyx Cab 2b.wav" };
    std::vector<std::string> names;
    for (auto* f : files)
    {
        std::string n (f);
        // Turns a file name into an identifier, so "Vyx Cab 10.wav" becomes "Vyx_Cab_10_wav". The
        // cast matters because isalnum() is undefined for negative char values.
        for (auto& ch : n)
            if (! std::isalnum ((unsigned char) ch))
                ch = '_';
        names.push_back (n);
    }
    // The pointers are taken only once the vector is complete, since growing it would move the
    // strings.
    std::vector<const char*> namePtrs, filePtrs;
    for (size_t i = 0; i < names.size(); ++i)
    {
        namePtrs.push_back (names[i].c_str());
        filePtrs.push_back (files[i]);
    }

    // The lambda captures nothing, so it reaches the two files through statics, which must be set
    // before the list is built.
    static const std::vector<unsigned char>* goodBytes;
    static const std::vector<unsigned char>* badBytes;
    goodBytes = &good;
    badBytes = &bad;
    auto lookup = [] (const char* name, int& size) -> const void*
    {
        const auto& v = std::strcmp (name, "Broken_wav") == 0 ? *badBytes : *goodBytes;
        size = (int) v.size();
        return v.data();
    };

    const auto list = vyxdsp::cab::buildFactoryCabList (namePtrs.data(), filePtrs.data(), (int) names.size(), lookup);
    std::vector<std::string> order;
    for (const auto& e : list)
        order.push_back (e.name.toStdString());

    // Ten files give eight entries: notes.txt falls out by its extension and Broken.wav by its
    // content. Numbers sort by value, 10 after 3, ahead of the unnumbered names.
    const std::vector<std::string> expected { "Vyx Cab 2", "Vyx Cab 3", "Vyx Cab 10", "AMBER I", "AMBER II",
                                              "AMBER III", "Spaced", "Vyx Cab 2b" };
    EXPECT_EQ (order, expected);
    EXPECT_EQ (list.front().number, 2);
    EXPECT_EQ (list.front().size, good.size());

    EXPECT_TRUE (vyxdsp::cab::buildFactoryCabList (namePtrs.data(), filePtrs.data(), 0, lookup).empty());
}

TEST (FactoryCabs, ShippedCatalogue)
{
    const char* expected[] = { "AMBER I", "AMBER II", "AMBER III", "BRONZE I", "BRONZE II", "CHROME I", "CINDER I",
                               "CINDER II", "GOLD I", "GOLD II", "IVORY I", "IVORY II", "ONYX II", "ONYX III",
                               "PEARL I", "PEARL II", "PEARL III", "SABLE I", "SABLE II", "SABLE III", "SILVER II",
                               "SMOKE I", "SMOKE II", "VELVET I", "VELVET II", "VELVET III" };
    const auto& cabs = getFactoryCabs();
    // The loop below indexes the 26 expected names, so a longer list has to stop the test here.
    ASSERT_EQ (cabs.size(), 26u);
    EXPECT_EQ (getFactoryCabCount(), 26);
    // Both calls must return the same object, not a list built anew.
    EXPECT_EQ (&cabs, &getFactoryCabs());
    for (size_t i = 0; i < cabs.size(); ++i)
    {
        EXPECT_EQ (cabs[i].name, juce::String (expected[i]));
        EXPECT_EQ (cabs[i].number, std::numeric_limits<int>::max());
        EXPECT_TRUE (vyxdsp::cab::isUsableWav (cabs[i].data, cabs[i].size));
    }
}
