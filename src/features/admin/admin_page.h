#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

/**
 * The administrator's page over the shared catalogue: the open error reports of every team (close
 * one, or erase its business with a reason) and the do-not-call list (take an entry off it). The
 * backend decides who may; the page shows the database's answer.
 */
class AdminPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString reportsTitle READ reportsTitle NOTIFY changed)
    Q_PROPERTY(QString doNotCallTitle READ doNotCallTitle NOTIFY changed)
    /** {id, businessId, kind, title, subtitle} */
    Q_PROPERTY(QVariantList reports READ reports NOTIFY changed)
    /** {id, title, subtitle, erased} */
    Q_PROPERTY(QVariantList doNotCall READ doNotCall NOTIFY changed)
public:
    explicit AdminPageModel(QObject *parent = nullptr);

    [[nodiscard]] bool loaded() const { return m_reports && m_doNotCall; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] QString reportsTitle() const;
    [[nodiscard]] QString doNotCallTitle() const;
    [[nodiscard]] QVariantList reports() const;
    [[nodiscard]] QVariantList doNotCall() const;

    /** The reason an erase sends: the note, or "Αναφορά: {0}" with the report kind's label. */
    Q_INVOKABLE static QString eraseReason(const QString &note, const QString &kindKey);

    Q_INVOKABLE void load();
    Q_INVOKABLE void resolve(const QString &reportId);
    Q_INVOKABLE void erase(const QString &businessId, const QString &reason);
    Q_INVOKABLE void unmark(const QString &entryId);

    QCoro::Task<void> loadNow();
    QCoro::Task<void> resolveNow(QString reportId);
    QCoro::Task<void> eraseNow(QString businessId, QString reason);
    QCoro::Task<void> unmarkNow(QString entryId);

signals:
    void changed();
    void snack(const QString &text);

private:
    /** After an action: its failure (the database's words, or empty for one not shown), else the reload and the success text. */
    QCoro::Task<void> finish(std::optional<QString> failure, QString successText);

    std::optional<QList<QJsonObject>> m_reports;
    std::optional<QList<QJsonObject>> m_doNotCall;
    QString m_errorText;
};
