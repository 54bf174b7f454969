#include "new_business_page.h"

#include "admin_support.h"
#include "backend_errors.h"
#include "i18n.h"
#include "lead_repository.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

NewBusinessPageModel::NewBusinessPageModel(QObject *parent) : QObject(parent) {}

NewBusinessPageModel::~NewBusinessPageModel() = default;

QString NewBusinessPageModel::nameError(const QString &text)
{
    return text.trimmed().size() < 2 ? I18n::tr(QStringLiteral("Συμπλήρωσε το όνομα.")) : QString();
}

QString NewBusinessPageModel::addressError(const QString &text)
{
    return text.trimmed().size() < 3 ? I18n::tr(QStringLiteral("Συμπλήρωσε τη διεύθυνση.")) : QString();
}

QString NewBusinessPageModel::phoneError(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s()\\-]"));
    static const QRegularExpression shape(QStringLiteral("^\\+?[0-9]{7,15}$"));
    QString stripped = text;
    stripped.remove(separators);
    if (stripped.isEmpty() || shape.match(stripped).hasMatch())
        return {};
    return I18n::tr(QStringLiteral("Έλεγξε το τηλέφωνο."));
}

QString NewBusinessPageModel::websiteError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    static const QRegularExpression blank(QStringLiteral("\\s"));
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!text.contains(blank) && url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty())
        return {};
    return I18n::tr(QStringLiteral("Γράψε πλήρη διεύθυνση https:// ή http://."));
}

QString NewBusinessPageModel::reviewLine(const QJsonObject &row)
{
    const QString status = AdminPages::text(row, QStringLiteral("status"));
    QString state;
    if (status == u"approved")
        state = I18n::tr(QStringLiteral("Εγκρίθηκε"));
    else if (status == u"rejected")
        state = I18n::tr(QStringLiteral("Απορρίφθηκε"));
    else if (status == u"duplicate")
        state = I18n::tr(QStringLiteral("Υπάρχει ήδη στον κατάλογο"));
    else
        state = I18n::tr(QStringLiteral("Αναμονή έγκρισης"));
    const QString note = AdminPages::text(row, QStringLiteral("review_note"));
    return note.isEmpty() ? state : state + QStringLiteral(" · ") + note;
}

QString NewBusinessPageModel::submitFailureText(std::exception_ptr failure)
{
    const std::optional<QString> message = AdminPages::databaseMessage(failure);
    if (message == u"Already submitted")
        return I18n::tr(QStringLiteral("Έχεις ήδη στείλει αυτή την επιχείρηση."));
    if (message == u"Submission limit reached")
        return I18n::tr(QStringLiteral("Έφτασες το όριο 10 προτάσεων ανά ημέρα."));
    return I18n::tr(QStringLiteral("Η καταχώριση δεν ολοκληρώθηκε. Έλεγξε τα στοιχεία και δοκίμασε ξανά."));
}

QVariantList NewBusinessPageModel::submissions() const
{
    QVariantList rows;
    for (const QJsonObject &row : m_submissions)
        rows.append(QVariantMap{{QStringLiteral("title"), AdminPages::text(row, QStringLiteral("name"))},
                                {QStringLiteral("subtitle"), reviewLine(row)}});
    return rows;
}

QString NewBusinessPageModel::categoryName() const { return m_category ? I18n::tr(m_category->name) : QString(); }

QVariantList NewBusinessPageModel::categoryChoices(const QString &query) const
{
    const QString needle = query.toLower();
    QVariantList rows;
    for (const BusinessCategory &category : m_categories) {
        const QString name = I18n::tr(category.name);
        // Both sides lower-cased, not case-folded: a final sigma stays apart from σ.
        if (name.toLower().contains(needle)) // clazy:exclude=qstring-insensitive-allocation
            rows.append(QVariantMap{{QStringLiteral("id"), category.id}, {QStringLiteral("name"), name}});
    }
    return rows;
}

