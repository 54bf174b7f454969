#pragma once

#include "external_link.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

/**
 * Opens links for a view: the view binds ExternalLinkDialog to it, which asks for the untrusted ones.
 */
class ExternalLinkOpener : public QObject, public LinkConfirmer
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QString target READ target NOTIFY askingChanged)
public:
    explicit ExternalLinkOpener(QObject *parent = nullptr);

    /** Starts opening; finished() tells whether the link was handed to the system. */
    Q_INVOKABLE void open(const QString &link);
    /** The dialog's answer: true only for the explicit confirmation. */
    Q_INVOKABLE void answer(bool confirmed);

    [[nodiscard]] bool asking() const { return m_asking; }
    [[nodiscard]] QString target() const { return m_target; }

    /** Replaces the system's handlers (tests). Not owned. */
    void setLauncher(LinkLauncher *launcher) { m_launcher = launcher; }

    QCoro::Task<bool> confirm(const QUrl &link, const QString &target) override;

signals:
    void askingChanged();
    void answered(bool confirmed);
    void finished(const QString &link, bool opened);

private:
    QCoro::Task<> run(QString link);

    LinkLauncher *m_launcher;
    bool m_asking = false;
    QString m_target;
};
