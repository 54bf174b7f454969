/*
 * Fetches the signed update manifest, turns it into a release, and downloads that release's
 * installer. A check reads the body in bounded pieces, verifies the signature over the decoded
 * payload, and only then reads the payload's fields. A download takes the size, hash and address
 * from such a release and keeps the file only when both size and hash match. Both run over the
 * same streamed request, whose waits end by network activity, cancellation or a time limit.
 * Failures of either leave as exceptions, so a returned value has passed all the checks on its
 * way.
 */
#include "update_service.h"

#include "backend_errors.h"
#include "http/http_client.h"
#include "update_channel_config.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <coroutine>
#include <utility>
#include <optional>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// These helpers must not return: callers dereference the tested pointer or iterator right after
// the guard.
[[noreturn]] void fail(UpdateError::Kind kind, const char *message) { throw UpdateError(kind, message); }
[[noreturn]] void invalidRelease() { fail(UpdateError::Kind::Format, "Invalid release"); }
[[noreturn]] void invalidPackage() { fail(UpdateError::Kind::Format, "Invalid update package"); }
[[noreturn]] void wrongType(const char *what) { fail(UpdateError::Kind::Type, what); }

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of something kept for a later
    // call, so the input has to be the whole text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray strictBase64(const std::string &text, const char *what)
{
    // Without the abort flag Qt skips characters outside the alphabet, and a damaged text would
    // still decode to something.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail(UpdateError::Kind::Format, what);
    return *decoded;
}

// Fills in the scheme's default port, so an address without a port equals one that spells it out:
// https alone and https with :443 both give 443.
int effectivePort(const QUrl &url) { return url.port(url.scheme() == u"https" ? 443 : 80); }

/** The installer URL's rules: the channel's own scheme, host and port, nothing but a download path. */
QUrl installerUrl(const std::string &raw, const UpdateChannel &channel)
{
    const QString text = QString::fromStdString(raw);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw std::invalid_argument("Unparsable installer URL");
    const QUrl &origin = channel.origin;
    // QUrl stores scheme and host in lower case, so these comparisons do not depend on how the
    // manifest writes them.
    if (url.scheme() != origin.scheme())
        invalidPackage();
    if (url.host() != origin.host())
        invalidPackage();
    if (effectivePort(url) != effectivePort(origin))
        invalidPackage();
    // An "@" before the path is user information, empty or not.
    const qsizetype authorityStart = text.indexOf(u"://") + 3;
    // Works on the raw text because QUrl reports an empty user information like a missing one.
    // With https, "://" is at 5 and the authority starts at 8; if the next slash is at 17, the 9
    // characters from 8 are searched. Without a slash the rest of the text is searched.
    const qsizetype pathStart = text.indexOf(u'/', authorityStart);
    const QStringView authority = QStringView(text).mid(authorityStart, pathStart < 0 ? -1 : pathStart - authorityStart);
    if (!url.userInfo().isEmpty() || authority.contains(u'@'))
        invalidPackage();
    if (url.hasQuery() || url.hasFragment() || text.contains(u'?') || text.contains(u'#'))
        invalidPackage();
    // "\z", not "$": "$" also matches before a final line feed.
    static const QRegularExpression pathRule(QStringLiteral("^/downloads/Brontavela-[A-Za-z0-9.+_-]+\\z"));
    // In the fully encoded path an escape still shows its percent sign, which the rule does not
    // admit, nor a second slash after the folder. The file name that download() takes from this
    // URL is therefore one plain segment.
    const QString path = url.path(QUrl::FullyEncoded);
    if (!pathRule.match(path).hasMatch() || !path.endsWith(u".exe"))
        invalidPackage();
    return url;
}

QString optionalText(const Json &payload, const char *key)
{
    // A missing key and an explicit null both give an empty text; a value of another type is an
    // error, not a missing note.
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return {};
    if (!it->is_string())
        wrongType(key);
    return QString::fromStdString(it->get<std::string>());
}

