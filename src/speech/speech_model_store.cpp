#include "speech_model_store.h"

#include "backend_errors.h"
#include "lead_repository.h"
#include "speech_recorder.h"
#include "speech_transcription.h"
#include "update_channel_config.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace {

QString modelFolderName() { return QStringLiteral("speech-tiny-v1"); }
QString downloadPath() { return QStringLiteral("/downloads/speech/tiny-v1/"); }

struct ManifestEntry
{
    QString name;
    qint64 bytes = 0;
    QString sha256;
};

[[noreturn]] void invalidManifest() { throw StateError("Invalid model manifest"); }

std::vector<ManifestEntry> readManifest(const QByteArray &text)
{
    const QStringList allowed{QString::fromLatin1(SpeechModelFiles::encoder), QString::fromLatin1(SpeechModelFiles::decoder),
                              QString::fromLatin1(SpeechModelFiles::tokens)};
    nlohmann::ordered_json manifest;
    try {
        manifest = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
    } catch (const nlohmann::json::exception &) {
        invalidManifest();
    }
    if (!manifest.is_object() || !manifest.contains("files") || !manifest["files"].is_object())
        invalidManifest();
    std::vector<ManifestEntry> entries;
    for (const auto &[key, value] : manifest["files"].items()) {
        ManifestEntry entry;
        entry.name = QString::fromStdString(key);
        if (!allowed.contains(entry.name) || !value.is_object())
            invalidManifest();
        const auto bytes = value.find("bytes");
        const auto sha256 = value.find("sha256");
        if (bytes == value.end() || !bytes->is_number_integer() || bytes->get<qint64>() < 0 || sha256 == value.end()
            || !sha256->is_string())
            invalidManifest();
        entry.bytes = bytes->get<qint64>();
        entry.sha256 = QString::fromStdString(sha256->get<std::string>());
        entries.push_back(std::move(entry));
    }
    return entries;
}

/** Whether the file is there with the manifest's size and digest. */
bool inOrder(const QString &folder, const ManifestEntry &entry)
{
    QFile file(QDir(folder).filePath(entry.name));
    if (!file.open(QIODevice::ReadOnly) || file.size() != entry.bytes)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    return QString::fromLatin1(hash.result().toHex()) == entry.sha256;
}

/** The entries whose files are missing or differ, in manifest order. */
std::vector<ManifestEntry> neededEntries(const QString &folder, const std::vector<ManifestEntry> &entries)
{
    std::vector<ManifestEntry> needed;
    for (const ManifestEntry &entry : entries) {
        if (!inOrder(folder, entry))
            needed.push_back(entry);
    }
    return needed;
}

/**
 * One streamed GET. Any sign of life from the reply ends a wait; a wait that sees none within
 * its limit is a time-out.
 */
