#pragma once

#include "session_storage.h"

#include <QHash>

/** Session storage in memory only: the session ends with the process. */
class MemorySessionStorage final : public SessionStorage
{
public:
    QCoro::Task<void> initialize() override { co_return; }
    [[nodiscard]] QCoro::Task<bool> hasAccessToken() override { co_return m_value.has_value(); }
    [[nodiscard]] QCoro::Task<std::optional<QString>> accessToken() override { co_return std::optional<QString>(m_value); }
    QCoro::Task<void> persistSession(QString sessionText) override
    {
        m_value = std::move(sessionText);
        co_return;
    }
    QCoro::Task<void> removePersistedSession() override
    {
        m_value.reset();
        co_return;
    }
    [[nodiscard]] const std::optional<QString> &value() const { return m_value; }

private:
    std::optional<QString> m_value;
};

/** PKCE storage in memory only. */
class MemoryPkceStorage final : public PkceStorage
{
public:
    [[nodiscard]] QCoro::Task<std::optional<QString>> getItem(QString key) override
    {
        const auto it = m_items.constFind(key);
        co_return it == m_items.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> setItem(QString key, QString value) override
    {
        m_items.insert(key, value);
        co_return;
    }
    QCoro::Task<void> removeItem(QString key) override
    {
        m_items.remove(key);
        co_return;
    }
    [[nodiscard]] const QHash<QString, QString> &items() const { return m_items; }

private:
    QHash<QString, QString> m_items;
};
