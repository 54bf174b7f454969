/*
 * Loads the team, its members' area assignments and the area tree, and turns them into rows for
 * QML. Saving areas, removing, inviting and joining go through run, which holds m_busy, awaits the
 * action and reports the outcome by snack; all but inviting finish with loadNow. The page may be
 * gone when an action resumes, so each action holds a QPointer and tests it before using the model
 * again. A BrowseController, when set, supplies the administrator flag and is marked dirty after
 * areas are saved or a team is joined.
 */
#include "team_page.h"

#include "backend_errors.h"
#include "browse_controller.h"
#include "i18n.h"
#include "lead_repository.h"
#include "team_page_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

/** The backend's refusals of the team procedures, in the interface's words. */
QString refusalText(const QString &message)
{
    // Built once, on the first call, so it holds the Greek source texts and I18n::tr runs at each
    // lookup instead.
    static const QList<QPair<QString, QString>> known{
        {QStringLiteral("Invalid invitation code"), QStringLiteral("Ο κωδικός πρόσκλησης δεν είναι σωστός.")},
        {QStringLiteral("This invitation code has already been used"), QStringLiteral("Ο κωδικός πρόσκλησης έχει ήδη χρησιμοποιηθεί.")},
        {QStringLiteral("This invitation code has expired"), QStringLiteral("Ο κωδικός πρόσκλησης έληξε ή αντικαταστάθηκε από νεότερο.")},
        {QStringLiteral("Too many wrong invitation codes. Try again in an hour"),
         QStringLiteral("Πολλοί λάθος κωδικοί πρόσκλησης. Δοκιμάστε ξανά σε μία ώρα.")},
        {QStringLiteral("Enter the invitation code"), QStringLiteral("Γράψτε τον κωδικό πρόσκλησης.")},
        {QStringLiteral("You are already a member of this team"), QStringLiteral("Είστε ήδη μέλος αυτής της ομάδας.")},
        {QStringLiteral("Sign in to join a team"), QStringLiteral("Συνδεθείτε για να μπείτε σε ομάδα.")},
        {QStringLiteral("Only the team owner can do this"), QStringLiteral("Μόνο ο υπεύθυνος της ομάδας μπορεί να το κάνει αυτό.")},
        {QStringLiteral("Only team members can do this"), QStringLiteral("Μόνο μέλη της ομάδας μπορούν να το κάνουν αυτό.")},
        {QStringLiteral("The team owner cannot be removed"), QStringLiteral("Ο υπεύθυνος της ομάδας δεν αφαιρείται.")},
        {QStringLiteral("No such member in this team"), QStringLiteral("Το μέλος δεν ανήκει πια στην ομάδα.")},
    };
    for (const auto &[english, greek] : known) {
        if (message == english)
            return I18n::tr(greek);
    }
    return message;
}

QString firstGrapheme(const QString &text)
{
    if (text.isEmpty())
        return {};
    // One visible character can take several UTF-16 units: for "e" followed by a combining accent
    // the boundary is at 2, so both are kept where left(1) would lose the accent.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // toNextBoundary gives -1 when there is no boundary, and left reads a negative length as the
    // whole text, so one unit is taken instead.
    return text.left(end > 0 ? end : 1);
}

} // namespace

TeamPageModel::TeamPageModel(QObject *parent) : QObject(parent) {}

QObject *TeamPageModel::browse() const { return m_browse; }

void TeamPageModel::setBrowse(QObject *browse)
{
    // Setting the same object again must not add a second connection, or each change would be
    // relayed twice.
    if (m_browse == browse)
        return;
    if (m_browse)
        disconnect(m_browse, nullptr, this, nullptr);
    m_browse = browse;
    if (auto *c = controller())
        connect(c, &BrowseController::changed, this, &TeamPageModel::browseChanged);
    emit browseChanged();
}

// Null when nothing is set, when the object has been destroyed (the QPointer clears itself) or
// when it is not a BrowseController, so callers test the result.
BrowseController *TeamPageModel::controller() const { return qobject_cast<BrowseController *>(m_browse.data()); }

bool TeamPageModel::isAppAdmin() const
{
    const BrowseController *c = controller();
    return c && c->isAppAdmin();
}

QString TeamPageModel::areaNames(const QList<Area> &areas, const QStringList &ids)
{
    QStringList names;
    // Walking the tree rather than the ids leaves an id without an area out of both the names and
    // the count.
    for (const Area &area : areas) {
        if (ids.contains(area.id))
            names.append(area.name);
    }
    if (names.isEmpty())
        return I18n::tr(QStringLiteral("Καμία ανάθεση"));
    std::sort(names.begin(), names.end());
    if (names.size() <= 4)
        return names.join(QStringLiteral(", "));
    // Six names give the first four and then " +2"; exactly four are listed whole.
    return names.mid(0, 4).join(QStringLiteral(", ")) + QStringLiteral(" +") + QString::number(names.size() - 4);
}

QString TeamPageModel::failureText(std::exception_ptr failure)
{
    // Rethrowing recovers the type behind the pointer, which must not be null. Only a
    // DatabaseError is looked up among the known refusals.
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        return refusalText(error.message());
    } catch (...) {
        return TeamPages::errorText(std::current_exception());
    }
}

