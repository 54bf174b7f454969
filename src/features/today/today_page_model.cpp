#include "today_page_model.h"

#include "browse_controller.h"
#include "day_links.h"
#include "format.h"
#include "i18n.h"
#include "json_read.h"
#include "lead_repository.h"

#include <QLocale>
#include <QVariantMap>

#include <cmath>

namespace {

QString overdueKind() { return QStringLiteral("overdue"); }
QString callbackKind() { return QStringLiteral("callback"); }
QString appointmentKind() { return QStringLiteral("appointment"); }


} // namespace

DayFigures DayFigures::from(const QJsonObject &myDay)
{
    DayFigures figures;
    figures.displayName = myDay.value(QStringLiteral("display_name")).toString();
    const auto number = [&](const char *key, double fallback) {
        return JsonRead::lenientNumber(myDay, QString::fromLatin1(key)).value_or(fallback);
    };
    figures.callsToday = int(number("calls_today", 0));
    figures.goal = int(number("goal", 40));
    figures.clientsWeek = int(number("clients_week", 0));
    figures.wonValueWeek = number("won_value_week", 0);
    return figures;
}

TodayPageModel::TodayPageModel(QObject *parent)
    : TodayPageModel(Clock::instance(), Scheduler::instance(), parent)
{
}

TodayPageModel::TodayPageModel(Clock &clock, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_scheduler(scheduler)
{
    m_tick = m_scheduler.periodic(kTick, [this] {
        emit rowsChanged();
        emit figuresChanged();
    }, this);
}

TodayPageModel::~TodayPageModel() { m_scheduler.cancel(m_tick); }

QString TodayPageModel::greeting(QTime localTime)
{
    const int hour = localTime.hour();
    if (hour < 12)
        return I18n::tr(QStringLiteral("Καλημέρα"));
    if (hour > 17)
        return I18n::tr(QStringLiteral("Καλησπέρα"));
    return I18n::tr(QStringLiteral("Καλό απόγευμα"));
}

QString TodayPageModel::longDate(QDate day, bool english)
{
    const QLocale locale(english ? QStringLiteral("en") : QStringLiteral("el"));
    QString text = locale.toString(day, english ? QStringLiteral("dddd, MMMM d") : QStringLiteral("dddd d MMMM"));
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QString TodayPageModel::money(double value)
{
    return QLocale(QStringLiteral("el")).toString(qint64(std::llround(value))) + QStringLiteral(" €");
}

double TodayPageModel::fraction(int calls, int goal) { return goal == 0 ? 0.0 : double(calls) / double(goal); }

QString TodayPageModel::percentText(double fraction)
{
    return formatPercent(std::clamp(fraction * 100, 0.0, 999.0), 0);
}

qint64 TodayPageModel::minutesUntil(const QDateTime &due, const QDateTime &now)
{
    // Integer division truncates toward zero, as the countdown needs.
    return now.msecsTo(due) / 60000;
}

const LeadRepository &TodayPageModel::repository()
{
    if (!m_repository)
        m_repository = std::make_unique<LeadRepository>(appRepository());
    return *m_repository;
}

QDateTime TodayPageModel::localNow() const { return m_clock.now().toLocalTime(); }

QObject *TodayPageModel::controllerObject() const { return m_controller.data(); }

void TodayPageModel::setController(QObject *controller)
{
    auto *typed = qobject_cast<BrowseController *>(controller);
    if (typed == m_controller)
        return;
    disconnect(m_controllerConnection);
    m_controller = typed;
    if (typed)
        m_controllerConnection = connect(typed, &BrowseController::changed, this, &TodayPageModel::figuresChanged);
    emit controllerChanged();
    emit figuresChanged();
}

QCoro::Task<void> TodayPageModel::loadAgenda()
{
    QPointer<TodayPageModel> self(this);
    try {
        QList<AgendaItem> agenda = co_await repository().todayAgenda();
        if (!self)
            co_return;
        m_agenda = std::move(agenda);
    } catch (...) {
        if (!self)
            co_return;
        m_error = I18n::trf(QStringLiteral("Αποτυχία φόρτωσης: {0}"), {failureText(std::current_exception())});
    }
    emit agendaChanged();
    emit rowsChanged();
}

QCoro::Task<void> TodayPageModel::refreshAll()
{
    QPointer<TodayPageModel> self(this);
    m_refreshing = true;
    emit refreshingChanged();
    QCoro::Task<void> agenda = loadAgenda();
    if (m_controller) {
        QPointer<BrowseController> controller = m_controller;
        co_await controller->refreshDay();
    }
    co_await std::move(agenda);
    if (!self)
        co_return;
    m_refreshing = false;
    emit refreshingChanged();
}

void TodayPageModel::load() { loadAgenda(); }

void TodayPageModel::refresh()
{
    if (!m_refreshing)
        refreshAll();
}

QList<AgendaItem> TodayPageModel::callbackItems() const
{
    QList<AgendaItem> overdue;
    QList<AgendaItem> today;
    for (const AgendaItem &item : m_agenda.value_or(QList<AgendaItem>())) {
        if (item.kind == overdueKind())
            overdue.append(item);
        else if (item.kind == callbackKind())
            today.append(item);
    }
    return overdue + today;
}

QList<AgendaItem> TodayPageModel::appointmentItems() const
{
    QList<AgendaItem> out;
    for (const AgendaItem &item : m_agenda.value_or(QList<AgendaItem>())) {
        if (item.kind == appointmentKind())
            out.append(item);
    }
    return out;
}

int TodayPageModel::overdueCount() const
{
    int count = 0;
    for (const AgendaItem &item : m_agenda.value_or(QList<AgendaItem>()))
        count += item.kind == overdueKind() ? 1 : 0;
    return count;
}

QVariantList TodayPageModel::callbacks() const
{
    QVariantList rows;
    for (const AgendaItem &item : callbackItems()) {
        const bool overdue = item.kind == overdueKind();
        QString detail = I18n::tr(item.category) + QStringLiteral(" · ") + item.area;
        if (item.note && !item.note->isEmpty())
            detail += QStringLiteral(" · «") + *item.note + QStringLiteral("»");
        rows.append(QVariantMap{
            {QStringLiteral("businessId"), item.businessId},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("overdue"), overdue},
            {QStringLiteral("when"), overdue ? I18n::trf(QStringLiteral("από {0}"), {formatDate(item.due)})
                                             : I18n::tr(QStringLiteral("σήμερα"))},
            {QStringLiteral("phone"), item.phone.value_or(I18n::tr(QStringLiteral("χωρίς τηλέφωνο")))},
        });
    }
    return rows;
}

QVariantList TodayPageModel::appointments() const
{
    QVariantList rows;
    const QDateTime now = m_clock.now();
    int number = 0;
    for (const AgendaItem &item : appointmentItems()) {
        const QDateTime due = item.due.toQDateTime();
        const qint64 minutes = minutesUntil(due, now);
        const bool soon = minutes >= 0 && minutes <= kCountdownMinutes;
        QString detail = item.area;
        if (item.note && !item.note->isEmpty())
            detail += QStringLiteral(" · ") + *item.note;
        rows.append(QVariantMap{
            {QStringLiteral("businessId"), item.businessId},
            {QStringLiteral("title"), QString::number(++number) + QStringLiteral(". ") + item.name},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("time"), localHourMinute(due)},
            {QStringLiteral("soon"), soon},
            {QStringLiteral("countdown"), soon ? I18n::trf(QStringLiteral("σε {0} λεπτά"), {QString::number(minutes)})
                                               : QString()},
        });
    }
    return rows;
}

