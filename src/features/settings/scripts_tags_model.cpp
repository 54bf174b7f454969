#include "scripts_tags_model.h"

#include "backend_errors.h"
#include "business_card_model.h"
#include "card_calls.h"
#include "connection.h"
#include "i18n.h"
#include "lead_repository.h"
#include "team_page_support.h"

#include <QPointer>
#include <QVariantMap>

namespace {
const QString kScope = QString::fromLatin1(ScriptsTagsModel::kDraftScope);
}

ScriptsTagsModel::ScriptsTagsModel(QObject *parent) : QObject(parent) {}

void ScriptsTagsModel::setTeamId(const QString &teamId)
{
    if (teamId == m_teamId)
        return;
    m_teamId = teamId;
    syncBody();
    emit changed();
}

void ScriptsTagsModel::setIsOwner(bool isOwner)
{
    if (isOwner == m_isOwner)
        return;
    m_isOwner = isOwner;
    emit changed();
}

void ScriptsTagsModel::setCategories(const QVariantList &categories)
{
    m_categories = categories;
    emit changed();
}

void ScriptsTagsModel::load()
{
    // A failed first load leaves the section empty; there is nothing to tell.
    [](QPointer<ScriptsTagsModel> self) -> QCoro::Task<void> {
        try {
            if (self)
                co_await self->loadNow();
        } catch (...) {
        }
    }(this);
}

QCoro::Task<void> ScriptsTagsModel::loadNow()
{
    QPointer<ScriptsTagsModel> self(this);
    const LeadRepository repository(TeamPages::client());
    auto tags = repository.tags();
    auto scripts = repository.scripts();
    // Both requests are awaited to their end before the repository goes.
    std::exception_ptr failure;
    QList<TeamTag> loadedTags;
    QList<CallScript> loadedScripts;
    try { loadedTags = co_await std::move(tags); } catch (...) { failure = std::current_exception(); }
    try { loadedScripts = co_await std::move(scripts); } catch (...) { if (!failure) failure = std::current_exception(); }
    if (failure)
        std::rethrow_exception(failure);
    if (!self)
        co_return;
    m_tags = std::move(loadedTags);
    m_scripts = std::move(loadedScripts);
    emit changed();
    syncBody();
}

QString ScriptsTagsModel::draftKey() const
{
    return m_teamId + u'/' + m_selected.value_or(QStringLiteral("general"));
}

QString ScriptsTagsModel::storedBody() const
{
    for (const CallScript &script : m_scripts) {
        if (script.categoryId == m_selected)
            return script.body;
    }
    return {};
}

bool ScriptsTagsModel::hasScript(const std::optional<QString> &categoryId) const
{
    return std::any_of(m_scripts.begin(), m_scripts.end(),
                       [&](const CallScript &script) { return script.categoryId == categoryId; });
}

void ScriptsTagsModel::syncBody()
{
    // A draft that still differs from the stored script wins: it is text the user has not saved.
    m_text = ConnectionDrafts::read(kScope, draftKey()).value_or(storedBody());
    emit textChanged();
}

void ScriptsTagsModel::select(const QString &value)
{
    const std::optional<QString> next = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    if (next == m_selected)
        return;
    m_selected = next;
    emit changed();
    syncBody();
}

void ScriptsTagsModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    ConnectionDrafts::put(kScope, draftKey(), text);
    if (text == storedBody())
        ConnectionDrafts::acknowledge(kScope, draftKey(), text);
    emit textChanged();
}

QVariantList ScriptsTagsModel::tagMaps() const
{
    QVariantList list;
    for (const TeamTag &tag : m_tags)
        list.append(QVariantMap{{QStringLiteral("id"), tag.id}, {QStringLiteral("name"), tag.name},
                                {QStringLiteral("color"), BusinessCardModel::tagColor(tag.color)},
                                {QStringLiteral("selected"), false}});
    return list;
}

QStringList ScriptsTagsModel::tagColors() { return CardCalls::tagColors(); }

QString ScriptsTagsModel::tagName(const QString &tagId) const
{
    for (const TeamTag &tag : m_tags) {
        if (tag.id == tagId)
            return tag.name;
    }
    return {};
}

