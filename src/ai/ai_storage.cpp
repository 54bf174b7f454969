#include "ai_storage.h"

#include "preference_store.h"
#include "secure_store.h"

QCoro::Task<std::optional<QString>> PreferenceAiStorage::readText(const QString &key)
{
    co_return PreferenceStore::get()->getString(key);
}

QCoro::Task<std::optional<bool>> PreferenceAiStorage::readBool(const QString &key)
{
    co_return PreferenceStore::get()->getBool(key);
}

QCoro::Task<std::optional<QString>> PreferenceAiStorage::readSecret(const QString &key)
{
    co_return co_await m_secure.read(key);
}

QCoro::Task<> PreferenceAiStorage::writeText(const QString &key, const QString &value)
{
    PreferenceStore::get()->setString(key, value);
    co_return;
}

QCoro::Task<> PreferenceAiStorage::writeBool(const QString &key, bool value)
{
    PreferenceStore::get()->setBool(key, value);
    co_return;
}

QCoro::Task<> PreferenceAiStorage::writeSecret(const QString &key, const QString &value)
{
    co_await m_secure.write(key, value);
}

QCoro::Task<> PreferenceAiStorage::removeSecret(const QString &key) { co_await m_secure.remove(key); }
