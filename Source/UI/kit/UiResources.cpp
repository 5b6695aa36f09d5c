/*
 * Looks up embedded data by resource name first and by file name second, then decodes pictures
 * from the bytes found.
 */
#include "UiResources.h"

#include "resources/EmbeddedResources.h"

#include <cstring>

namespace Vyxalor::ui
{
    const void* findUiResource (const char* name, int& size)
    {
        if (const void* data = findEmbeddedResource (name, size))
            return data;

        // The failed first lookup may have written to size, so it is reset before the null returns
        // below.
        size = 0;
        if (name == nullptr || *name == 0)
            return nullptr;

        // The file-name spelling: matched exactly against the table, never by guessing.
        for (int i = 0; i < embeddedResourceCount; ++i)
            if (std::strcmp (embeddedResourceFileNames[i], name) == 0)
                return findEmbeddedResource (embeddedResourceNames[i], size);

        return nullptr;
    }

    juce::Image loadUiImage (const char* name)
    {
        int size = 0;
        const void* data = findUiResource (name, size);
        // Both the pointer and the size are checked, so empty data never reaches the decoder.
        if (data == nullptr || size <= 0)
            return {};

        return juce::ImageCache::getFromMemory (data, size);
    }
}
