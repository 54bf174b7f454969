#include "card_calls.h"

#include "business_card_model.h"
#include "calendar_file.h"
#include "clock.h"
#include "connection.h"
#include "deal_value.h"
#include "external_link.h"
#include "file_saver.h"
#include "format.h"
#include "i18n.h"
#include "lead_status.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace {

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

QString glyph(char32_t codepoint)
{
    return QString::fromUcs4(&codepoint, 1);
}

constexpr QRgb kGreen = 0xFF2FBF71;
constexpr QRgb kRed = 0xFFE5484D;

/** The outcome's chip glyph and tint (none for the muted ones). */
std::pair<QString, QString> outcomeLook(CallOutcome outcome)
{
    switch (outcome) {
    case CallOutcome::noAnswer:
        return {glyph(0xe61f), QString()}; // phone_missed
    case CallOutcome::callback:
        return {glyph(0xe923), QString()}; // update
    case CallOutcome::interested:
        return {glyph(0xe8dc), QColor::fromRgba(kGreen).name()}; // thumb_up
    case CallOutcome::appointment:
        return {glyph(0xe614), QColor::fromRgba(kGreen).name()}; // event_available
    case CallOutcome::notInterested:
        return {glyph(0xe8db), QColor::fromRgba(kRed).name()}; // thumb_down
    }
    return {};
}

QJsonValue textOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

QString wholeEuro(double value)
{
    return QString::number(std::llround(value));
}

} // namespace

CardCalls::CardCalls(BusinessCardModel *card) : QObject(card), m_card(card), m_launcher(&LinkLauncher::system())
{
    connect(card, &BusinessCardModel::changed, this, [this] {
        const Business *b = business();
        if (!b || b->id != m_callBusinessId) {
            m_callLogId.reset();
            m_picking = Picking::none;
            m_calling = false;
        }
        if (!b && !m_history.isEmpty()) {
            m_history.clear();
            emit historyChanged();
        }
        syncDealValue();
        emit changed();
    });
}

CardCalls::~CardCalls() = default;

const Business *CardCalls::business() const
{
    return m_card && m_card->inputs() ? &m_card->inputs()->business : nullptr;
}

bool CardCalls::stillShows(const QString &businessId) const
{
    const Business *b = business();
    return b && b->id == businessId;
}

QDate CardCalls::today()
{
    return Clock::instance().now().toLocalTime().date();
}

void CardCalls::toast(const QString &text)
{
    if (m_card)
        emit m_card->toast(text);
}

void CardCalls::save(std::initializer_list<std::pair<const char *, QJsonValue>> changes, const QString &okMessage)
{
    if (!m_card)
        return;
    OrderedRow row;
    // In the order of the status row, as every writer sends them.
    for (const QString &column : Business::kStatusColumns)
        for (const auto &[name, value] : changes)
            if (column == key(name))
                row.append({column, value});
    m_card->save(std::move(row), okMessage);
}

// ---- Next steps ----

bool CardCalls::hasCallback() const
{
    const Business *b = business();
    return b && b->callbackDate && b->callbackDate->isValid();
}

QString CardCalls::callbackLabel() const
{
    return hasCallback() ? formatDate(*business()->callbackDate) : I18n::tr(key("Ορισμός ημερομηνίας"));
}

bool CardCalls::hasAppointment() const
{
    const Business *b = business();
    return b && b->appointmentAt && b->appointmentAt->isValid();
}

QString CardCalls::appointmentLabel() const
{
    return hasAppointment() ? formatDateTime(*business()->appointmentAt) : I18n::tr(key("Κλείσιμο ραντεβού"));
}

QString CardCalls::dealTitle() const
{
    const Business *b = business();
    if (b && b->dealValue)
        return I18n::trf(key("Ευκαιρία · {0} €"), {wholeEuro(*b->dealValue)});
    return I18n::tr(key("Ευκαιρία"));
}

int CardCalls::stageIndex() const
{
    const Business *b = business();
    const std::optional<DealStage> stage = b && b->dealStage ? DealStages::parse(*b->dealStage) : std::nullopt;
    return stage ? int(DealStages::all().indexOf(*stage)) + 1 : 0;
}

