/*
 * Carries an update from the check to the started installer. A check asks the update service for
 * the current release and holds it when it is newer than the installed one; an installation
 * downloads that release, hashes the file again and hands it to the launcher. Both are coroutines
 * on one object: two flags keep them from starting twice, and views follow through changed().
 * Failures end up as one stored sentence instead of leaving the coroutine, while a cancelled
 * download leaves no sentence at all.
 */
#include "app_updates.h"

#include "i18n.h"
#include "update_channel_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <exception>

namespace {

// Holds the pointer without owning it. Because it is a QPointer, it reads as null once the state
// is destroyed, so instance() does not hand out a dangling pointer.
QPointer<AppUpdates> &current()
{
    static QPointer<AppUpdates> updates;
    return updates;
}

// Kept in Greek and translated when read, so a language change shows them in the new language.
QString checkFailure() { return QStringLiteral("Δεν ήταν δυνατός ο έλεγχος ενημερώσεων. Δοκίμασε ξανά."); }

QString installFailure()
{
    return QStringLiteral("Η ενημέρωση δεν ολοκληρώθηκε. Δοκίμασε ξανά. Η τρέχουσα εφαρμογή παραμένει διαθέσιμη.");
}

class ProcessLauncher final : public InstallerLauncher
{
public:
    bool start(const QString &program, const QStringList &arguments) override
    {
        // Detached, so the installer lives on after this process ends; its own folder becomes its
        // working directory.
        return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
    }
    void quit(int exitCode) override { QCoreApplication::exit(exitCode); }
};

/** Turns a build number text into a number; anything else counts as 0. */
qint64 buildNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

const QStringList AppUpdates::installerArguments = {
    QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
    QStringLiteral("/NORESTARTAPPLICATIONS"), QStringLiteral("/BRONTAVELAUPDATE=1")};

std::unique_ptr<InstallerLauncher> InstallerLauncher::system() { return std::make_unique<ProcessLauncher>(); }

InstalledVersion InstalledVersion::builtIn()
{
    return {QString::fromUtf8(UpdateChannelConfig::installedVersion), QString::fromUtf8(UpdateChannelConfig::installedBuild)};
}

AppUpdates::AppUpdates(QObject *parent)
    : QObject(parent)
{
}

AppUpdates::AppUpdates(std::unique_ptr<UpdateService> service, std::unique_ptr<InstallerLauncher> launcher,
                       InstalledVersion installed, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_launcher(std::move(launcher))
    , m_installed(std::move(installed))
{
}

AppUpdates::~AppUpdates() = default;

QCoro::Task<> AppUpdates::check()
{
    // A check during an installation could drop the release or file being installed, so it does
    // nothing then.
    if (m_checking || m_installing)
        co_return;
    m_checking = true;
    m_error.clear();
    emit changed();
    // The object can be destroyed while the coroutine waits. After each co_await this pointer is
    // tested before a member is touched.
    QPointer<AppUpdates> self(this);
    try {
        if (!m_service)
            throw std::runtime_error("No update channel");
        const UpdateRelease fetched = co_await m_service->check();
        if (!self)
            co_return;
        // A verified manifest older than one already seen in this run is a replay: it changes nothing.
        const bool replayed = m_newestSeen && m_newestSeen->newerThan(fetched.version, fetched.build);
        if (!replayed) {
            m_newestSeen = fetched;
            // An unreadable installed build counts as 0, so a release with the same version text
            // is then newer, as its build is at least 1. An unreadable installed version throws
            // and ends as a failed check.
            if (fetched.newerThan(m_installed.version, buildNumber(m_installed.build))) {
                // The same hash means the same installer, so a repeated check keeps the finished
                // download.
                if (!m_release || m_release->sha256 != fetched.sha256)
                    m_file.clear();
                m_release = fetched;
            } else {
                m_release.reset();
                m_file.clear();
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        m_error = checkFailure();
    }
    m_checking = false;
    emit changed();
}

QCoro::Task<> AppUpdates::install()
{
    if (m_installing || !m_release)
        co_return;
    m_installing = true;
    m_error.clear();
    emit changed();
    QPointer<AppUpdates> self(this);
    // A check that began before this installation may still replace or reset m_release during a
    // wait; the copy keeps address, size and hash of one release together.
    const UpdateRelease release = *m_release;
    bool cancelled = false;
    try {
        if (!m_service || !m_launcher)
            throw std::runtime_error("No update channel");
        if (m_file.isEmpty()) {
            const QString folder = m_downloadDirectory.isEmpty() ? downloadDirectory() : m_downloadDirectory;
            if (folder.isEmpty())
                throw std::runtime_error("No download folder");
            auto *canceller = new DownloadCanceller(this);
            m_canceller = canceller;
            std::unique_ptr<DownloadCanceller, void (*)(DownloadCanceller *)> dropCanceller(
                canceller, [](DownloadCanceller *c) { c->deleteLater(); });
            // Named, not a temporary: GCC 12 may destroy temporaries of a co_await twice.
            UpdateService::Progress onProgress = [self](double fraction) {
                if (!self)
                    return;
                self->m_progress = fraction;
                emit self->changed();
            };
            const QString file = co_await m_service->download(release, folder, onProgress, canceller);
            if (!self)
                co_return;
            m_file = file;
            emit changed();
        }
        // The file lies in a folder of the user's: it is checked again right before it is started.
        const QString held = m_file;
        const QString digest = co_await fileSha256(held);
        if (!self)
            co_return;
        // A file that is gone or unreadable gives an empty digest and fails here too. Forgetting
        // it makes the next attempt download again, whereas a launcher that fails to start keeps
        // the file for a retry.
        if (digest != release.sha256 || QFileInfo(held).size() != release.size) {
            m_file.clear();
            throw std::runtime_error("The held installer changed");
        }
        if (!m_launcher->start(held, installerArguments))
            throw std::runtime_error("The installer did not start");
        m_launcher->quit(0);
        // The exit only asks the event loop to end, so m_installing stays true and no second check
        // or installation begins meanwhile.
        co_return;
    } catch (const UpdateCancelled &) {
        cancelled = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!cancelled)
        m_error = installFailure();
    m_installing = false;
    emit changed();
}

QString AppUpdates::error() const { return m_error.isEmpty() ? QString() : I18n::tr(m_error); }

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle.
void AppUpdates::startCheck() { check(); }

void AppUpdates::startInstall() { install(); }

void AppUpdates::cancelDownload()
{
    if (m_canceller)
        m_canceller->cancel();
}

void AppUpdates::setPromptedOnce(bool prompted)
{
    if (m_promptedOnce == prompted)
        return;
    m_promptedOnce = prompted;
    emit changed();
}

QString AppUpdates::downloadDirectory()
{
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("brontavela-updates"));
    // mkpath also succeeds when the folder exists. An empty result makes install() fail before any
    // request is sent.
    return QDir().mkpath(folder) ? folder : QString();
}

AppUpdates *AppUpdates::instance() { return current(); }

void AppUpdates::setInstance(AppUpdates *updates) { current() = updates; }