QVariantList NewBusinessPageModel::areaChoices(const QString &query) const
{
    const QString needle = query.toLower();
    QVariantList rows;
    for (const Area &area : m_areas) {
        if ((area.name + QLatin1Char(' ') + area.region).toLower().contains(needle))
            rows.append(QVariantMap{{QStringLiteral("id"), area.id}, {QStringLiteral("name"), area.name},
                                    {QStringLiteral("region"), area.region}});
    }
    return rows;
}

void NewBusinessPageModel::chooseCategory(const QString &id)
{
    for (const BusinessCategory &category : m_categories) {
        if (category.id == id)
            m_category = category;
    }
    emit changed();
}

void NewBusinessPageModel::chooseArea(const QString &id)
{
    for (const Area &area : m_areas) {
        if (area.id == id) {
            m_area = area;
            m_point.reset();
        }
    }
    emit changed();
}

void NewBusinessPageModel::choosePoint(double lat, double lng)
{
    m_point = std::make_pair(lat, lng);
    emit changed();
}

void NewBusinessPageModel::load() { loadNow(); }

QCoro::Task<void> NewBusinessPageModel::loadNow()
{
    QPointer<NewBusinessPageModel> self(this);
    const LeadRepository repository(AdminPages::client());
    try {
        QCoro::Task<QList<BusinessCategory>> categories = repository.categories();
        QCoro::Task<QList<Area>> areas = repository.areas();
        QCoro::Task<QList<QJsonObject>> own = repository.businessSubmissions(false);
        QList<BusinessCategory> categoryRows = co_await std::move(categories);
        QList<Area> areaRows = co_await std::move(areas);
        QList<QJsonObject> ownRows = co_await std::move(own);
        if (!self)
            co_return;
        m_categories = std::move(categoryRows);
        m_areas = std::move(areaRows);
        m_submissions = std::move(ownRows);
        m_errorText.clear();
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = I18n::tr(QStringLiteral("Δεν ήταν δυνατή η φόρτωση. Δοκίμασε ξανά."));
    }
    m_loading = false;
    emit changed();
}

QJsonObject NewBusinessPageModel::submissionParams(const QString &name, const QString &address, const QString &phone,
                                                  const QString &website) const
{
    return {{QStringLiteral("p_name"), name.trimmed()},
            {QStringLiteral("p_category_id"), m_category ? m_category->id : QString()},
            {QStringLiteral("p_area_id"), m_area ? m_area->id : QString()},
            {QStringLiteral("p_address"), address.trimmed()},
            {QStringLiteral("p_lat"), m_point ? m_point->first : 0.0},
            {QStringLiteral("p_lng"), m_point ? m_point->second : 0.0},
            {QStringLiteral("p_phone"), phone.trimmed()},
            {QStringLiteral("p_website"), website.trimmed()}};
}

void NewBusinessPageModel::submit(const QString &name, const QString &address, const QString &phone, const QString &website)
{
    submitNow(name, address, phone, website);
}

QCoro::Task<bool> NewBusinessPageModel::submitNow(QString name, QString address, QString phone, QString website)
{
    QPointer<NewBusinessPageModel> self(this);
    if (!nameError(name).isEmpty() || !addressError(address).isEmpty() || !phoneError(phone).isEmpty()
        || !websiteError(website).isEmpty())
        co_return false;
    if (!m_category || !m_area || !m_point) {
        emit snack(I18n::tr(QStringLiteral("Διάλεξε κατηγορία, περιοχή και ακριβές σημείο στον χάρτη.")));
        co_return false;
    }
    m_submitting = true;
    emit changed();
    const QJsonObject params = submissionParams(name, address, phone, website);
    bool sent = false;
    try {
        co_await LeadRepository(AdminPages::client()).submitBusiness(params);
        sent = true;
    } catch (...) {
        if (self)
            emit self->snack(submitFailureText(std::current_exception()));
    }
    if (!self)
        co_return sent;
    if (sent) {
        m_category.reset();
        m_area.reset();
        m_point.reset();
        emit submitted();
        emit snack(I18n::tr(QStringLiteral("Η πρόταση στάλθηκε για έγκριση διαχειριστή.")));
        co_await loadNow();
        if (!self)
            co_return sent;
    }
    m_submitting = false;
    emit changed();
    co_return sent;
}