QStringList CardCalls::stageLabels() const
{
    QStringList out{key("—")};
    for (DealStage stage : DealStages::all())
        out << DealStages::label(stage);
    return out;
}

int CardCalls::stageStep() const
{
    const int index = stageIndex();
    return index >= 1 && index <= 4 ? index - 1 : -1;
}

bool CardCalls::stageLost() const
{
    return stageIndex() == int(DealStages::all().indexOf(DealStage::lost)) + 1;
}

void CardCalls::setDealValueText(const QString &text)
{
    if (text == m_dealValueText)
        return;
    m_dealValueText = text;
    emit dealValueTextChanged();
}

void CardCalls::syncDealValue()
{
    const Business *b = business();
    if (!b)
        return;
    const std::pair<QString, std::optional<double>> from{b->id, b->dealValue};
    if (m_dealSyncedFrom == from)
        return;
    const bool sameBusiness = m_dealSyncedFrom && m_dealSyncedFrom->first == b->id;
    m_dealSyncedFrom = from;
    const QJsonValue stored = b->dealValue ? QJsonValue(*b->dealValue) : QJsonValue(QJsonValue::Null);
    // The amount the field holds, none for an empty field; text that is no amount differs from any.
    const DealValueInput typed = DealValueInput::parse(m_dealValueText);
    const auto holds = [&typed](const QJsonValue &value) {
        if (typed.kind == DealValueInput::Kind::empty)
            return !value.isDouble();
        return typed.kind == DealValueInput::Kind::amount && value.isDouble() && value.toDouble() == typed.amount;
    };
    if (sameBusiness && !holds(m_card->seen(key("deal_value"))) && !holds(stored)) {
        // An amount typed and not saved stays; the card says the stored value changed.
        m_card->keepOver(key("deal_value"), stored);
        return;
    }
    setDealValueText(DealValueInput::fieldText(b->dealValue));
    m_card->markSeen(key("deal_value"), stored);
}

QString CardCalls::script() const
{
    return m_card && m_card->inputs() ? m_card->inputs()->script.value_or(QString()) : QString();
}

QVariantList CardCalls::tags() const
{
    QVariantList out;
    const Business *b = business();
    if (!b)
        return out;
    for (const TeamTag &tag : m_card->inputs()->teamTags)
        out << QVariantMap{{key("id"), tag.id},
                           {key("name"), tag.name},
                           {key("color"), BusinessCardModel::tagColor(tag.color)},
                           {key("selected"), b->tagIds.contains(tag.id)}};
    return out;
}

QStringList CardCalls::tagColors()
{
    return {key("#5B8DEF"), key("#2FBF71"), key("#F5B83D"), key("#E5484D"), key("#A66BF0"), key("#3CC6D0"), key("#F27A3A")};
}

QVariantList CardCalls::outcomes()
{
    QVariantList out;
    for (CallOutcome outcome : CallOutcomes::all()) {
        const auto [icon, color] = outcomeLook(outcome);
        out << QVariantMap{{key("key"), CallOutcomes::key(outcome)},
                           {key("label"), CallOutcomes::label(outcome)},
                           {key("glyph"), icon},
                           {key("color"), color}};
    }
    return out;
}

void CardCalls::setSaver(FileSaver *saver)
{
    if (saver == m_saver)
        return;
    m_saver = saver;
    emit saverChanged();
}

void CardCalls::removeCallback()
{
    if (hasCallback())
        save({{"callback_date", QJsonValue::Null}}, I18n::tr(key("Η επανάκληση αφαιρέθηκε")));
}

void CardCalls::cancelAppointment()
{
    if (!hasAppointment())
        return;
    save({{"appointment_at", QJsonValue::Null}, {"appointment_note", QJsonValue::Null}},
         I18n::tr(key("Το ραντεβού ακυρώθηκε")));
    m_card->setAppointmentNote(QString());
}

void CardCalls::submitAppointmentNote(const QString &text)
{
    // Without an appointment the text waits for the next one chosen in the picker.
    if (hasAppointment())
        save({{"appointment_note", textOrNull(text)}}, I18n::tr(key("Η σημείωση αποθηκεύτηκε")));
}