UpdateRelease releaseFromPayload(const Json &payload, const UpdateChannel &channel)
{
    // Called once the signature has matched. A missing or wrongly typed field mostly gives a Type
    // error and a forbidden value a Format error; nothing is returned until every field has
    // passed.
    if (!payload.is_object())
        wrongType("payload");
    // Returns a pointer into the payload, or null for a missing key, so it is valid only as long
    // as the payload lives.
    const auto field = [&](const char *key) -> const Json * {
        const auto it = payload.find(key);
        return it == payload.end() ? nullptr : &*it;
    };

    const Json *schema = field("schema");
    // Compared as a double, so both 1 and 1.0 are accepted.
    if (!schema || !schema->is_number() || schema->get<double>() != 1.0)
        invalidRelease();
    const Json *app = field("app");
    if (!app || !app->is_string() || QString::fromStdString(app->get<std::string>()) != channel.appId)
        invalidRelease();
    const Json *version = field("version");
    if (!version || !version->is_string())
        wrongType("version");
    static const QRegularExpression versionRule(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\z"));
    const QString versionText = QString::fromStdString(version->get<std::string>());
    if (!versionRule.match(versionText).hasMatch())
        invalidRelease();
    // A fraction or an exponent makes a JSON number a float here, however whole its value.
    const Json *build = field("build");
    // nlohmann stores a non-negative integer as unsigned, and reading one above INT64_MAX as
    // signed wraps: 9223372036854775808 turns negative. The unsigned comparison refuses that range
    // explicitly.
    if (!build || !build->is_number_integer() || build->get<std::int64_t>() <= 0
        || (build->is_number_unsigned() && build->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        invalidRelease();

    const Json *platforms = field("platforms");
    if (!platforms || !platforms->is_object())
        wrongType("platforms");
    const auto windows = platforms->find("windows");
    if (windows == platforms->end() || !windows->is_object())
        wrongType("windows");
    const auto url = windows->find("url");
    if (url == windows->end() || !url->is_string())
        wrongType("url");
    UpdateRelease release;
    release.url = installerUrl(url->get<std::string>(), channel);
    const auto size = windows->find("size");
    // Accepts 1 up to maxInstallerBytes. Zero must stay out because download() divides by the size
    // for its progress.
    if (size == windows->end() || !size->is_number_integer() || size->get<std::int64_t>() < 1
        || (size->is_number_unsigned() && size->get<std::uint64_t>() > std::uint64_t(maxInstallerBytes))
        || size->get<std::int64_t>() > maxInstallerBytes)
        invalidPackage();
    const auto sha = windows->find("sha256");
    if (sha == windows->end() || !sha->is_string())
        wrongType("sha256");
    // Lower case only: the hash is later compared as text with the lower-case output of toHex().
    static const QRegularExpression shaRule(QStringLiteral("^[a-f0-9]{64}\\z"));
    const QString shaText = QString::fromStdString(sha->get<std::string>());
    if (!shaRule.match(shaText).hasMatch())
        invalidPackage();

    release.notes = optionalText(payload, "notes");
    release.notesEn = optionalText(payload, "notes_en");
    release.version = versionText;
    release.build = build->get<std::int64_t>();
    release.size = size->get<std::int64_t>();
    release.sha256 = shaText;
    return release;
}

QList<qint64> versionPieces(const QString &version)
{
    QList<qint64> pieces;
    // Splits "1.10.2" into 1, 10 and 2, so that 10 ranks above 9, which a text comparison would
    // get wrong.
    for (const QString &piece : version.split(u'.')) {
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok, 10);
        // toLongLong also takes a leading sign or space, so "+5" is refused by its first
        // character. A piece too large for 64 bits fails through ok.
        if (!ok || piece.isEmpty() || !piece.front().isDigit())
            throw std::invalid_argument("Version piece is not a number");
        pieces.append(value);
    }
    return pieces;
}

/** Wakes a waiting transfer: the reply moved on, or the download was cancelled. */
class TransferWake : public QObject
{
    Q_OBJECT
signals:
    void poked();
};

/**
 * Awaits the next poke or the end of the limit, whichever comes first; yields whether it was poked.
 * The coroutine resumes straight from the poke or the timer, and both are let go before it does.
 */
class PokeOrTimeout
{
public:
    PokeOrTimeout(TransferWake *wake, std::chrono::milliseconds limit) : m_state(std::make_shared<State>())
    {
        m_state->wake = wake;
        m_state->limit = limit;
    }

    // Always suspends; callers look at the reply before they wait, without returning to the event
    // loop in between, so no arrival slips past.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The awaiter may be copied on its way in; the shared state is the one that counts.
        State *state = m_state.get();
        state->waiting = waiting;
        state->timer = new QTimer;
        state->timer->setSingleShot(true);
        // The handlers hold a plain pointer, not a share of the state. If the waiting coroutine is
        // destroyed, the state goes with it and its destructor cuts both connections.
        state->poke = QObject::connect(state->wake, &TransferWake::poked, state->wake, [state] { state->finish(true); });
        state->timeout = QObject::connect(state->timer, &QTimer::timeout, state->timer, [state] { state->finish(false); });
        state->timer->start(state->limit);
    }
    bool await_resume() const noexcept { return m_state->poked; }

private:
    struct State
    {
        TransferWake *wake = nullptr;
        std::chrono::milliseconds limit{};
        std::coroutine_handle<> waiting;
        QTimer *timer = nullptr;
        QMetaObject::Connection poke;
        QMetaObject::Connection timeout;
        bool poked = false;

        ~State() { release(); }
        void finish(bool wasPoked)
        {
            // Only the first of poke and timeout counts; the handle is empty afterwards.
            if (!waiting)
                return;
            poked = wasPoked;
            release();
            // Resuming must come last. The coroutine may finish and destroy this state before
            // resume() returns, so no member may be touched after it.
            std::exchange(waiting, {}).resume();
        }
        // Can run twice, from finish() and again from the destructor: disconnecting a dead
        // connection does nothing and the timer pointer is cleared.
        void release()
        {
            QObject::disconnect(poke);
            QObject::disconnect(timeout);
            if (timer) {
                timer->stop();
                // Later: this may run inside the timer's own signal.
                timer->deleteLater();
                timer = nullptr;
            }
        }
    };
    std::shared_ptr<State> m_state;
};

/**
 * One GET whose body is read as it arrives. Every wait, for the answer and for each chunk, has its
 * own limit; the client and the reply go when this does.
 */
class StreamedGet
{
public:
    StreamedGet(std::unique_ptr<QNetworkAccessManager> client, QNetworkRequest request, DownloadCanceller *canceller)
        : m_client(client.release())
        , m_canceller(canceller)
    {
        // With redirects left to the caller, a 3xx answer arrives as an ordinary status and fails
        // the test for 200, so a request does not leave the host that was checked for it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        m_reply = m_client->get(request);
        // Headers, data, the end and a cancellation all cause the same poke. It says only that
        // something happened; the waiting loops look at the reply to find out what.
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_wake, &TransferWake::poked);
        QObject::connect(m_reply, &QNetworkReply::readyRead, &m_wake, &TransferWake::poked);
        QObject::connect(m_reply, &QNetworkReply::finished, &m_wake, &TransferWake::poked);
        if (canceller)
            QObject::connect(canceller, &DownloadCanceller::cancelled, &m_wake, &TransferWake::poked);
    }
    ~StreamedGet()
    {
        // Comes before the abort, which emits finished() at once and would otherwise poke while
        // this object is being torn down.
        QObject::disconnect(&m_wake, nullptr, nullptr, nullptr);
        if (m_reply) {
            QObject::disconnect(m_reply, nullptr, &m_wake, nullptr);
            if (!m_reply->isFinished())
                m_reply->abort();
        }
        // Later, not now: this may run inside one of the reply's own signals.
        m_client->deleteLater();
        // Deletion is already scheduled, so the pointer gives up ownership; otherwise it would
        // delete the client immediately as well. The reply is a child of the client and goes with
        // it.
        m_client.release();
    }
    StreamedGet(const StreamedGet &) = delete;
    StreamedGet &operator=(const StreamedGet &) = delete;

    /** Waits for the status line and headers; yields the status. */
    QCoro::Task<int> status(std::chrono::milliseconds limit)
    {
        // The status stays invalid until the headers are in. A poke may come for another reason,
        // so the condition is tested again after every wait; a reply that finished without a
        // status is a transfer error.
        while (!statusAttribute().isValid()) {
            if (m_reply->isFinished())
                throwTransferError();
            co_await wait(limit);
        }
        co_return statusAttribute().toInt();
    }

    [[nodiscard]] bool hasHeader(const char *name) const { return m_reply->hasRawHeader(name); }
    [[nodiscard]] QByteArray header(const char *name) const { return m_reply->rawHeader(name); }

    /** The next piece of the body, or none at its end. */
    QCoro::Task<std::optional<QByteArray>> chunk(std::chrono::milliseconds limit)
    {
        while (true) {
            checkCancelled();
            // Buffered bytes come before the test for the end, because a finished reply can still
            // hold unread data. Testing in the other order would cut off the tail of the body.
            if (m_reply->bytesAvailable() > 0)
                co_return m_reply->read(m_reply->bytesAvailable());
            if (m_reply->isFinished()) {
                if (m_reply->error() != QNetworkReply::NoError)
                    throwTransferError();
                // None means a complete transfer without an error; a broken one throws, so callers
                // cannot mistake it for the end.
                co_return std::nullopt;
            }
            co_await wait(limit);
        }
    }

private:
    [[nodiscard]] QVariant statusAttribute() const
    {
        return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    }

    QCoro::Task<> wait(std::chrono::milliseconds limit)
    {
        // A cancellation made while nobody was waiting poked no one, so it is looked for before
        // suspending too. The test after the wait comes before the timeout's, which lets a
        // cancellation win over a limit that ran out.
        checkCancelled();
        // Named, not a temporary: GCC 12 may destroy temporaries of a co_await twice.
        PokeOrTimeout waiting(&m_wake, limit);
        const bool woken = co_await waiting;
        checkCancelled();
        if (!woken) {
            m_reply->abort();
            throw TimeoutError(QStringLiteral("No answer from the update server within %1 ms").arg(limit.count()));
        }
    }

    void checkCancelled() const
    {
        if (m_canceller && m_canceller->isCancelled())
            throw UpdateCancelled();
    }

    [[noreturn]] void throwTransferError() const
    {
        // Cancelling may also leave the reply with an error; asking first reports it as a
        // cancellation, which install() does not show as a failure.
        checkCancelled();
        throw NetworkError(m_reply->errorString(), int(m_reply->error()));
    }

    std::unique_ptr<QNetworkAccessManager> m_client;
    QPointer<QNetworkReply> m_reply;
    QPointer<DownloadCanceller> m_canceller;
    TransferWake m_wake;
};

