#pragma once

/** The program's embedded data (impulse responses, presets, images, fonts), looked up by resource
    name: the source file name with every non-alphanumeric character made "_" ("AMBER I.wav" is
    "AMBER_I_wav"). Everything here reads constant data only and may be called from any thread. */

constexpr int embeddedResourceCount = 119;

extern const char* const embeddedResourceNames[embeddedResourceCount];
extern const char* const embeddedResourceFileNames[embeddedResourceCount];

/** The entry named `name`, with its byte count in `size`; null and size 0 for null, empty or unknown names. */
const void* findEmbeddedResource (const char* name, int& size);

/** The source file name of the entry whose resource name equals `resourceName` exactly; null if none. */
const char* findEmbeddedResourceFileName (const char* resourceName);

namespace vyxres
{
    /** h = 31 h + b over the bytes, taken as signed, wrapping at 32 bits. */
    constexpr unsigned int hashOf (const char* name) noexcept
    {
        unsigned int h = 0;
        for (; *name != 0; ++name)
            h = 31u * h + static_cast<unsigned int> (static_cast<int> (static_cast<signed char> (*name)));
        return h;
    }

    // Generated with the table.
    int indexForHash (unsigned int h) noexcept;
    const void* dataForIndex (int index, int& size) noexcept;
}
