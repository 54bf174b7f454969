/*
 * Builds driving links, formats local times, words exceptions and opens a repository over the
 * application's client.
 */
#include "day_links.h"

#include "auth_services.h"
#include "backend_errors.h"
#include "i18n.h"
#include "lead_repository.h"

#include <QStringList>
#include <QUrlQuery>

namespace {
// Fixed notation with six decimals never yields an exponent or a decimal comma: 37.98 becomes
// 37.980000.
QString coordinate(double value) { return QString::number(value, 'f', 6); }

QString pointText(const RoutePoint &point) { return coordinate(point.lat) + u',' + coordinate(point.lng); }

QString encoded(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }
} // namespace

QUrl googleMapsRoute(const QList<RoutePoint> &points)
{
    static constexpr qsizetype kMaxWaypoints = 9;
    // constLast needs at least one point.
    QString query = QStringLiteral("api=1&destination=") + encoded(pointText(points.constLast()));
    if (points.size() >= 2) {
        QStringList waypoints;
        // The last point is left out, being the destination. Of 12 points, the first nine become
        // waypoints and the tenth and eleventh are skipped.
        for (qsizetype i = 0; i < points.size() - 1 && i < kMaxWaypoints; ++i)
            waypoints.append(pointText(points.at(i)));
        query += QStringLiteral("&waypoints=") + encoded(waypoints.join(u'|'));
    }
    query += QStringLiteral("&travelmode=driving");
    QUrl link(QStringLiteral("https://www.google.com/maps/dir/"));
    // The values are already percent-encoded, with the comma as %2C and the bar as %7C, so strict
    // parsing meets no raw bar.
    link.setQuery(query, QUrl::StrictMode);
    return link;
}

QString localHourMinute(const QDateTime &at) { return at.toLocalTime().time().toString(QStringLiteral("HH:mm")); }

QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

LeadRepository appRepository()
{
    BackendClient *client = AuthServices::client();
    // Thrown at the call itself, so callers need their try around it.
    if (!client)
        throw StateError(I18n::tr(QStringLiteral("Δεν υπάρχει συνδεδεμένος χρήστης")).toStdString());
    return LeadRepository(client);
}
