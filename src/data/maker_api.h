#pragma once

#include "http/http_client.h"
#include "http/query_encoding.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class BackendClient;

/**
 * Requests to the maker's API server, which shares its host with the backend: the path joined to
 * the base without doubling or losing a slash, the query encoded, and the user's access token as
 * the bearer, but only towards the backend's own origin over a connection fit for secrets.
 */
namespace MakerApi {
/** The base's path without its trailing slashes, then the path; the base's query is dropped. */
[[nodiscard]] QUrl join(const QUrl &base, const QString &path);
/** Scheme, host and effective port are the same. */
[[nodiscard]] bool sameOrigin(const QUrl &a, const QUrl &b);
/** "Bearer " and the current session's access token, or "Bearer " alone when no one is signed in. */
[[nodiscard]] QByteArray bearer(BackendClient &client);
/** A GET carrying the bearer when url is on the backend's origin, and no Authorization otherwise. */
[[nodiscard]] QCoro::Task<HttpResponse> get(BackendClient &client, HttpClient &http, QUrl url,
                                           QueryItems query, std::chrono::milliseconds timeout);
/** The body as a JSON object; unreadable JSON throws JsonFormatError, another JSON value JsonTypeError. */
[[nodiscard]] QJsonObject objectBody(const HttpResponse &response);
} // namespace MakerApi
