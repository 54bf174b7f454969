// The update channel: the manifest's signature and fields, version order, and the installer
// download against a loopback server.
#include "await_task.h"
#include "backend_errors.h"
#include "update_fixture.h"
#include "update_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Checks what the update service accepts by comparing the text a call ends with to the text its
// data row expects. The manifest rules need no network: a payload is put together from raw JSON,
// changed, signed and handed to verifyUpdateManifest. The check and download tests serve real
// answers from a loopback server and await the service's task. Servers and folders are local to a
// test, and only the signing keys are shared. ServedFile is made known to Qt's meta types because
// a data column carries it.
Q_DECLARE_METATYPE(ServedFile)

namespace {

const QString appId = QStringLiteral("gr.brontavela.test");
// Fits the rules the url rows test: the downloads folder, the Brontavela- prefix and a lower-case
// .exe ending. Checks, field tests and downloads all build their address from it.
const QByteArray installerPath = "/downloads/Brontavela-1.2.3-setup.exe";

/** The message a failed call ends with, or "ok". */
template<typename Call>
QString outcome(Call &&call)
{
    // The handlers are tried from top to bottom, so the one for std::exception has to stay last;
    // further up it would catch every type derived from it.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const UpdateError &e) {
        // The message is passed on unchanged, so a row can tell which rule refused and not just
        // that something did.
        return e.message();
    } catch (const UpdateCancelled &) {
        return QStringLiteral("cancelled");
    } catch (const NetworkError &) {
        return QStringLiteral("network");
    } catch (const TimeoutError &) {
        return QStringLiteral("timeout");
    } catch (const std::exception &e) {
        // The prefix keeps an unexpected exception from matching an expected message by chance.
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

// Folders are listed as well as files, so a download that removes its file but leaves its folder
// is noticed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
}

} // namespace

// Most tests take their cases from the _data function of the same name. Qt Test pairs the two by
// that name, so they have to be renamed together.
class TestUpdateService : public QObject
{
    Q_OBJECT

private slots:
    void signature_data();
    void signature();
    void fields_data();
    void fields();
    void newerThan_data();
    void newerThan();
    void check_data();
    void check();
    void download_data();
    void download();
    void cancelWhileServerIsSilent();
    void plainHttpOnlyToThisMachine();

private:
    // The channel's key in all tests; m_otherKey only signs what must be refused.
    SigningKey m_key;
    SigningKey m_otherKey;
};

// The expected text tells the stages apart: bad base64 names the part, a value of the wrong type
// gives just the name of that part, and everything wrong with the signature itself gives one
// common message.
void TestUpdateService::signature_data()
{
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<QString>("expected");
    QTest::newRow("good") << "" << "ok";
    // 1.2.4 has the length of 1.2.3 and leaves the JSON valid, so nothing but the signature can
    // give the change away.
    QTest::newRow("payload byte changed, still valid JSON") << "payload" << "Invalid update signature";
    QTest::newRow("signature byte flipped") << "signature" << "Invalid update signature";
    QTest::newRow("signed by another key") << "other key" << "Invalid update signature";
    QTest::newRow("signature over other bytes") << "other bytes" << "Invalid update signature";
    // A signature of the wrong length must end in the same refusal as a wrong one, not in some
    // other error.
    QTest::newRow("signature one byte short") << "short" << "Invalid update signature";
    QTest::newRow("payload base64 junk") << "payload junk" << "Invalid base64 in payload";
    QTest::newRow("signature base64 junk") << "signature junk" << "Invalid base64 in signature";
    QTest::newRow("payload not a string") << "payload number" << "payload";
    // Valid JSON, but an array at the top, so there are no fields to look for.
    QTest::newRow("not an object") << "array" << "manifest";
}

