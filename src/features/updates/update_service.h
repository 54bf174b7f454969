#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

/**
 * A failure of the update channel with a short English message. HTTP errors are refused answers
 * (status, length), format errors refused content (size, signature, fields, digest).
 */
class UpdateError : public std::runtime_error
{
public:
    enum class Kind { Http, Format, Type };
    UpdateError(Kind kind, const char *message) : std::runtime_error(message), m_kind(kind) {}
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

/** The download was stopped by its canceller; not a failure of the release. */
class UpdateCancelled : public std::runtime_error
{
public:
    UpdateCancelled() : std::runtime_error("Update download cancelled") {}
};

/** A release whose manifest signature verified and whose fields passed every rule. Immutable. */
struct UpdateRelease
{
    QString version;
    QString notes;
    QString notesEn;
    QString sha256;
    qint64 build = 0;
    qint64 size = 0;
    QUrl url;

    /**
     * Whether this release is newer than the installed version and build: major, minor and patch
     * compared as numbers, then the builds. An installed version without exactly three pieces is
     * never older; a piece that is not a number throws.
     */
    [[nodiscard]] bool newerThan(const QString &installedVersion, qint64 installedBuild) const;
    /** The same release as another: the same version, build and installer digest. */
    [[nodiscard]] bool operator==(const UpdateRelease &other) const = default;
};

/** The channel's built-in values: where the manifest lives, who signs it, which application it is for. */
struct UpdateChannel
{
    /**
     * Scheme, host and port of the maker's API server: the manifest's origin and the one host
     * installers may come from. Plain http only to a loopback host.
     */
    QUrl origin;
    /** The Ed25519 public key, standard base64 of its 32 bytes. */
    QByteArray publicKey;
    QString appId;

    [[nodiscard]] QUrl manifestUrl() const;
    /** The channel compiled into this build. */
    [[nodiscard]] static UpdateChannel builtIn();
};

/** The largest manifest read, in bytes and in characters. */
inline constexpr qint64 maxManifestBytes = 131072;
/** The largest installer accepted, in bytes. */
inline constexpr qint64 maxInstallerBytes = 209715200;

/**
 * Proves a manifest's text with the channel's key, then checks every field of the release it
 * describes. The payload is parsed only after its signature verified.
 */
[[nodiscard]] UpdateRelease verifyUpdateManifest(const QString &text, const UpdateChannel &channel);

/** Stops a running download at once, also while the server is silent. */
class DownloadCanceller : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel()
    {
        m_cancelled = true;
        emit cancelled();
    }
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

/**
 * The signed self-update channel: fetches and verifies the manifest, and downloads a release's
 * installer into a fresh folder, checking its size and SHA-256 on the way. Keeps nothing between
 * calls; every call makes its own HTTP client and drops it when it ends.
 */
class UpdateService
{
public:
    using ClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;
    using Progress = std::function<void(double fraction)>;

    explicit UpdateService(UpdateChannel channel, ClientFactory clients = {});

    [[nodiscard]] const UpdateChannel &channel() const { return m_channel; }

    /** The verified release of the current manifest. */
    [[nodiscard]] QCoro::Task<UpdateRelease> check();
    /**
     * Downloads the release's installer into a fresh "brontavela-update-…" folder inside folder
     * and yields its path; on any failure the fresh folder is removed. Progress is reported at most
     * once per whole percent.
     */
    [[nodiscard]] QCoro::Task<QString> download(UpdateRelease release, QString folder, Progress onProgress,
                                                DownloadCanceller *canceller = nullptr);

private:
    [[nodiscard]] std::unique_ptr<QNetworkAccessManager> makeClient() const;

    UpdateChannel m_channel;
    ClientFactory m_clients;
};

/**
 * The SHA-256 of a file's contents as 64 lower-case hex digits, read in pieces that let the event
 * loop run in between; empty when the file cannot be read.
 */
[[nodiscard]] QCoro::Task<QString> fileSha256(QString path);

/** Whether the key (standard base64 of 32 bytes) verifies the Ed25519 signature of the message. */
[[nodiscard]] bool verifyEd25519(const QByteArray &publicKeyBase64, const QByteArray &message,
                                 const QByteArray &signature);
