/*
 * Keeps entries in a hash and makes reads, writes and removals throw while the failing switch is
 * on. The switch is checked before the hash is touched, so a refused call leaves the entries
 * unchanged.
 */
#pragma once

#include "backend_errors.h"
#include "secure_store.h"

#include <QHash>

/** A secure store in memory, for tests: can be told to fail like a locked keyring. */
class MemorySecureStore final : public SecureStore
{
public:
    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override
    {
        check();
        const auto it = m_values.constFind(key);
        co_return it == m_values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        check();
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        check();
        m_values.remove(key);
        co_return;
    }

    /* Bypasses check(), so entries can be set up or inspected even while the store is failing. */
    QHash<QString, QString> &values() { return m_values; }
    void setFailing(bool failing) { m_failing = failing; }

private:
    void check() const
    {
        if (m_failing)
            throw SecureStoreError(QStringLiteral("The keyring is locked"));
    }
    QHash<QString, QString> m_values;
    bool m_failing = false;
};