void TestUpdateService::signature()
{
    QFETCH(QString, tamper);
    QFETCH(QString, expected);
    const UpdateChannel channel{QUrl(QStringLiteral("https://updates.example.test")), m_key.publicKey(), appId};
    PayloadText text;
    text.url = "\"https://updates.example.test" + installerPath + "\"";
    QByteArray payload = text.text();
    // Signed before any tampering. The payload row changes the bytes afterwards, which is what
    // leaves the signature behind.
    QByteArray signature = m_key.sign(payload);
    if (tamper == u"payload")
        payload.replace("1.2.3", "1.2.4");
    else if (tamper == u"signature")
        signature[10] = char(signature[10] ^ 0x01);
    else if (tamper == u"other key")
        signature = m_otherKey.sign(payload);
    else if (tamper == u"other bytes")
        signature = m_key.sign(payload + " ");
    else if (tamper == u"short")
        signature.chop(1);
    // Built after the byte changes, so they are encoded into it. The rows below need broken text
    // instead and replace the manifest as a whole.
    QByteArray manifest = manifestOf(payload, signature);
    if (tamper == u"payload junk")
        manifest = "{\"payload\":\"@@not base64@@\",\"signature\":\"" + signature.toBase64() + "\"}";
    else if (tamper == u"signature junk")
        manifest = "{\"payload\":\"" + payload.toBase64() + "\",\"signature\":\"AAA*\"}";
    else if (tamper == u"payload number")
        manifest = "{\"payload\":5,\"signature\":\"" + signature.toBase64() + "\"}";
    else if (tamper == u"array")
        manifest = "[]";
    // The release itself is dropped; only how the call ends matters here.
    QCOMPARE(outcome([&] { (void)verifyUpdateManifest(QString::fromUtf8(manifest), channel); }), expected);
}

