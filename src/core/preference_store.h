#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

/** A preference could not be read or written: store unavailable, wrong stored type, failed save. */
class PreferenceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * The device's key-value preference store with typed reads. Every operation may throw
 * PreferenceError; the callers decide which errors they swallow.
 */
class PreferenceStore
{
public:
    virtual ~PreferenceStore();

    /** The stored value, or nothing when the key is absent. */
    [[nodiscard]] virtual std::optional<QJsonValue> value(const QString &key) const = 0;
    /** Stores a value and persists it before returning. */
    virtual void setValue(const QString &key, const QJsonValue &value) = 0;

    /** The text under key; a stored value of another type throws. */
    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    [[nodiscard]] std::optional<bool> getBool(const QString &key) const;
    /** Integers and reals alike, as a double. */
    [[nodiscard]] std::optional<double> getDouble(const QString &key) const;
    void setString(const QString &key, const QString &value) { setValue(key, value); }
    void setBool(const QString &key, bool value) { setValue(key, value); }
    void setDouble(const QString &key, double value) { setValue(key, value); }

    using Factory = std::function<std::shared_ptr<PreferenceStore>()>;
    /**
     * The process's store, opened on first success; throws PreferenceError while it cannot be
     * opened, and a later call tries again.
     */
    [[nodiscard]] static std::shared_ptr<PreferenceStore> get();
    /** Replaces how the store is opened (tests); drops the open store. An empty factory restores the default. */
    static void setFactory(Factory factory);
};

/**
 * Preferences as one JSON object in a file, rewritten atomically on every change so that a crash
 * mid-write never leaves half a file behind.
 */
class JsonPreferenceStore final : public PreferenceStore
{
public:
    /**
     * Reads the file; a missing file is an empty store. A file that exists but cannot be read
     * throws. A file that is not a JSON object is moved aside (".bad") so that its content is kept
     * and preferences work again.
     */
    explicit JsonPreferenceStore(QString path);

    [[nodiscard]] std::optional<QJsonValue> value(const QString &key) const override;
    /** A failed save throws; the new value stays in memory for this run. */
    void setValue(const QString &key, const QJsonValue &value) override;

    [[nodiscard]] QString path() const { return m_path; }
    /** preferences.json in the application's config location. */
    [[nodiscard]] static QString defaultPath();

private:
    void save() const;

    QString m_path;
    QHash<QString, QJsonValue> m_values;
};
