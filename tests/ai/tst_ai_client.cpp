// The two provider dialects against a loopback test double: what is sent, how answers and
// failures come back, the address rules and reading JSON out of a model's reply.
#include "ai_client.h"
#include "ai_errors.h"
#include "ai_test_double.h"
#include "await_task.h"
#include "backend_errors.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Fills the aggregate by position: preset, address, model, key. The model is fixed because
// requestShape() looks for that same name in the body, and the key defaults to empty for the local
// presets.
AiEndpoint endpoint(AiPreset preset, const QString &url, const QString &key = {})
{
    return {preset, url, QStringLiteral("model-x"), key};
}

/** The keys of a JSON object text in the order they were written. */
QStringList keyOrder(const QByteArray &json)
{
    QStringList keys;
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    for (const QString &key : object.keys())
        keys << key;
    // QJsonObject sorts: order them by where they first appear in the text instead.
    std::sort(keys.begin(), keys.end(), [&](const QString &a, const QString &b) {
        // The colon right after the closing quote keeps a string value equal to a key name from
        // matching. In {"model":"m","messages":[]} the names are found at 1 and 13, which turns
        // the sorted order messages, model back into the written one. It needs JSON without a
        // space before the colon, and a nested key of the same name must not come earlier in the
        // text.
        return json.indexOf('"' + a.toUtf8() + "\":") < json.indexOf('"' + b.toUtf8() + "\":");
    });
    return keys;
}

// The smallest schema that can be told apart from an empty object. requestShape() compares it
// whole with what was sent, so a schema altered on the way would show.
const QJsonObject kSchema{{QStringLiteral("type"), QStringLiteral("object")}};

} // namespace

// The test double and its routing live as long as the class and serve every test, so init() has to
// restore them before each data row. Tests reach the client through run(), which blocks until the
// reply or the exception is there.
class TestAiClient : public QObject
{
    Q_OBJECT
    ScriptedHttpServer server;
    // Must stay declared after server: members are initialised in declaration order, and the
    // routing reads the server's base URL in its constructor.
    LoopbackRouting routing{server};

    // No slash is put between the two parts, so a path brings its own. An empty path gives the
    // bare address, which requestShape() uses to fill its placeholder.
    QString loopback(const QString &path) const { return server.baseUrl().toString(QUrl::StripTrailingSlash) + path; }

    // Without a timeout the client comes from AiClient::create(), so the choice of dialect is
    // under test as well. With one, the class is picked here by the preset's dialect and built
    // directly, since create() is called without a time limit. What the client throws passes
    // through to the caller.
    QString run(const AiEndpoint &target, bool withSchema, std::optional<std::chrono::milliseconds> timeout = {})
    {
        std::unique_ptr<AiClient> client = timeout ? std::unique_ptr<AiClient>()
                                                   : AiClient::create(target, &routing);
        if (timeout) {
            if (AiPresets::api(target.preset) == AiApi::anthropic)
                client = std::make_unique<AnthropicClient>(target, timeout, &routing);
            else
                client = std::make_unique<OpenAiCompatibleClient>(target, timeout, &routing);
        }
        // The Greek letters and the inner quotes are there to show that UTF-8 and JSON escaping
        // survive the trip; requestShape() reads the same strings back from the body. The client
        // is a local of this function, so it outlives the awaited task and is destroyed on return
        // or throw.
        return awaitTask(client->complete(QStringLiteral("σύστημα"), QStringLiteral("χρήστης \"Α\""),
                                          withSchema ? std::optional(kSchema) : std::nullopt));
    }

private slots:
    // Qt Test runs this before each data row. Handlers set by replies() or timeoutAndUnreachable()
    // would otherwise still answer in the next test, and the request counts rely on a fresh start.
    // The default handler tells the dialects apart by path alone, and both answer "ok".
    void init()
    {
        server.clear();
        server.setHandler([](const RecordedRequest &request) {
            return request.path == u"/v1/messages" ? ProviderReplies::messages(QStringLiteral("ok"))
                                                   : ProviderReplies::chat(QStringLiteral("ok"));
        });
    }

    // The word LOOPBACK in an address stands for the server's base URL, whose port is known only
    // at run time. The https addresses need no such step because the routing sends them to the
    // test double.
    void requestShape_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("withSchema");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("headers");    // expected, in this order
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("bodyKeys");
        QTest::addColumn<QString>("format");         // response_format.type or output_config.format.type

