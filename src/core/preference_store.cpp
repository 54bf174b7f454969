#include "preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

PreferenceStore::~PreferenceStore() = default;

namespace {

/** The store get() hands out, and what makes it when none is set up (the JSON file by default). */
struct Registry
{
    std::shared_ptr<PreferenceStore> store;
    PreferenceStore::Factory factory;
};

Registry &registry()
{
    static Registry held;
    return held;
}

[[noreturn]] void wrongType(const QString &key, const char *wanted)
{
    throw PreferenceError(QStringLiteral("preference \"%1\" is not a %2").arg(key, QLatin1String(wanted)).toStdString());
}

} // namespace

std::optional<QString> PreferenceStore::getString(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (!stored->isString())
        wrongType(key, "text");
    return stored->toString();
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (!stored->isBool())
        wrongType(key, "bool");
    return stored->toBool();
}

std::optional<double> PreferenceStore::getDouble(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (!stored->isDouble())
        wrongType(key, "number");
    return stored->toDouble();
}

std::shared_ptr<PreferenceStore> PreferenceStore::get()
{
    Registry &held = registry();
    if (held.store)
        return held.store;
    std::shared_ptr<PreferenceStore> store = held.factory
        ? held.factory()
        : std::make_shared<JsonPreferenceStore>(JsonPreferenceStore::defaultPath());
    if (!store)
        throw PreferenceError("no preference store");
    held.store = store;
    return held.store;
}

void PreferenceStore::setFactory(Factory factory)
{
    registry().factory = std::move(factory);
    registry().store.reset();
}

JsonPreferenceStore::JsonPreferenceStore(QString path)
    : m_path(std::move(path))
{
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw PreferenceError(QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString aside = m_path + QStringLiteral(".bad");
        QFile::remove(aside);
        if (!QFile::rename(m_path, aside))
            throw PreferenceError(QStringLiteral("%1 is damaged and cannot be moved aside").arg(m_path).toStdString());
        qWarning().noquote() << "preferences: damaged file kept as" << aside;
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        m_values.insert(it.key(), it.value());
}

std::optional<QJsonValue> JsonPreferenceStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

void JsonPreferenceStore::setValue(const QString &key, const QJsonValue &value)
{
    m_values.insert(key, value);
    save();
}

void JsonPreferenceStore::save() const
{
    QJsonObject object;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        object.insert(it.key(), it.value());
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        throw PreferenceError(QStringLiteral("cannot create %1").arg(info.absolutePath()).toStdString());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw PreferenceError(QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString()).toStdString());
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw PreferenceError(QStringLiteral("cannot save %1: %2").arg(m_path, file.errorString()).toStdString());
}

QString JsonPreferenceStore::defaultPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty())
        throw PreferenceError("no config location");
    return dir + QStringLiteral("/preferences.json");
}
