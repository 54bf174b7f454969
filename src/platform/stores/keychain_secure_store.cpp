/*
 * Reads, writes and deletes text entries in the system credential store, with one QtKeychain job
 * per call. Each method builds its job with makeJob, awaits runJob and then inspects the job's
 * error, because runJob itself reports no outcome. Errors that count as failures become a
 * SecureStoreError built by failure.
 */
#include "keychain_secure_store.h"

#include "backend_errors.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#include <memory>

namespace {

template<typename Job>
std::unique_ptr<Job, void (*)(Job *)> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<Job, void (*)(Job *)> job(new Job(service), [](Job *j) { j->deleteLater(); });
    // Jobs delete themselves after finishing by default, but callers still read error() and
    // textData() then, so the unique_ptr decides the lifetime.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

template<typename Job>
QCoro::Task<void> runJob(Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

SecureStoreError failure(const char *operation, const QKeychain::Job &job)
{
    // The key names a backend origin, nothing secret; the value never appears in messages.
    return SecureStoreError(QStringLiteral("Secure store %1 of %2 failed (%3): %4")
                                .arg(QLatin1String(operation), job.key())
                                .arg(int(job.error()))
                                .arg(job.errorString()));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await runJob(job.get());
    // A missing entry is an answer, kept apart from a keyring that fails, which throws.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure("read", *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw failure("write", *job);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await runJob(job.get());
    // Deleting an absent key counts as success, so a removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("delete", *job);
}