QVariantList ScriptsTagsModel::scriptChoices() const
{
    const QString tick = QStringLiteral(" ✓");
    QVariantList list{QVariantMap{
        {QStringLiteral("value"), QString()},
        {QStringLiteral("label"), I18n::trf(QStringLiteral("Γενικό σενάριο{0}"), {hasScript(std::nullopt) ? tick : QString()})}}};
    for (const QVariant &entry : m_categories) {
        const QVariantMap category = entry.toMap();
        const QString id = category.value(QStringLiteral("id")).toString();
        list.append(QVariantMap{{QStringLiteral("value"), id},
                                {QStringLiteral("label"), I18n::tr(category.value(QStringLiteral("section")).toString())
                                                              + QStringLiteral(" · ")
                                                              + I18n::tr(category.value(QStringLiteral("name")).toString())
                                                              + (hasScript(id) ? tick : QString())}});
    }
    return list;
}

int ScriptsTagsModel::selectedIndex() const
{
    if (!m_selected)
        return 0;
    for (int i = 0; i < m_categories.size(); ++i) {
        if (m_categories.at(i).toMap().value(QStringLiteral("id")).toString() == *m_selected)
            return i + 1;
    }
    return 0;
}

QString ScriptsTagsModel::failureMessage(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        return error.message();
    } catch (...) {
        return I18n::trf(QStringLiteral("Αποτυχία: {0}"), {TeamPages::errorText(std::current_exception())});
    }
}

bool ScriptsTagsModel::begin()
{
    if (m_busy)
        return false;
    m_busy = true;
    emit changed();
    return true;
}

QCoro::Task<void> ScriptsTagsModel::reloadAfterChange()
{
    QPointer<ScriptsTagsModel> self(this);
    co_await loadNow();
    if (self)
        emit teamDataChanged();
}

void ScriptsTagsModel::finish(const QString &message)
{
    m_busy = false;
    emit changed();
    emit snack(message);
}

void ScriptsTagsModel::saveScript() { saveScriptNow(); }

QCoro::Task<void> ScriptsTagsModel::saveScriptNow()
{
    if (!begin())
        co_return;
    QPointer<ScriptsTagsModel> self(this);
    const QString teamId = m_teamId;
    const std::optional<QString> category = m_selected;
    const QString text = m_text;
    const QString key = draftKey();
    QString message = text.trimmed().isEmpty() ? I18n::tr(QStringLiteral("Το σενάριο αφαιρέθηκε"))
                                               : I18n::tr(QStringLiteral("Το σενάριο αποθηκεύτηκε"));
    bool failed = false;
    try {
        co_await LeadRepository(TeamPages::client()).saveScript(teamId, category, text);
        // Only now is the text safe; a newer draft typed meanwhile stays.
        ConnectionDrafts::acknowledge(kScope, key, text);
        if (self)
            co_await reloadAfterChange();
    } catch (...) {
        message = failureMessage(std::current_exception());
        failed = true;
    }
    if (!self)
        co_return;
    if (failed && unsaved())
        message += u' ' + I18n::tr(QStringLiteral("Το κείμενο του σεναρίου κρατήθηκε."));
    finish(message);
}

void ScriptsTagsModel::createTag(const QString &name, const QString &color)
{
    if (!name.trimmed().isEmpty())
        createTagNow(name.trimmed(), color);
}

QCoro::Task<void> ScriptsTagsModel::createTagNow(QString name, QString color)
{
    if (!begin())
        co_return;
    QPointer<ScriptsTagsModel> self(this);
    QString message = I18n::tr(QStringLiteral("Η ετικέτα δημιουργήθηκε"));
    try {
        co_await LeadRepository(TeamPages::client()).createTag(m_teamId, name, color);
        if (self)
            co_await reloadAfterChange();
    } catch (...) {
        message = failureMessage(std::current_exception());
    }
    if (self)
        finish(message);
}

void ScriptsTagsModel::deleteTag(const QString &tagId) { deleteTagNow(tagId); }

QCoro::Task<void> ScriptsTagsModel::deleteTagNow(QString tagId)
{
    if (!begin())
        co_return;
    QPointer<ScriptsTagsModel> self(this);
    QString message = I18n::tr(QStringLiteral("Η ετικέτα διαγράφηκε"));
    try {
        co_await LeadRepository(TeamPages::client()).deleteTag(tagId);
        if (self)
            co_await reloadAfterChange();
    } catch (...) {
        message = failureMessage(std::current_exception());
    }
    if (self)
        finish(message);
}
