#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

/**
 * The coverage page: one line per seller with calls and status counts, one line per area with the
 * share of its businesses the team has approached. The backend computes the figures; a refresh
 * keeps the figures on screen until the new ones arrive.
 */
class CoveragePageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** Both lists have arrived at least once. */
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    /** name, calls, calls7d, clients, rejected, openAssigned */
    Q_PROPERTY(QVariantList members READ members NOTIFY changed)
    /** name, fraction (0..1), line */
    Q_PROPERTY(QVariantList areas READ areas NOTIFY changed)
public:
    explicit CoveragePageModel(QObject *parent = nullptr);

    [[nodiscard]] bool loaded() const { return m_memberRows && m_areaRows; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] QVariantList members() const;
    [[nodiscard]] QVariantList areas() const;

    /** The member's shown name: " (owner)" added only when "is_owner" is exactly true. */
    [[nodiscard]] static QString memberName(const QJsonObject &row);
    /** Touched over total, 0 for an empty area. */
    [[nodiscard]] static double fraction(const QJsonObject &row);
    /** "37.5% · 45 / 120 προσεγγίστηκαν · …", ending with " · " and the assignee when there is one. */
    [[nodiscard]] static QString areaLine(const QJsonObject &row);

    Q_INVOKABLE void load();
    QCoro::Task<void> loadNow();

signals:
    void changed();

private:
    std::optional<QList<QJsonObject>> m_memberRows;
    std::optional<QList<QJsonObject>> m_areaRows;
    QString m_errorText;
};
