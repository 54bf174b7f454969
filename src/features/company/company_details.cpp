#include "company_details.h"

#include "company_numbers.h"
#include "backend_errors.h"
#include "connection.h"
#include "external_link.h"
#include "format.h"
#include "i18n.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString digitsAndPlus(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.isDigit() || c == QLatin1Char('+'))
            out.append(c);
    return out;
}

std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

QJsonValue jsonOf(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

/**
 * The text a failed lookup shows: the database's or the place service's own message, the sentence
 * of any other thrown std::exception, and the connection's sentence for network failures.
 */
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError &e) {
        return QString::fromUtf8(e.what());
    } catch (const GooglePlacesException &e) {
        return QString::fromUtf8(e.what());
    } catch (const BackendError &) {
        return connectionMessage(error);
    } catch (const std::exception &e) {
        const QString own = QString::fromUtf8(e.what());
        return own.isEmpty() ? connectionMessage(error) : own;
    } catch (...) {
        return connectionMessage(error);
    }
}

} // namespace

CompanyDetails::CompanyDetails(QObject *parent) : QObject(parent) {}

void CompanyDetails::setCard(const QString &scopeKey, const Business &business,
                             const std::optional<QString> &lastCallerName, CompanyActions actions)
{
    if (scopeKey != m_scopeKey) {
        m_scopeKey = scopeKey;
        ++m_generation;
        m_google.reset();
        m_googleLoading = false;
        m_googleInfo.clear();
        emit googleChanged();
    }
    m_business = business;
    m_lastCallerName = lastCallerName;
    m_actions = std::move(actions);
    emit changed();
}

QString CompanyDetails::phoneLine() const
{
    return m_business.hasPhone() ? m_business.dialPhone().value_or(QString()) : QString();
}

QString CompanyDetails::correctedNote() const
{
    if (!m_business.hasPhone() || m_business.correctedPhone.value_or(QString()).trimmed().isEmpty())
        return {};
    const QString original = m_business.phone.value_or(QString()).trimmed();
    return I18n::trf(QStringLiteral("διορθωμένο · αρχικό: {0}"), {original.isEmpty() ? CompanyNumbers::dash() : original});
}

QString CompanyDetails::emailLink() const
{
    return email().trimmed().isEmpty() ? QString() : ExternalLinks::mailtoLink(email()).toString();
}

QVariantList CompanyDetails::links() const
{
    QVariantList out;
    // A website or profile address that does not parse gives no row: there is nothing to open.
    if (const QString site = m_business.website.value_or(QString()).trimmed(); !site.isEmpty()) {
        QUrl url = QUrl::fromUserInput(site);
        // Only web addresses: "mailto://…" or "tel://…" has a host too, and its handler opens unasked.
        if (url.isValid() && !url.host().isEmpty() && ExternalLinks::kindOf(url) == LinkKind::web)
            out.append(QVariantMap{{QStringLiteral("text"), site},
                                   {QStringLiteral("link"), url.toString()},
                                   {QStringLiteral("dead"), m_business.websiteStatus == WebStatus::dead},
                                   {QStringLiteral("social"), false}});
    }
    for (const auto &[network, address] : m_business.social) {
        const QUrl url = QUrl::fromUserInput(address.trimmed());
        if (!url.isValid() || url.host().isEmpty() || ExternalLinks::kindOf(url) != LinkKind::web)
            continue;
        out.append(QVariantMap{{QStringLiteral("text"), network},
                               {QStringLiteral("link"), url.toString()},
                               {QStringLiteral("dead"), false},
                               {QStringLiteral("social"), true}});
    }
    return out;
}

QString CompanyDetails::lastCallText() const
{
    if (!m_business.lastCalledAt)
        return I18n::tr(QStringLiteral("Καμία κλήση ακόμα"));
    const QString who = m_lastCallerName.value_or(I18n::tr(QStringLiteral("μέλος της ομάδας")));
    return I18n::trf(QStringLiteral("Τελευταία κλήση: {0} · {1}"), {who, formatDateTime(*m_business.lastCalledAt)});
}

bool CompanyDetails::canCallContact() const
{
    return !m_business.contactPhone.value_or(QString()).trimmed().isEmpty();
}

