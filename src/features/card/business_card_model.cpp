#include "business_card_model.h"

#include "ai_config.h"
#include "ai_service.h"
#include "clock.h"
#include "connection.h"
#include "deal_value.h"
#include "dictation_sheet_model.h"
#include "external_link.h"
#include "format.h"
#include "i18n.h"
#include "lead_status.h"
#include "message_dialog_model.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QJsonValue>
#include <QPointer>
#include <QUrlQuery>

#include <QCoroSignal>

namespace {

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr QRgb kAmber = 0xFFF59E0B;

QVariantMap pill(const QString &text, const QString &glyph, const QColor &accent = {}, const QColor &dot = {})
{
    return {{key("text"), text},
            {key("glyph"), glyph},
            {key("color"), accent.isValid() ? QVariant(accent) : QVariant()},
            {key("dot"), dot.isValid() ? QVariant(dot) : QVariant()}};
}

QString glyph(char32_t codepoint)
{
    return QString::fromUcs4(&codepoint, 1);
}

bool hasKey(const OrderedRow &row, const QString &name)
{
    return std::any_of(row.cbegin(), row.cend(), [&](const auto &c) { return c.first == name; });
}

QJsonValue toJson(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue::fromVariant(value);
}

/** A stored or typed value as the text it reads as: none, a number and an empty text read alike. */
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().trimmed();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

bool sameValue(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    return textOf(a) == textOf(b);
}

/** What a field's text saves as: trimmed, none when empty. */
QJsonValue fieldValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

QJsonValue stored(const Business &business, const char *column)
{
    const QJsonValue value = OrderedRows::value(business.statusRow(), key(column));
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

/** The card's field that shows a status column. */
QString fieldOf(const QString &column)
{
    return column.startsWith(key("contact_")) ? key("contact") : column;
}

/** The title under which the card shows a field. */
QString fieldTitle(const QString &field)
{
    if (field == u"notes")
        return I18n::tr(key("Σημειώσεις"));
    if (field == u"corrected_phone")
        return I18n::tr(key("Σωστό τηλέφωνο"));
    if (field == u"contact")
        return I18n::tr(key("Υπεύθυνος επικοινωνίας"));
    if (field == u"appointment_note")
        return I18n::tr(key("Ραντεβού"));
    return I18n::tr(key("Αξία €"));
}

/** The draft notes' starting values, kept beside the drafts for as long as they live. */
QHash<QPair<QString, QString>, QJsonValue> &draftBases()
{
    static QHash<QPair<QString, QString>, QJsonValue> bases;
    return bases;
}

} // namespace

BusinessCardModel::BusinessCardModel(QObject *parent) : QObject(parent) {}

BusinessCardModel::~BusinessCardModel() = default;

void BusinessCardModel::setCard(BusinessCardInputs inputs, BusinessCardActions actions)
{
    const bool other = !m_inputs || m_inputs->business.id != inputs.business.id
                       || m_inputs->draftScope != inputs.draftScope;
    m_inputs = std::move(inputs);
    m_actions = std::move(actions);
    if (other) {
        m_tab = 0;
        m_asking = Ask::none;
        m_pending.clear();
        m_meanwhile.clear();
        emit tabChanged();
    }
    syncFields(other);
    emit changed();
}

void BusinessCardModel::clear()
{
    if (!m_inputs)
        return;
    m_inputs.reset();
    m_actions = {};
    m_asking = Ask::none;
    emit changed();
}

QString BusinessCardModel::businessId() const
{
    return m_inputs ? m_inputs->business.id : QString();
}

QString BusinessCardModel::name() const
{
    return m_inputs ? m_inputs->business.name : QString();
}

QString BusinessCardModel::subtitle() const
{
    if (!m_inputs)
        return {};
    QStringList parts;
    for (const auto &part : {m_inputs->categoryLabel, m_inputs->areaName, m_inputs->business.address})
        if (part && !part->isEmpty())
            parts << *part;
    return parts.join(key(" · "));
}

QString BusinessCardModel::categoryIcon() const
{
    return m_inputs ? m_inputs->categoryIcon : QString();
}

bool BusinessCardModel::favorite() const
{
    return m_inputs && m_inputs->isFavorite;
}

QString BusinessCardModel::tagColor(const QString &text)
{
    bool ok = false;
    const uint rgb = text.startsWith(QLatin1Char('#')) && text.size() == 7 ? QStringView(text).mid(1).toUInt(&ok, 16) : 0;
    return QColor::fromRgb(ok ? (0xFF000000u | rgb) : (0xFF000000u | 0x5B8DEFu)).name();
}

QVariantList BusinessCardModel::pills() const
{
    if (!m_inputs)
        return {};
    const Business &b = m_inputs->business;
    QVariantList out;
    if (b.discovered && b.firstSeenAt)
        out << pill(I18n::trf(key("{0}από {1}"), {b.isNew() ? I18n::tr(key("Νέα · ")) : QString(), formatDate(*b.firstSeenAt)}),
                    glyph(0xe65f), QColor::fromRgba(kAmber));
    if (!b.hasPhone())
        out << pill(I18n::tr(key("χωρίς τηλέφωνο ακόμα")), glyph(0xe9cc)); // phone_disabled
    if (b.isChain)
        out << pill(I18n::tr(key("Αλυσίδα")), glyph(0xe8d1));
    if (b.websiteStatus != WebStatus::ok)
        out << pill(WebStatuses::label(b.websiteStatus), glyph(0xf1ca));
    for (const TeamTag &tag : m_inputs->teamTags)
        if (b.tagIds.contains(tag.id))
            out << pill(tag.name, QString(), QColor(), QColor(tagColor(tag.color)));
    return out;
}

QString BusinessCardModel::status() const
{
    return m_inputs ? LeadStatuses::key(m_inputs->business.status) : QString();
}

bool BusinessCardModel::hasPhone() const
{
    return m_inputs && m_inputs->business.hasPhone();
}

QString BusinessCardModel::callLine() const
{
    if (!hasPhone())
        return {};
    QString line = m_inputs->business.dialPhone().value_or(QString());
    const QString contact = m_inputs->business.contactName.value_or(QString());
    if (!contact.isEmpty())
        line += key(" · ") + contact;
    return line;
}

QString BusinessCardModel::lastCall() const
{
    if (!m_inputs || !m_inputs->business.lastCalledAt)
        return {};
    const QString who = m_inputs->lastCallerName.value_or(I18n::tr(key("ομάδα")));
    return I18n::trf(key("τελευταία:\n{0}, {1}"), {who, formatDate(*m_inputs->business.lastCalledAt)});
}

bool BusinessCardModel::hasEmail() const
{
    return m_inputs && !m_inputs->business.email.value_or(QString()).trimmed().isEmpty();
}

std::optional<QUrl> BusinessCardModel::webUrl() const
{
    if (!m_inputs)
        return std::nullopt;
    const Business &b = m_inputs->business;
    // Only web addresses count: a "website" of mailto: or tel: would otherwise open its handler
    // without the question that every business's own address gets.
    const QString website = b.website.value_or(QString());
    if (!website.isEmpty())
        return ExternalLinks::websiteUrl(website);
    for (const auto &[network, address] : b.social) {
        if (const auto url = ExternalLinks::websiteUrl(address))
            return url;
    }
    return std::nullopt;
}

QString BusinessCardModel::webLink() const
{
    const auto url = webUrl();
    return url ? url->toString() : QString();
}

QString BusinessCardModel::webLabel() const
{
    if (!m_inputs)
        return {};
    const Business &b = m_inputs->business;
    if (!b.website.value_or(QString()).isEmpty())
        return I18n::tr(key("Ιστοσελίδα"));
    if (b.social.isEmpty())
        return key("Site");
    const QString network = b.social.first().first;
    if (network.isEmpty())
        return key("Social");
    return network.left(1).toUpper() + network.mid(1);
}

bool BusinessCardModel::canMessage() const
{
    return hasEmail() || hasPhone();
}

QString BusinessCardModel::queueLabel() const
{
    if (!m_inputs)
        return {};
    return I18n::trf(key("Σειρά κλήσεων {0}"), {m_inputs->sessionLabel.value_or(QString())});
}

double BusinessCardModel::queueProgress() const
{
    return m_inputs ? m_inputs->sessionProgress.value_or(0) : 0;
}

void BusinessCardModel::setTab(int tab)
{
    tab = std::clamp(tab, 0, 3);
    if (tab == m_tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

// ---- Fields and drafts ----

void BusinessCardModel::syncFields(bool force)
{
    if (!m_inputs)
        return;
    const Business &b = m_inputs->business;
    if (force || !m_notesDirty) {
        m_syncing = true;
        const std::optional<QString> draft = m_inputs->draftScope ? ConnectionDrafts::read(*m_inputs->draftScope, b.id)
                                                                  : std::nullopt;
        m_notes = draft ? *draft : b.notes.value_or(QString());
        m_notesDirty = draft.has_value();
        m_syncing = false;
        // A draft was typed over the notes stored then, which may no longer be the stored ones.
        m_seen.insert(key("notes"), draft ? draftBases().value({*m_inputs->draftScope, b.id}, stored(b, "notes"))
                                          : stored(b, "notes"));
        m_meanwhile.remove(key("notes"));
        noteMeanwhile(key("notes"), stored(b, "notes"));
    } else {
        keepOver(key("notes"), stored(b, "notes"));
    }
    // A field the user is in, or one holding unsaved text, keeps it.
    const auto edited = [this](const QString &text, const char *column) {
        return !sameValue(fieldValue(text), m_seen.value(key(column)));
    };
    if (force || !(m_phoneFocused || edited(m_phone, "corrected_phone"))) {
        m_phone = b.correctedPhone.value_or(QString());
        m_seen.insert(key("corrected_phone"), stored(b, "corrected_phone"));
        m_meanwhile.remove(key("corrected_phone"));
    } else {
        keepOver(key("corrected_phone"), stored(b, "corrected_phone"));
    }
    const bool contactEdited =
        edited(m_contactName, "contact_name") || edited(m_contactRole, "contact_role") || edited(m_contactPhone, "contact_phone");
    if (force || !(m_contactFocused || contactEdited)) {
        m_contactName = b.contactName.value_or(QString());
        m_contactRole = b.contactRole.value_or(QString());
        m_contactPhone = b.contactPhone.value_or(QString());
        for (const char *column : {"contact_name", "contact_role", "contact_phone"})
            m_seen.insert(key(column), stored(b, column));
        m_meanwhile.remove(key("contact"));
    } else {
        for (const char *column : {"contact_name", "contact_role", "contact_phone"})
            keepOver(key(column), stored(b, column));
    }
    if (force || !edited(m_appointmentNote, "appointment_note")) {
        m_appointmentNote = b.appointmentNote.value_or(QString());
        m_seen.insert(key("appointment_note"), stored(b, "appointment_note"));
        m_meanwhile.remove(key("appointment_note"));
    } else {
        keepOver(key("appointment_note"), stored(b, "appointment_note"));
    }
    emit fieldsChanged();
}

void BusinessCardModel::markSeen(const QString &column, const QJsonValue &value)
{
    m_seen.insert(column, value);
    if (m_meanwhile.remove(fieldOf(column)) > 0)
        emit fieldsChanged();
}

void BusinessCardModel::keepOver(const QString &column, const QJsonValue &storedValue)
{
    const bool ownSave = m_pending.contains(column) && sameValue(storedValue, m_pending.value(column));
    if (ownSave)
        return;
    noteMeanwhile(column, storedValue);
}

void BusinessCardModel::noteMeanwhile(const QString &column, const QJsonValue &storedValue)
{
    // Stays until the field is filled again, saved, or the card shows another business.
    if (sameValue(storedValue, m_seen.value(column)) || !m_inputs)
        return;
    QJsonObject row = OrderedRows::toObject(m_inputs->business.statusRow());
    row.insert(column, storedValue);
    m_meanwhile.insert(fieldOf(column), meanwhileText(fieldOf(column), row));
    emit fieldsChanged();
}

QString BusinessCardModel::meanwhileText(const QString &field, const QJsonObject &row)
{
    QString shown;
    if (field == u"contact") {
        QStringList parts;
        for (const char *column : {"contact_name", "contact_role", "contact_phone"})
            if (const QString part = textOf(row.value(key(column))); !part.isEmpty())
                parts << part;
        shown = parts.join(key(" · "));
    } else if (field == u"deal_value") {
        const QJsonValue value = row.value(field);
        shown = value.isDouble() ? DealValueInput::fieldText(value.toDouble()) + key(" €") : QString();
    } else {
        shown = textOf(row.value(field));
    }
    return I18n::trf(key("Ένας συνάδελφος αποθήκευσε στο μεταξύ: {0}"), {shown.isEmpty() ? key("—") : shown});
}

QVariantMap BusinessCardModel::meanwhile() const
{
    QVariantMap out;
    for (auto it = m_meanwhile.cbegin(); it != m_meanwhile.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void BusinessCardModel::rememberNotes()
{
    if (m_syncing || !m_inputs)
        return;
    m_notesDirty = true;
    if (m_inputs->draftScope) {
        ConnectionDrafts::put(*m_inputs->draftScope, m_inputs->business.id, m_notes);
        draftBases().insert({*m_inputs->draftScope, m_inputs->business.id}, m_seen.value(key("notes")));
    }
}

void BusinessCardModel::setNotes(const QString &text)
{
    if (text == m_notes)
        return;
    m_notes = text;
    rememberNotes();
    emit fieldsChanged();
}

void BusinessCardModel::setField(QString &field, const QString &text)
{
    if (text == field)
        return;
    field = text;
    emit fieldsChanged();
}

void BusinessCardModel::setPhone(const QString &text) { setField(m_phone, text); }
void BusinessCardModel::setContactName(const QString &text) { setField(m_contactName, text); }
void BusinessCardModel::setContactRole(const QString &text) { setField(m_contactRole, text); }
void BusinessCardModel::setContactPhone(const QString &text) { setField(m_contactPhone, text); }
void BusinessCardModel::setAppointmentNote(const QString &text) { setField(m_appointmentNote, text); }

// ---- Saving ----

bool BusinessCardModel::sameCard(const QString &businessId, const std::optional<QString> &scope) const
{
    return m_inputs && m_inputs->business.id == businessId && m_inputs->draftScope == scope;
}

void BusinessCardModel::setSaving(bool saving)
{
    if (saving == m_saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

void BusinessCardModel::announceBusy()
{
    emit savingChanged();
}

QCoro::Task<void> BusinessCardModel::inTurn(std::function<QCoro::Task<void>()> edit)
{
    QPointer<BusinessCardModel> self(this);
    const quint64 ticket = m_nextTicket++;
    announceBusy();
    while (self && m_serving != ticket)
        co_await qCoro(this, &BusinessCardModel::turnDone);
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        co_await edit();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        ++m_serving;
        announceBusy();
        emit turnDone();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> BusinessCardModel::save(OrderedRow changes, QString okMessage, std::optional<QString> notesLine)
{
    if (!m_inputs || !m_actions.updateStatus)
        co_return;
    const bool notesSave = hasKey(changes, key("notes")) || notesLine;
    // A second press of the notes save while notes save (or wait to) sends nothing.
    if (notesSave && m_saving)
        co_return;
    if (notesSave)
        setSaving(true);
    QPointer<BusinessCardModel> self(this);
    // Named, and its captures copied: the compiler mishandles moved captures inside a coroutine.
    std::function<QCoro::Task<void>()> edit = [self, changes, okMessage, notesLine]() -> QCoro::Task<void> {
        if (self)
            co_await self->saveNow(changes, okMessage, notesLine);
    };
    co_await inTurn(edit);
}

QCoro::Task<void> BusinessCardModel::saveNow(OrderedRow changes, QString okMessage, std::optional<QString> notesLine)
{
    if (!m_inputs) {
        setSaving(false);
        co_return;
    }
    QPointer<BusinessCardModel> self(this);
    const QString businessId = m_inputs->business.id;
    const std::optional<QString> scope = m_inputs->draftScope;
    const auto updateStatus = m_actions.updateStatus;
    const bool notesSave = hasKey(changes, key("notes")) || notesLine;
    if (hasKey(changes, key("notes"))) {
        const QJsonValue value = OrderedRows::value(changes, key("notes"));
        const QString wanted = value.isString() ? value.toString() : QString();
        if (!m_notesDirty || m_notes.trimmed() != wanted)
            setNotes(wanted);
    } else if (notesLine) {
        // The field shows the line under the notes, as the backend adds it.
        QStringList lines;
        if (const QString held = m_notes.trimmed(); !held.isEmpty())
            lines << held;
        lines << *notesLine;
        setNotes(lines.join(QLatin1Char('\n')));
    }
    const QString savedText = m_notes;

    // Every field saved as a whole value goes with the value it was filled from.
    StatusEdit edit{changes, {}, notesLine};
    QStringList sent;
    for (const auto &[column, value] : changes) {
        if (!StatusEdit::kWholeValueColumns.contains(column))
            continue;
        if (m_seen.contains(column))
            edit.base.append({column, m_seen.value(column)});
        m_pending.insert(column, value);
        sent << column;
    }
    if (notesLine) {
        m_pending.insert(key("notes"), savedText);
        sent << key("notes");
    }

    std::exception_ptr failure;
    try {
        co_await updateStatus(edit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && notesSave && scope)
        ConnectionDrafts::acknowledge(*scope, businessId, savedText);
    if (!self)
        co_return;
    const bool same = sameCard(businessId, scope);
    const std::optional<StatusConflict> conflict = StatusConflict::of(failure);
    for (const QString &column : sent) {
        const QJsonValue value = m_pending.take(column);
        // What was saved is what the next save of the field starts from.
        if (same && !failure)
            markSeen(column, value);
    }
    if (same) {
        if (!failure) {
            if (notesSave && m_notes == savedText) {
                m_notesDirty = false;
                emit fieldsChanged();
            }
            // A teammate's notes saved just before the line was added stand above it now.
            const QString storedNotes = m_inputs->business.notes.value_or(QString());
            if (notesLine && !m_notesDirty && storedNotes.endsWith(*notesLine) && storedNotes != m_notes) {
                m_syncing = true;
                m_notes = storedNotes;
                m_syncing = false;
                m_seen.insert(key("notes"), storedNotes);
                emit fieldsChanged();
            }
            emit toast(okMessage);
        } else if (conflict) {
            // The teammate's version is shown and becomes the start of a deliberate save; what the
            // user typed stays in the field (and the notes as their draft).
            QStringList titles;
            for (const QString &column : conflict->columns) {
                if (!StatusEdit::kWholeValueColumns.contains(column))
                    continue;
                const QJsonValue theirs = conflict->row.value(column);
                m_seen.insert(column, theirs.isUndefined() ? QJsonValue(QJsonValue::Null) : theirs);
                m_meanwhile.insert(fieldOf(column), meanwhileText(fieldOf(column), conflict->row));
                if (!titles.contains(fieldTitle(fieldOf(column))))
                    titles << fieldTitle(fieldOf(column));
            }
            if (conflict->columns.contains(key("notes")) && scope)
                draftBases().insert({*scope, businessId}, m_seen.value(key("notes")));
            emit fieldsChanged();
            emit toast(I18n::trf(key("«{0}»: ένας συνάδελφος το άλλαξε στο μεταξύ. Δεν αποθηκεύτηκε· ό,τι έγραψες έμεινε ως πρόχειρο."),
                                 {titles.join(key(", "))}));
        } else {
            QString message = connectionMessage(failure);
            if (notesSave)
                message += QLatin1Char(' ')
                           + I18n::tr(key("Οι σημειώσεις παραμένουν ως πρόχειρο στη μνήμη μέχρι να κλείσει η εφαρμογή. "
                                          "Πάτησε αποθήκευση για νέα προσπάθεια."));
            emit toast(message);
        }
    }
    if (notesSave)
        setSaving(false);
}

void BusinessCardModel::requestSave(const QVariantMap &changes, const QString &okMessage)
{
    OrderedRow row;
    // The status-row keys in the order every writer sends them.
    for (const QString &column : Business::kStatusColumns)
        if (changes.contains(column))
            row.append({column, toJson(changes.value(column))});
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        if (!Business::kStatusColumns.contains(it.key()))
            row.append({it.key(), toJson(it.value())});
    save(std::move(row), okMessage);
}

// ---- Upper card ----

void BusinessCardModel::setStatus(const QString &statusKey)
{
    if (!m_inputs || !m_actions.setStatus)
        return;
    const LeadStatus status = LeadStatuses::parse(statusKey);
    const auto setStatus = m_actions.setStatus;
    inTurn([setStatus, status]() -> QCoro::Task<void> { co_await setStatus(status); });
}

void BusinessCardModel::toggleFavorite()
{
    if (m_inputs && m_inputs->onToggleFavorite)
        m_inputs->onToggleFavorite();
}

void BusinessCardModel::close()
{
    if (m_actions.close)
        m_actions.close();
}

void BusinessCardModel::next()
{
    if (m_actions.next)
        m_actions.next();
}

void BusinessCardModel::stop()
{
    if (m_actions.stop)
        m_actions.stop();
}

QString BusinessCardModel::emailLink() const
{
    return hasEmail() ? ExternalLinks::mailtoLink(m_inputs->business.email->trimmed()).toString() : QString();
}

QUrl BusinessCardModel::directionsLink(double lat, double lng)
{
    QUrl url(key("https://www.google.com/maps/dir/"));
    QUrlQuery query;
    query.addQueryItem(key("api"), key("1"));
    query.addQueryItem(key("destination"), QString::number(lat, 'f', 6) + QLatin1Char(',') + QString::number(lng, 'f', 6));
    url.setQuery(query);
    return url;
}

QString BusinessCardModel::directions() const
{
    return m_inputs ? directionsLink(m_inputs->business.lat, m_inputs->business.lng).toString() : QString();
}

void BusinessCardModel::showGoogle()
{
    if (m_actions.googleDetails)
        setTab(3);
}

// ---- Menu flows ----

QVariantList BusinessCardModel::reportKinds() const
{
    QVariantList out;
    for (ReportKind kind : ReportKinds::all())
        out << QVariantMap{{key("key"), ReportKinds::key(kind)}, {key("label"), ReportKinds::label(kind)}};
    return out;
}

void BusinessCardModel::chooseReport(const QString &kindKey)
{
    const std::optional<ReportKind> kind = ReportKinds::parse(kindKey);
    if (!m_inputs || !kind || !m_actions.report)
        return;
    m_asking = Ask::report;
    m_askedKind = kind;
    const bool hides = *kind == ReportKind::closed || *kind == ReportKind::duplicate;
    emit reasonRequested(ReportKinds::label(*kind),
                         hides ? I18n::tr(key("Η επιχείρηση θα κρυφτεί για την ομάδα σου. Ο διαχειριστής θα δει την αναφορά."))
                               : I18n::tr(key("Ο διαχειριστής θα δει την αναφορά.")),
                         I18n::tr(key("Αποστολή")), false);
}

void BusinessCardModel::askDoNotCall()
{
    if (!m_inputs || !m_actions.doNotCall)
        return;
    m_asking = Ask::doNotCall;
    emit reasonRequested(I18n::tr(key("Μην καλείτε")),
                         I18n::tr(key("Η επιχείρηση ζήτησε να μην την ενοχλούμε. Θα κρυφτεί για ΟΛΕΣ τις ομάδες και δεν "
                                      "θα ξαναεμφανιστεί με τις ενημερώσεις καταλόγου.")),
                         I18n::tr(key("Μην καλείτε")), true);
}

void BusinessCardModel::askErase()
{
    if (!m_inputs || !m_actions.erase)
        return;
    m_asking = Ask::erase;
    emit reasonRequested(I18n::tr(key("Διαγραφή κατόπιν αιτήματος (GDPR)")),
                         I18n::tr(key("Θα σβηστεί οριστικά η επιχείρηση και ό,τι έχουν γράψει όλες οι ομάδες γι' αυτήν. Δεν "
                                      "θα ξαναμπεί με τις ενημερώσεις καταλόγου. Δεν αναιρείται.")),
                         I18n::tr(key("Οριστική διαγραφή")), true);
}

void BusinessCardModel::manage()
{
    if (!m_actions.manage)
        return;
    const auto manage = m_actions.manage;
    [](auto manage) -> QCoro::Task<void> {
        try {
            co_await manage();
        } catch (...) {
        }
    }(manage);
}

void BusinessCardModel::cancelReason()
{
    m_asking = Ask::none;
    m_askedKind.reset();
}

void BusinessCardModel::answerReason(const QString &note)
{
    const Ask ask = m_asking;
    const std::optional<ReportKind> kind = m_askedKind;
    cancelReason();
    if (ask == Ask::none || !m_inputs || m_flowRunning)
        return;
    const QString trimmed = reasonNote(note);
    runFlow(ask, kind, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

QCoro::Task<void> BusinessCardModel::runFlow(Ask ask, std::optional<ReportKind> kind, std::optional<QString> note)
{
    QPointer<BusinessCardModel> self(this);
    const BusinessCardActions actions = m_actions;
    m_flowRunning = true;
    QString done;
    try {
        switch (ask) {
        case Ask::report:
            co_await actions.report(*kind, note);
            done = I18n::tr(key("Η αναφορά καταγράφηκε"));
            break;
        case Ask::doNotCall:
            co_await actions.doNotCall(note);
            done = I18n::tr(key("Καταχωρίστηκε στο «Μην καλείτε»"));
            break;
        case Ask::erase:
            co_await actions.erase(note);
            done = I18n::tr(key("Η επιχείρηση διαγράφηκε"));
            break;
        case Ask::none:
            break;
        }
    } catch (...) {
        // The card stays open; the user learns the action did not go through.
        done = connectionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_flowRunning = false;
    if (!done.isEmpty())
        emit toast(done);
    emit flowFinished();
}

// ---- Dictation and message actions ----

void BusinessCardModel::dictate()
{
    if (!m_inputs)
        return;
    m_dictatingFor = m_inputs->business.id;
    emit dictationRequested(m_inputs->business.name);
}

void BusinessCardModel::finishDictation(QObject *sheet)
{
    const auto *dictation = qobject_cast<DictationSheetModel *>(sheet);
    const std::optional<QString> askedFor = std::exchange(m_dictatingFor, std::nullopt);
    if (!dictation || !dictation->result() || !m_inputs || askedFor != m_inputs->business.id)
        return;
    applyDictation(*dictation->result());
}

QCoro::Task<void> BusinessCardModel::applyDictation(DictationResult result)
{
    if (!m_inputs)
        co_return;
    OrderedRow changes;
    std::optional<QString> notesLine;
    const QString note = result.note.trimmed();
    if (!note.isEmpty()) {
        const QString line = formatDate(Clock::instance().now().toLocalTime()) + key(": ") + note;
        if (m_notesDirty) {
            // The notes field as it stands, unsaved edits included: saved whole, against the
            // notes it was typed over.
            QStringList lines;
            if (const QString typed = m_notes.trimmed(); !typed.isEmpty())
                lines << typed;
            lines << line;
            changes.append({key("notes"), lines.join(QLatin1Char('\n'))});
        } else {
            // Only a dated line: added to the notes as they are stored when it arrives.
            notesLine = line;
        }
    }
    if (result.followUp) {
        if (result.outcome == CallOutcome::appointment)
            changes.append({key("appointment_at"), result.followUp->toUTC().toString(Qt::ISODateWithMs)});
        else
            changes.append({key("callback_date"), toDbDate(result.followUp->date())});
    }
    if (result.outcome == CallOutcome::interested && !m_inputs->business.dealStage)
        changes.append({key("deal_stage"), DealStages::key(DealStage::lead)});
    QPointer<BusinessCardModel> self(this);
    const QString saved = I18n::tr(key("Η υπαγόρευση αποθηκεύτηκε"));
    if (!changes.isEmpty() || notesLine)
        co_await save(changes, saved, notesLine);
    if (self && result.outcome == CallOutcome::notInterested)
        setStatus(LeadStatuses::key(LeadStatus::rejected));
}

void BusinessCardModel::message()
{
    if (!canMessage())
        return;
    if (AiService(AiConfig::instance()).canDraft())
        emit messageRequested();
    else
        emit assistantSetupRequested();
}

void BusinessCardModel::fillMessage(QObject *dialog) const
{
    auto *model = qobject_cast<MessageDialogModel *>(dialog);
    if (!model || !m_inputs)
        return;
    model->setBusiness(m_inputs->business, m_inputs->areaName, m_inputs->categoryLabel, m_inputs->myName);
}

// ---- Details tab ----

CompanyDetails *BusinessCardModel::details()
{
    if (!m_details) {
        m_details = new CompanyDetails(this);
        connect(this, &BusinessCardModel::changed, m_details, [this] { syncDetails(); });
        connect(m_details, &CompanyDetails::toast, this, &BusinessCardModel::toast);
        connect(m_details, &CompanyDetails::correctedPhoneChosen, this, &BusinessCardModel::setPhone);
        syncDetails();
    }
    return m_details;
}

void BusinessCardModel::syncDetails()
{
    if (!m_details || !m_inputs)
        return;
    const BusinessCardActions &a = m_actions;
    CompanyActions c;
    static_cast<CompanyLookups &>(c) = a;
    QPointer<BusinessCardModel> self(this);
    c.save = [self](OrderedRow changes, QString okMessage) {
        if (self)
            self->save(std::move(changes), std::move(okMessage));
    };
    // The contact's stored number runs the card's own call flow: logged, outcome asked.
    c.call = [self](QString number) {
        if (self)
            self->m_calls->call(number);
    };
    m_details->setCard(m_inputs->draftScope.value_or(QString()) + QLatin1Char('|') + m_inputs->business.id,
                       m_inputs->business, m_inputs->lastCallerName, std::move(c));
}
