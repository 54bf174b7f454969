#pragma once

#include "models.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

/**
 * The assignments and reports page: who is responsible for which business (searchable, narrowed to
 * the user's own on request) and the team's open catalogue reports, which the owner closes.
 */
class BusinessWorkflowPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool mineOnly READ mineOnly WRITE setMineOnly NOTIFY changed)
    /** The rows shown: businessId, title, subtitle. */
    Q_PROPERTY(QVariantList assignments READ assignments NOTIFY changed)
    /** id, businessId, title, subtitle */
    Q_PROPERTY(QVariantList reports READ reports NOTIFY changed)
public:
    explicit BusinessWorkflowPageModel(QObject *parent = nullptr);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool isOwner() const { return m_team && m_team->me.isOwner; }
    [[nodiscard]] QString search() const { return m_search; }
    void setSearch(const QString &text);
    [[nodiscard]] bool mineOnly() const { return m_mineOnly; }
    void setMineOnly(bool on);
    [[nodiscard]] QVariantList assignments() const;
    [[nodiscard]] QVariantList reports() const;

    /** Whether an assignment row passes the search (trimmed, lower-cased, accents kept) and the mine-only choice. */
    [[nodiscard]] static bool shown(const QJsonObject &row, const QString &search, const std::optional<QString> &onlyUserId);
    /** Seller, status, callback, appointment and notes joined with " · ". */
    [[nodiscard]] static QString assignmentLine(const QJsonObject &row);
    /** The report's kind and its note. */
    [[nodiscard]] static QString reportLine(const QJsonObject &row);

    Q_INVOKABLE void load();
    Q_INVOKABLE void resolve(const QString &reportId);
    /** The map location that selects the business. */
    Q_INVOKABLE static QString businessLocation(const QString &businessId);

    QCoro::Task<void> loadNow();
    QCoro::Task<void> resolveNow(QString reportId);

signals:
    void changed();
    void snack(const QString &text);

private:
    std::optional<TeamContext> m_team;
    QList<QJsonObject> m_assignmentRows;
    QList<QJsonObject> m_reportRows;
    QString m_errorText;
    bool m_loading = true;
    bool m_mineOnly = false;
    QString m_search;
};
