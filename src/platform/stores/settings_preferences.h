/*
 * Removes keys from a QSettings that must outlive this object, since only a reference is held.
 */
#pragma once

#include "backend_errors.h"
#include "secure_store.h"

#include <QSettings>

/** The plain preference file over QSettings (not owned). */
class SettingsPreferences final : public PlainPreferences
{
public:
    explicit SettingsPreferences(QSettings &settings) : m_settings(settings) {}
    QCoro::Task<void> remove(QString key) override
    {
        m_settings.remove(key);
        /* Writes the change out now, so that status() can report a failed write here. */
        m_settings.sync();
        if (m_settings.status() == QSettings::AccessError)
            throw SecureStoreError(QStringLiteral("The preference file cannot be written"));
        co_return;
    }

private:
    QSettings &m_settings;
};
