// The interface between the recorder and the audio capture library, which alone links the
// multimedia runtime (and through it the sound server's client and its codecs), so that none of it
// is mapped before the first dictation. The library is built with this same Qt and compiler; it
// is bound by the two C entry points below, and refused unless it answers this build's ABI number.
#pragma once

#include <functional>

class QIODevice;

#if defined(_WIN32)
#  define BRONTAVELA_AUDIO_CAPTURE_API __declspec(dllexport)
#else
#  define BRONTAVELA_AUDIO_CAPTURE_API __attribute__((visibility("default")))
#endif

/** Raised whenever AudioCapture or the calls below change their meaning or layout. */
#define BRONTAVELA_AUDIO_CAPTURE_ABI 1
#define BRONTAVELA_AUDIO_CAPTURE_ABI_SYMBOL "brontavela_audio_capture_abi"
#define BRONTAVELA_AUDIO_CAPTURE_CREATE_SYMBOL "brontavela_audio_capture_create"

/**
 * The default microphone as mono 16-bit samples at one rate. Lives on the thread that made it;
 * deleted by whoever made it (the library stays loaded for the process).
 */
class AudioCapture
{
public:
    virtual ~AudioCapture() = default;

    /** Whether the system lists any audio input at all. */
    [[nodiscard]] virtual bool hasInput() const = 0;
    /** Opens the device; the stream of recorded bytes, or null. */
    virtual QIODevice *start() = 0;
    /** Whether the device reports an error (it did not open, or its stream broke). */
    [[nodiscard]] virtual bool failed() const = 0;
    /** Closes the device; what it still holds can be read from the stream before. */
    virtual void stop() = 0;
    /** Closes the device and throws away what it still held. */
    virtual void reset() = 0;
    /** Called on every change of the device's state; an empty function stops the calls. */
    virtual void onStateChanged(std::function<void()> changed) = 0;
};

extern "C" {
/** The ABI number the library was built with. */
typedef int (*BrontavelaAudioCaptureAbiFn)(void);
/** A capture of the default input at sampleRate, or null; the caller owns it. */
typedef AudioCapture *(*BrontavelaAudioCaptureCreateFn)(int sampleRate);
}
