#include "search_box_model.h"

#include "clock.h"
#include "connection.h"
#include "i18n.h"
#include "lead_status.h"
#include "text_fold.h"

#include <QJsonValue>
#include <QPointer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr auto kDebounce = 250ms;
constexpr qsizetype kMinLength = 2;
constexpr qsizetype kMaxAreas = 5;

QString folded(const QString &text)
{
    return foldGreek(text).trimmed();
}

} // namespace

SearchBoxModel::SearchBoxModel(QObject *parent)
    : QObject(parent)
{
    connect(I18n::notifier(), &I18nNotifier::langChanged, this, &SearchBoxModel::stateChanged);
}

SearchBoxModel::~SearchBoxModel()
{
    cancelTimer();
}

Scheduler &SearchBoxModel::scheduler() const
{
    return m_scheduler ? *m_scheduler : Scheduler::instance();
}

void SearchBoxModel::cancelTimer()
{
    if (m_timer)
        scheduler().cancel(m_timer);
    m_timer = 0;
}

void SearchBoxModel::setAreas(const QList<Area> &areas)
{
    m_areas = areas;
    emit stateChanged();
}

void SearchBoxModel::setText(const QString &text)
{
    if (text != m_text) {
        m_text = text;
        emit textChanged();
    }
    changed();
}

void SearchBoxModel::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    m_highlight = -1;
    emit stateChanged();
}

void SearchBoxModel::changed()
{
    ++m_generation;
    cancelTimer();
    const QString trimmed = m_text.trimmed();
    m_results.clear();
    m_error.clear();
    m_askError.clear();
    m_asking = false;
    m_searched = false;
    m_loading = trimmed.size() >= kMinLength;
    m_highlight = -1;
    emit stateChanged();
    if (trimmed.size() >= kMinLength) {
        const int generation = m_generation;
        m_timer = scheduler().singleShot(
            kDebounce, [this, generation, trimmed] {
                m_timer = 0;
                startSearch(generation, trimmed, false);
            },
            this);
    }
}

void SearchBoxModel::startSearch(int generation, const QString &text, bool pickFirst)
{
    runSearch(generation, text, pickFirst);
}

