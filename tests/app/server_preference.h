#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

/** Points a run of the real application at a backend: the "server" preference in a private config folder. */
inline bool writeServerPreference(const QString &configHome, const QString &server, QJsonObject others = {})
{
    QDir(configHome).mkpath(QStringLiteral("Brontavela"));
    QFile prefs(QDir(configHome).filePath(QStringLiteral("Brontavela/preferences.json")));
    others.insert(QStringLiteral("server"), server);
    return prefs.open(QIODevice::WriteOnly) && prefs.write(QJsonDocument(others).toJson()) >= 0;
}