void CardCalls::chooseStage(int index)
{
    const QList<DealStage> stages = DealStages::all();
    if (!business() || index < 0 || index > stages.size())
        return;
    if (index == 0) {
        save({{"deal_stage", QJsonValue::Null}}, I18n::tr(key("Η ευκαιρία αφαιρέθηκε")));
        return;
    }
    const DealStage stage = stages.at(index - 1);
    const QString message = I18n::trf(key("Στάδιο: {0}"), {DealStages::label(stage)});
    if (stage == DealStage::won)
        save({{"status", key("client")}, {"deal_stage", DealStages::key(stage)}}, message);
    else if (stage == DealStage::lost)
        save({{"status", key("rejected")}, {"deal_stage", DealStages::key(stage)}}, message);
    else
        save({{"deal_stage", DealStages::key(stage)}}, message);
}

void CardCalls::saveValue()
{
    if (!business())
        return;
    const DealValueInput value = DealValueInput::parse(m_dealValueText);
    switch (value.kind) {
    case DealValueInput::Kind::empty:
        save({{"deal_value", QJsonValue::Null}}, I18n::tr(key("Η αξία αφαιρέθηκε")));
        break;
    case DealValueInput::Kind::amount:
        save({{"deal_value", value.amount}}, I18n::trf(key("Αξία: {0} €"), {wholeEuro(value.amount)}));
        break;
    case DealValueInput::Kind::invalid:
        toast(I18n::trf(key("Η αξία «{0}» δεν είναι ποσό. Γράψε π.χ. 1.234,56"), {m_dealValueText.trimmed()}));
        break;
    }
}

void CardCalls::toggleTag(const QString &tagId)
{
    if (business() && m_card->actions().toggleTag)
        m_card->actions().toggleTag(tagId);
}

void CardCalls::createTag(const QString &name, const QString &color)
{
    runCreateTag(name, color);
}

QCoro::Task<void> CardCalls::runCreateTag(QString name, QString color)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !business() || !m_card->actions().createTag)
        co_return;
    QPointer<CardCalls> self(this);
    const QString businessId = business()->id;
    const auto createTag = m_card->actions().createTag;
    try {
        co_await createTag(trimmed, color);
    } catch (...) {
        const QString message = connectionMessage(std::current_exception());
        if (self && self->stillShows(businessId))
            self->toast(message);
    }
}

void CardCalls::saveNotes()
{
    if (business())
        save({{"notes", textOrNull(m_card->notes())}}, I18n::tr(key("Οι σημειώσεις αποθηκεύτηκαν")));
}

void CardCalls::savePhone()
{
    if (business())
        save({{"corrected_phone", textOrNull(m_card->phone())}}, I18n::tr(key("Το τηλέφωνο αποθηκεύτηκε")));
}

// ---- Calendar file ----

QByteArray CardCalls::icsFor(const Business &b)
{
    QStringList contact;
    for (const auto &part : {b.contactName, b.contactRole})
        if (part && !part->trimmed().isEmpty())
            contact << part->trimmed();
    QStringList description;
    if (!contact.isEmpty())
        description << I18n::trf(key("Επαφή: {0}"), {contact.join(key(", "))});
    const QString contactPhone = b.contactPhone.value_or(QString()).trimmed();
    const QString phone = contactPhone.isEmpty() ? b.dialPhone().value_or(QString()) : contactPhone;
    if (!phone.isEmpty())
        description << I18n::trf(key("Τηλ.: {0}"), {phone});
    if (!b.appointmentNote.value_or(QString()).trimmed().isEmpty())
        description << *b.appointmentNote;
    const DateTime start = *b.appointmentAt;
    return CalendarFile::buildIcs(CalendarFile::uid(b.id, start), I18n::trf(key("Ραντεβού: {0}"), {b.name}), start,
                                  b.address, description.join(QLatin1Char('\n')), DateTime(Clock::instance().now()));
}

void CardCalls::saveIcs()
{
    if (!hasAppointment() || !m_saver)
        return;
    runSaveIcs(I18n::trf(key("Ραντεβού {0}"), {business()->name}), icsFor(*business()));
}

