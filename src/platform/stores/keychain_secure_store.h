#pragma once

#include "secure_store.h"

#include <QString>

/**
 * The system credential store through QtKeychain (libsecret on Linux, the credential manager on
 * Windows). Never falls back to a plain file: without a working keyring every call fails.
 */
class KeychainSecureStore final : public SecureStore
{
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Brontavela"));

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};
