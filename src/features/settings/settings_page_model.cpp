#include "settings_page_model.h"

#include "app_updates.h"
#include "auth_services.h"
#include "backend_errors.h"
#include "browse_controller.h"
#include "config.h"
#include "external_link.h"
#include "i18n.h"
#include "lead_repository.h"
#include "settings_services.h"
#include "team_page_support.h"

#include <QVariantMap>

SettingsPageModel::SettingsPageModel(QObject *parent) : QObject(parent) {}

QObject *SettingsPageModel::controllerObject() const { return m_controller.data(); }

void SettingsPageModel::setController(QObject *controller)
{
    auto *typed = qobject_cast<BrowseController *>(controller);
    if (typed == m_controller)
        return;
    m_controller = typed;
    emit changed();
}

void SettingsPageModel::load() { loadNow(); }

QCoro::Task<void> SettingsPageModel::loadNow()
{
    QPointer<SettingsPageModel> self(this);
    try {
        const LeadRepository repository(TeamPages::client());
        auto categories = repository.categories();
        auto interests = repository.teamInterests();
        auto team = repository.team();
        auto admin = repository.isAppAdmin();
        // Every request is awaited to its end, failed or not, before the repository goes.
        std::exception_ptr failure;
        QList<BusinessCategory> loadedCategories;
        QStringList saved;
        TeamContext context;
        bool isAdmin = false;
        try { loadedCategories = co_await std::move(categories); } catch (...) { failure = std::current_exception(); }
        try { saved = co_await std::move(interests); } catch (...) { if (!failure) failure = std::current_exception(); }
        try { context = co_await std::move(team); } catch (...) { if (!failure) failure = std::current_exception(); }
        try { isAdmin = co_await std::move(admin); } catch (...) { if (!failure) failure = std::current_exception(); }
        if (failure)
            std::rethrow_exception(failure);
        if (!self)
            co_return;
        m_isAdmin = isAdmin;
        m_categories = std::move(loadedCategories);
        m_saved = QSet<QString>(saved.begin(), saved.end());
        m_edited = m_saved;
        m_isOwner = context.me.isOwner;
        m_teamId = context.me.teamId;
        m_error.reset();
    } catch (...) {
        if (!self)
            co_return;
        m_error = I18n::trf(QStringLiteral("Αποτυχία φόρτωσης: {0}"), {TeamPages::errorText(std::current_exception())});
    }
    m_loading = false;
    emit changed();
}

void SettingsPageModel::setEdited(const QStringList &ids)
{
    const QSet<QString> next(ids.begin(), ids.end());
    if (next == m_edited)
        return;
    m_edited = next;
    emit changed();
}

void SettingsPageModel::save()
{
    if (!m_saving && dirty())
        saveNow();
}

QCoro::Task<void> SettingsPageModel::saveNow()
{
    QPointer<SettingsPageModel> self(this);
    m_saving = true;
    emit changed();
    const QSet<QString> wanted = m_edited;
    QString message;
    try {
        co_await LeadRepository(TeamPages::client()).setTeamInterests(QStringList(wanted.begin(), wanted.end()));
        if (!self)
            co_return;
        if (m_controller)
            m_controller->markDirty();
        m_saved = wanted;
        message = wanted.isEmpty()
                      ? I18n::tr(QStringLiteral("Η ομάδα βλέπει όλες τις κατηγορίες"))
                      : I18n::trf(QStringLiteral("Η ομάδα βλέπει πλέον {0} κατηγορίες"), {QString::number(wanted.size())});
    } catch (const DatabaseError &error) {
        message = error.message();
    } catch (...) {
        // Any other failure is no less a failed save: the edited set stays for another try.
        message = I18n::trf(QStringLiteral("Αποτυχία: {0}"), {TeamPages::errorText(std::current_exception())});
    }
    if (!self)
        co_return;
    m_saving = false;
    emit changed();
    emit snack(message);
}

void SettingsPageModel::deleteAccount()
{
    if (!m_deleting)
        deleteAccountNow();
}

