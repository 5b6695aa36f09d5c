/*
 * Wraps path macros, which must be defined as strings when this source is compiled, in juce::File
 * objects.
 */
#include "TestSupport.h"

namespace vyxtest
{
    juce::File testDataDir()       { return juce::File (VYX_TEST_DATA_DIR); }
    juce::File resourceDir()       { return juce::File (VYX_RESOURCE_DIR); }
    juce::File fontDir()           { return juce::File (VYX_FONT_DIR); }
    juce::File standaloneBinary()  { return juce::File (VYX_STANDALONE_BINARY); }
}
