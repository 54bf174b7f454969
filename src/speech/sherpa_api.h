#pragma once

// The parts of the offline recogniser's C interface this application uses, declared by us for
// the one library version we ship (third_party/speech pins it). Only the leading members we set
// are named; everything after them is kept as zeroed bytes of the library's size. The library
// reports its version, and SherpaLibrary refuses any other before a structure is passed.

#include <cstddef>
#include <cstdint>

namespace sherpa {

/** The library version these layouts were written for. */
inline constexpr const char *kVersion = "2.0.3";

struct FeatureConfig
{
    int32_t sampleRate;
    int32_t featureDim;
};

struct WhisperConfig
{
    const char *encoder;
    const char *decoder;
    const char *language;
    const char *task;
    int32_t tailPaddings;
    int32_t tokenTimestamps;
    int32_t segmentTimestamps;
};

struct ModelConfig
{
    const char *otherModels[5]; // transducer (3 paths), paraformer, NeMo CTC: unused
    WhisperConfig whisper;
    const char *tdnn;
    const char *tokens;
    int32_t numThreads;
    int32_t debug;
    const char *provider;
    const char *modelType;
    std::byte laterModels[504 - 128]; // modelling unit and the other model kinds: unused
};

struct RecognizerConfig
{
    FeatureConfig feature;
    ModelConfig model;
    const char *lmModel;
    float lmScale;
    const char *decodingMethod;
    int32_t maxActivePaths;
    std::byte laterSettings[624 - 540]; // hot words, rule transducers, homophones, graph decoding
};

static_assert(offsetof(ModelConfig, whisper) == 40);
static_assert(offsetof(ModelConfig, whisper) + offsetof(WhisperConfig, tailPaddings) == 72);
static_assert(sizeof(WhisperConfig) == 48);
static_assert(offsetof(ModelConfig, tokens) == 96);
static_assert(offsetof(ModelConfig, numThreads) == 104);
static_assert(offsetof(ModelConfig, provider) == 112);
static_assert(offsetof(ModelConfig, modelType) == 120);
static_assert(sizeof(ModelConfig) == 504);
static_assert(offsetof(RecognizerConfig, model) == 8);
static_assert(offsetof(RecognizerConfig, lmModel) == 512);
static_assert(offsetof(RecognizerConfig, decodingMethod) == 528);
static_assert(offsetof(RecognizerConfig, maxActivePaths) == 536);
static_assert(sizeof(RecognizerConfig) == 624);

/** The result's first member is its text; the rest is the library's own. */
struct RecognizerResult
{
    const char *text;
};

struct Recognizer;
struct Stream;

extern "C" {
using GetVersionStr = const char *(*)();
using CreateOfflineRecognizer = const Recognizer *(*)(const RecognizerConfig *config);
using DestroyOfflineRecognizer = void (*)(const Recognizer *recognizer);
using CreateOfflineStream = const Stream *(*)(const Recognizer *recognizer);
using DestroyOfflineStream = void (*)(const Stream *stream);
using AcceptWaveformOffline = void (*)(const Stream *stream, int32_t sampleRate, const float *samples, int32_t n);
using DecodeOfflineStream = void (*)(const Recognizer *recognizer, const Stream *stream);
using GetOfflineStreamResult = const RecognizerResult *(*)(const Stream *stream);
using DestroyOfflineRecognizerResult = void (*)(const RecognizerResult *result);
}

} // namespace sherpa
