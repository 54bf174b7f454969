#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

/** One seller's figures for one day. */
struct DayStat
{
    QDate day;
    QString displayName;
    qint64 calls = 0;
    qint64 clients = 0;
    qint64 rejected = 0;

    /** Every key is required and typed; a row that breaks that fails. */
    [[nodiscard]] static DayStat fromRow(const QJsonObject &row);
};

struct Totals
{
    qint64 calls = 0;
    qint64 clients = 0;
    qint64 rejected = 0;

    void add(const DayStat &stat);
    /** Clients per 100 calls with one decimal and "%", "—" without calls. */
    [[nodiscard]] QString rate() const;
};

struct StatsSummary
{
    Totals total;
    /** Day ascending. */
    QList<QPair<QDate, Totals>> days;
    /** Calls descending; sellers are told apart by display name. */
    QList<QPair<QString, Totals>> sellers;
};

[[nodiscard]] StatsSummary summarize(const QList<DayStat> &rows);

/**
 * The statistics tab: the team's calls, clients and rejections over the last 7, 14 or 30 days as
 * figures, a bar per day and a line per seller, and the current deals per stage.
 */
class StatsPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    /** calls, clients, rejected (numbers) and rate (text) of the whole period */
    Q_PROPERTY(QVariantMap totals READ totals NOTIFY changed)
    /** per day: calls, clients, rejected, barHeight, clientsHeight, label, tip */
    Q_PROPERTY(QVariantList days READ days NOTIFY changed)
    /** per seller: name, calls, clients, rejected, rate */
    Q_PROPERTY(QVariantList sellers READ sellers NOTIFY changed)
    /** per stage present: label, value */
    Q_PROPERTY(QVariantList pipeline READ pipeline NOTIFY changed)
public:
    static constexpr double kBarArea = 160;

    explicit StatsPageModel(QObject *parent = nullptr);

    [[nodiscard]] int period() const { return m_period; }
    /** A new period loads again; only the answer to the newest choice is kept. */
    void setPeriod(int days);
    [[nodiscard]] bool loaded() const { return m_rows.has_value(); }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] QVariantMap totals() const;
    [[nodiscard]] QVariantList days() const;
    [[nodiscard]] QVariantList sellers() const;
    [[nodiscard]] QVariantList pipeline() const;

    /** The label under a day's bar: the weekday and d/M, or only the day with more than 14 days. */
    [[nodiscard]] static QString dayLabel(QDate day, int dayCount);

    Q_INVOKABLE void load();
    QCoro::Task<void> loadNow();

signals:
    void changed();

private:
    int m_period = 14;
    quint64 m_generation = 0;
    std::optional<QList<DayStat>> m_rows;
    StatsSummary m_summary;
    QList<QJsonObject> m_pipeline;
    QString m_errorText;
};
