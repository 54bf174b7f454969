/*
 * Sends HTTP requests to the auth server run by TestBackend and turns its JSON answers into
 * sessions, tokens, claims and error codes for the tests to compare. AuthClient builds a request
 * from the backend's address and keys, and the free functions below it unpack what comes back. An
 * account is made by signing up, reading the mailed code from the local outbox and verifying it,
 * in that order. Nothing here asserts: a failed step shows up as an empty value or a missing
 * access_token, so the caller has to check.
 */
#pragma once

// Small helpers for tests that talk to the local auth server over raw HTTP.
#include "http_probe.h"
#include "totp_code.h"
#include "test_backend.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

namespace authtest {

// One request without following redirects (the tests act as the browser step by step).
inline HttpAnswer noRedirect(const QByteArray &method, const QUrl &url, const HeaderPairs &headers = {})
{
    // The manager lives only for this call, so no cookies or connections carry over from one step
    // to the next.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    // In milliseconds, so 60 seconds. A stalled transfer is aborted, which also emits finished and
    // ends the loop below.
    request.setTransferTimeout(60000);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = manager.sendCustomRequest(request, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, so entering the loop then
    // would hang.
    if (!reply->isFinished())
        loop.exec();
    HttpAnswer answer;
    // Without an HTTP answer the attribute is unset and the status becomes 0, which no expected
    // status matches.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // Names are stored in lower case, so look them up that way, as in headers.value("location").
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return answer;
}

class AuthClient {
public:
    explicit AuthClient(TestBackend &backend) : m_backend(backend) {}

    HttpAnswer call(const QByteArray &method, const QString &pathAndQuery, const QJsonObject &body = {},
                    const QByteArray &token = {}, bool currentErrorShape = true) const
    {
        // Without a token the anon key doubles as the bearer, so such a call still carries an
        // Authorization header.
        HeaderPairs headers{{"apikey", m_backend.anonKey()},
                            {"Authorization", "Bearer " + (token.isEmpty() ? m_backend.anonKey() : token)},
                            {"Content-Type", "application/json;charset=UTF-8"}};
        // With this header an error's code is a string such as invalid_credentials. Without it,
        // code is the numeric status and the string moves to error_code.
        if (currentErrorShape)
            headers.append(qMakePair(QByteArray("X-Supabase-Api-Version"), "2024-01-01"));
        // GET and DELETE drop the body argument. Other methods send at least an empty JSON object.
        const QByteArray payload = method == "GET" || method == "DELETE" ? QByteArray()
                                                                         : QJsonDocument(body).toJson(QJsonDocument::Compact);
        // The path is appended as given, so the caller must percent-encode any query values in it.
        return httpRequest(method, QUrl(m_backend.baseUrl().toString() + QStringLiteral("/auth/v1") + pathAndQuery), headers, payload);
    }

    // The newest mail's code for an address, read as tests and the demo do.
    QString latestCode(const QString &email, const QString &kind = {}) const
    {
        const QString query = QStringLiteral("/auth/v1/local/outbox?email=") + QString::fromLatin1(QUrl::toPercentEncoding(email))
                              + (kind.isEmpty() ? QString() : QStringLiteral("&kind=") + kind);
        // The outbox refuses the anon key, hence the service key.
        const HttpAnswer answer = httpRequest("GET", QUrl(m_backend.baseUrl().toString() + query), {{"apikey", m_backend.serviceKey()}});
        // If the answer holds no string under code, the result is an empty string.
        return answer.json().object().value(QStringLiteral("code")).toString();
    }

    // A confirmed account with a password, signed in; returns the session.
    QJsonObject confirmedSession(const QString &email, const QString &password) const
    {
        // Signing up puts the code in the outbox, so it has to come before latestCode. Its answer
        // is ignored, and a failure surfaces as a returned object without access_token.
        call("POST", QStringLiteral("/signup"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        const HttpAnswer verified = call("POST", QStringLiteral("/verify"),
                                         {{QStringLiteral("type"), QStringLiteral("signup")},
                                          {QStringLiteral("email"), email},
                                          {QStringLiteral("token"), latestCode(email)}});
        return verified.json().object();
    }

    // Returns the body whatever the status, so callers tell success from refusal by the presence
    // of access_token.
    QJsonObject signIn(const QString &email, const QString &password) const
    {
        return call("POST", QStringLiteral("/token?grant_type=password"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}})
            .json()
            .object();
    }

private:
    // Held by reference, so the backend must outlive the client.
    TestBackend &m_backend;
};

inline QByteArray tokenOf(const QJsonObject &session)
{
    return session.value(QStringLiteral("access_token")).toString().toUtf8();
}

// Decodes the middle of the three dot-separated parts without checking the signature. A missing or
// malformed token gives an empty object.
inline QJsonObject claimsOf(const QJsonObject &session)
{
    const QList<QByteArray> parts = tokenOf(session).split('.');
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
}

// Fits the current error shape only. In the older one code is a number, and this returns an empty
// string.
inline QString codeOf(const HttpAnswer &answer)
{
    return answer.json().object().value(QStringLiteral("code")).toString();
}

using ::totp;

} // namespace authtest
