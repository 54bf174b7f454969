#pragma once

#include "scripted_http_server.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

/**
 * Sends every https request to the loopback test double instead, so a provider's own https URL
 * can be configured (the client refuses plain http for providers) and still be answered here.
 */
class LoopbackRouting final : public QNetworkAccessManager
{
public:
    explicit LoopbackRouting(const ScriptedHttpServer &server)
        : m_target(server.baseUrl())
    {
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkRequest routed(request);
        QUrl url = request.url();
        if (url.scheme() == u"https") {
            url.setScheme(QStringLiteral("http"));
            url.setHost(m_target.host());
            url.setPort(m_target.port());
            routed.setUrl(url);
        }
        return QNetworkAccessManager::createRequest(op, routed, data);
    }

private:
    QUrl m_target;
};

/** A provider's answer in each dialect, as their public documentation gives it. */
namespace ProviderReplies {
inline ScriptedReply chat(const QString &content)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message},
                       {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
    QJsonObject body{{QStringLiteral("id"), QStringLiteral("chatcmpl-1")}, {QStringLiteral("object"), QStringLiteral("chat.completion")},
                     {QStringLiteral("choices"), QJsonArray{choice}}};
    return ScriptedReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}
inline ScriptedReply messages(const QString &text)
{
    QJsonObject part{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    QJsonObject body{{QStringLiteral("id"), QStringLiteral("msg_1")}, {QStringLiteral("type"), QStringLiteral("message")},
                     {QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), QJsonArray{part}},
                     {QStringLiteral("stop_reason"), QStringLiteral("end_turn")}};
    return ScriptedReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}
} // namespace ProviderReplies
