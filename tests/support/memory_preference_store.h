#pragma once

#include "preference_store.h"

#include <QStringList>

/**
 * An in-memory preference store that records its writes and can be told to fail reads or writes,
 * for testing how callers swallow store errors.
 */
class MemoryPreferenceStore final : public PreferenceStore
{
public:
    std::optional<QJsonValue> value(const QString &key) const override
    {
        if (failReads)
            throw PreferenceError("read failed");
        const auto it = values.constFind(key);
        return it == values.constEnd() ? std::nullopt : std::optional<QJsonValue>(it.value());
    }
    void setValue(const QString &key, const QJsonValue &value) override
    {
        if (failWritesAfter >= 0 && writes.size() >= failWritesAfter)
            throw PreferenceError("write failed");
        writes.append(key);
        if (onWrite)
            onWrite(key);
        values.insert(key, value);
    }

    QHash<QString, QJsonValue> values;
    QStringList writes;
    bool failReads = false;
    /** Number of writes that succeed before every further write throws; -1 never fails. */
    int failWritesAfter = -1;
    std::function<void(const QString &)> onWrite;
};

/** Installs a store for the process (or a failing opener) and restores the default afterwards. */
class ScopedPreferenceStore
{
public:
    explicit ScopedPreferenceStore(std::shared_ptr<MemoryPreferenceStore> store)
    {
        PreferenceStore::setFactory([store] { return store; });
    }
    /** A store that cannot be opened at all. */
    ScopedPreferenceStore()
    {
        PreferenceStore::setFactory([]() -> std::shared_ptr<PreferenceStore> { throw PreferenceError("unavailable"); });
    }
    ~ScopedPreferenceStore() { PreferenceStore::setFactory({}); }
    ScopedPreferenceStore(const ScopedPreferenceStore &) = delete;
    ScopedPreferenceStore &operator=(const ScopedPreferenceStore &) = delete;
};