// Values are raw JSON, quotes included, so a row can give a field the wrong type or an odd
// spelling. Every manifest is signed properly, so a refusal comes from the field rules alone.
void TestUpdateService::fields_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    const QString https = QStringLiteral("https://updates.example.test");
    const QString loopback = QStringLiteral("http://127.0.0.1:54380");
    const QByteArray good = "\"https://updates.example.test" + installerPath + "\"";
    QTest::newRow("good") << https << "" << QByteArray() << "ok";
    // 443 is the default port of https, so writing it out still names the same origin; 8443 in the
    // next row does not.
    QTest::newRow("url: explicit port 443") << https << "url" << QByteArray("\"https://updates.example.test:443" + installerPath + "\"") << "ok";
    QTest::newRow("url: other port") << https << "url" << QByteArray("\"https://updates.example.test:8443" + installerPath + "\"") << "Invalid update package";
    QTest::newRow("url: http") << https << "url" << QByteArray("\"http://updates.example.test" + installerPath + "\"") << "Invalid update package";
    QTest::newRow("url: other host") << https << "url" << QByteArray("\"https://downloads.example.test" + installerPath + "\"") << "Invalid update package";
    // The address begins with the full origin text, so a plain prefix comparison would let this
    // other host through.
    QTest::newRow("url: host as a suffix") << https << "url" << QByteArray("\"https://updates.example.test.evil.test" + installerPath + "\"") << "Invalid update package";
    QTest::newRow("url: user info") << https << "url" << QByteArray("\"https://me:pw@updates.example.test" + installerPath + "\"") << "Invalid update package";
    // The user info is empty but the at sign is there; it has to be refused just like a filled
    // one.
    QTest::newRow("url: empty user info") << https << "url" << QByteArray("\"https://@updates.example.test" + installerPath + "\"") << "Invalid update package";
    // Works on a copy of good, since replace() changes the array it is called on.
    QTest::newRow("url: query") << https << "url" << QByteArray(good).replace(".exe\"", ".exe?x=1\"") << "Invalid update package";
    // The query is empty yet present, so testing only for a non-empty query would miss it.
    QTest::newRow("url: bare question mark") << https << "url" << QByteArray(good).replace(".exe\"", ".exe?\"") << "Invalid update package";
    QTest::newRow("url: fragment") << https << "url" << QByteArray(good).replace(".exe\"", ".exe#top\"") << "Invalid update package";
    QTest::newRow("url: other folder") << https << "url" << QByteArray("\"https://updates.example.test/files/Brontavela-1.exe\"") << "Invalid update package";
    QTest::newRow("url: other name") << https << "url" << QByteArray("\"https://updates.example.test/downloads/Other-1.exe\"") << "Invalid update package";
    QTest::newRow("url: capital EXE") << https << "url" << QByteArray("\"https://updates.example.test/downloads/Brontavela-1.EXE\"") << "Invalid update package";
    // Once decoded, the name turns into the path pieces Brontavela-/../x.exe, although the raw
    // text has the right start and ending.
    QTest::newRow("url: encoded slash") << https << "url" << QByteArray("\"https://updates.example.test/downloads/Brontavela-%2F..%2Fx.exe\"") << "Invalid update package";
    QTest::newRow("url: deeper path") << https << "url" << QByteArray("\"https://updates.example.test/downloads/Brontavela-1/x.exe\"") << "Invalid update package";
    QTest::newRow("url: loopback origin, its own port") << loopback << "url" << QByteArray("\"http://127.0.0.1:54380" + installerPath + "\"") << "ok";
    QTest::newRow("url: loopback origin, other port") << loopback << "url" << QByteArray("\"http://127.0.0.1:54381" + installerPath + "\"") << "Invalid update package";
    // Host and port match and https is the stronger scheme, but the origin is http, and the scheme
    // has to match as well.
    QTest::newRow("url: loopback origin, https") << loopback << "url" << QByteArray("\"https://127.0.0.1:54380" + installerPath + "\"") << "Invalid update package";
    // A value of the wrong type is reported by the name of its field, while a string that breaks a
    // rule gives the package message.
    QTest::newRow("url: not a string") << https << "url" << QByteArray("5") << "url";
    // 200 times 1024 times 1024 bytes; the limit itself is still allowed.
    QTest::newRow("size: largest") << https << "size" << QByteArray("209715200") << "ok";
    QTest::newRow("size: one over") << https << "size" << QByteArray("209715201") << "Invalid update package";
    QTest::newRow("size: zero") << https << "size" << QByteArray("0") << "Invalid update package";
    // Equal to a whole number in value, but the spelling counts: only plain digits pass. The 5.0
    // and 5e0 builds below test the same.
    QTest::newRow("size: with a fraction") << https << "size" << QByteArray("1024.0") << "Invalid update package";
    QTest::newRow("size: string") << https << "size" << QByteArray("\"1024\"") << "Invalid update package";
    QTest::newRow("sha256: upper case") << https << "sha" << QByteArray("\"" + QByteArray(64, 'A') + "\"") << "Invalid update package";
    // The JSON escape becomes a real line feed after 64 good digits. In Perl-style patterns a
    // dollar sign also matches just before a last line feed, so this row and the version one like
    // it demand a stricter end.
    QTest::newRow("sha256: a final line feed") << https << "sha" << QByteArray("\"" + QByteArray(64, 'a') + "\\n\"") << "Invalid update package";
    QTest::newRow("sha256: 63 digits") << https << "sha" << QByteArray("\"" + QByteArray(63, 'a') + "\"") << "Invalid update package";
    QTest::newRow("build: zero") << https << "build" << QByteArray("0") << "Invalid release";
    QTest::newRow("build: 5.0") << https << "build" << QByteArray("5.0") << "Invalid release";
    QTest::newRow("build: exponent") << https << "build" << QByteArray("5e0") << "Invalid release";
    QTest::newRow("build: string") << https << "build" << QByteArray("\"5\"") << "Invalid release";
    QTest::newRow("build: negative") << https << "build" << QByteArray("-3") << "Invalid release";
    QTest::newRow("version: two pieces") << https << "version" << QByteArray("\"1.2\"") << "Invalid release";
    QTest::newRow("version: leading letter") << https << "version" << QByteArray("\"v1.2.3\"") << "Invalid release";
    QTest::newRow("version: a final line feed") << https << "version" << QByteArray("\"1.2.3\\n\"") << "Invalid release";
    QTest::newRow("version: suffix") << https << "version" << QByteArray("\"1.2.3-beta\"") << "Invalid release";
    // U+0663 is the Arabic-Indic digit three. Unicode counts it as a digit, but a version takes
    // only 0 to 9.
    QTest::newRow("version: other digits") << https << "version" << QByteArray("\"1.2.\u0663\"") << "Invalid release";
    QTest::newRow("version: number") << https << "version" << QByteArray("1.2") << "version";
    QTest::newRow("schema: 2") << https << "schema" << QByteArray("2") << "Invalid release";
    QTest::newRow("schema: string") << https << "schema" << QByteArray("\"1\"") << "Invalid release";
    QTest::newRow("app: another application") << https << "app" << QByteArray("\"gr.other.app\"") << "Invalid release";
    // Schema and url are both wrong here. The message must be the release one, which fixes the
    // order of the rules: release fields before package fields.
    QTest::newRow("first failing rule decides") << https << "schema+url" << QByteArray("2") << "Invalid release";
    QTest::newRow("notes: absent") << https << "no notes" << QByteArray() << "ok";
    // Null is treated like an absent field, while a number in the next row is an error.
    QTest::newRow("notes: null") << https << "notes" << QByteArray("null") << "ok";
    QTest::newRow("notes: number") << https << "notes" << QByteArray("3") << "notes";
}

