#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

/** The operating system's credential store as the application uses it: text values under keys. */
class SecureStore
{
public:
    virtual ~SecureStore();
    /** The value under key, or none when nothing is stored there. Failures throw SecureStoreError. */
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    /** Deleting a key that holds nothing succeeds. */
    virtual QCoro::Task<void> remove(QString key) = 0;
};

/** The plain preference file, as far as the session storage needs it. */
class PlainPreferences
{
public:
    virtual ~PlainPreferences();
    virtual QCoro::Task<void> remove(QString key) = 0;
};
