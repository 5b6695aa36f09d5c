#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "RecordingStream.h"

#include <atomic>
#include <memory>

namespace juce::vyxqor_standalone
{
class VyxStandalonePluginHolder;

namespace RecorderText
{
    inline constexpr const char* errorTitle        = "Recording error";
    inline constexpr const char* inputMuted        = "Input is muted. Switch to LIVE before recording.";
    inline constexpr const char* noFolder          = "Choose a recordings folder first.";
    inline constexpr const char* folderNotCreated  = "Couldn't create the recordings folder.";
    inline constexpr const char* noDevice          = "No active audio device is available.";
    inline constexpr const char* noInputChannel    = "No usable input channel is active.";
    inline constexpr const char* noTakeNumber      = "Couldn't allocate a new recording number.";
    inline constexpr const char* fileNotOpened     = "Couldn't open the recording file:\n";
    inline constexpr const char* writerNotCreated  = "Couldn't create the WAV writer.";
    inline constexpr const char* deviceStopped     = "Recording stopped because the active audio device became unavailable.";
    inline constexpr const char* chooserTitle      = "Choose vyxQOR recordings folder";
}

using RecordingWriter = RecordingStream;

/** Result of a start attempt: started, refused with a message, or ended silently. */
struct TakeStartResult
{
    bool started = false;
    String refusal;
};

/** "vyxQOR Rec " + n + " DI.wav" or " Amp.wav" in the folder. */
File getTakeFile (const File& folder, int takeNumber, bool diFile);

/** Lowest n from 1 to lastNumber for which neither take name exists in any form (file, folder,
    link); 0 when all are taken. */
int findFreeTakeNumber (const File& folder, int lastNumber = 2147483646);

File getRecordingsFolder (PropertySet* settings);
bool hasValidRecordingsFolder (PropertySet* settings);
File getDefaultRecordingsFolder();

/** The processor's "safeMode" parameter, or null. */
RangedAudioParameter* findSafeModeParameter (AudioProcessor* processor);
void setSafeModeParameter (AudioProcessor* processor, bool on);
void forceSafeMode (AudioProcessor* processor);

/** Audio-thread tap: hands the block to the writer's FIFO (silence for missing channels), or
    drops it whole and counts it when the FIFO has no room. Allocates nothing, takes no lock. */
void pushRecorderBlock (const float* const* source, int numSourceChannels, int numSamples,
                        std::atomic<RecordingWriter*>& writer) noexcept;

/** Audio-thread tap for a block the device played but the tap could not take: counted. */
void skipRecorderBlock (int numSamples, std::atomic<RecordingWriter*>& writer, RecordingStreamStatus& status) noexcept;

/** Opens one 24-bit WAV writer on the holder's writer thread and publishes it. Returns an empty
    string on success, else the message. `fileCreated` tells whether the file now exists because
    of this call. */
String openRecordingWriter (VyxStandalonePluginHolder& holder,
                            std::unique_ptr<RecordingWriter>& owner,
                            std::atomic<RecordingWriter*>& active,
                            const File& file, int numChannels, double sampleRate,
                            RecordingStreamStatus& status, bool& fileCreated);

/** Runs the start checks and starts a take in the holder's recordings folder (message thread). */
TakeStartResult startRecordingTake (VyxStandalonePluginHolder& holder);

/** Message for what a finished take lost, empty when it is complete. */
String describeLostAudio (int takeNumber, double sampleRate,
                          const RecordingStreamStatus& di, const File& diFile,
                          const RecordingStreamStatus& amp, const File& ampFile);

} // namespace juce::vyxqor_standalone
