#pragma once

#include "external_link.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

/** Asks the user where a generated file goes. */
class SavePathChooser
{
public:
    virtual ~SavePathChooser();
    /** The chosen path, or nullopt when the user cancelled. */
    virtual QCoro::Task<std::optional<QString>> choose(QString suggestedName, QString typeLabel,
                                                       QString extension) = 0;
};

/**
 * The one way a generated file reaches the user: the save dialog, the write, then the system's
 * default application. A view binds SaveFileDialog to it, which plays the chooser's part.
 */
class FileSaver : public QObject, public SavePathChooser
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QString suggestedName READ suggestedName NOTIFY askingChanged)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY askingChanged)
    Q_PROPERTY(QString extension READ extension NOTIFY askingChanged)
    /** The suggested name in the folder the dialog starts in, as a file URL. */
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY askingChanged)
    /**
     * The platform has a save dialog of its own (Windows, a desktop with a file dialog or the
     * desktop portal): SaveFileDialog shows that one, else its own.
     */
    Q_PROPERTY(bool nativeDialog READ nativeDialog CONSTANT)
public:
    explicit FileSaver(QObject *parent = nullptr);

    /**
     * Asks, writes (replacing a file that is there) and opens. Returns the written path, or nullopt
     * when the user cancelled. A write error throws std::runtime_error with a sentence for the user;
     * nothing is opened then.
     */
    QCoro::Task<std::optional<QString>> saveOrShareFile(QByteArray bytes, QString extension,
                                                        QString baseName, QString mimeType,
                                                        QString typeLabel);

    /** From QML: the same, answered by saved(), cancelled() or failed(). */
    Q_INVOKABLE void save(const QByteArray &bytes, const QString &extension, const QString &baseName,
                          const QString &mimeType, const QString &typeLabel);
    /** The dialog's answer: a local path or file URL, or empty for a cancel. */
    Q_INVOKABLE void answer(const QString &chosen);

    /** The base name with \ / : * ? " < > | each replaced by a blank, trimmed, plus "." extension. */
    [[nodiscard]] static QString suggestedFileName(const QString &baseName, const QString &extension);
    /** The chosen path with "." extension appended unless it already ends so (any case). */
    [[nodiscard]] static QString finalPath(const QString &chosen, const QString &extension);

    [[nodiscard]] bool asking() const { return m_asking; }
    [[nodiscard]] QString suggestedName() const { return m_suggestedName; }
    [[nodiscard]] QString typeLabel() const { return m_typeLabel; }
    [[nodiscard]] QString extension() const { return m_extension; }
    [[nodiscard]] QUrl suggestedFile() const;
    [[nodiscard]] static bool nativeDialog();

    /** Where the dialog starts: the documents folder when it is there, else the home folder. */
    Q_INVOKABLE QUrl startFolder() const;
    /**
     * The file a name typed in the dialog stands for: the name inside the folder (or the name itself
     * when it is a whole path), completed by finalPath(). Empty for a blank name.
     */
    Q_INVOKABLE QString targetFor(const QUrl &folder, const QString &name) const;
    /** The folder a name typed in the dialog names, when it names an existing one; else empty. */
    Q_INVOKABLE QUrl folderFor(const QUrl &folder, const QString &name) const;
    /** The folder above, or the folder itself at the top. */
    Q_INVOKABLE QUrl parentFolder(const QUrl &folder) const;
    /** A file (not a folder) is at the path: saving there replaces it. */
    Q_INVOKABLE bool fileExists(const QString &path) const;
    /** What a page says when the user closed the dialog without saving. */
    Q_INVOKABLE static QString notSavedText();
    /** The path as shown to the user, with the platform's separators. */
    Q_INVOKABLE QString displayPath(const QUrl &folder) const;

    /** Replace the dialog and the system's opener (tests). Not owned. */
    void setChooser(SavePathChooser *chooser) { m_chooser = chooser; }
    void setLauncher(LinkLauncher *launcher) { m_launcher = launcher; }

    QCoro::Task<std::optional<QString>> choose(QString suggestedName, QString typeLabel,
                                               QString extension) override;

signals:
    void askingChanged();
    void answered(const QString &chosen);
    void saved(const QString &path);
    void cancelled();
    void failed(const QString &message);

private:
    QCoro::Task<> run(QByteArray bytes, QString extension, QString baseName, QString mimeType,
                      QString typeLabel);

    SavePathChooser *m_chooser;
    LinkLauncher *m_launcher;
    bool m_asking = false;
    QString m_suggestedName;
    QString m_typeLabel;
    QString m_extension;
};
