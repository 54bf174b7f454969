#include "ai_service.h"

#include "ai_config.h"
#include "ai_errors.h"
#include "clock.h"
#include "dictation_rules.h"
#include "i18n.h"
#include "lead_status.h"
#include "text_fold.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <array>

namespace {

QString normalised(const QString &text) { return foldGreek(text.toLower().trimmed()); }

/** A value's text form: a text as it is, anything else as it is written in JSON ([5] gives "5"). */
QString textForm(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

/** The reply's value under the key in its text form; empty when it is missing or null. */
QString fieldText(const QJsonObject &reply, const QString &key)
{
    const QJsonValue value = reply.value(key);
    return value.isUndefined() || value.isNull() ? QString() : textForm(value);
}

/** A text, or none for a value that is missing or of another type. */
std::optional<QString> onlyText(const QJsonObject &reply, const QString &key)
{
    const QJsonValue value = reply.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

/**
 * The list's items once each, in order, in their text form (a number as it is written in JSON).
 * Weaker models often get a type wrong: a missing list, or a value that is no list, reads as empty
 * so that the rest of the answer still counts.
 */
QStringList textSet(const QJsonObject &reply, const QString &key)
{
    const QJsonValue value = reply.value(key);
    if (!value.isArray())
        return {};
    QStringList texts;
    const QJsonArray items = value.toArray();
    for (const QJsonValue &item : items) {
        if (item.isNull() || item.isUndefined())
            continue;
        const QString text = textForm(item);
        if (!texts.contains(text))
            texts << text;
    }
    return texts;
}

/** True only for the JSON value true; anything else, the text "true" included, is false. */
bool flag(const QJsonObject &reply, const QString &key) { return reply.value(key) == QJsonValue(true); }

QJsonObject stringArray(const QStringList &allowed = {})
{
    QJsonObject items{{QStringLiteral("type"), QStringLiteral("string")}};
    if (!allowed.isEmpty())
        items.insert(QStringLiteral("enum"), QJsonArray::fromStringList(allowed));
    return {{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}};
}

std::optional<QDateTime> parseFollowUp(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (const QDate date = QDate::fromString(trimmed, Qt::ISODate); date.isValid() && trimmed.size() == 10)
        return QDateTime(date, QTime(0, 0));
    const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment.timeSpec() == Qt::LocalTime ? moment : moment.toLocalTime();
}

} // namespace

const QStringList AiService::kPlaceholders{QStringLiteral("{υπεύθυνος}"), QStringLiteral("{ημερομηνία}"),
                                           QStringLiteral("{ώρα}"), QStringLiteral("{το_όνομά_μου}"),
                                           QStringLiteral("{εταιρεία_μου}")};

AiService::AiService(const AiConfig &config, ClientFactory factory, DictationReader rules)
    : m_config(config)
    , m_factory(factory ? std::move(factory)
                        : ClientFactory([](const AiEndpoint &endpoint) { return AiClient::create(endpoint); }))
    , m_rules(rules ? std::move(rules) : DictationReader([](const QString &text) { return DictationRules::parse(text); }))
{
}

bool AiService::canDraft() const { return m_config.hasCloud() || m_config.hasLocal(); }

bool AiService::canSearch() const { return canDraft(); }

AiEndpoint AiService::publicEndpoint() const { return m_config.hasCloud() ? m_config.cloud() : m_config.local(); }

QString AiService::dictationSystemPrompt(const QDate &today)
{
    static const std::array weekdays{u"Δευτέρα", u"Τρίτη", u"Τετάρτη", u"Πέμπτη", u"Παρασκευή", u"Σάββατο", u"Κυριακή"};
    return QStringList{
        QStringLiteral("Οργανώνεις υπαγόρευση πωλητή μετά από τηλεφώνημα. Σήμερα: ") + today.toString(Qt::ISODate)
            + QStringLiteral(" (") + QStringView(weekdays[std::size_t(today.dayOfWeek() - 1)]).toString()
            + QStringLiteral(")."),
        QStringLiteral("Απάντησε ΜΟΝΟ με JSON: {\"note\": σύντομη καθαρή σημείωση στα ελληνικά,"),
        QStringLiteral("\"outcome\": \"no_answer\"|\"callback\"|\"interested\"|\"appointment\"|\"not_interested\"|null,"),
        QStringLiteral("\"follow_up\": \"YYYY-MM-DD\" ή \"YYYY-MM-DDTHH:MM\" ή null}"),
    }.join(u'\n');
}

QCoro::Task<DictationResult> AiService::structureDictation(QString text)
{
    const DictationResult rules = m_rules(text);
    if (!m_config.hasLocal())
        co_return rules;
    try {
        const std::unique_ptr<AiClient> client = m_factory(m_config.local());
        const QString system = dictationSystemPrompt(Clock::instance().now().toLocalTime().date());
        QJsonObject schema;
        schema.insert(QStringLiteral("type"), QStringLiteral("object"));
        const QString reply = co_await client->complete(system, text, schema);
        const QJsonObject object = AiClient::decodeJson(reply);
        // Each field on its own: one of the wrong type leaves the others of the answer standing.
        const QString note = fieldText(object, QStringLiteral("note")).trimmed();
        const std::optional<QString> outcomeKey = onlyText(object, QStringLiteral("outcome"));
        const std::optional<QString> followUpText = onlyText(object, QStringLiteral("follow_up"));

        DictationResult result = rules;
        if (!note.isEmpty())
            result.note = note;
        if (outcomeKey) {
            for (const CallOutcome outcome : CallOutcomes::all()) {
                if (CallOutcomes::key(outcome) == *outcomeKey)
                    result.outcome = outcome;
            }
        }
        if (const std::optional<QDateTime> followUp = followUpText ? parseFollowUp(*followUpText) : std::nullopt)
            result.followUp = followUp;
        co_return result;
    } catch (...) {
        // No answer, a refused or malformed one: the rules' reading stands, without a message.
    }
    co_return rules;
}

QString AiService::draftSystemPrompt(bool sms, bool english)
{
    const QString kind = sms ? QStringLiteral("σύντομο SMS (έως 300 χαρακτήρες, χωρίς θέμα)")
                             : QStringLiteral("επαγγελματικό email");
    const QString language = english ? QStringLiteral("English") : QStringLiteral("ελληνικά");
    return QStringList{
        QStringLiteral("Γράφεις ") + kind + QStringLiteral(" πωλητή προς επιχείρηση, στα ") + language + u'.',
        QStringLiteral("Μη γράφεις ονόματα προσώπων, τηλέφωνα, ποσά ή ημερομηνίες· χρησιμοποίησε ΑΥΤΟΥΣΙΑ μόνο όσα από αυτά τα κενά χρειάζονται:"),
        kPlaceholders.join(QStringLiteral(", ")) + QStringLiteral(". Υπογραφή: {το_όνομά_μου}, {εταιρεία_μου}."),
        QStringLiteral("Απάντησε ΜΟΝΟ με JSON: {\"subject\": θέμα ή \"\" για SMS, \"body\": κείμενο}."),
    }.join(u'\n');
}

QString AiService::draftUserPrompt(const DraftRequest &request)
{
    QString business = QStringLiteral("Επιχείρηση: ") + request.businessName;
    if (request.category) {
        business += QStringLiteral(" (") + *request.category;
        if (request.area)
            business += QStringLiteral(", ") + *request.area;
        business += u')';
    } else if (request.area) {
        business += QStringLiteral(", ") + *request.area;
    }
    const QString instructions = request.instructions.trimmed();
    return QStringList{
        QStringLiteral("Σκοπός: ") + request.purpose,
        QStringLiteral("Ύφος: ") + request.tone,
        business,
        QStringLiteral("Οδηγίες πωλητή: ") + (instructions.isEmpty() ? QStringLiteral("—") : instructions),
    }.join(u'\n');
}

QJsonObject AiService::draftSchema()
{
    const QJsonObject text{{QStringLiteral("type"), QStringLiteral("string")}};
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("additionalProperties"), false},
            {QStringLiteral("required"), QJsonArray{QStringLiteral("subject"), QStringLiteral("body")}},
            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("subject"), text}, {QStringLiteral("body"), text}}}};
}

