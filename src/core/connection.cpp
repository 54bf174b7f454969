#include "connection.h"

#include "backend_errors.h"
#include "i18n.h"

#include <QHash>
#include <QPair>

namespace {

ConnectionFailure classifyDatabaseCode(const QString &code)
{
    if (code == u"42501" || code == u"403")
        return ConnectionFailure::permission;
    if (code == u"PGRST301" || code == u"PGRST303" || code == u"401")
        return ConnectionFailure::session;
    // A data exception (SQLSTATE class 22: too long, out of range, malformed) or a check or
    // not-null rule: the same data is refused again however often it is sent.
    if ((code.size() == 5 && code.startsWith(u"22")) || code == u"23514" || code == u"23502")
        return ConnectionFailure::refused;
    bool ok = false;
    const int status = code.toInt(&ok);
    if (ok && status >= 500 && status <= 599)
        return ConnectionFailure::server;
    return ConnectionFailure::unknown;
}

using DraftKey = QPair<QString, QString>;

QHash<DraftKey, QString> &drafts()
{
    static QHash<DraftKey, QString> map;
    return map;
}

} // namespace

ConnectionFailure classifyConnectionError(const std::exception &error) noexcept
{
    if (dynamic_cast<const TimeoutError *>(&error))
        return ConnectionFailure::timeout;
    if (dynamic_cast<const NetworkError *>(&error) || dynamic_cast<const AuthRetryableError *>(&error))
        return ConnectionFailure::network;
    if (const auto *auth = dynamic_cast<const AuthError *>(&error)) {
        const std::optional<int> status = auth->status();
        return status && *status >= 500 ? ConnectionFailure::server : ConnectionFailure::session;
    }
    if (const auto *db = dynamic_cast<const DatabaseError *>(&error))
        return classifyDatabaseCode(db->code());
    return ConnectionFailure::unknown;
}

ConnectionFailure classifyConnectionError(const std::exception_ptr &error) noexcept
{
    if (!error)
        return ConnectionFailure::unknown;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return classifyConnectionError(e);
    } catch (...) {
        return ConnectionFailure::unknown;
    }
}

QString connectionFailureText(ConnectionFailure kind)
{
    switch (kind) {
    case ConnectionFailure::network:
        return QStringLiteral("Δεν ήταν δυνατή η επικοινωνία με τον διακομιστή. Έλεγξε τη σύνδεση και τη διεύθυνση διακομιστή. Μπορεί να μην είναι διαθέσιμος προσωρινά.");
    case ConnectionFailure::timeout:
        return QStringLiteral("Ο διακομιστής άργησε να απαντήσει. Έλεγξε τη σύνδεση και δοκίμασε ξανά.");
    case ConnectionFailure::session:
        return QStringLiteral("Η σύνδεση λογαριασμού δεν ολοκληρώθηκε ή έληξε. Έλεγξε τα στοιχεία σου και συνδέσου ξανά.");
    case ConnectionFailure::permission:
        return QStringLiteral("Δεν έχεις δικαίωμα για αυτή την ενέργεια. Επικοινώνησε με τον υπεύθυνο της ομάδας.");
    case ConnectionFailure::server:
        return QStringLiteral("Ο διακομιστής δεν μπορεί να ολοκληρώσει το αίτημα τώρα. Δοκίμασε ξανά αργότερα.");
    case ConnectionFailure::refused:
        return QStringLiteral("Τα στοιχεία δεν έγιναν δεκτά: κάποιο πεδίο είναι πολύ μεγάλο ή δεν έχει έγκυρη τιμή. Διόρθωσέ το και αποθήκευσε ξανά.");
    case ConnectionFailure::unknown:
        break;
    }
    return QStringLiteral("Η ενέργεια δεν ολοκληρώθηκε. Δοκίμασε ξανά ή επικοινώνησε με τον υπεύθυνο.");
}

QString connectionMessage(const std::exception_ptr &error)
{
    return I18n::tr(connectionFailureText(classifyConnectionError(error)));
}

QString connectionMessage(const std::exception &error)
{
    return I18n::tr(connectionFailureText(classifyConnectionError(error)));
}

QString ConnectionDrafts::put(const QString &scope, const QString &businessId, const QString &text)
{
    drafts().insert({scope, businessId}, text);
    return text;
}

std::optional<QString> ConnectionDrafts::read(const QString &scope, const QString &businessId)
{
    const auto &map = drafts();
    const auto it = map.constFind({scope, businessId});
    if (it == map.cend())
        return std::nullopt;
    return *it;
}

void ConnectionDrafts::acknowledge(const QString &scope, const QString &businessId,
                                   const QString &savedText)
{
    auto &map = drafts();
    const auto it = map.constFind({scope, businessId});
    if (it != map.cend() && *it == savedText)
        map.erase(it);
}
