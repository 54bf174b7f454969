// The browse controller's edits: each change is shown at once and taken back when its save fails;
// the last change of a lead's values can be undone.
#include "browse_controller.h"
#include "browse_controller_support.h"

#include "connection.h"

#include <algorithm>

using namespace BrowseControllerSupport;

const QStringList BrowseController::kUndoableKeys = {
    key("status"),         key("notes"),          key("callback_date"), key("corrected_phone"),
    key("contact_name"),   key("contact_phone"),  key("contact_role"),  key("appointment_at"),
    key("appointment_note"), key("deal_stage"),   key("deal_value"),
};

void BrowseController::replace(const QString &id, const std::function<Business(const Business &)> &f)
{
    ++m_localEdits;
    QList<Business> listed;
    listed.reserve(m_businesses.size());
    for (const Business &b : m_businesses)
        listed.append(b.id == id ? f(b) : b);
    m_businesses = std::move(listed);
    if (m_selected && m_selected->id == id) {
        const LeadStatus before = m_selected->status;
        m_selected = f(*m_selected);
        ++m_selectedVersion;
        if (m_selected->status != before)
            recolourPins(id, m_selected->status);
    }
    notify();
}

void BrowseController::followList()
{
    if (!m_selected)
        return;
    const auto listed = std::find_if(m_businesses.cbegin(), m_businesses.cend(),
                                     [&](const Business &b) { return b.id == m_selected->id; });
    if (listed == m_businesses.cend() || *listed == *m_selected)
        return;
    m_selected = *listed;
    ++m_selectedVersion;
}

void BrowseController::recolourPins(const QString &id, LeadStatus status)
{
    QList<MapPin> pins = m_pins;
    for (MapPin &pin : pins) {
        if (pin.id == id)
            pin.status = status;
    }
    m_pins = std::move(pins);
}

void BrowseController::remove(const QString &id)
{
    QList<Business> listed;
    for (const Business &b : m_businesses) {
        if (b.id != id)
            listed.append(b);
    }
    m_businesses = std::move(listed);
    QList<MapPin> pins;
    for (const MapPin &p : m_pins) {
        if (p.id != id)
            pins.append(p);
    }
    m_pins = std::move(pins);
    if (m_selected && m_selected->id == id) {
        m_selected.reset();
        ++m_selectedVersion;
    }
    notify();
    refreshCount();
}

QCoro::Task<void> BrowseController::updateStatus(QString businessId, OrderedRow changes)
{
    return updateStatus(std::move(businessId), StatusEdit{std::move(changes), {}, std::nullopt});
}

QCoro::Task<void> BrowseController::updateStatus(QString businessId, StatusEdit edit)
{
    const std::optional<Business> prior = byId(businessId);
    if (!m_team || !prior)
        co_return;
    QPointer<BrowseController> self(this);
    const QString teamId = m_team->me.teamId;
    const OrderedRow &changes = edit.changes;

    OrderedRow merged = prior->statusRow();
    const auto put = [&merged](const QString &column, const QJsonValue &value) {
        const auto at = std::find_if(merged.begin(), merged.end(), [&](const auto &c) { return c.first == column; });
        if (at != merged.end())
            at->second = value;
        else
            merged.append({column, value});
    };
    for (const auto &[column, value] : changes)
        put(column, value);
    if (edit.notesLine) {
        // Shown as the backend adds it: under the notes as they are held.
        QStringList lines;
        if (const QString held = prior->notes.value_or(QString()).trimmed(); !held.isEmpty())
            lines << held;
        lines << *edit.notesLine;
        put(key("notes"), lines.join(QLatin1Char('\n')));
    }
    replace(businessId, [&merged](const Business &b) { return b.withStatusRow(merged); });

    QJsonObject stored;
    try {
        stored = co_await holding(m_repository, &LeadRepository::saveStatusEdit, teamId, businessId, edit);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self) {
            if (const std::optional<StatusConflict> conflict = StatusConflict::of(failure)) {
                // A teammate saved meanwhile: the stored row is what everyone sees now.
                replace(businessId, [&conflict](const Business &b) { return b.withStatusRow(conflict->row); });
            } else {
                // The previous values come back everywhere they are shown, and the failure is said.
                replace(businessId, [&prior](const Business &) { return *prior; });
                m_error = connectionMessage(failure);
                notify();
            }
        }
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return;
    if (!stored.isEmpty())
        replace(businessId, [&stored](const Business &b) { return b.withStatusRow(stored); });

    OrderedRow before;
    OrderedRow expected;
    const OrderedRow priorRow = prior->statusRow();
    for (const auto &[column, value] : changes) {
        if (!kUndoableKeys.contains(column))
            continue;
        expected.append({column, value});
        before.append({column, OrderedRows::value(priorRow, column)});
    }
    if (edit.notesLine && stored.contains(key("notes"))) {
        expected.append({key("notes"), stored.value(key("notes"))});
        before.append({key("notes"), OrderedRows::value(priorRow, key("notes"))});
    }
    if (!expected.isEmpty()) {
        m_lastChange = UndoEntry{businessId, teamId, before, expected};
        notify();
    }
    const auto touches = [&](const char *column) {
        return std::any_of(changes.cbegin(), changes.cend(), [&](const auto &c) { return c.first == key(column); });
    };
    if (touches("callback_date") || touches("appointment_at"))
        refreshDay();
    if (touches("status"))
        refreshCount();
    if (!m_disposed)
        emit statusSaved(businessId);
}

QCoro::Task<void> BrowseController::setStatus(QString businessId, LeadStatus status)
{
    return updateStatus(std::move(businessId), OrderedRow{{key("status"), LeadStatuses::key(status)}});
}

