#pragma once

#include "ai_config.h"
#include "http/http_client.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

/**
 * Sends one prompt to one configured endpoint and returns the model's reply text. Holds no state
 * between requests and writes no log. Failures: AiException (Greek sentence), TimeoutError when the
 * provider stays silent too long, NetworkError when it cannot be reached.
 */
class AiClient
{
public:
    /**
     * timeout: replaces the endpoint's own (tests); none keeps timeoutFor(endpoint). manager: the
     * access manager to send through (not owned), a private one when null.
     */
    explicit AiClient(AiEndpoint endpoint, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                      QNetworkAccessManager *manager = nullptr);
    virtual ~AiClient();
    AiClient(const AiClient &) = delete;
    AiClient &operator=(const AiClient &) = delete;

    /**
     * The reply text, never empty. schema: the JSON schema the reply should follow; its presence
     * asks the provider for a JSON answer. An endpoint whose URL breaks the safety rules is refused
     * before anything is sent.
     */
    [[nodiscard]] virtual QCoro::Task<QString> complete(QString system, QString user,
                                                       std::optional<QJsonObject> schema = std::nullopt) = 0;

    /** The client of the endpoint's dialect; manager as for the constructor. */
    [[nodiscard]] static std::unique_ptr<AiClient> create(const AiEndpoint &endpoint,
                                                          QNetworkAccessManager *manager = nullptr);
    /** 180 s for a model on this computer, 60 s for a provider. */
    [[nodiscard]] static std::chrono::milliseconds timeoutFor(const AiEndpoint &endpoint);

    /**
     * The JSON object in a reply: a reply wholly fenced as a code block is unfenced, then the text
     * from the first "{" to the last "}" is parsed, so an explanation around it is ignored. Throws
     * AiException without braces or for a non-object, AiJsonFormatError for invalid JSON.
     */
    [[nodiscard]] static QJsonObject decodeJson(const QString &reply);

    [[nodiscard]] const AiEndpoint &endpoint() const { return m_endpoint; }

protected:
    /** Posts the body to url + path and returns the reply object, or throws the mapped failure. */
    QCoro::Task<QJsonObject> post(QString path, HttpHeaders headers, QByteArray body);

private:
    AiEndpoint m_endpoint;
    std::chrono::milliseconds m_timeout;
    HttpClient m_http;
};

/** The messages dialect: "/v1/messages" with the key in "x-api-key". */
class AnthropicClient final : public AiClient
{
public:
    using AiClient::AiClient;
    [[nodiscard]] QCoro::Task<QString> complete(QString system, QString user,
                                               std::optional<QJsonObject> schema = std::nullopt) override;
    /** The request body, keys in their fixed order. */
    [[nodiscard]] static QByteArray body(const AiEndpoint &endpoint, const QString &system, const QString &user,
                                         const std::optional<QJsonObject> &schema);
};

/** The chat-completions dialect: "/chat/completions", a bearer key only when there is one. */
class OpenAiCompatibleClient final : public AiClient
{
public:
    using AiClient::AiClient;
    [[nodiscard]] QCoro::Task<QString> complete(QString system, QString user,
                                               std::optional<QJsonObject> schema = std::nullopt) override;
    /**
     * The request body. With a schema, a provider is asked for a JSON object; a model server on
     * this computer gets the schema itself ("json_schema"), since several of them refuse
     * "json_object" outright.
     */
    [[nodiscard]] static QByteArray body(const AiEndpoint &endpoint, const QString &system, const QString &user,
                                         const std::optional<QJsonObject> &schema);
};