QCoro::Task<void> SettingsPageModel::deleteAccountNow()
{
    QPointer<SettingsPageModel> self(this);
    AccountSession &account = SettingsServices::account();
    m_deleting = true;
    emit changed();
    QString failure;
    try {
        co_await account.deleteAccount(QString::fromLatin1(kDeleteConfirmation));
    } catch (const DatabaseError &error) {
        failure = error.message();
    } catch (...) {
        failure = I18n::tr(QStringLiteral("Η διαγραφή δεν ολοκληρώθηκε. Επικοινώνησε στο")) + u' '
                  + AppConfig::contactEmail() + u'.';
    }
    if (!failure.isEmpty()) {
        if (self) {
            m_deleting = false;
            emit changed();
            emit snack(failure);
        }
        co_return;
    }
    // The account is gone: whatever the sign-out answers, this device must not keep its session,
    // and the sign-in page the router shows next tells the user what happened. That page is built
    // while the session ends (inside the sign-out that succeeds, or the local forgetting after one
    // that fails), so the notice is in place before either: set later, it would wait for the next
    // sign-in page, which may be another person's.
    ServerNotice::set(QStringLiteral("Ο λογαριασμός σου διαγράφηκε."), {});
    bool serverSignedOut = true;
    try {
        co_await account.signOut();
    } catch (...) {
        serverSignedOut = false;
    }
    if (!serverSignedOut) {
        // The session is still here (a failed sign-out keeps it), so no page has taken the notice.
        ServerNotice::set(QStringLiteral("Ο λογαριασμός σου διαγράφηκε. Η αποσύνδεση από τον διακομιστή δεν "
                                         "απάντησε· η σύνδεση σε αυτή τη συσκευή έκλεισε."),
                          {});
        try {
            co_await account.forgetSession();
        } catch (...) {
            // The stored copy could not be removed; the session in memory is gone all the same.
        }
    }
    if (!self)
        co_return;
    m_deleting = false;
    emit changed();
}

void SettingsPageModel::openPrivacy() { LinkLauncher::system().open(privacyUrl()); }

QUrl SettingsPageModel::privacyUrl()
{
    const QUrl base(AppConfig::defaultBackendUrl());
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    url.setPath(QStringLiteral("/privacy.html"));
    return url;
}

QString SettingsPageModel::summary(const QList<BusinessCategory> &categories, const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return I18n::trf(QStringLiteral("Όλες οι κατηγορίες ({0})"), {QString::number(categories.size())});
    QStringList sections;
    QHash<QString, QStringList> chosen;
    QHash<QString, int> totals;
    for (const BusinessCategory &category : categories) {
        const QString section = I18n::tr(category.section);
        totals[section] += 1;
        if (!ids.contains(category.id))
            continue;
        if (!chosen.contains(section))
            sections.append(section);
        chosen[section].append(I18n::tr(category.name));
    }
    QStringList parts;
    for (const QString &section : sections) {
        const QStringList &names = chosen.value(section);
        parts.append(names.size() == totals.value(section)
                         ? I18n::trf(QStringLiteral("{0} (όλη)"), {section})
                         : section + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(" · "));
}

QString SettingsPageModel::versionText(const QString &version, const QString &build)
{
    return QStringLiteral("Έκδοση Brontavela: ") + version + QStringLiteral(" (build ") + build + u')';
}

QVariantList SettingsPageModel::categoryItems() const
{
    QVariantList items;
    for (const BusinessCategory &category : m_categories)
        items.append(QVariantMap{{QStringLiteral("id"), category.id},
                                 {QStringLiteral("label"), I18n::tr(category.name)},
                                 {QStringLiteral("group"), I18n::tr(category.section)}});
    return items;
}

QStringList SettingsPageModel::edited() const
{
    // In the categories' order, so the picker's strip does not reshuffle.
    QStringList ids;
    for (const BusinessCategory &category : m_categories) {
        if (m_edited.contains(category.id))
            ids.append(category.id);
    }
    return ids;
}

QString SettingsPageModel::savedSummary() const
{
    return I18n::trf(QStringLiteral("Τώρα: {0}"), {summary(m_categories, m_saved)});
}

QString SettingsPageModel::selectedCount() const
{
    return I18n::trf(QStringLiteral("{0} επιλεγμένες"),
                     {m_edited.isEmpty() ? I18n::tr(QStringLiteral("όλες")) : QString::number(m_edited.size())});
}

QVariantList SettingsPageModel::scriptCategories() const
{
    QVariantList list;
    for (const BusinessCategory &category : m_categories) {
        if (!m_saved.isEmpty() && !m_saved.contains(category.id))
            continue;
        list.append(QVariantMap{{QStringLiteral("id"), category.id},
                                {QStringLiteral("section"), category.section},
                                {QStringLiteral("name"), category.name}});
    }
    return list;
}

QString SettingsPageModel::versionLine() const
{
    const InstalledVersion installed = InstalledVersion::builtIn();
    return versionText(installed.version, installed.build);
}