QCoro::Task<void> SearchBoxModel::runSearch(int generation, QString text, bool pickFirst)
{
    QPointer<SearchBoxModel> self(this);
    if (!m_search) {
        m_loading = false;
        m_error = connectionMessage(std::make_exception_ptr(std::runtime_error("no search")));
        emit stateChanged();
        co_return;
    }
    std::exception_ptr failure;
    QList<QJsonObject> answer;
    try {
        answer = co_await m_search(text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != self->m_generation)
        co_return;
    self->m_loading = false;
    if (failure) {
        self->m_error = connectionMessage(failure);
        emit self->stateChanged();
        co_return;
    }
    self->m_results = std::move(answer);
    self->m_searched = true;
    emit self->stateChanged();
    if (pickFirst && !self->m_results.isEmpty())
        self->pickRow(self->m_results.first());
}

QVariantList SearchBoxModel::results() const
{
    QVariantList list;
    for (const QJsonObject &row : m_results) {
        const LeadStatus status = LeadStatuses::parse(row.value(QStringLiteral("status")).toString());
        QStringList details;
        for (const char *key : {"category", "area", "phone"}) {
            const QJsonValue value = row.value(QLatin1String(key));
            if (value.isString())
                // The catalogue's category names have their English in the translation table.
                details.append(qstrcmp(key, "category") == 0 ? I18n::tr(value.toString()) : value.toString());
        }
        list.append(QVariantMap{{QStringLiteral("id"), row.value(QStringLiteral("id")).toVariant().toString()},
                                {QStringLiteral("title"), row.value(QStringLiteral("name")).toVariant().toString()},
                                {QStringLiteral("subtitle"), details.join(QStringLiteral(" · "))},
                                {QStringLiteral("status"), LeadStatuses::key(status)},
                                {QStringLiteral("color"), LeadStatuses::color(status)},
                                {QStringLiteral("glyph"), LeadStatuses::icon(status).glyph()}});
    }
    return list;
}

QList<Area> SearchBoxModel::areaMatches() const
{
    const QString query = folded(m_text);
    if (!m_focused || query.size() < kMinLength)
        return {};
    QList<Area> prefix;
    QList<Area> other;
    for (const Area &area : m_areas) {
        const QString name = foldGreek(area.name);
        if (name.startsWith(query))
            prefix.append(area);
        else if (name.contains(query))
            other.append(area);
    }
    std::stable_sort(prefix.begin(), prefix.end(),
                     [](const Area &a, const Area &b) { return a.name.size() < b.name.size(); });
    prefix.append(other);
    return prefix.mid(0, kMaxAreas);
}

QVariantList SearchBoxModel::areaMatchMaps() const
{
    QVariantList list;
    for (const Area &area : areaMatches()) {
        list.append(QVariantMap{{QStringLiteral("id"), area.id},
                                {QStringLiteral("name"), area.name},
                                {QStringLiteral("subtitle"), I18n::trf(QStringLiteral("Περιοχή · {0}"), {area.region})}});
    }
    return list;
}

bool SearchBoxModel::noResults() const
{
    return m_searched && !m_loading && m_results.isEmpty() && m_error.isEmpty() && areaMatches().isEmpty();
}

bool SearchBoxModel::dropDown() const
{
    return m_focused
        && (m_loading || m_searched || !m_error.isEmpty() || !m_results.isEmpty() || !areaMatches().isEmpty()
            || askRow());
}

bool SearchBoxModel::askRow() const
{
    return (m_focused && canAsk() && !m_text.trimmed().isEmpty()) || m_asking || !m_askError.isEmpty();
}

void SearchBoxModel::setAsk(Ask ask, std::function<bool()> available)
{
    m_ask = std::move(ask);
    m_askAvailable = std::move(available);
    emit stateChanged();
}

void SearchBoxModel::askAvailabilityChanged() { emit stateChanged(); }

void SearchBoxModel::ask()
{
    const QString trimmed = m_text.trimmed();
    if (!canAsk() || trimmed.isEmpty() || m_asking)
        return;
    cancelTimer();
    const int generation = ++m_generation;
    m_asking = true;
    m_loading = false;
    m_searched = false;
    m_results.clear();
    m_error.clear();
    m_askError.clear();
    m_highlight = -1;
    emit stateChanged();
    runAsk(generation, trimmed);
}

QCoro::Task<void> SearchBoxModel::runAsk(int generation, QString text)
{
    QPointer<SearchBoxModel> self(this);
    std::optional<QString> answer;
    try {
        answer = co_await m_ask(text);
    } catch (...) {
        answer = connectionMessage(std::current_exception());
    }
    if (!self || generation != m_generation)
        co_return;
    m_asking = false;
    m_askError = answer.value_or(QString());
    emit stateChanged();
    if (!answer) {
        setText(QString());
        m_focused = false;
        emit stateChanged();
        emit releaseFocus();
    }
}

void SearchBoxModel::submit()
{
    const QList<Area> areas = areaMatches();
    if (m_highlight >= 0) {
        if (m_highlight < areas.size())
            pickAreaValue(areas[m_highlight]);
        else if (m_highlight - areas.size() < m_results.size())
            pickRow(m_results[m_highlight - areas.size()]);
        return;
    }
    if (!areas.isEmpty() && folded(areas.first().name) == folded(m_text)) {
        pickAreaValue(areas.first());
        return;
    }
    if (!m_results.isEmpty()) {
        pickRow(m_results.first());
        return;
    }
    changed();
    cancelTimer();
    const QString trimmed = m_text.trimmed();
    if (trimmed.size() >= kMinLength)
        startSearch(m_generation, trimmed, true);
}

void SearchBoxModel::retry()
{
    setFocused(true);
    changed();
    cancelTimer();
    const QString trimmed = m_text.trimmed();
    if (trimmed.size() >= kMinLength)
        startSearch(m_generation, trimmed, false);
}

void SearchBoxModel::pickResult(int index)
{
    if (index >= 0 && index < m_results.size())
        pickRow(m_results[index]);
}

void SearchBoxModel::pickArea(int index)
{
    const QList<Area> areas = areaMatches();
    if (index >= 0 && index < areas.size())
        pickAreaValue(areas[index]);
}

void SearchBoxModel::moveHighlight(int delta)
{
    const int rows = int(areaMatches().size() + m_results.size());
    if (rows == 0)
        return;
    const int next = std::clamp(m_highlight + delta, 0, rows - 1);
    if (next == m_highlight)
        return;
    m_highlight = next;
    emit stateChanged();
}

void SearchBoxModel::settle()
{
    cancelTimer();
    ++m_generation;
    // A pick ends a running question too: its answer would belong to the text that was replaced.
    m_asking = false;
    m_askError.clear();
    m_loading = false;
    m_focused = false;
    m_highlight = -1;
    emit stateChanged();
    emit releaseFocus();
}

void SearchBoxModel::pickRow(const QJsonObject &row)
{
    settle();
    emit picked(row.value(QStringLiteral("id")).toVariant().toString(), row.value(QStringLiteral("lat")).toDouble(),
                row.value(QStringLiteral("lng")).toDouble());
}

void SearchBoxModel::pickAreaValue(const Area &area)
{
    settle();
    emit areaPicked(area.id, area.centerLat, area.centerLng);
}