QCoro::Task<void> CardCalls::runSaveIcs(QString name, QByteArray text)
{
    QPointer<CardCalls> self(this);
    QPointer<FileSaver> saver = m_saver;
    QString message;
    try {
        const std::optional<QString> path = co_await CalendarFile::saveAndOpenIcs(*saver, name, text);
        if (path)
            message = I18n::tr(key("Το αρχείο ημερολογίου αποθηκεύτηκε"));
    } catch (const std::exception &e) {
        message = I18n::trf(key("Δεν αποθηκεύτηκε: {0}"), QStringList{QString::fromUtf8(e.what())});
    }
    if (self && !message.isEmpty())
        self->toast(message);
}

// ---- History ----

QVariantMap CardCalls::historyRow(const HistoryEntry &entry)
{
    QString title;
    if (entry.isCall())
        title = CallOutcomes::labelOf(entry.outcome.value_or(QString()));
    else
        title = LeadStatuses::label(LeadStatuses::parse(entry.oldStatus.value_or(QString()))) + key(" → ")
                + LeadStatuses::label(LeadStatuses::parse(entry.newStatus.value_or(QString())));
    QString line = formatDateTime(entry.at);
    if (entry.who && !entry.who->isEmpty())
        line += key(" · ") + *entry.who;
    return {{key("call"), entry.isCall()},
            {key("title"), title},
            {key("line"), line},
            {key("note"), entry.note.value_or(QString())}};
}

void CardCalls::loadHistory()
{
    if (!business() || !m_card->actions().history)
        return;
    const quint64 generation = ++m_historyGeneration;
    m_historyLoading = true;
    m_history.clear();
    emit historyChanged();
    [](QPointer<CardCalls> self, auto history, QString businessId, quint64 generation) -> QCoro::Task<void> {
        QVariantList rows;
        try {
            const QList<HistoryEntry> entries = co_await history();
            for (const HistoryEntry &entry : entries)
                rows << historyRow(entry);
        } catch (...) {
            // A failed load reads like an empty history.
        }
        if (!self || self->m_historyGeneration != generation || !self->stillShows(businessId))
            co_return;
        self->m_history = rows;
        self->m_historyLoading = false;
        emit self->historyChanged();
    }(QPointer<CardCalls>(this), m_card->actions().history, business()->id, generation);
}

// ---- Call flow ----

void CardCalls::call(const QString &number)
{
    // A second press of a double click would otherwise log another call or, landing outside the
    // outcome question that the first one opened, dismiss it unanswered.
    if (m_calling)
        return;
    runCall(number);
}

QCoro::Task<void> CardCalls::runCall(QString number)
{
    const Business *b = business();
    if (!b)
        co_return;
    if (number.trimmed().isEmpty())
        number = b->dialPhone().value_or(QString());
    if (number.trimmed().isEmpty() || !m_card->actions().logCall)
        co_return;
    QPointer<CardCalls> self(this);
    const QString businessId = b->id;
    const QString name = b->name;
    const auto logCall = m_card->actions().logCall;
    m_calling = true;
    m_callBusinessId = businessId;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(number);
    const QUrl tel = ExternalLinks::telLink(number);
    const bool launched = ExternalLinks::kindOf(tel) == LinkKind::phone && m_launcher->open(tel);

    std::optional<QString> callLogId;
    try {
        callLogId = co_await logCall();
    } catch (...) {
        if (self) {
            self->m_calling = false;
            self->toast(I18n::tr(key("Η κλήση δεν καταγράφηκε")));
        }
        co_return;
    }
    if (!self)
        co_return;
    toast(launched ? I18n::trf(key("Κλήση στο {0} (ο αριθμός αντιγράφηκε)"), QStringList{number})
                   : I18n::trf(key("Ο αριθμός {0} αντιγράφηκε· η κλήση καταγράφηκε"), QStringList{number}));
    if (!callLogId || !stillShows(businessId)) {
        m_calling = false;
        co_return;
    }
    m_callLogId = callLogId;
    m_callBusinessId = businessId;
    emit outcomeRequested(name);
}