QCoro::Task<MessageDraft> AiService::draftMessage(DraftRequest request)
{
    const std::unique_ptr<AiClient> client = m_factory(publicEndpoint());
    const QString reply = co_await client->complete(draftSystemPrompt(request.sms, I18n::isEnglish()),
                                                    draftUserPrompt(request), draftSchema());
    const QJsonObject object = AiClient::decodeJson(reply);
    MessageDraft draft;
    draft.subject = fieldText(object, QStringLiteral("subject")).trimmed();
    draft.body = fieldText(object, QStringLiteral("body")).trimmed();
    if (draft.body.isEmpty())
        throw AiException(QStringLiteral("Η AI δεν έγραψε κείμενο μηνύματος"));
    co_return draft;
}

QString AiService::fillPlaceholders(QString text, const QHash<QString, std::optional<QString>> &values)
{
    for (const QString &placeholder : kPlaceholders) {
        const QString value = values.value(placeholder).value_or(QString()).trimmed();
        text.replace(placeholder, value.isEmpty() ? QStringLiteral("[…]") : value);
    }
    return text;
}

QString AiService::filterSystemPrompt(const QList<BusinessCategory> &categories)
{
    QStringList lines{
        QStringLiteral("Μετατρέπεις αιτήματα πωλητή σε φίλτρα για χάρτη επιχειρήσεων στην Ελλάδα. Απάντησε ΜΟΝΟ με JSON του σχήματος."),
        QStringLiteral("- categories: ονόματα κατηγοριών ΑΚΡΙΒΩΣ όπως στη λίστα (μόνο το μέρος μετά το «›»). Για γενικό όρο (π.χ. «εστίαση») βάλε όλες τις σχετικές."),
        QStringLiteral("- areas: δήμοι/συνοικίες/πόλεις όπως τις είπε ο χρήστης (π.χ. «Παγκράτι», «Θεσσαλονίκη»)."),
        QStringLiteral("- statuses: open = δεν τους έχουμε πάρει / ανοιχτές, client = πελάτες, rejected = απορρίψεις."),
        QStringLiteral("- callbacks: today = επανακλήσεις σήμερα, overdue = ληγμένες, appointments = ραντεβού."),
        QStringLiteral("- web: none = χωρίς ιστοσελίδα, platform_only = μόνο Facebook/πλατφόρμα. «χωρίς site» = και τα δύο."),
        QStringLiteral("- only_new: νέες/καινούργιες επιχειρήσεις. include_chains: μόνο αν ζητηθούν αλυσίδες."),
        QStringLiteral("Ό,τι δεν αναφέρεται: κενή λίστα ή false."),
        QString(),
        QStringLiteral("Κατηγορίες:"),
    };
    for (const BusinessCategory &category : categories)
        lines << category.section + QStringLiteral(" › ") + category.name;
    return lines.join(u'\n');
}

