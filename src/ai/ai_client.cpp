#include "ai_client.h"

#include "ai_errors.h"
#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

using namespace std::chrono_literals;

namespace {

QByteArray field(const char *key, const QByteArray &json) { return OrderedJson::string(QString::fromLatin1(key)) + ':' + json; }

QByteArray object(const QList<QByteArray> &fields) { return '{' + fields.join(',') + '}'; }

/** The body as a JSON object, or none when it is not UTF-8, not JSON or not an object. */
std::optional<QJsonObject> readBody(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

[[noreturn]] void fail(int status, const QString &reason)
{
    if (status == 401 || status == 403)
        throw AiException(QStringLiteral("Λάθος ή ανενεργό κλειδί API (") + reason + u')');
    if (status == 404)
        throw AiException(QStringLiteral("Δεν βρέθηκε το μοντέλο (") + reason + u')');
    if (status == 429)
        throw AiException(QStringLiteral("Πολλά αιτήματα ή εξαντλήθηκε το όριο· δοκίμασε σε λίγο"));
    if (status < 500)
        throw AiException(QStringLiteral("Σφάλμα AI ") + QString::number(status) + QStringLiteral(": ") + reason);
    throw AiException(QStringLiteral("Ο πάροχος AI δεν απαντά αυτή τη στιγμή"));
}

QString nonEmpty(const QString &reply)
{
    if (reply.isEmpty())
        throw AiException(QStringLiteral("Κενή απάντηση από την AI"));
    return reply;
}

} // namespace

AiClient::AiClient(AiEndpoint endpoint, std::optional<std::chrono::milliseconds> timeout,
                   QNetworkAccessManager *manager)
    : m_endpoint(std::move(endpoint))
    , m_timeout(timeout.value_or(timeoutFor(m_endpoint)))
    , m_http(manager)
{
}

AiClient::~AiClient() = default;

std::unique_ptr<AiClient> AiClient::create(const AiEndpoint &endpoint, QNetworkAccessManager *manager)
{
    if (AiPresets::api(endpoint.preset) == AiApi::anthropic)
        return std::make_unique<AnthropicClient>(endpoint, std::nullopt, manager);
    return std::make_unique<OpenAiCompatibleClient>(endpoint, std::nullopt, manager);
}

std::chrono::milliseconds AiClient::timeoutFor(const AiEndpoint &endpoint)
{
    return AiPresets::isLocal(endpoint.preset) ? 180s : 60s;
}

QCoro::Task<QJsonObject> AiClient::post(QString path, HttpHeaders headers, QByteArray body)
{
    // Checked again here, not only when saved: settings stored before the rule are refused too.
    if (const QString problem = m_endpoint.urlProblem(); !problem.isEmpty())
        throw AiException(problem);
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(m_endpoint.url + path);
    request.headers = std::move(headers);
    request.body = std::move(body);
    // The provider's time-out is for the whole request: a model that streams its answer slowly
    // must not hold the screen longer than a silent one.
    request.timeout = m_timeout;
    request.deadline = m_timeout;
    // Redirects stay off: a key must never follow a redirect to another host.
    const HttpResponse response = co_await m_http.send(std::move(request));

    const std::optional<QJsonObject> reply = readBody(response.body);
    if (response.status == 200 && reply)
        co_return *reply;
    QString reason = QString::fromUtf8(response.reason);
    if (reply && reply->value(u"error").isObject())
        reason = reply->value(u"error").toObject().value(u"message").toVariant().toString();
    fail(response.status, reason);
}

QJsonObject AiClient::decodeJson(const QString &reply)
{
    QString text = reply.trimmed();
    const QString fence = QStringLiteral("```");
    if (text.size() >= 6 && text.startsWith(fence) && text.endsWith(fence)) {
        QString inner = text.mid(3, text.size() - 6);
        if (inner.startsWith(u"json"))
            inner = inner.mid(4);
        text = inner.trimmed();
    }
    const qsizetype first = text.indexOf(u'{');
    const qsizetype last = text.lastIndexOf(u'}');
    if (first < 0 || last < first)
        throw AiException(QStringLiteral("Η AI δεν επέστρεψε δεδομένα JSON"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(first, last - first + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AiJsonFormatError(error.errorString());
    if (!document.isObject())
        throw AiException(QStringLiteral("Η AI δεν επέστρεψε αντικείμενο JSON"));
    return document.object();
}

QByteArray AnthropicClient::body(const AiEndpoint &endpoint, const QString &system, const QString &user,
                                 const std::optional<QJsonObject> &schema)
{
    QList<QByteArray> output{field("effort", OrderedJson::string(QStringLiteral("low")))};
    if (schema)
        output << field("format", object({field("type", OrderedJson::string(QStringLiteral("json_schema"))),
                                          field("schema", OrderedJson::value(*schema))}));
    const QByteArray message = object({field("role", OrderedJson::string(QStringLiteral("user"))),
                                       field("content", OrderedJson::string(user))});
    return object({field("model", OrderedJson::string(endpoint.model)),
                   field("max_tokens", OrderedJson::number(4096)),
                   field("system", OrderedJson::string(system)),
                   field("messages", '[' + message + ']'),
                   field("output_config", object(output)),
                   field("fallbacks", OrderedJson::string(QStringLiteral("default")))});
}

QCoro::Task<QString> AnthropicClient::complete(QString system, QString user, std::optional<QJsonObject> schema)
{
    const HttpHeaders headers{{"content-type", "application/json"},
                              {"x-api-key", endpoint().apiKey.toUtf8()},
                              {"anthropic-version", "2023-06-01"},
                              {"anthropic-beta", "server-side-fallback-2026-07-01"}};
    const QJsonObject reply = co_await post(QStringLiteral("/v1/messages"), headers,
                                            body(endpoint(), system, user, schema));
    if (reply.value(u"stop_reason").toString() == u"refusal")
        throw AiException(QStringLiteral("Η AI αρνήθηκε το αίτημα"));
    QString text;
    const QJsonArray content = reply.value(u"content").toArray();
    for (const QJsonValue &item : content) {
        const QJsonObject part = item.toObject();
        if (item.isObject() && part.value(u"type").toString() == u"text")
            text += part.value(u"text").toString();
    }
    co_return nonEmpty(text);
}

QByteArray OpenAiCompatibleClient::body(const AiEndpoint &endpoint, const QString &system, const QString &user,
                                        const std::optional<QJsonObject> &schema)
{
    auto message = [](const char *role, const QString &content) {
        return object({field("role", OrderedJson::string(QString::fromLatin1(role))),
                       field("content", OrderedJson::string(content))});
    };
    QList<QByteArray> fields{field("model", OrderedJson::string(endpoint.model)),
                             field("messages", '[' + message("system", system) + ',' + message("user", user) + ']')};
    if (schema) {
        if (AiPresets::isLocal(endpoint.preset)) {
            const QByteArray format = object({field("name", OrderedJson::string(QStringLiteral("answer"))),
                                              field("schema", OrderedJson::value(*schema))});
            fields << field("response_format", object({field("type", OrderedJson::string(QStringLiteral("json_schema"))),
                                                       field("json_schema", format)}));
        } else {
            fields << field("response_format", object({field("type", OrderedJson::string(QStringLiteral("json_object")))}));
        }
    }
    return object(fields);
}

QCoro::Task<QString> OpenAiCompatibleClient::complete(QString system, QString user, std::optional<QJsonObject> schema)
{
    HttpHeaders headers{{"content-type", "application/json"}};
    if (!endpoint().apiKey.isEmpty())
        headers.append({"authorization", "Bearer " + endpoint().apiKey.toUtf8()});
    const QJsonObject reply = co_await post(QStringLiteral("/chat/completions"), headers,
                                            body(endpoint(), system, user, schema));
    const QJsonArray choices = reply.value(u"choices").toArray();
    if (choices.isEmpty())
        co_return nonEmpty(QString());
    if (!choices.first().isObject())
        throw AiException(QStringLiteral("Η AI απάντησε σε άγνωστη μορφή"));
    const QJsonValue content = choices.first().toObject().value(u"message").toObject().value(u"content");
    co_return nonEmpty(content.isString() ? content.toString() : QString());
}
