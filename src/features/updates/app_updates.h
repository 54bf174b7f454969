#pragma once

#include "update_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

/** Starts a downloaded installer as a process of its own and ends this one. */
class InstallerLauncher
{
public:
    virtual ~InstallerLauncher() = default;
    /** Starts the program directly (no shell) with the arguments; whether it started. */
    [[nodiscard]] virtual bool start(const QString &program, const QStringList &arguments) = 0;
    /** Ends the application with the exit code, without its save steps. */
    virtual void quit(int exitCode) = 0;

    /** The process facility of this platform. */
    [[nodiscard]] static std::unique_ptr<InstallerLauncher> system();
};

/** The installed application's version text and build number text. */
struct InstalledVersion
{
    QString version;
    QString build;

    /** The values compiled into this build. */
    [[nodiscard]] static InstalledVersion builtIn();
};

/**
 * The application's single update state: checks the signed manifest, holds a release newer than
 * the installed one, downloads and verifies its installer on request, then starts the installer
 * silently and ends the application. The update dialog and the settings card show it.
 */
class AppUpdates : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasRelease READ hasRelease NOTIFY changed)
    Q_PROPERTY(bool promptedOnce READ promptedOnce NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString notesEn READ notesEn NOTIFY changed)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    /** The five switches of a silent installation, in their order. */
    static const QStringList installerArguments;

    /** A state with no channel: every check fails (the frame's tests stand in for it). */
    explicit AppUpdates(QObject *parent = nullptr);
    AppUpdates(std::unique_ptr<UpdateService> service, std::unique_ptr<InstallerLauncher> launcher,
               InstalledVersion installed, QObject *parent = nullptr);
    ~AppUpdates() override;

    /** Checks the manifest; never fails: a failure becomes the error text. */
    virtual QCoro::Task<> check();
    /**
     * Downloads the held release's installer when none is held, checks it once more, starts it and
     * ends the application; returns only after a failure or with nothing to do.
     */
    QCoro::Task<> install();

    /** For views: start the check or the installation and return at once. */
    Q_INVOKABLE void startCheck();
    Q_INVOKABLE void startInstall();
    /** Stops a running download; the release stays held. */
    Q_INVOKABLE void cancelDownload();

    [[nodiscard]] virtual bool hasRelease() const { return m_release.has_value(); }
    [[nodiscard]] const std::optional<UpdateRelease> &release() const { return m_release; }
    [[nodiscard]] QString version() const { return m_release ? m_release->version : QString(); }
    [[nodiscard]] QString notes() const { return m_release ? m_release->notes : QString(); }
    [[nodiscard]] QString notesEn() const { return m_release ? m_release->notesEn : QString(); }
    [[nodiscard]] bool hasFile() const { return !m_file.isEmpty(); }
    [[nodiscard]] QString file() const { return m_file; }
    /** The sentence of the last failure in the interface's language; empty without one. */
    [[nodiscard]] QString error() const;
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] bool installing() const { return m_installing; }
    [[nodiscard]] double progress() const { return m_progress; }

    [[nodiscard]] bool promptedOnce() const { return m_promptedOnce; }
    void setPromptedOnce(bool prompted);

    /** The folder "brontavela-updates" inside the system's temporary folder, made when missing. */
    [[nodiscard]] static QString downloadDirectory();
    /** Where downloads go; the system's download folder unless a test says otherwise. */
    void setDownloadDirectory(QString folder) { m_downloadDirectory = std::move(folder); }

    /** The process's update state; none before start-up made it. */
    [[nodiscard]] static AppUpdates *instance();
    /** Installs the process's update state (not owned). */
    static void setInstance(AppUpdates *updates);

signals:
    void changed();

private:
    std::unique_ptr<UpdateService> m_service;
    std::unique_ptr<InstallerLauncher> m_launcher;
    InstalledVersion m_installed;
    std::optional<UpdateRelease> m_release;
    /** The newest release any check of this run verified: an older one is not taken again. */
    std::optional<UpdateRelease> m_newestSeen;
    QString m_file;
    /** The Greek source of the failure's sentence. */
    QString m_error;
    QString m_downloadDirectory;
    QPointer<DownloadCanceller> m_canceller;
    bool m_checking = false;
    bool m_installing = false;
    bool m_promptedOnce = false;
    double m_progress = 0;
};