DayFigures TodayPageModel::figures() const
{
    return DayFigures::from(m_controller ? m_controller->myDay() : QJsonObject());
}

QString TodayPageModel::headline() const
{
    const QString hello = greeting(localNow().time());
    const QString name = figures().displayName;
    return name.isEmpty() ? hello : hello + QStringLiteral(", ") + name + QStringLiteral(" 👋");
}

QString TodayPageModel::dateLine() const { return longDate(localNow().date(), I18n::isEnglish()); }

QString TodayPageModel::callsValue() const
{
    const DayFigures f = figures();
    return QString::number(f.callsToday) + QStringLiteral(" / ") + QString::number(f.goal);
}

double TodayPageModel::goalFraction() const
{
    const DayFigures f = figures();
    return fraction(f.callsToday, f.goal);
}

QString TodayPageModel::clientsValue() const
{
    const DayFigures f = figures();
    QString text = QString::number(f.clientsWeek);
    if (f.wonValueWeek > 0)
        text += QStringLiteral(" · ") + money(f.wonValueWeek);
    return text;
}

void TodayPageModel::start(const QString &list, int index)
{
    // The page is a shell tab, so a controller is above it; without one there is nothing to start.
    if (!m_controller)
        return;
    const QList<AgendaItem> items = list == u"appointments" ? appointmentItems() : callbackItems();
    if (index < 0 || index >= items.size())
        return;
    QList<SessionEntry> entries;
    for (const AgendaItem &item : items)
        entries.append({item.businessId, item.lat, item.lng});
    m_controller->startSession(entries, index);
    const SessionEntry &focus = entries.at(index);
    m_controller->focusOn(focus.id, focus.lat, focus.lng);
    emit navigate(m_controller->filters().copyWith({}, true).toLocation());
}