class ModelDownload
{
public:
    ModelDownload(QNetworkAccessManager &client, const QUrl &url)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        m_reply = client.get(request);
        m_wake.setSingleShot(true);
        const auto poke = [this] { m_wake.start(0); };
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_wake, poke);
        QObject::connect(m_reply, &QIODevice::readyRead, &m_wake, poke);
        QObject::connect(m_reply, &QNetworkReply::finished, &m_wake, poke);
    }
    ~ModelDownload()
    {
        if (m_reply) {
            QObject::disconnect(m_reply, nullptr, &m_wake, nullptr);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    ModelDownload(const ModelDownload &) = delete;
    ModelDownload &operator=(const ModelDownload &) = delete;

    QCoro::Task<int> status(std::chrono::milliseconds limit)
    {
        while (!m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            if (m_reply->isFinished())
                throw NetworkError(m_reply->errorString(), int(m_reply->error()));
            co_await wait(limit);
        }
        co_return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    /** The next piece of the body, or none at its end. */
    QCoro::Task<std::optional<QByteArray>> chunk(std::chrono::milliseconds limit)
    {
        while (true) {
            if (m_reply->bytesAvailable() > 0)
                co_return m_reply->read(m_reply->bytesAvailable());
            if (m_reply->isFinished()) {
                if (m_reply->error() != QNetworkReply::NoError)
                    throw NetworkError(m_reply->errorString(), int(m_reply->error()));
                co_return std::nullopt;
            }
            co_await wait(limit);
        }
    }

private:
    QCoro::Task<> wait(std::chrono::milliseconds limit)
    {
        const auto woken = co_await qCoro(&m_wake, &QTimer::timeout, limit);
        if (!woken) {
            m_reply->abort();
            throw TimeoutError(QStringLiteral("No answer from the model server within %1 ms").arg(limit.count()));
        }
    }

    QPointer<QNetworkReply> m_reply;
    QTimer m_wake;
};

/** Sets the shared progress back to none however the downloads end. */
struct ProgressReset
{
    ~ProgressReset() { SpeechDownload::instance().setProgress(std::nullopt); }
};

QCoro::Task<> download(QNetworkAccessManager &client, const SpeechModelSource &source, const QDir &folder,
                       const ManifestEntry &entry, qint64 finishedBefore, qint64 total)
{
    QUrl url = source.origin;
    url.setPath(downloadPath() + entry.name);
    url.setQuery(QString());
    url.setFragment(QString());
    ModelDownload get(client, url);
    if (co_await get.status(source.answerLimit) != 200)
        throw StateError("Model download failed");

    const QString partial = folder.filePath(entry.name + QStringLiteral(".tmp"));
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError("Model download failed");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    while (const std::optional<QByteArray> piece = co_await get.chunk(source.chunkLimit)) {
        received += piece->size();
        if (received > entry.bytes)
            throw StateError("Model integrity check failed");
        hash.addData(*piece);
        if (file.write(*piece) != piece->size())
            throw StateError("Model download failed");
        SpeechDownload::instance().setProgress(total > 0 ? double(finishedBefore + received) / double(total) : 1.0);
    }
    file.close();
    if (received != entry.bytes || QString::fromLatin1(hash.result().toHex()) != entry.sha256) {
        QFile::remove(partial);
        throw StateError("Model integrity check failed");
    }
    const QString final = folder.filePath(entry.name);
    QFile::remove(final);
    if (!QFile::rename(partial, final))
        throw StateError("Model download failed");
}

} // namespace

SpeechModelSource SpeechModelSource::builtIn()
{
    SpeechModelSource source;
    source.folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(modelFolderName());
    source.origin = QUrl(QString::fromUtf8(UpdateChannelConfig::origin));
    source.manifest = builtInSpeechManifest();
    return source;
}

QByteArray builtInSpeechManifest()
{
    for (const QString &path : {QStringLiteral(":/assets/speech/model-manifest.json"),
                                QStringLiteral(":/packages/brontavela/assets/speech/model-manifest.json")}) {
        QFile asset(path);
        if (asset.open(QIODevice::ReadOnly))
            return asset.readAll();
    }
    return {};
}

QCoro::Task<QString> prepareSpeechModel(SpeechModelSource source)
{
    const QDir folder(source.folder);
    if (!folder.mkpath(QStringLiteral(".")))
        throw StateError("Model download failed");
    const std::vector<ManifestEntry> entries = readManifest(source.manifest);
    // Model files are large: they are hashed on a worker, away from the interface.
    QFuture<std::vector<ManifestEntry>> checking = QtConcurrent::run(neededEntries, source.folder, entries);
    const std::vector<ManifestEntry> needed = co_await checking;
    qint64 total = 0;
    for (const ManifestEntry &entry : needed)
        total += entry.bytes;
    if (needed.empty())
        co_return source.folder;

    SpeechDownload::instance().setProgress(0.0);
    ProgressReset reset;
    const std::unique_ptr<QNetworkAccessManager> client =
        source.clients ? source.clients() : std::make_unique<QNetworkAccessManager>();
    qint64 finished = 0;
    for (const ManifestEntry &entry : needed) {
        co_await download(*client, source, folder, entry, finished, total);
        finished += entry.bytes;
    }
    co_return source.folder;
}