        const QStringList anthropicHeaders{"content-type: application/json", "x-api-key: sk-ant",
                                           "anthropic-version: 2023-06-01",
                                           "anthropic-beta: server-side-fallback-2026-07-01"};
        // output_config is expected even without a schema, because the effort setting sits in it
        // too; only its format part then goes missing.
        const QStringList anthropicKeys{"model", "max_tokens", "system", "messages", "output_config", "fallbacks"};
        QTest::newRow("claude with schema")
            << int(AiPreset::claude) << "https://api.anthropic.test" << "sk-ant" << true << "/v1/messages"
            << anthropicHeaders << QStringList{"authorization"} << anthropicKeys << "json_schema";
        QTest::newRow("claude without schema")
            << int(AiPreset::claude) << "https://api.anthropic.test" << "sk-ant" << false << "/v1/messages"
            << anthropicHeaders << QStringList{"authorization"} << anthropicKeys << "";
        // Here the schema only switches on the looser json_object mode, so the schema itself is
        // not looked for in the body. The ollama row below expects it to be sent.
        QTest::newRow("openai with schema: json_object")
            << int(AiPreset::openai) << "https://api.openai.test/v1" << "sk-oa" << true << "/v1/chat/completions"
            << QStringList{"content-type: application/json", "authorization: Bearer sk-oa"}
            << QStringList{"x-api-key", "anthropic-version"} << QStringList{"model", "messages", "response_format"}
            << "json_object";
        // The address brings a path of its own, and the endpoint must be appended to it:
        // /v1beta/openai plus /chat/completions. Resolving an absolute path against the address
        // would drop the first part.
        QTest::newRow("gemini's path kept")
            << int(AiPreset::gemini) << "https://gen.test/v1beta/openai" << "g-key" << false
            << "/v1beta/openai/chat/completions" << QStringList{"authorization: Bearer g-key"} << QStringList()
            << QStringList{"model", "messages"} << "";
        QTest::newRow("mistral")
            << int(AiPreset::mistral) << "https://api.mistral.test/v1" << "m" << true << "/v1/chat/completions"
            << QStringList{"authorization: Bearer m"} << QStringList() << QStringList{"model", "messages", "response_format"}
            << "json_object";
        QTest::newRow("custom")
            << int(AiPreset::custom) << "https://llm.example.test/api" << "c" << true << "/api/chat/completions"
            << QStringList{"authorization: Bearer c"} << QStringList() << QStringList{"model", "messages", "response_format"}
            << "json_object";
        // An empty key must leave the authorization header out altogether, not send it with an
        // empty value. The address is plain http, so the request reaches the double without being
        // rewritten.
        QTest::newRow("ollama: no key, the schema itself")
            << int(AiPreset::ollama) << "LOOPBACK/v1" << "" << true << "/v1/chat/completions"
            << QStringList{"content-type: application/json"} << QStringList{"authorization", "x-api-key"}
            << QStringList{"model", "messages", "response_format"} << "json_schema";
        QTest::newRow("lm studio without schema")
            << int(AiPreset::lmStudio) << "LOOPBACK/v1" << "" << false << "/v1/chat/completions"
            << QStringList{"content-type: application/json"} << QStringList{"authorization"}
            << QStringList{"model", "messages"} << "";
    }

    void requestShape()
    {
        QFETCH(int, preset);
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(bool, withSchema);
        QFETCH(QString, path);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, bodyKeys);
        QFETCH(QString, format);

        url.replace(QStringLiteral("LOOPBACK"), loopback({}));
        // Both dialects' default replies carry "ok", so this also shows that the answer was
        // unpacked by the matching dialect.
        QCOMPARE(run(endpoint(AiPreset(preset), url, key), withSchema), QStringLiteral("ok"));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, path);
        // Holds the position of the header matched last; each expected one must lie further on.
        // With content-type at 2 and authorization at 4 the check passes, the other way round it
        // fails. Headers in between that are not listed do no harm.
        qsizetype last = -1;
        for (const QString &expected : headers) {
            const QString name = expected.section(QStringLiteral(": "), 0, 0);
            // Everything after the first ": " is the value, so a value that contains the separator
            // itself would stay whole.
            QCOMPARE(QString::fromUtf8(request.header(name.toUtf8())), expected.section(QStringLiteral(": "), 1));
            // Stays -1 when the name is not found, which can never be greater than last. Should a
            // header occur twice, the later position counts.
            qsizetype at = -1;
            for (qsizetype i = 0; i < request.headers.size(); ++i) {
                if (request.headers.at(i).first.compare(name.toUtf8(), Qt::CaseInsensitive) == 0)
                    at = i;
            }
            QVERIFY2(at > last, qPrintable(name + QStringLiteral(" out of order")));
            last = at;
        }
        for (const QString &name : absent)
            QVERIFY2(!request.hasHeader(name.toUtf8()), qPrintable(name));

        // Compares the full list of top-level keys, so an extra key fails the row just as a
        // missing or misplaced one does.
        QCOMPARE(keyOrder(request.body), bodyKeys);
        const QJsonObject body = request.json();
        QCOMPARE(body.value(u"model").toString(), QStringLiteral("model-x"));
        // The dialects place the system prompt differently: Anthropic's has a field for it and a
        // single message, while the chat dialect sends it as the first of two messages.
        if (AiPreset(preset) == AiPreset::claude) {
            QCOMPARE(body.value(u"max_tokens").toInt(), 4096);
            QCOMPARE(body.value(u"system").toString(), QStringLiteral("σύστημα"));
            QCOMPARE(body.value(u"messages").toArray().size(), 1);
            QCOMPARE(body.value(u"fallbacks").toString(), QStringLiteral("default"));
            const QJsonObject output = body.value(u"output_config").toObject();
            QCOMPARE(output.value(u"effort").toString(), QStringLiteral("low"));
            // Without a schema there is no format object. Reading through the missing values gives
            // an empty string, which equals the row's empty format, so one comparison covers both
            // cases.
            QCOMPARE(output.value(u"format").toObject().value(u"type").toString(), format);
            if (withSchema)
                QCOMPARE(output.value(u"format").toObject().value(u"schema").toObject(), kSchema);
        } else {
            const QJsonArray messages = body.value(u"messages").toArray();
            QCOMPARE(messages.size(), 2);
            QCOMPARE(messages.at(0).toObject().value(u"role").toString(), QStringLiteral("system"));
            QCOMPARE(messages.at(1).toObject().value(u"content").toString(), QStringLiteral("χρήστης \"Α\""));
            // A missing response_format likewise reads as an empty object, so its type matches the
            // empty format of the rows without a schema.
            const QJsonObject responseFormat = body.value(u"response_format").toObject();
            QCOMPARE(responseFormat.value(u"type").toString(), format);
            if (format == u"json_schema")
                QCOMPARE(responseFormat.value(u"json_schema").toObject().value(u"schema").toObject(), kSchema);
        }
    }

    // A row fills either text or error and leaves the other empty; replies() uses the empty one to
    // notice an outcome of the wrong kind.
    void replies_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");  // the reply, or empty when it fails
        QTest::addColumn<QString>("error"); // the failure's sentence

        const QByteArray keyError = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
        // The text parts are joined with nothing between them and the tool use is skipped: the
        // space in the result comes from the second part.
        QTest::newRow("two texts around a tool use")
            << true << 200 << QByteArray("OK")
            << QByteArray(R"({"content":[{"type":"text","text":"Γεια"},{"type":"tool_use","id":"t","name":"x","input":{}},{"type":"text","text":" σου"}],"stop_reason":"end_turn"})")
            << "Γεια σου" << "";
        // The stop reason outweighs the content: text is present, yet the reply must fail.
        QTest::newRow("refusal") << true << 200 << QByteArray("OK")
                                 << QByteArray(R"({"content":[{"type":"text","text":"x"}],"stop_reason":"refusal"})") << ""
                                 << "Η AI αρνήθηκε το αίτημα";
        QTest::newRow("no text items") << true << 200 << QByteArray("OK")
                                       << QByteArray(R"({"content":[{"type":"thinking","thinking":"…"}]})") << ""
                                       << "Κενή απάντηση από την AI";
        // A success status does not make a body usable. With no JSON to read, the sentence falls
        // back to the status and its reason phrase.
        QTest::newRow("200 that is not JSON") << true << 200 << QByteArray("OK") << QByteArray("<html>proxy</html>")
                                              << "" << "Σφάλμα AI 200: OK";
        QTest::newRow("401 with the provider's message") << true << 401 << QByteArray("Unauthorized") << keyError << ""
                                                         << "Λάθος ή ανενεργό κλειδί API (invalid x-api-key)";
        // With no message in the body, the reason phrase fills the brackets that hold the
        // provider's own words in the row above.
        QTest::newRow("401 without a body") << false << 401 << QByteArray("Unauthorized") << QByteArray() << ""
                                            << "Λάθος ή ανενεργό κλειδί API (Unauthorized)";
        QTest::newRow("403") << false << 403 << QByteArray("Forbidden")
                             << QByteArray(R"({"error":{"message":"project disabled","type":"x"}})") << ""
                             << "Λάθος ή ανενεργό κλειδί API (project disabled)";
        QTest::newRow("404 model") << false << 404 << QByteArray("Not Found")
                                   << QByteArray(R"({"error":{"message":"model 'x' not found"}})") << ""
                                   << "Δεν βρέθηκε το μοντέλο (model 'x' not found)";
        // Here error is a string, not an object with a message. Its text is not used and the
        // reason phrase takes its place.
        QTest::newRow("error as text, not object") << false << 400 << QByteArray("Bad Request")
                                                   << QByteArray(R"({"error":"invalid response_format"})") << ""
                                                   << "Σφάλμα AI 400: Bad Request";
        QTest::newRow("429") << false << 429 << QByteArray("Too Many Requests")
                             << QByteArray(R"({"error":{"message":"rate limit"}})") << ""
                             << "Πολλά αιτήματα ή εξαντλήθηκε το όριο· δοκίμασε σε λίγο";
        QTest::newRow("500") << true << 500 << QByteArray("Internal Server Error") << QByteArray("{}") << ""
                             << "Ο πάροχος AI δεν απαντά αυτή τη στιγμή";
        // For this status the provider's message is left out of the sentence, unlike the 401, 403
        // and 404 rows.
        QTest::newRow("503 whatever it says") << false << 503 << QByteArray("Service Unavailable")
                                              << QByteArray(R"({"error":{"message":"overloaded"}})") << ""
                                              << "Ο πάροχος AI δεν απαντά αυτή τη στιγμή";
        QTest::newRow("chat answer") << false << 200 << QByteArray("OK")
                                     << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":"ΟΚ"}}]})")
                                     << "ΟΚ" << "";
        QTest::newRow("chat without choices") << false << 200 << QByteArray("OK") << QByteArray(R"({"choices":[]})")
                                              << "" << "Κενή απάντηση από την AI";
        // A null content counts as an empty answer, the same as an empty list of choices, and must
        // not come back as an empty reply.
        QTest::newRow("chat content null") << false << 200 << QByteArray("OK")
                                           << QByteArray(R"({"choices":[{"message":{"content":null}}]})") << ""
                                           << "Κενή απάντηση από την AI";
    }

    void replies()
    {
        QFETCH(bool, anthropic);
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // The handler refers to this row's local variables, so it may be called only while this
        // function runs. run() waits for the answer, and init() replaces the handler before the
        // next row.
        server.setHandler([&](const RecordedRequest &) {
            ScriptedReply reply = ScriptedReply::json(status, body);
            reply.reason = reason;
            return reply;
        });
        const AiEndpoint target = anthropic ? endpoint(AiPreset::claude, QStringLiteral("https://a.test"), QStringLiteral("k"))
                                            : endpoint(AiPreset::openai, QStringLiteral("https://o.test/v1"), QStringLiteral("k"));
        // Both ways out check both columns. A reply where a failure was expected meets a non-empty
        // error, and a failure where a reply was expected meets a non-empty text.
        try {
            QCOMPARE(run(target, false), text);
            QVERIFY(error.isEmpty());
        } catch (const AiException &failure) {
            QCOMPARE(failure.message(), error);
            QVERIFY(text.isEmpty());
        }
    }

    void timeoutAndUnreachable()
    {
        // The request is accepted but left unanswered, so only the client's own 200 ms limit can
        // end the wait.
        server.setHandler([](const RecordedRequest &) { return ScriptedReply::hold(); });
        QVERIFY_THROWS_EXCEPTION(TimeoutError, run(endpoint(AiPreset::ollama, loopback(QStringLiteral("/v1"))), true, 200ms));
        // By now run() has thrown and its client is destroyed, so this answer comes too late for
        // anyone to receive it.
        server.release(ProviderReplies::chat(QStringLiteral("late")));

        // Listening briefly makes the system hand out a free port, and closing leaves it with no
        // listener, so a connection there is refused. The port must be read before close(), after
        // which serverPort() returns 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
        QVERIFY_THROWS_EXCEPTION(NetworkError, run(endpoint(AiPreset::lmStudio, nowhere), false));
    }

    void timeoutCountsTheWholeRequest()
    {
        // A server that never falls silent for long but takes far longer than the time-out: one
        // byte of the answer every 50 ms, 60 bytes in all (3 s).
        QTcpServer trickle;
        QVERIFY(trickle.listen(QHostAddress::LocalHost));
        // The sockets belong to the server and may be destroyed before the test ends; a QPointer
        // then reads as null and the timer skips it. A plain pointer would dangle.
        QList<QPointer<QTcpSocket>> sockets;
        // Declared last and therefore destroyed first, so it cannot fire once the socket list or
        // the server is gone.
        QTimer drip;
        connect(&trickle, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = trickle.nextPendingConnection();
            // The headers go out at once, without reading the request, and promise 60 bytes. The
            // client thus sees an answer under way and not a server that fails to respond.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 60\r\n\r\n");
            sockets << socket;
        });
        connect(&drip, &QTimer::timeout, this, [&] {
            for (QTcpSocket *socket : sockets)
                if (socket)
                    socket->write(" ");
        });
        // About eight of the 60 bytes arrive before the 400 ms limit. The gaps of 50 ms would
        // restart a limit on silence each time, so only one on the total time can expire.
        drip.start(50);
        const QString url = QStringLiteral("http://127.0.0.1:%1/v1").arg(trickle.serverPort());
        // Counting silence only, the whole answer (blanks, no JSON) would arrive and fail otherwise.
        QVERIFY_THROWS_EXCEPTION(TimeoutError, run(endpoint(AiPreset::ollama, url), true, 400ms));
    }

    // The limit follows the preset and not the dialect: mistral speaks the same dialect as ollama,
    // yet gets 60 seconds where the two local presets get 180.
    void timeouts_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<int>("seconds");
        QTest::newRow("ollama") << int(AiPreset::ollama) << 180;
        QTest::newRow("lm studio") << int(AiPreset::lmStudio) << 180;
        QTest::newRow("mistral, same dialect") << int(AiPreset::mistral) << 60;
        QTest::newRow("claude") << int(AiPreset::claude) << 60;
        QTest::newRow("custom") << int(AiPreset::custom) << 60;
    }

    void timeouts()
    {
        QFETCH(int, preset);
        QFETCH(int, seconds);
        // The address and key are left empty, so the preset is all that can decide. 180 seconds
        // are compared as 180000 ms.
        QCOMPARE(AiClient::timeoutFor(endpoint(AiPreset(preset), {})), std::chrono::milliseconds(seconds * 1000));
    }

    // Two rules meet here. Cloud and custom presets need https and a host, wherever the host is;
    // the local presets need a loopback host, and https does not make up for another one.
    void addressRules_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("cloud https") << int(AiPreset::openai) << "https://api.openai.test/v1" << true;
        QTest::newRow("cloud in clear") << int(AiPreset::claude) << "http://api.anthropic.test" << false;
        // Loopback is no exception for a cloud preset: plain http is refused by the preset's rule
        // before the host matters.
        QTest::newRow("cloud in clear to loopback") << int(AiPreset::mistral) << "http://127.0.0.1:8080/v1" << false;
        QTest::newRow("custom in clear") << int(AiPreset::custom) << "http://llm.lan:8000/v1" << false;
        QTest::newRow("custom https") << int(AiPreset::custom) << "https://llm.lan/v1" << true;
        QTest::newRow("cloud other scheme") << int(AiPreset::gemini) << "ftp://gen.test" << false;
        QTest::newRow("cloud without host") << int(AiPreset::openai) << "https:///v1" << false;
        QTest::newRow("local 127.0.0.1") << int(AiPreset::ollama) << "http://127.0.0.1:11434/v1" << true;
        // The whole 127 block is loopback, so comparing with its usual first address alone would
        // be too narrow.
        QTest::newRow("local 127.8.9.10") << int(AiPreset::ollama) << "http://127.8.9.10:11434/v1" << true;
        QTest::newRow("local ::1") << int(AiPreset::lmStudio) << "http://[::1]:1234/v1" << true;
        QTest::newRow("local localhost") << int(AiPreset::lmStudio) << "http://LOCALHOST:1234/v1" << true;
        QTest::newRow("local on the network") << int(AiPreset::ollama) << "http://192.168.1.20:11434/v1" << false;
        // This host merely begins with a loopback address. A test on the start of the string would
        // accept it, so the host has to be judged whole; the next row does the same for the name.
        QTest::newRow("local lookalike host") << int(AiPreset::ollama) << "http://127.0.0.1.evil.test/v1" << false;
        QTest::newRow("local localhost lookalike") << int(AiPreset::ollama) << "http://localhost.evil.test/v1" << false;
        QTest::newRow("local on a public https host") << int(AiPreset::ollama) << "https://ollama.example.test/v1" << false;
        // A scheme must begin with a letter, so this text yields neither a scheme nor a host.
        QTest::newRow("local without scheme") << int(AiPreset::ollama) << "127.0.0.1:11434/v1" << false;
    }

    void addressRules()
    {
        QFETCH(int, preset);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        const AiEndpoint target = endpoint(AiPreset(preset), url, QStringLiteral("secret-key"));
        QCOMPARE(target.urlProblem().isEmpty(), allowed);
        // Allowed rows end here without sending anything; they test the address rule alone.
        if (allowed)
            return;
        // A refused address is never contacted, so the key does not leave.
        try {
            // The refusal must come from the client itself, with the same sentence that
            // urlProblem() gives, so that checking beforehand is not left to the caller.
            run(target, false);
            QFAIL("sent");
        } catch (const AiException &failure) {
            QCOMPARE(failure.message(), target.urlProblem());
        }
        // An https address would have been rerouted to the double and counted here, so zero shows
        // that such a request was not even started.
        QCOMPARE(server.requests().size(), 0);
    }

    void decodeJson_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("object"); // compact JSON, or empty when it fails
        QTest::addColumn<QString>("error");  // AiException sentence, "format" for a parse failure

        QTest::newRow("plain") << R"({"a":1})" << R"({"a":1})" << "";
        QTest::newRow("fenced with json") << "```json\n{\"a\":1}\n```" << R"({"a":1})" << "";
        QTest::newRow("fenced without word") << "  ```\n{\"a\":[1]}\n```  " << R"({"a":[1]})" << "";
        QTest::newRow("sentence before a fenced block")
            << "Ορίστε:\n```json\n{\"a\":\"x\"}\n```" << R"({"a":"x"})" << "";
        // The object contains another, so it must reach to the last closing brace. Cutting at the
        // first would leave {"a":{"b":2} without its end.
        QTest::newRow("text around") << R"(Here it is {"a":{"b":2}} hope it helps)" << R"({"a":{"b":2}})" << "";
        QTest::newRow("no brace") << "Δεν μπορώ" << "" << "Η AI δεν επέστρεψε δεδομένα JSON";
        // Both braces are present but in the wrong order, which counts as no JSON at all and not
        // as broken JSON.
        QTest::newRow("closing before opening") << "} και {" << "" << "Η AI δεν επέστρεψε δεδομένα JSON";
        QTest::newRow("only closing") << "τέλος }" << "" << "Η AI δεν επέστρεψε δεδομένα JSON";
        // An opening and a closing brace are found, so the failure comes from parsing and is
        // reported by the other exception type.
        QTest::newRow("broken JSON") << R"({"a": 1,})" << "" << "format";
        // Must fail as a whole: returning the first object would silently lose the second.
        QTest::newRow("two objects") << R"({"a":1} {"b":2})" << "" << "format";
    }

    void decodeJson()
    {
        QFETCH(QString, reply);
        QFETCH(QString, object);
        QFETCH(QString, error);
        try {
            const QJsonObject decoded = AiClient::decodeJson(reply);
            // Compact output evens out spacing before the comparison. Even an empty object prints
            // as {}, so a row that expects a failure, with its empty object column, cannot pass
            // here.
            QCOMPARE(QString::fromUtf8(QJsonDocument(decoded).toJson(QJsonDocument::Compact)), object);
        } catch (const AiException &failure) {
            QCOMPARE(failure.message(), error);
        } catch (const AiJsonFormatError &) {
            // This error carries no sentence to compare, so the word "format" stands for it in the
            // table.
            QCOMPARE(QStringLiteral("format"), error);
        }
    }
};

// Runs under a QCoreApplication: the network code gets its event loop, and no display is needed.
QTEST_GUILESS_MAIN(TestAiClient)
#include "tst_ai_client.moc"