void TestUpdateService::fields()
{
    QFETCH(QString, origin);
    QFETCH(QString, field);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    const UpdateChannel channel{QUrl(origin), m_key.publicKey(), appId};
    PayloadText text;
    // Follows the origin of the row, so rows that test another field do not fail on their url.
    text.url = "\"" + origin.toUtf8() + installerPath + "\"";
    if (field == u"url")
        text.url = value;
    else if (field == u"size")
        text.size = value;
    else if (field == u"sha")
        text.sha = value;
    else if (field == u"build")
        text.build = value;
    else if (field == u"version")
        text.version = value;
    else if (field == u"schema")
        text.schema = value;
    else if (field == u"app")
        text.app = value;
    else if (field == u"schema+url") {
        // The row has one value, meant for the schema; the second mistake is written out here.
        text.schema = value;
        text.url = "\"http://elsewhere.test/x\"";
    } else if (field == u"no notes") {
        // Both languages go, so the absent row expects both texts to be empty.
        text.notes.clear();
        text.notesEn.clear();
    } else if (field == u"notes")
        text.notes = value;
    // Signed after the change, unlike in signature(), so the altered field reaches the field
    // rules.
    const QByteArray payload = text.text();
    UpdateRelease release;
    QCOMPARE(outcome([&] { release = verifyUpdateManifest(QString::fromUtf8(manifestOf(payload, m_key.sign(payload))), channel); }),
             expected);
    // For a refused manifest nothing was assigned to release, so there is nothing to compare.
    if (expected != u"ok")
        return;
    QCOMPARE(release.version, QStringLiteral("1.2.3"));
    QCOMPARE(release.build, 7);
    // The one size row that gets this far is the largest allowed, so the number can be fixed.
    if (field == u"size")
        QCOMPARE(release.size, 209715200);
    // The notes row that passes is the null one. It empties only this text and leaves the English
    // one in place.
    QCOMPARE(release.notes, field == u"no notes" || field == u"notes" ? QString() : QStringLiteral("Διορθώσεις"));
    QCOMPARE(release.notesEn, field == u"no notes" ? QString() : QStringLiteral("Fixes"));
}

