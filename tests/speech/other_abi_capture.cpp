// A capture library of another ABI number: the recorder must refuse it before making anything.
#include "audio_capture.h"

#include <cstdlib>

extern "C" {
BRONTAVELA_AUDIO_CAPTURE_API int brontavela_audio_capture_abi(void) { return BRONTAVELA_AUDIO_CAPTURE_ABI + 1; }
BRONTAVELA_AUDIO_CAPTURE_API AudioCapture *brontavela_audio_capture_create(int) { std::abort(); }
}