// Each limit covers one wait, not the whole transfer, and each poke starts a new one. A download
// may take many minutes as long as no gap reaches 30 seconds.
constexpr auto checkLimit = 12s;
constexpr auto downloadAnswerLimit = 20s;
constexpr auto downloadChunkLimit = 30s;

} // namespace

// ---------------------------------------------------------------- release and channel

bool UpdateRelease::newerThan(const QString &installedVersion, qint64 installedBuild) const
{
    // Compares piece by piece, and the build decides only between equal versions. 1.10.0 build 5
    // is newer than 1.9.3 build 9, since 10 > 9 settles it; 1.9.3 build 10 is newer than 1.9.3
    // build 9. Equal in both is not newer. A version without exactly three pieces gives false, but
    // a piece that is not a number throws.
    const QList<qint64> mine = versionPieces(version);
    const QList<qint64> installed = versionPieces(installedVersion);
    if (installed.size() != 3 || mine.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (mine[i] != installed[i])
            return mine[i] > installed[i];
    }
    return build > installedBuild;
}

QUrl UpdateChannel::manifestUrl() const
{
    QUrl url = origin;
    url.setPath(QStringLiteral("/updates/brontavela/stable.json"));
    // A null string removes the query and the fragment altogether, so only scheme, user
    // information, host and port of the origin remain.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

UpdateChannel UpdateChannel::builtIn()
{
    return {QUrl(QString::fromUtf8(UpdateChannelConfig::origin)), QByteArray(UpdateChannelConfig::publicKey),
            QString::fromUtf8(UpdateChannelConfig::appId)};
}

// Answers false for a bad key, a wrong length or an OpenSSL failure alike, so callers need only
// one test. Ed25519 has raw keys of 32 bytes and signatures of 64.
bool verifyEd25519(const QByteArray &publicKeyBase64, const QByteArray &message, const QByteArray &signature)
{
    const auto decoded = QByteArray::fromBase64Encoding(publicKeyBase64, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray *key = decoded ? &*decoded : nullptr;
    if (!key || key->size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key->constData()),
                                    size_t(key->size())),
        EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 hashes internally; it also requires the one-shot verify
    // call below.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL reports some errors as negative numbers, which would count
    // as true in a plain test.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
        == 1;
}

UpdateRelease verifyUpdateManifest(const QString &text, const UpdateChannel &channel)
{
    // Tested before parsing, also for callers that did not bound the text themselves as check()
    // does.
    if (text.size() > maxManifestBytes)
        fail(UpdateError::Kind::Format, "Manifest too large");
    // Text that is not JSON throws nlohmann's own exception, not an UpdateError.
    const Json manifest = Json::parse(text.toStdString());
    if (!manifest.is_object())
        wrongType("manifest");
    const auto payloadText = manifest.find("payload");
    const auto signatureText = manifest.find("signature");
    if (payloadText == manifest.end() || !payloadText->is_string())
        wrongType("payload");
    if (signatureText == manifest.end() || !signatureText->is_string())
        wrongType("signature");
    const QByteArray payload = strictBase64(payloadText->get<std::string>(), "Invalid base64 in payload");
    const QByteArray signature = strictBase64(signatureText->get<std::string>(), "Invalid base64 in signature");
    if (channel.publicKey.isEmpty())
        fail(UpdateError::Kind::Format, "No update key built in");
    // The signature covers the decoded payload bytes, not their base64 text. No field of the
    // payload is read before this passes.
    if (!verifyEd25519(channel.publicKey, payload, signature))
        fail(UpdateError::Kind::Format, "Invalid update signature");
    const std::optional<QString> payloadUtf8 = strictUtf8(payload);
    if (!payloadUtf8)
        fail(UpdateError::Kind::Format, "Payload is not UTF-8");
    // Parses the very bytes that were verified; the decoded text above serves only as the UTF-8
    // test.
    return releaseFromPayload(Json::parse(payload.toStdString()), channel);
}

// ---------------------------------------------------------------- service

UpdateService::UpdateService(UpdateChannel channel, ClientFactory clients)
    : m_channel(std::move(channel))
    , m_clients(std::move(clients))
{
}

std::unique_ptr<QNetworkAccessManager> UpdateService::makeClient() const
{
    // Every request gets a client of its own, which StreamedGet takes over and deletes.
    return m_clients ? m_clients() : std::make_unique<QNetworkAccessManager>();
}

QCoro::Task<UpdateRelease> UpdateService::check()
{
    const QUrl url = m_channel.manifestUrl();
    // The same rule as for every other endpoint: https, plain http only to this machine.
    if (!HttpClient::isSafeForSecrets(url))
        fail(UpdateError::Kind::Http, "Update host not allowed");
    QNetworkRequest request(url);
    // Asks caches on the way to revalidate, so that a stored older manifest is not served unasked.
    request.setRawHeader("Cache-Control", "no-cache");
    StreamedGet get(makeClient(), request, nullptr);
    const int status = co_await get.status(checkLimit);
    if (status != 200)
        fail(UpdateError::Kind::Http, "Update check failed");
    QByteArray body;
    while (true) {
        const std::optional<QByteArray> piece = co_await get.chunk(checkLimit);
        if (!piece)
            break;
        body.append(*piece);
        // Tested after every piece, so a body that never ends is dropped at most one piece beyond
        // the limit. The exception destroys the request, which aborts the transfer.
        if (body.size() > maxManifestBytes)
            fail(UpdateError::Kind::Format, "Manifest too large");
    }
    // Decoded only when complete, because a character of several bytes may be split between two
    // pieces.
    const std::optional<QString> text = strictUtf8(body);
    if (!text)
        fail(UpdateError::Kind::Format, "Manifest is not UTF-8");
    co_return verifyUpdateManifest(*text, m_channel);
}

// Release and folder are taken by value: the coroutine outlasts the call, and references to a
// caller's temporaries would dangle after the first wait.
QCoro::Task<QString> UpdateService::download(UpdateRelease release, QString folder, Progress onProgress,
                                             DownloadCanceller *canceller)
{
    // Each attempt gets a new folder with a unique name, so leftovers do not collide with it. It
    // is declared before the file, which is therefore closed before the folder is removed; Windows
    // does not delete open files.
    QTemporaryDir fresh(QDir(folder).filePath(QStringLiteral("brontavela-update-XXXXXX")));
    if (!fresh.isValid())
        throw std::runtime_error("Cannot create the update folder");
    // The folder stays only for a verified installer; every other way out removes it.
    fresh.setAutoRemove(true);
    const QString target = QDir(fresh.path()).filePath(release.url.fileName());

    StreamedGet get(makeClient(), QNetworkRequest(release.url), canceller);
    const int status = co_await get.status(downloadAnswerLimit);
    if (status != 200)
        fail(UpdateError::Kind::Http, "Update size mismatch");
    // A server may leave the length out, and then the count below decides. When it is given, a
    // wrong size ends the download before anything is written.
    if (get.hasHeader("Content-Length")) {
        bool ok = false;
        const qint64 announced = get.header("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || announced != release.size)
            fail(UpdateError::Kind::Http, "Update size mismatch");
    }

    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error("Cannot write the installer");
    qint64 received = 0;
    int lastPercent = -1;
    while (true) {
        const std::optional<QByteArray> piece = co_await get.chunk(downloadChunkLimit);
        if (!piece)
            break;
        received += piece->size();
        // Tested before the write, so the file never grows beyond the announced size.
        if (received > release.size)
            fail(UpdateError::Kind::Format, "Update too large");
        if (file.write(*piece) != piece->size())
            throw std::runtime_error("Cannot write the installer");
        const int percent = int(received * 100 / release.size);
        // Reports only when the whole percent changes, at most 101 times, instead of for every
        // piece. The fraction itself is not rounded: 3 of 200 bytes is percent 1 but reports
        // 0.015. Starting at -1 lets the first piece report even at 0 percent.
        if (percent != lastPercent) {
            lastPercent = percent;
            if (onProgress)
                onProgress(double(received) / double(release.size));
        }
    }
    // close() returns nothing, so a failure to write buffered data, such as on a full disk, has to
    // be caught here. The hash below also needs the complete file.
    if (!file.flush())
        throw std::runtime_error("Cannot write the installer");
    file.close();
    // Catches a transfer that ended early without a network error.
    if (received != release.size)
        fail(UpdateError::Kind::Format, "Update checksum mismatch");
    // Hashes the stored file rather than the received pieces, so a fault in writing shows as well.
    // An unreadable file gives an empty text, which does not equal a hash of 64 digits.
    const QString digest = co_await fileSha256(target);
    if (digest != release.sha256)
        fail(UpdateError::Kind::Format, "Update checksum mismatch");
    // Started directly later on, so it must be executable for its owner, and for nobody else.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Reached only after every check; an exception before this point removes the folder with
    // whatever was written.
    fresh.setAutoRemove(false);
    co_return target;
}

QCoro::Task<QString> fileSha256(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 piece = 1 << 20;
    while (true) {
        // Reads 1 MiB at a time, so memory use does not grow with the file: 3.5 MiB take four
        // reads, and a fifth comes back empty.
        const QByteArray bytes = file.read(piece);
        if (bytes.isEmpty())
            break;
        hash.addData(bytes);
        // Let the interface breathe between pieces of a large installer.
        co_await QCoro::sleepFor(0ms);
    }
    // read() returns nothing both at the end and on an error. Without this test a file that broke
    // off would yield the hash of its first part.
    if (file.error() != QFileDevice::NoError)
        co_return QString();
    co_return QString::fromLatin1(hash.result().toHex());
}

#include "update_service.moc"
