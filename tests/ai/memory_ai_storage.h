/*
 * Keeps settings in one map for the length of a test, with secrets beside the plain values under a
 * "secret:" prefix, so the secret methods mostly hand over to the text ones and a test can fill or
 * inspect values directly.
 */
#pragma once

#include "ai_config.h"

#include <QVariantMap>

/** The assistant's settings in memory. */
class MemoryAiStorage final : public AiConfigStorage
{
public:
    QVariantMap values;
    QCoro::Task<std::optional<QString>> readText(const QString &key) override
    {
        /* An absent key gives nullopt, whereas a stored empty string gives an optional holding "",
           so unset and blank stay distinct. */
        co_return values.contains(key) ? std::optional(values.value(key).toString()) : std::nullopt;
    }
    QCoro::Task<std::optional<bool>> readBool(const QString &key) override
    {
        co_return values.contains(key) ? std::optional(values.value(key).toBool()) : std::nullopt;
    }
    QCoro::Task<std::optional<QString>> readSecret(const QString &key) override { co_return co_await readText(QStringLiteral("secret:") + key); }
    QCoro::Task<> writeText(const QString &key, const QString &value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> writeBool(const QString &key, bool value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> writeSecret(const QString &key, const QString &value) override { co_await writeText(QStringLiteral("secret:") + key, value); }
    QCoro::Task<> removeSecret(const QString &key) override
    {
        values.remove(QStringLiteral("secret:") + key);
        co_return;
    }
};

