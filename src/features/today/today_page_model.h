#pragma once

#include "clock.h"
#include "models.h"

#include <QDate>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTime>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class BrowseController;
class LeadRepository;

/** The day figures as the page shows them, read from the controller's my-day map. */
struct DayFigures
{
    QString displayName;
    int callsToday = 0;
    int goal = 40;
    int clientsWeek = 0;
    double wonValueWeek = 0;

    [[nodiscard]] static DayFigures from(const QJsonObject &myDay);
};

/**
 * The seller's start-of-day screen: the agenda from its own repository, the figures of the shell's
 * browse controller, and the calling session started from a callback or an appointment.
 */
class TodayPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** The shell's BrowseController (ShellScope hands it out as a QObject); may be null. */
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY agendaChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY agendaChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    /** Rows of the callbacks panel: overdue first, then today's. */
    Q_PROPERTY(QVariantList callbacks READ callbacks NOTIFY rowsChanged)
    /** Rows of the day's route panel, numbered from 1. */
    Q_PROPERTY(QVariantList appointments READ appointments NOTIFY rowsChanged)
    Q_PROPERTY(int overdueCount READ overdueCount NOTIFY agendaChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY figuresChanged)
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY figuresChanged)
    Q_PROPERTY(QString callsValue READ callsValue NOTIFY figuresChanged)
    Q_PROPERTY(double goalFraction READ goalFraction NOTIFY figuresChanged)
    Q_PROPERTY(QString goalPercent READ goalPercent NOTIFY figuresChanged)
    Q_PROPERTY(bool goalReached READ goalReached NOTIFY figuresChanged)
    Q_PROPERTY(QString clientsValue READ clientsValue NOTIFY figuresChanged)

public:
    /** How often the countdowns and the greeting are worked out again. */
    static constexpr std::chrono::milliseconds kTick{30000};
    /** An appointment this many minutes ahead, or fewer, shows its countdown. */
    static constexpr qint64 kCountdownMinutes = 90;

    explicit TodayPageModel(QObject *parent = nullptr);
    TodayPageModel(Clock &clock, Scheduler &scheduler, QObject *parent = nullptr);
    ~TodayPageModel() override;

    [[nodiscard]] static QString greeting(QTime localTime);
    [[nodiscard]] static QString longDate(QDate day, bool english);
    [[nodiscard]] static QString money(double value);
    /** calls ÷ goal, 0 for a goal of 0; not clamped. */
    [[nodiscard]] static double fraction(int calls, int goal);
    /** The ring's centre text: the fraction in percent, held in 0..999. */
    [[nodiscard]] static QString percentText(double fraction);
    /** Whole minutes until the appointment, truncated toward zero. */
    [[nodiscard]] static qint64 minutesUntil(const QDateTime &due, const QDateTime &now);

    QCoro::Task<void> loadAgenda();
    QCoro::Task<void> refreshAll();
    /** Starts the calling session over one list at index and asks for the map (navigate). */
    Q_INVOKABLE void start(const QString &list, int index);
    Q_INVOKABLE void load();
    Q_INVOKABLE void refresh();

    [[nodiscard]] QObject *controllerObject() const;
    void setController(QObject *controller);
    [[nodiscard]] bool loaded() const { return m_agenda.has_value(); }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    [[nodiscard]] const std::optional<QList<AgendaItem>> &agenda() const { return m_agenda; }
    [[nodiscard]] QList<AgendaItem> callbackItems() const;
    [[nodiscard]] QList<AgendaItem> appointmentItems() const;
    [[nodiscard]] QVariantList callbacks() const;
    [[nodiscard]] QVariantList appointments() const;
    [[nodiscard]] int overdueCount() const;
    [[nodiscard]] DayFigures figures() const;
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QString dateLine() const;
    [[nodiscard]] QString callsValue() const;
    [[nodiscard]] double goalFraction() const;
    [[nodiscard]] QString goalPercent() const { return percentText(goalFraction()); }
    [[nodiscard]] bool goalReached() const { return goalFraction() >= 1; }
    [[nodiscard]] QString clientsValue() const;

signals:
    void controllerChanged();
    void agendaChanged();
    void rowsChanged();
    void figuresChanged();
    void refreshingChanged();
    /** Go (replace) to this location. */
    void navigate(const QString &location);

private:
    const LeadRepository &repository();
    [[nodiscard]] QDateTime localNow() const;

    Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<LeadRepository> m_repository;
    QPointer<BrowseController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    std::optional<QList<AgendaItem>> m_agenda;
    std::optional<QString> m_error;
    bool m_refreshing = false;
    Scheduler::TimerId m_tick = 0;
};
