#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <optional>

/**
 * Pairs of catalogue records the backend considers possible duplicates, each settled by an
 * administrator: merged (the chosen record stays on the map) or kept separate for good.
 */
class DuplicateReviewPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /** One map per pair: aId, bId, a and b ({id, name, line, details}), distance, categoriesDiffer. */
    Q_PROPERTY(QVariantList pairs READ pairs NOTIFY changed)
public:
    explicit DuplicateReviewPageModel(QObject *parent = nullptr);

    [[nodiscard]] bool loaded() const { return m_pairs.has_value(); }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QVariantList pairs() const;

    [[nodiscard]] static QVariantMap pairView(const QJsonObject &pair);
    /** The snack bar text of a failed decision. */
    [[nodiscard]] static QString failureText(std::exception_ptr failure);

    Q_INVOKABLE void load();
    /** A confirmed decision: merge with the primary, or keep separate. */
    Q_INVOKABLE void decide(const QString &aId, const QString &bId, bool merge, const QString &primaryId);

    QCoro::Task<void> loadNow();
    QCoro::Task<bool> decideNow(QString aId, QString bId, bool merge, QString primaryId);

signals:
    void changed();
    void snack(const QString &text);

private:
    std::optional<QList<QJsonObject>> m_pairs;
    QString m_errorText;
    bool m_busy = false;
};
