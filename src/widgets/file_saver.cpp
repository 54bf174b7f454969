#include "file_saver.h"

#include "i18n.h"

#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformtheme.h>

#include <stdexcept>

SavePathChooser::~SavePathChooser() = default;

FileSaver::FileSaver(QObject *parent)
    : QObject(parent)
    , m_chooser(this)
    , m_launcher(&LinkLauncher::system())
{
}

QString FileSaver::suggestedFileName(const QString &baseName, const QString &extension)
{
    QString name = baseName;
    const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : forbidden)
        name.replace(c, QLatin1Char(' '));
    return name.trimmed() + QLatin1Char('.') + extension;
}

QString FileSaver::finalPath(const QString &chosen, const QString &extension)
{
    QString path = chosen;
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    if (!path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        path += QLatin1Char('.') + extension;
    return path;
}

QCoro::Task<std::optional<QString>> FileSaver::saveOrShareFile(QByteArray bytes, QString extension,
                                                               QString baseName, QString mimeType,
                                                               QString typeLabel)
{
    Q_UNUSED(mimeType) // the written file carries its type in its extension on the desktop
    QPointer<FileSaver> self(this);
    SavePathChooser *chooser = m_chooser;
    LinkLauncher *launcher = m_launcher;
    const std::optional<QString> chosen =
        co_await chooser->choose(suggestedFileName(baseName, extension), typeLabel, extension);
    if (!chosen || chosen->isEmpty())
        co_return std::nullopt;
    const QString path = finalPath(*chosen, extension);

    // Written beside the target and moved over it at the end, so a failed write never leaves half
    // a file where an earlier one stood.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        throw std::runtime_error(
            I18n::trf(QStringLiteral("Το αρχείο δεν αποθηκεύτηκε ({0})."), {reason}).toStdString());
    }
    if (self)
        launcher->open(QUrl::fromLocalFile(path));
    co_return path;
}

QUrl FileSaver::suggestedFile() const
{
    return QUrl::fromLocalFile(QDir(startFolder().toLocalFile()).filePath(m_suggestedName));
}

QUrl FileSaver::startFolder() const
{
    // The platform names a documents folder even where none was ever made; a dialog opened on a
    // folder that is not there lists nothing useful and cannot save.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QUrl::fromLocalFile(QDir::cleanPath(documents));
    return QUrl::fromLocalFile(QDir::homePath());
}

QString FileSaver::targetFor(const QUrl &folder, const QString &name) const
{
    const QString typed = name.trimmed();
    if (typed.isEmpty())
        return {};
    return finalPath(QDir::cleanPath(QDir(folder.toLocalFile()).filePath(typed)), m_extension);
}

QUrl FileSaver::folderFor(const QUrl &folder, const QString &name) const
{
    const QString typed = name.trimmed();
    if (typed.isEmpty())
        return {};
    const QString path = QDir::cleanPath(QDir(folder.toLocalFile()).filePath(typed));
    return QFileInfo(path).isDir() ? QUrl::fromLocalFile(path) : QUrl();
}

QUrl FileSaver::parentFolder(const QUrl &folder) const
{
    QDir dir(folder.toLocalFile());
    return dir.cdUp() ? QUrl::fromLocalFile(dir.absolutePath()) : folder;
}

bool FileSaver::fileExists(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool FileSaver::nativeDialog()
{
    // Where the platform theme has no file dialog, Qt would draw its own generic one instead.
    const QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    return theme && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
}

QString FileSaver::notSavedText()
{
    return I18n::tr(QStringLiteral("Το αρχείο δεν αποθηκεύτηκε"));
}

QString FileSaver::displayPath(const QUrl &folder) const
{
    return QDir::toNativeSeparators(folder.toLocalFile());
}

void FileSaver::save(const QByteArray &bytes, const QString &extension, const QString &baseName,
                     const QString &mimeType, const QString &typeLabel)
{
    if (m_asking)
        return;
    run(bytes, extension, baseName, mimeType, typeLabel);
}

QCoro::Task<> FileSaver::run(QByteArray bytes, QString extension, QString baseName, QString mimeType,
                             QString typeLabel)
{
    QPointer<FileSaver> self(this);
    std::optional<QString> path;
    QString error;
    try {
        path = co_await saveOrShareFile(std::move(bytes), std::move(extension), std::move(baseName),
                                        std::move(mimeType), std::move(typeLabel));
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
    }
    if (!self)
        co_return;
    if (!error.isEmpty())
        emit self->failed(error);
    else if (path)
        emit self->saved(*path);
    else
        emit self->cancelled();
}

void FileSaver::answer(const QString &chosen)
{
    if (!m_asking)
        return;
    m_asking = false;
    emit askingChanged();
    emit answered(chosen);
}

QCoro::Task<std::optional<QString>> FileSaver::choose(QString suggestedName, QString typeLabel,
                                                      QString extension)
{
    m_suggestedName = std::move(suggestedName);
    m_typeLabel = std::move(typeLabel);
    m_extension = std::move(extension);
    m_asking = true;
    emit askingChanged();
    const QString chosen = co_await qCoro(this, &FileSaver::answered);
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen;
}