bool CompanyDetails::googlePhoneDiffers(const GoogleDetails &details, const std::optional<QString> &dialPhone)
{
    QString google = details.phoneDigits().value_or(QString());
    if (google.startsWith(QLatin1String("+30")))
        google.remove(0, 3);
    return google != digitsAndPlus(dialPhone.value_or(QString()));
}

QVariantMap CompanyDetails::google() const
{
    if (!m_google)
        return {};
    const GoogleDetails &g = *m_google;
    QVariantMap out;
    if (g.permanentlyClosed())
        out.insert(QStringLiteral("warning"), I18n::tr(QStringLiteral("⚠ Κατά το Google έχει κλείσει οριστικά")));
    else if (g.temporarilyClosed())
        out.insert(QStringLiteral("warning"), I18n::tr(QStringLiteral("⚠ Προσωρινά κλειστό κατά το Google")));
    if (g.displayName)
        out.insert(QStringLiteral("name"), *g.displayName);
    if (g.rating)
        out.insert(QStringLiteral("rating"), I18n::trf(QStringLiteral("{0} ★ ({1} κριτικές)"),
                                                       {CompanyNumbers::oneDecimal(*g.rating),
                                                        CompanyNumbers::decimal(double(g.userRatingCount.value_or(0)))}));
    if (g.phone) {
        out.insert(QStringLiteral("phone"), QStringLiteral("Google: ") + *g.phone);
        out.insert(QStringLiteral("phoneDiffers"), googlePhoneDiffers(g, m_business.dialPhone()));
    }
    if (g.websiteUri)
        out.insert(QStringLiteral("website"), *g.websiteUri);
    if (!g.weekdayDescriptions.isEmpty())
        out.insert(QStringLiteral("hours"), g.weekdayDescriptions);
    if (g.googleMapsUri)
        out.insert(QStringLiteral("maps"), *g.googleMapsUri);
    return out;
}

void CompanyDetails::saveContact(const QString &name, const QString &role, const QString &phone)
{
    if (!m_actions.save)
        return;
    m_actions.save({{QStringLiteral("contact_name"), jsonOf(trimmedOrNone(name))},
                    {QStringLiteral("contact_role"), jsonOf(trimmedOrNone(role))},
                    {QStringLiteral("contact_phone"), jsonOf(trimmedOrNone(phone))}},
                   I18n::tr(QStringLiteral("Ο υπεύθυνος αποθηκεύτηκε")));
}

void CompanyDetails::callContact()
{
    if (canCallContact() && m_actions.call)
        m_actions.call(m_business.contactPhone->trimmed());
}

void CompanyDetails::loadGoogleIfIdle()
{
    if (!m_google && !m_googleLoading)
        loadGoogle();
}

void CompanyDetails::loadGoogle()
{
    if (!m_actions.googleDetails || m_googleLoading)
        return;
    m_googleLoading = true;
    m_googleInfo.clear();
    emit googleChanged();
    const auto lookup = [](QPointer<CompanyDetails> self, quint64 generation,
                           std::function<QCoro::Task<GoogleLookup>()> call) -> QCoro::Task<void> {
        std::optional<GoogleLookup> answer;
        QString failure;
        try {
            answer = co_await call();
        } catch (...) {
            failure = I18n::trf(QStringLiteral("Αποτυχία: {0}"), {failureText(std::current_exception())});
        }
        if (!self || self->m_generation != generation)
            co_return;
        if (answer) {
            self->m_google = answer->details;
            self->m_googleInfo =
                answer->details ? I18n::trf(QStringLiteral("Απομένουν σήμερα: {0} αναζητήσεις"), {QString::number(answer->remaining)})
                                : I18n::trf(QStringLiteral("Δεν βρέθηκε στο Google. Απομένουν σήμερα: {0}"),
                                            {QString::number(answer->remaining)});
        } else {
            self->m_googleInfo = failure;
        }
        self->m_googleLoading = false;
        emit self->googleChanged();
    };
    lookup(QPointer<CompanyDetails>(this), m_generation, m_actions.googleDetails);
}

void CompanyDetails::useGooglePhone()
{
    if (!m_google || !m_google->phone || !m_actions.save)
        return;
    const QString phone = *m_google->phone;
    emit correctedPhoneChosen(phone);
    m_actions.save({{QStringLiteral("corrected_phone"), phone}},
                   I18n::tr(QStringLiteral("Το τηλέφωνο του Google ορίστηκε ως σωστό")));
}