void CardCalls::answerOutcome(const QString &outcomeKey, const QString &note)
{
    const std::optional<CallOutcome> outcome = CallOutcomes::parse(outcomeKey);
    if (!outcome)
        return;
    m_calling = false;
    const QString trimmed = note.trimmed();
    runOutcome(*outcome, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void CardCalls::skipOutcome()
{
    m_callLogId.reset();
    m_calling = false;
}

QCoro::Task<void> CardCalls::runOutcome(CallOutcome outcome, std::optional<QString> note)
{
    if (!m_callLogId || !stillShows(m_callBusinessId) || !m_card->actions().setCallOutcome)
        co_return;
    QPointer<CardCalls> self(this);
    const QString callLogId = *m_callLogId;
    const QString businessId = m_callBusinessId;
    const auto setCallOutcome = m_card->actions().setCallOutcome;
    m_callLogId.reset();
    try {
        co_await setCallOutcome(callLogId, outcome, note);
    } catch (...) {
        if (self && self->stillShows(businessId))
            self->toast(I18n::tr(key("Το αποτέλεσμα δεν αποθηκεύτηκε")));
        co_return;
    }
    if (!self || !stillShows(businessId))
        co_return;
    switch (outcome) {
    case CallOutcome::noAnswer:
        toast(I18n::tr(key("Καταγράφηκε: δεν απάντησε")));
        break;
    case CallOutcome::callback:
        pickCallback();
        break;
    case CallOutcome::interested:
        markOpportunity();
        break;
    case CallOutcome::appointment:
        pickAppointment();
        break;
    case CallOutcome::notInterested:
        m_card->setStatus(LeadStatuses::key(LeadStatus::rejected));
        break;
    }
}

void CardCalls::markOpportunity()
{
    // A business already at a stage keeps it.
    if (business() && business()->dealStage.value_or(QString()).isEmpty())
        save({{"deal_stage", DealStages::key(DealStage::lead)}}, I18n::tr(key("Σημειώθηκε ως ευκαιρία")));
}

// ---- Pickers ----

void CardCalls::pickCallback()
{
    const Business *b = business();
    if (!b)
        return;
    const QDate day = today();
    m_picking = Picking::callback;
    const QDate initial = hasCallback() ? b->callbackDate->date() : day.addDays(1);
    emit dateRequested(toDbDate(initial), toDbDate(day.addDays(-365)), toDbDate(day.addDays(730)),
                       I18n::tr(key("Ημερομηνία επανάκλησης")));
}

void CardCalls::pickAppointment()
{
    const Business *b = business();
    if (!b)
        return;
    const QDateTime now = Clock::instance().now().toLocalTime();
    m_picking = Picking::appointment;
    const QDate initial = hasAppointment() ? b->appointmentAt->toLocal().date() : now.addDays(1).date();
    emit dateRequested(toDbDate(initial), toDbDate(now.date().addDays(-30)), toDbDate(now.addDays(730).date()),
                       I18n::tr(key("Ημερομηνία ραντεβού")));
}

void CardCalls::chooseDate(const QDate &day)
{
    const Picking picking = m_picking;
    if (!day.isValid() || !business() || picking == Picking::none)
        return;
    if (picking == Picking::callback) {
        m_picking = Picking::none;
        save({{"callback_date", toDbDate(day)}},
             I18n::trf(key("Επανάκληση: {0}"), {formatDate(DateTime::localDate(day))}));
        return;
    }
    m_appointmentDay = day;
    const Business *b = business();
    const QTime at = hasAppointment() ? b->appointmentAt->toLocal().time() : QTime(10, 0);
    emit timeRequested(at.hour(), at.minute(), I18n::tr(key("Ώρα ραντεβού")));
}

void CardCalls::chooseTime(int hour, int minute)
{
    if (m_picking != Picking::appointment || !m_appointmentDay.isValid() || !business())
        return;
    m_picking = Picking::none;
    const QTime time(hour, minute);
    if (!time.isValid())
        return;
    const DateTime local = DateTime::local(m_appointmentDay, time);
    save({{"appointment_at", local.toUtc().toIsoString()}, {"appointment_note", textOrNull(m_card->appointmentNote())}},
         I18n::trf(key("Ραντεβού: {0}"), {formatDateTime(local)}));
}

void CardCalls::cancelPicker()
{
    m_picking = Picking::none;
}
