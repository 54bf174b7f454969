#pragma once

#include "ai_config.h"

class SecureStore;

/** The assistant's settings in the device preferences and its key in the secure store, never in a file. */
class PreferenceAiStorage final : public AiConfigStorage
{
public:
    explicit PreferenceAiStorage(SecureStore &secure) : m_secure(secure) {}
    QCoro::Task<std::optional<QString>> readText(const QString &key) override;
    QCoro::Task<std::optional<bool>> readBool(const QString &key) override;
    QCoro::Task<std::optional<QString>> readSecret(const QString &key) override;
    QCoro::Task<> writeText(const QString &key, const QString &value) override;
    QCoro::Task<> writeBool(const QString &key, bool value) override;
    QCoro::Task<> writeSecret(const QString &key, const QString &value) override;
    QCoro::Task<> removeSecret(const QString &key) override;

private:
    SecureStore &m_secure;
};