// The builds are written as qint64 because Qt Test requires each value to have exactly the type of
// its column; a plain int would stop the test run.
void TestUpdateService::newerThan_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<qint64>("build");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<qint64>("installedBuild");
    QTest::addColumn<QString>("expected");
    // As text "1.10.0" sorts before "1.9.9", but as numbers 10 beats 9. The installed build of 50
    // does not matter once the versions differ.
    QTest::newRow("numeric, not text order") << "1.10.0" << qint64(1) << "1.9.9" << qint64(50) << "true";
    QTest::newRow("older minor") << "1.2.9" << qint64(9) << "1.3.0" << qint64(1) << "false";
    QTest::newRow("same version and build") << "1.2.3" << qint64(7) << "1.2.3" << qint64(7) << "false";
    QTest::newRow("same version, later build") << "1.2.3" << qint64(8) << "1.2.3" << qint64(7) << "true";
    // An installed version without three pieces is never outdated, even against 9.0.0, and does
    // not throw. A piece that is not a number, as in the next row, does.
    QTest::newRow("installed with two pieces") << "9.0.0" << qint64(99) << "1.2" << qint64(0) << "false";
    QTest::newRow("installed piece not a number") << "1.2.3" << qint64(1) << "1.x.3" << qint64(0) << "throws";
}

void TestUpdateService::newerThan()
{
    QFETCH(QString, release);
    QFETCH(qint64, build);
    QFETCH(QString, installed);
    QFETCH(qint64, installedBuild);
    QFETCH(QString, expected);
    UpdateRelease r;
    r.version = release;
    r.build = build;
    // True, false and an exception are three different results, so they are compared as words.
    QString result;
    try {
        result = r.newerThan(installed, installedBuild) ? QStringLiteral("true") : QStringLiteral("false");
    } catch (const std::exception &) {
        result = QStringLiteral("throws");
    }
    QCOMPARE(result, expected);
}

void TestUpdateService::check_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("badUtf8");
    QTest::addColumn<QString>("expected");
    QTest::newRow("good") << 200 << 0 << false << "ok";
    // The word "limit" in a row's name is what makes check() pad the manifest, so renaming such a
    // row changes what it tests. With padding 0 the manifest is filled to exactly
    // maxManifestBytes, with 1 to one byte more.
    QTest::newRow("exactly the size limit") << 200 << 0 << false << "ok";
    QTest::newRow("one byte over the limit") << 200 << 1 << false << "Manifest too large";
    QTest::newRow("not found") << 404 << 0 << false << "Update check failed";
    QTest::newRow("redirect is not followed") << 302 << 0 << false << "Update check failed";
    // The encoding is judged before the JSON, so the message speaks of UTF-8 and not of a bad
    // manifest.
    QTest::newRow("malformed UTF-8") << 200 << 0 << true << "Manifest is not UTF-8";
}

void TestUpdateService::check()
{
    QFETCH(int, status);
    QFETCH(int, padding);
    QFETCH(bool, badUtf8);
    QFETCH(QString, expected);
    UpdateServer server;
    const UpdateChannel channel{server.origin(), m_key.publicKey(), appId};
    PayloadText text;
    // The server's origin is known only once it runs, so the address is put together here and not
    // in the data rows.
    text.url = "\"" + server.origin().toString().toUtf8() + installerPath + "\"";
    const QByteArray payload = text.text();
    QByteArray manifest = manifestOf(payload, m_key.sign(payload));
    // White space after the object keeps it valid JSON of the size wanted.
    if (QByteArray(QTest::currentDataTag()).contains("limit"))
        manifest += QByteArray(maxManifestBytes - manifest.size() + padding, ' ');
    // 0xC3 opens a sequence of two bytes, but 0x28 cannot continue one, so the text is malformed
    // right after the opening brace.
    if (badUtf8)
        manifest.insert(1, "\xC3\x28 ");
    ServedFile served = ServedFile::of(status, manifest);
    // The manifest arrives in pieces, so the size limit has to hold for the sum and not for a
    // single read.
    served.chunk = 4096;
    // The target lies on the same server, where a followed redirect would show up in the request
    // count below.
    if (status == 302)
        served.extraHeaders = "Location: /elsewhere\r\n";
    server.serve(QStringLiteral("/updates/brontavela/stable.json"), served);
    UpdateService service(channel);
    UpdateRelease release;
    QCOMPARE(outcome([&] { release = awaitTask(service.check()); }), expected);
    QCOMPARE(server.requests(QStringLiteral("/elsewhere")), 0);
    // Header names may come in any case, so the request is lowered before the search. Without this
    // header a cache on the way could answer with an old manifest.
    QVERIFY(server.lastRequest().toLower().contains("cache-control: no-cache"));
    if (expected == u"ok")
        QCOMPARE(release.url.path(), QString::fromLatin1(installerPath));
}