QCoro::Task<std::optional<QString>> BrowseController::logCall(QString businessId)
{
    if (!m_team)
        co_return std::nullopt;
    QPointer<BrowseController> self(this);
    const QString teamId = m_team->me.teamId;
    const QString userId = m_repository->currentUserId().value_or(m_team->me.userId);
    const QString now = m_clock.now().toUTC().toString(Qt::ISODateWithMs);
    const std::optional<Business> prior = byId(businessId);
    replace(businessId, [&](const Business &b) {
        OrderedRow row = b.statusRow();
        for (auto &column : row) {
            if (column.first == key("last_called_by"))
                column.second = userId;
            else if (column.first == key("last_called_at"))
                column.second = now;
        }
        return b.withStatusRow(row);
    });
    QString callLogId;
    try {
        callLogId = co_await holding(m_repository, &LeadRepository::logCall, teamId, businessId);
    } catch (...) {
        // The call was not recorded, so the card must not say it was: the last-call values go back.
        const std::exception_ptr failure = std::current_exception();
        if (self && prior) {
            replace(businessId, [&prior](const Business &b) {
                Business copy = b;
                copy.lastCalledBy = prior->lastCalledBy;
                copy.lastCalledAt = prior->lastCalledAt;
                return copy;
            });
        }
        std::rethrow_exception(failure);
    }
    if (self)
        refreshDay();
    co_return callLogId;
}

QCoro::Task<void> BrowseController::setCallOutcome(QString callLogId, CallOutcome outcome, std::optional<QString> note)
{
    return holding(m_repository, &LeadRepository::setCallOutcome, callLogId, CallOutcomes::key(outcome), note);
}

QCoro::Task<void> BrowseController::toggleTag(QString businessId, QString tagId)
{
    const std::optional<Business> business = byId(businessId);
    if (!m_team || !business)
        co_return;
    QPointer<BrowseController> self(this);
    const bool add = !business->tagIds.contains(tagId);
    co_await holding(m_repository, &LeadRepository::setBusinessTag, m_team->me.teamId, businessId, tagId, add);
    if (!self)
        co_return;
    replace(businessId, [&](const Business &b) {
        Business copy = b;
        if (add) {
            if (!copy.tagIds.contains(tagId))
                copy.tagIds.append(tagId);
        } else {
            copy.tagIds.removeAll(tagId);
        }
        return copy;
    });
}

QCoro::Task<std::optional<TeamTag>> BrowseController::createTag(QString name, QString color)
{
    const QString trimmed = name.trimmed();
    if (!m_team || trimmed.isEmpty())
        co_return std::nullopt;
    QPointer<BrowseController> self(this);
    TeamTag tag = co_await holding(m_repository, &LeadRepository::createTag, m_team->me.teamId, trimmed, color);
    if (!self)
        co_return tag;
    QList<TeamTag> tags = m_tags;
    tags.append(tag);
    std::stable_sort(tags.begin(), tags.end(), [](const TeamTag &a, const TeamTag &b) { return a.name < b.name; });
    m_tags = std::move(tags);
    notify();
    co_return tag;
}

QCoro::Task<void> BrowseController::toggleFavorite(QString businessId)
{
    QPointer<BrowseController> self(this);
    const bool add = !m_favoriteIds.contains(businessId);
    co_await holding(m_repository, &LeadRepository::setFavorite, businessId, add);
    if (!self)
        co_return;
    QSet<QString> ids = m_favoriteIds;
    if (add)
        ids.insert(businessId);
    else
        ids.remove(businessId);
    m_favoriteIds = std::move(ids);
    notify();
}

QCoro::Task<void> BrowseController::report(QString businessId, ReportKind kind, std::optional<QString> note)
{
    if (!m_team)
        co_return;
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::reportBusiness, m_team->me.teamId, businessId, ReportKinds::key(kind), note);
    if (self && (kind == ReportKind::closed || kind == ReportKind::duplicate))
        remove(businessId);
}

QCoro::Task<void> BrowseController::doNotCall(QString businessId, std::optional<QString> note)
{
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::markDoNotCall, businessId, note);
    if (self)
        remove(businessId);
}

QCoro::Task<void> BrowseController::erase(QString businessId, QString note)
{
    QPointer<BrowseController> self(this);
    co_await holding(m_repository, &LeadRepository::eraseBusiness, businessId, note);
    if (self)
        remove(businessId);
}

QCoro::Task<QList<HistoryEntry>> BrowseController::history(QString businessId) const
{
    return holding(m_repository, &LeadRepository::history, businessId);
}

QCoro::Task<bool> BrowseController::undoLastChange()
{
    if (!m_lastChange || m_undoing)
        co_return false;
    QPointer<BrowseController> self(this);
    const UndoEntry entry = *m_lastChange;
    m_undoing = true;
    notify();

    bool undone = false;
    try {
        undone = co_await holding(m_repository, &LeadRepository::undoChange, entry.businessId, entry.teamId, entry.expected, entry.before);
    } catch (...) {
        // The entry stays, so the undo can be tried again.
        const std::exception_ptr failure = std::current_exception();
        if (self) {
            m_undoing = false;
            notify();
        }
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return undone;
    m_lastChange.reset();

    std::exception_ptr afterFailure;
    if (undone) {
        try {
            std::optional<Business> fresh = co_await holding(m_repository, &LeadRepository::businessById, entry.businessId);
            if (!self)
                co_return undone;
            if (fresh)
                replace(entry.businessId, [&fresh](const Business &) { return *fresh; });
            reload();
            refreshDay();
        } catch (...) {
            afterFailure = std::current_exception();
        }
    }
    if (!self)
        co_return undone;
    m_undoing = false;
    notify();
    if (afterFailure)
        std::rethrow_exception(afterFailure);
    co_return undone;
}
