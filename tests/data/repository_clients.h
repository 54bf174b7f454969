#pragma once

// Backend clients signed in as the fixture's users, the way a restored session signs them in,
// for the repository tests against a local backend.
#include "backend/backend_client.h"
#include "backend_errors.h"
#include "backend/memory_storage.h"
#include "test_backend.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

template<typename T>
T run(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// The backend error's code, or "none" when the call succeeded; waitFor itself never sees the exception.
template<typename T>
QCoro::Task<QString> errorCodeOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const DatabaseError &error) {
        co_return error.code();
    }
    co_return QStringLiteral("none");
}

#ifdef BRONTAVELA_TEST_DATA_DIR
/** A fixture file beside the tests. */
inline QString readFile(const QString &name)
{
    QFile file(QStringLiteral(BRONTAVELA_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
#endif

class RepositoryClients
{
public:
    explicit RepositoryClients(TestBackend &backend) : m_backend(backend) {}

    /** A client of the user (none: anonymous), on the backend or on base when given, its token with extra claims. */
    std::unique_ptr<BackendClient> clientFor(const std::optional<QString> &userId, const QUrl &base = {},
                                             const QJsonObject &claims = {})
    {
        auto storage = std::make_unique<MemorySessionStorage>();
        if (userId) {
            const QJsonObject session{{"access_token", QString::fromLatin1(m_backend.userToken(*userId, 3600, claims))},
                                      {"refresh_token", "unused"}, {"token_type", "bearer"}, {"expires_in", 3600},
                                      {"expires_at", QDateTime::currentSecsSinceEpoch() + 3600},
                                      {"user", QJsonObject{{"id", *userId}}}};
            run(storage->persistSession(QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact))));
        }
        BackendClient::Config config;
        config.baseUrl = base.isEmpty() ? m_backend.baseUrl() : base;
        config.anonKey = QString::fromLatin1(m_backend.anonKey());
        config.sessionStorage = storage.get();
        config.autoRefresh = false;
        config.readRetries = 0;
        auto client = std::make_unique<BackendClient>(config);
        run(client->initialize());
        m_storages.push_back(std::move(storage));
        return client;
    }

private:
    TestBackend &m_backend;
    std::vector<std::unique_ptr<MemorySessionStorage>> m_storages;
};
