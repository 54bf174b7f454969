#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

/** Where the model files come from and where they are kept. */
struct SpeechModelSource
{
    /** The model folder itself ("…/speech-tiny-v1"); made with its parents when missing. */
    QString folder;
    /** The maker's API server; files come from its "/downloads/speech/tiny-v1/<name>". */
    QUrl origin;
    /** The manifest's JSON text, the files' only trust anchor. */
    QByteArray manifest;
    std::chrono::milliseconds answerLimit{30000};
    std::chrono::milliseconds chunkLimit{60000};
    /** Makes the HTTP client of one preparation; a plain one when unset. */
    std::function<std::unique_ptr<QNetworkAccessManager>()> clients;

    /** The application's: the support folder, the built-in origin and the manifest asset. */
    [[nodiscard]] static SpeechModelSource builtIn();
};

/**
 * Makes sure the model files the manifest lists are present and intact in source.folder and
 * returns that folder. Missing or changed files are downloaded to "<name>.tmp", hashed as they
 * arrive and renamed only when size and SHA-256 match; SpeechDownload shows the progress. Fails
 * with StateError "Invalid model manifest", "Model download failed" or "Model integrity check
 * failed", or with the HTTP layer's NetworkError and TimeoutError. UI thread only.
 */
[[nodiscard]] QCoro::Task<QString> prepareSpeechModel(SpeechModelSource source);

/** The manifest asset shipped with the application, empty when missing. */
[[nodiscard]] QByteArray builtInSpeechManifest();