// In the reports column -1 means that the number is not compared. 0 means that the download must
// be refused before any progress is told.
void TestUpdateService::download_data()
{
    QTest::addColumn<ServedFile>("served");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("reports");
    const QByteArray body(300000, 'x');
    // Every row starts from a fresh file with the common settings. The change runs last, so a row
    // can override the chunk size too.
    auto file = [&](auto change) {
        ServedFile f = ServedFile::of(200, body);
        f.chunk = 7000;
        change(f);
        return f;
    };
    QTest::newRow("good, in chunks") << file([](ServedFile &) {}) << qint64(body.size()) << "ok" << -1;
    QTest::newRow("good, one chunk") << file([](ServedFile &f) { f.chunk = 0; f.body.truncate(1000); }) << qint64(1000) << "ok" << 1;
    QTest::newRow("no content length") << file([](ServedFile &f) { f.lengthHeader = false; }) << qint64(body.size()) << "ok" << -1;
    // The body has 300000 bytes and the release says 299999. With no length announced, only
    // counting the bytes as they arrive can catch it.
    QTest::newRow("one byte long") << file([](ServedFile &f) { f.lengthHeader = false; }) << qint64(body.size() - 1) << "Update too large" << -1;
    // The release says 300001, so the count never goes over and the missing byte shows only in the
    // digest at the end.
    QTest::newRow("one byte short") << file([](ServedFile &f) { f.lengthHeader = false; }) << qint64(body.size() + 1) << "Update checksum mismatch" << -1;
    // Here the header does announce 300000 bytes, so the difference from 300001 is seen before any
    // of the body is used.
    QTest::newRow("announced length differs") << file([](ServedFile &) {}) << qint64(body.size() + 1) << "Update size mismatch" << 0;
    // One byte differs and the length is right, so the whole body is received before the digest
    // refuses it.
    QTest::newRow("wrong digest") << file([](ServedFile &f) { f.body[1000] = 'y'; }) << qint64(body.size()) << "Update checksum mismatch" << -1;
    // The length matches the release; the status alone must refuse it, with the same message as a
    // wrong length.
    QTest::newRow("not found") << file([](ServedFile &f) { f.status = 404; }) << qint64(body.size()) << "Update size mismatch" << 0;
    QTest::newRow("redirect") << file([](ServedFile &f) { f.status = 301; f.extraHeaders = "Location: /elsewhere\r\n"; }) << qint64(body.size()) << "Update size mismatch" << 0;
    // Half of the body arrives before the connection goes, so some progress may have been told.
    // The result must be a network error, not a checksum one.
    QTest::newRow("dropped midway") << file([](ServedFile &f) { f.dropAfter = 150000; }) << qint64(body.size()) << "network" << -1;
}

