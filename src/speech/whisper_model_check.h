#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

/**
 * Checks done on the model files before the recogniser sees them: the recogniser ends the whole
 * process on a Whisper encoder without its metadata, on a language the model lacks and on a
 * malformed token line, so these must never reach it.
 */
namespace WhisperModelCheck {

/** The metadata entries of an ONNX model file's bytes, or none when they are not an ONNX model. */
[[nodiscard]] std::optional<QHash<QString, QString>> onnxMetadata(const QByteArray &model);

/**
 * Why this encoder metadata cannot be used for a recording in language with features of
 * featureDim values, or an empty text when it can.
 */
[[nodiscard]] QString encoderProblem(const QHash<QString, QString> &metadata, const QString &language, int featureDim);

/** Why this token list cannot be read, or an empty text when it can. */
[[nodiscard]] QString tokensProblem(const QByteArray &tokens);

} // namespace WhisperModelCheck