QJsonObject AiService::filterSchema()
{
    const QJsonObject boolean{{QStringLiteral("type"), QStringLiteral("boolean")}};
    const QJsonObject properties{
        {QStringLiteral("categories"), stringArray()},
        {QStringLiteral("areas"), stringArray()},
        {QStringLiteral("statuses"), stringArray({QStringLiteral("open"), QStringLiteral("client"), QStringLiteral("rejected")})},
        {QStringLiteral("callbacks"), stringArray({QStringLiteral("today"), QStringLiteral("overdue"), QStringLiteral("appointments")})},
        {QStringLiteral("web"), stringArray({QStringLiteral("none"), QStringLiteral("platform_only")})},
        {QStringLiteral("only_new"), boolean},
        {QStringLiteral("include_chains"), boolean},
    };
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("additionalProperties"), false},
            {QStringLiteral("required"),
             QJsonArray{QStringLiteral("categories"), QStringLiteral("areas"), QStringLiteral("statuses"),
                        QStringLiteral("callbacks"), QStringLiteral("web"), QStringLiteral("only_new"),
                        QStringLiteral("include_chains")}},
            {QStringLiteral("properties"), properties}};
}

QCoro::Task<Filters> AiService::searchFilters(QString request, QList<Area> areas, QList<BusinessCategory> categories,
                                              Filters current)
{
    const std::unique_ptr<AiClient> client = m_factory(publicEndpoint());
    const QString reply = co_await client->complete(filterSystemPrompt(categories), request, filterSchema());
    const QJsonObject object = AiClient::decodeJson(reply);
    // What was recognised is applied and the rest dropped; an answer with nothing usable gives
    // cleared filters, which the page reports as nothing recognised.
    const QStringList categoryNames = textSet(object, QStringLiteral("categories"));
    const QStringList areaNames = textSet(object, QStringLiteral("areas"));
    const QStringList statusKeys = textSet(object, QStringLiteral("statuses"));
    const QStringList callbackKeys = textSet(object, QStringLiteral("callbacks"));
    const QStringList webKeys = textSet(object, QStringLiteral("web"));
    const bool onlyNew = flag(object, QStringLiteral("only_new"));
    const bool includeChains = flag(object, QStringLiteral("include_chains"));

    Filters result = current.cleared();
    QSet<QString> wanted;
    for (const QString &name : categoryNames)
        wanted.insert(normalised(name));
    for (const BusinessCategory &category : categories) {
        if (wanted.contains(normalised(category.name)) && !result.categoryIds.contains(category.id))
            result.categoryIds << category.id;
    }
    for (const QString &name : areaNames) {
        for (const QString &id : matchAreas(name, areas)) {
            if (!result.areaIds.contains(id))
                result.areaIds << id;
        }
    }
    for (const LeadStatus status : LeadStatuses::all()) {
        if (statusKeys.contains(LeadStatuses::key(status)))
            result.statuses << status;
    }
    for (const CallbackFilter callback : CallbackFilters::all()) {
        if (callbackKeys.contains(CallbackFilters::key(callback)))
            result.callbacks << callback;
    }
    for (const WebStatus web : WebStatuses::all()) {
        if (webKeys.contains(WebStatuses::key(web)))
            result.web << web;
    }
    result.onlyNew = onlyNew;
    result.includeChains = includeChains;
    co_return result;
}

QStringList AiService::matchAreas(const QString &name, const QList<Area> &areas)
{
    const QString wanted = normalised(name);
    if (wanted.isEmpty())
        return {};
    const QString municipality = QStringLiteral("δημοσ ") + wanted;
    QStringList exact;
    for (const Area &area : areas) {
        const QString own = normalised(area.name);
        if (own == wanted || own == municipality)
            exact << area.id;
    }
    QStringList ids;
    if (exact.isEmpty()) {
        for (const Area &area : areas) {
            if (normalised(area.name).contains(wanted))
                ids << area.id;
        }
        return ids;
    }
    ids = exact;
    for (const Area &area : areas) {
        if (area.parentId && exact.contains(*area.parentId) && !ids.contains(area.id))
            ids << area.id;
    }
    return ids;
}

QCoro::Task<QString> AiService::ping(AiEndpoint endpoint)
{
    const std::unique_ptr<AiClient> client = m_factory(endpoint);
    co_return co_await client->complete(QStringLiteral("Απάντησε μόνο με τη λέξη: ΟΚ"), QStringLiteral("Δοκιμή σύνδεσης"));
}
