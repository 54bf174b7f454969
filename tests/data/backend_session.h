#pragma once
// Clients of a test backend signed in as one of its users, the way a restored session signs in.
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "test_backend.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoroTask>

#include <memory>
#include <vector>

template<typename T>
T run(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

/** The storage it reads its session from goes to storages, which must outlive the client. */
inline std::unique_ptr<BackendClient> signedInClient(const TestBackend &backend, const QString &userId,
                                                     std::vector<std::unique_ptr<MemorySessionStorage>> &storages)
{
    auto storage = std::make_unique<MemorySessionStorage>();
    const qint64 expires = QDateTime::currentSecsSinceEpoch() + 3600;
    const QJsonObject session{{"access_token", QString::fromLatin1(backend.userToken(userId, 3600))},
                              {"refresh_token", "unused"}, {"token_type", "bearer"}, {"expires_in", 3600},
                              {"expires_at", expires}, {"user", QJsonObject{{"id", userId}}}};
    run(storage->persistSession(QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact))));
    BackendClient::Config config;
    config.baseUrl = backend.baseUrl();
    config.anonKey = QString::fromLatin1(backend.anonKey());
    config.sessionStorage = storage.get();
    config.autoRefresh = false;
    config.readRetries = 0;
    auto client = std::make_unique<BackendClient>(config);
    run(client->initialize());
    storages.push_back(std::move(storage));
    return client;
}