void TestUpdateService::download()
{
    QFETCH(ServedFile, served);
    QFETCH(qint64, size);
    QFETCH(QString, expected);
    QFETCH(int, reports);
    UpdateServer server;
    // What the release describes: its size in bytes of "x".
    const QByteArray good(size, 'x');
    server.serve(QString::fromLatin1(installerPath), served);
    UpdateRelease release;
    release.version = QStringLiteral("1.2.3");
    release.build = 7;
    release.size = size;
    // The digest of size bytes of "x", not of the served body. That is why a body that is changed,
    // too long or too short does not match.
    release.sha256 = QString::fromLatin1(sha256Hex(good));
    release.url = server.url(QString::fromLatin1(installerPath));
    QTemporaryDir folder;
    QList<double> progress;
    UpdateService service({server.origin(), m_key.publicKey(), appId});
    QString path;
    QCOMPARE(outcome([&] {
                 // The path is set only when the task completes; after a failure it stays empty
                 // and is not looked at.
                 path = awaitTask(service.download(release, folder.path(), [&](double f) { progress.append(f); }));
             }),
             expected);
    if (reports >= 0)
        QCOMPARE(progress.size(), reports);
    // Room for one report at each whole percent from 0 to 100, however many pieces arrive.
    QVERIFY(progress.size() <= 101);
    // Each value must be greater than the one before: a repeated value would mean a report that
    // tells nothing new.
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i] > progress[i - 1]);
    if (expected != u"ok") {
        // A failed download leaves nothing behind.
        QCOMPARE(entries(folder.path()), QStringList());
        return;
    }
    // The last report has to be exactly 1.0, so the final step may not be lost to rounding or
    // skipped.
    QCOMPARE(progress.last(), 1.0);
    // The file lies in a folder of its own inside the one given, and its name comes from the
    // version.
    QVERIFY(path.startsWith(folder.path() + QStringLiteral("/brontavela-update-")));
    QVERIFY(path.endsWith(QStringLiteral("/Brontavela-1.2.3-setup.exe")));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), good);
    // The owner must be able to run the file, while other users may neither read nor write it.
    QVERIFY(written.permissions() & QFileDevice::ExeOwner);
    QVERIFY(!(written.permissions() & (QFileDevice::WriteOther | QFileDevice::ReadOther)));
}

void TestUpdateService::cancelWhileServerIsSilent()
{
    UpdateServer server;
    const QByteArray body(100000, 'x');
    ServedFile slow = ServedFile::of(200, body);
    slow.chunk = 1000;
    // 100 pieces with 200 ms between them would take about 20 seconds, so the download is nowhere
    // near its end when the cancel comes.
    slow.pauseMs = 200;
    server.serve(QString::fromLatin1(installerPath), slow);
    UpdateRelease release;
    release.size = body.size();
    release.sha256 = QString::fromLatin1(sha256Hex(body));
    release.url = server.url(QString::fromLatin1(installerPath));
    QTemporaryDir folder;
    UpdateService service({server.origin(), m_key.publicKey(), appId});
    // Passed as a pointer and used by the timer as well, so it has to live until the awaited
    // download has ended.
    DownloadCanceller canceller;
    int reports = 0;
    // Cancelled after the second chunk, between two of the server's pauses.
    const QString result = outcome([&] {
        awaitTask(service.download(release, folder.path(), [&](double) {
            // The timer fires 50 ms after the second report, while the third piece is still about
            // 150 ms away. A cancel that took effect only when more data arrived could let a third
            // report through, and the count below would be 3.
            if (++reports == 2)
                QTimer::singleShot(50, &canceller, &DownloadCanceller::cancel);
        }, &canceller));
    });
    QCOMPARE(result, QStringLiteral("cancelled"));
    QCOMPARE(reports, 2);
    // The part already written, and the folder made for it, must be gone too.
    QCOMPARE(entries(folder.path()), QStringList());
}


// A named host and an address in a private network are both refused over plain http, while the
// loopback origins of the other tests pass. The exact message shows that the rule refused them and
// not a failed connection, which would give "network".
void TestUpdateService::plainHttpOnlyToThisMachine()
{
    // Refused before any connection: nothing listens on these names.
    for (const char *origin : {"http://updates.example.test", "http://10.0.0.7:8080"}) {
        UpdateService service({QUrl(QString::fromLatin1(origin)), m_key.publicKey(), appId});
        QCOMPARE(outcome([&] { (void)awaitTask(service.check()); }), QStringLiteral("Update host not allowed"));
    }
}

// No display is needed, but the server, the service and the timers all depend on the event loop
// this sets up.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
