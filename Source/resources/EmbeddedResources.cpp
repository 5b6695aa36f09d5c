/*
 * Finds constant embedded data through a hash index confirmed by a full name comparison, and finds
 * source file names by a linear search of the name table, whose positions match those of the file
 * name table.
 */
#include "resources/EmbeddedResources.h"

#include <cstring>

const void* findEmbeddedResource (const char* name, int& size)
{
    size = 0;
    if (name == nullptr || *name == 0)
        return nullptr;

    const int index = vyxres::indexForHash (vyxres::hashOf (name));

    // The hash alone would hand out an entry's bytes for any colliding name.
    if (index < 0 || std::strcmp (embeddedResourceNames[index], name) != 0)
        return nullptr;

    return vyxres::dataForIndex (index, size);
}

const char* findEmbeddedResourceFileName (const char* resourceName)
{
    if (resourceName == nullptr)
        return nullptr;

    for (int i = 0; i < embeddedResourceCount; ++i)
        if (std::strcmp (embeddedResourceNames[i], resourceName) == 0)
            return embeddedResourceFileNames[i];

    return nullptr;
}
