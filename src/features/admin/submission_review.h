#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

/**
 * The pending business proposals and their review, one at a time: the possible catalogue matches
 * are fetched first (while any exist the proposal cannot be approved), then the administrator's
 * decision is sent and the list reloads.
 */
class SubmissionReviewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /** {id, title, address} */
    Q_PROPERTY(QVariantList proposals READ proposals NOTIFY changed)
public:
    explicit SubmissionReviewModel(QObject *parent = nullptr);

    [[nodiscard]] bool loaded() const { return m_proposals.has_value(); }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QVariantList proposals() const;

    /** The review dialog's content: title, details (lines), matches ({id, title, subtitle, blocked}). */
    [[nodiscard]] static QVariantMap reviewContent(const QJsonObject &proposal, const QList<QJsonObject> &matches);

    Q_INVOKABLE void load();
    /** Fetches the matches, then asks for the dialog with reviewReady. */
    Q_INVOKABLE void startReview(const QString &id);
    /** The dialog or the reason was cancelled: nothing changes. */
    Q_INVOKABLE void cancelReview();
    /** existing: the catalogue record of a "duplicate"; note: the reason of a "reject". */
    Q_INVOKABLE void decide(const QString &id, const QString &action, const QString &existing, const QString &note);

    QCoro::Task<void> loadNow();
    /** The dialog's content, or none when the matches could not be fetched. */
    QCoro::Task<std::optional<QVariantMap>> startReviewNow(QString id);
    QCoro::Task<bool> decideNow(QString id, QString action, std::optional<QString> existing, std::optional<QString> note);

signals:
    void changed();
    void snack(const QString &text);
    void reviewReady(const QString &id, const QVariantMap &content);

private:
    QCoro::Task<void> openReview(QString id);
    void finish();

    std::optional<QList<QJsonObject>> m_proposals;
    QString m_errorText;
    bool m_busy = false;
};
