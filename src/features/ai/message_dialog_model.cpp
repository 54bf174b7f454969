#include "message_dialog_model.h"

#include "ai_config.h"
#include "ai_errors.h"
#include "date_time.h"
#include "format.h"
#include "i18n.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace {

const QStringList &purposeTexts()
{
    static const QStringList texts{QStringLiteral("Ευχαριστώ μετά από την κλήση"), QStringLiteral("Αποστολή προσφοράς"),
                                   QStringLiteral("Επιβεβαίωση ραντεβού"), QStringLiteral("Υπενθύμιση / επανάκληση"),
                                   QStringLiteral("Πρώτη επαφή (συστάσεις)")};
    return texts;
}

const QStringList &toneTexts()
{
    static const QStringList texts{QStringLiteral("Φιλικό"), QStringLiteral("Επίσημο"), QStringLiteral("Πολύ σύντομο")};
    return texts;
}

QStringList translated(const QStringList &texts)
{
    QStringList out;
    for (const QString &text : texts)
        out << I18n::tr(text);
    return out;
}

std::optional<QString> nonEmpty(const QString &text) { return text.isEmpty() ? std::nullopt : std::optional(text); }

std::optional<QString> textOf(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.isNull() ? std::nullopt : nonEmpty(value.toString());
}

std::optional<DateTime> dateOf(const QVariantMap &map, const char *key)
{
    const std::optional<QString> text = textOf(map, key);
    return text ? DateTime::parseIso(*text) : std::nullopt;
}

bool hasEmail(const Business &business) { return business.email && !business.email->trimmed().isEmpty(); }

} // namespace

MessageDialogModel::MessageDialogModel(QObject *parent)
    : QObject(parent)
    , m_config(&AiConfig::instance())
    , m_launcher(&LinkLauncher::system())
{
    // The title and the lists are worked out in C++: they follow a change of language too.
    connect(I18n::notifier(), &I18nNotifier::langChanged, this, &MessageDialogModel::businessChanged);
}

void MessageDialogModel::setBusiness(const Business &business, std::optional<QString> areaName,
                                     std::optional<QString> categoryLabel, std::optional<QString> userName)
{
    m_business = business;
    m_area = std::move(areaName);
    m_category = std::move(categoryLabel);
    m_userName = std::move(userName);
    m_sms = !hasEmail(business) && business.hasPhone();
    m_purpose = 0;
    m_tone = 0;
    m_instructions.clear();
    m_subject.clear();
    m_body.clear();
    m_drafted = false;
    m_error.clear();
    m_open = true;
    emit businessChanged();
    emit smsChanged();
    emit choiceChanged();
    emit textsChanged();
    emit stateChanged();
}

void MessageDialogModel::start(const QVariantMap &map, const QString &areaName, const QString &categoryLabel,
                               const QString &userName)
{
    Business business;
    business.id = map.value(QStringLiteral("id")).toString();
    business.name = map.value(QStringLiteral("name")).toString();
    business.phone = textOf(map, "phone");
    business.email = textOf(map, "email");
    business.contactName = textOf(map, "contactName");
    business.appointmentAt = dateOf(map, "appointmentAt");
    business.callbackDate = dateOf(map, "callbackDate");
    setBusiness(business, nonEmpty(areaName), nonEmpty(categoryLabel), nonEmpty(userName));
}

QString MessageDialogModel::title() const { return I18n::trf(QStringLiteral("Μήνυμα με AI · {0}"), {m_business.name}); }

bool MessageDialogModel::emailEnabled() const { return hasEmail(m_business); }

bool MessageDialogModel::smsEnabled() const { return m_business.hasPhone(); }

void MessageDialogModel::setSms(bool sms)
{
    if (sms == m_sms)
        return;
    m_sms = sms;
    emit smsChanged();
}

QStringList MessageDialogModel::purposes() const { return translated(purposeTexts()); }

QStringList MessageDialogModel::tones() const { return translated(toneTexts()); }

QHash<QString, std::optional<QString>> MessageDialogModel::placeholderValues() const
{
    std::optional<QString> date;
    std::optional<QString> time;
    if (m_business.appointmentAt && m_business.appointmentAt->isValid()) {
        const DateTime local = m_business.appointmentAt->toLocal();
        date = formatDate(local);
        time = local.toQDateTime().time().toString(QStringLiteral("HH:mm"));
    } else if (m_business.callbackDate && m_business.callbackDate->isValid()) {
        date = formatDate(*m_business.callbackDate);
    }
    return {{QStringLiteral("{υπεύθυνος}"), m_business.contactName},
            {QStringLiteral("{ημερομηνία}"), date},
            {QStringLiteral("{ώρα}"), time},
            {QStringLiteral("{το_όνομά_μου}"), m_userName},
            {QStringLiteral("{εταιρεία_μου}"), m_config->company()}};
}

void MessageDialogModel::draft()
{
    if (m_drafting)
        return;
    runDraft();
}

QCoro::Task<> MessageDialogModel::runDraft()
{
    QPointer<MessageDialogModel> self(this);
    m_drafting = true;
    m_error.clear();
    emit stateChanged();
    DraftRequest request{m_sms,
                         I18n::tr(purposeTexts().value(m_purpose, purposeTexts().first())),
                         I18n::tr(toneTexts().value(m_tone, toneTexts().first())),
                         m_business.name,
                         m_category,
                         m_area,
                         m_instructions};
    AiService assistant(*m_config, m_factory);
    std::exception_ptr failure;
    MessageDraft draft;
    try {
        draft = co_await assistant.draftMessage(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_open) {
        if (self)
            m_drafting = false;
        co_return;
    }
    if (failure) {
        // The fields keep the previous draft; the seller may try again.
        m_error = I18n::trf(QStringLiteral("Η AI δεν απάντησε: {0}"), {aiFailureText(failure)});
    } else {
        const QHash<QString, std::optional<QString>> values = placeholderValues();
        m_subject = AiService::fillPlaceholders(draft.subject, values);
        m_body = AiService::fillPlaceholders(draft.body, values);
        m_drafted = true;
        emit textsChanged();
    }
    m_drafting = false;
    emit stateChanged();
}

QString MessageDialogModel::copyText() const { return m_sms ? m_body : m_subject + QStringLiteral("\n\n") + m_body; }

void MessageDialogModel::copy()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(copyText());
    emit notice(I18n::tr(QStringLiteral("Το κείμενο αντιγράφηκε")));
}

void MessageDialogModel::openInMail()
{
    const QUrl link = ExternalLinks::mailtoLink(m_business.email.value_or(QString()), m_subject, m_body);
    if (link.isEmpty()) {
        // A stored address that would add recipients or fields is never handed over.
        m_error = I18n::tr(QStringLiteral("Η διεύθυνση email της επιχείρησης δεν είναι έγκυρη· αντέγραψε το κείμενο."));
        emit stateChanged();
        return;
    }
    if (m_launcher->open(link)) {
        emit closeRequested();
        return;
    }
    m_error = I18n::tr(QStringLiteral("Δεν βρέθηκε εφαρμογή για αποστολή· αντέγραψε το κείμενο."));
    emit stateChanged();
}

void MessageDialogModel::close() { m_open = false; }