QVariantList TeamPageModel::members() const
{
    QVariantList list;
    if (!m_team)
        return list;
    for (const TeamMember &member : m_team->members) {
        const bool isMe = member.id == m_team->me.id;
        const QString role = member.isOwner ? I18n::tr(QStringLiteral("Υπεύθυνος")) : I18n::tr(QStringLiteral("Πωλητής"));
        // A member without an entry in m_assignments gets an empty id list, which areaNames words
        // as no assignment.
        list.append(QVariantMap{
            {QStringLiteral("rowId"), member.id},
            {QStringLiteral("name"), isMe ? I18n::trf(QStringLiteral("{0} (εσείς)"), {member.displayName}) : member.displayName},
            {QStringLiteral("initial"), firstGrapheme(member.displayName)},
            {QStringLiteral("subtitle"), role + QStringLiteral(" · ") + areaNames(m_areas, m_assignments.value(member.id))},
            {QStringLiteral("isMe"), isMe},
        });
    }
    return list;
}

QVariantList TeamPageModel::areaItems() const
{
    QVariantList list;
    for (const Area &area : m_areas) {
        list.append(QVariantMap{{QStringLiteral("id"), area.id}, {QStringLiteral("label"), area.name},
                                {QStringLiteral("group"), area.region},
                                {QStringLiteral("parentId"), area.parentId ? QVariant(*area.parentId) : QVariant()}});
    }
    return list;
}

QStringList TeamPageModel::memberAreas(const QString &rowId) const { return m_assignments.value(rowId); }

QString TeamPageModel::memberName(const QString &rowId) const
{
    if (m_team) {
        for (const TeamMember &member : m_team->members) {
            if (member.id == rowId)
                return member.displayName;
        }
    }
    return {};
}

// The task can be dropped: a QCoro task starts at once and runs on without its handle, and loadNow
// catches its own failures.
void TeamPageModel::load() { loadNow(); }

// Leaves m_busy alone, since the actions call it while run still holds the flag.
QCoro::Task<void> TeamPageModel::loadNow()
{
    QPointer<TeamPageModel> self(this);
    const LeadRepository repository(TeamPages::client());
    try {
        // The results are gathered in locals and moved into the members together, so a read that
        // fails halfway leaves the previous team, assignments and areas as they were.
        TeamContext team = co_await repository.team();
        QHash<QString, QStringList> assignments = co_await repository.assignments();
        // The area tree is read once per page.
        QList<Area> areas = m_areas;
        if (areas.isEmpty())
            areas = co_await repository.areas();
        if (!self)
            co_return;
        m_team = std::move(team);
        m_assignments = std::move(assignments);
        m_areas = std::move(areas);
        m_errorText.clear();
    } catch (...) {
        if (!self)
            co_return;
        m_errorText = I18n::trf(QStringLiteral("Αποτυχία φόρτωσης: {0}"), QStringList{TeamPages::errorText(std::current_exception())});
    }
    emit changed();
}

// The action is taken by value so that its closure lives in this coroutine's frame: the lambdas
// passed in are coroutines too and read their captures after suspending.
QCoro::Task<void> TeamPageModel::run(Action action, QString done)
{
    if (m_busy)
        co_return;
    QPointer<TeamPageModel> self(this);
    // Set before the first suspension, so no other call can pass the test above in between.
    m_busy = true;
    emit changed();
    QString message;
    try {
        co_await action();
        message = done;
    } catch (...) {
        message = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    m_busy = false;
    emit changed();
    // createInvite passes no text, so its success is silent while its failure is still said.
    if (!message.isEmpty())
        emit snack(message);
}

void TeamPageModel::saveAreas(const QString &rowId, const QStringList &wanted)
{
    const QStringList current = m_assignments.value(rowId);
    QPointer<TeamPageModel> self(this);
    run([self, rowId, wanted, current]() -> QCoro::Task<void> {
        co_await LeadRepository(TeamPages::client()).setAssignments(rowId, wanted, current);
        if (!self)
            co_return;
        if (BrowseController *c = self->controller())
            c->markDirty();
        // loadNow keeps its own failure in m_errorText, so the success text is still said when
        // only the reload fails.
        co_await self->loadNow();
    }, I18n::tr(QStringLiteral("Οι περιοχές αποθηκεύτηκαν")));
}

void TeamPageModel::removeMember(const QString &rowId)
{
    QPointer<TeamPageModel> self(this);
    run([self, rowId]() -> QCoro::Task<void> {
        co_await LeadRepository(TeamPages::client()).removeMember(rowId);
        if (self)
            co_await self->loadNow();
    }, I18n::tr(QStringLiteral("Το μέλος αφαιρέθηκε")));
}

void TeamPageModel::createInvite()
{
    QPointer<TeamPageModel> self(this);
    run([self]() -> QCoro::Task<void> {
        const QString code = co_await LeadRepository(TeamPages::client()).createInvite();
        if (!self)
            co_return;
        self->m_inviteCode = code;
        emit self->changed();
    });
}

void TeamPageModel::copyCode()
{
    if (m_inviteCode.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_inviteCode);
    emit snack(I18n::tr(QStringLiteral("Ο κωδικός αντιγράφηκε")));
}

void TeamPageModel::join(const QString &code)
{
    QPointer<TeamPageModel> self(this);
    run([self, code]() -> QCoro::Task<void> {
        co_await LeadRepository(TeamPages::client()).acceptInvite(code);
        if (!self)
            co_return;
        // Sent only once acceptInvite has succeeded, so a refused code stays in the field, and
        // before the reload, so emptying the field does not wait for it.
        emit self->joined();
        if (BrowseController *c = self->controller())
            c->markDirty();
        co_await self->loadNow();
    }, I18n::tr(QStringLiteral("Μπήκατε στην ομάδα")));
}

void TeamPageModel::markBrowseDirty()
{
    if (BrowseController *c = controller())
        c->markDirty();
}
