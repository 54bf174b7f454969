#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <exception>

/** One place of a drive, in visiting order. */
struct RoutePoint
{
    double lat = 0;
    double lng = 0;
};

/**
 * A driving-directions link on the maps web host through the points in order: the last point is
 * the destination, at most nine points before it are waypoints, and there is no origin, so the
 * directions start from where the user is. The list must not be empty.
 */
[[nodiscard]] QUrl googleMapsRoute(const QList<RoutePoint> &points);

/** hh:mm of the instant in local time. */
[[nodiscard]] QString localHourMinute(const QDateTime &at);

/** The text a failure carries for "Αποτυχία φόρτωσης: {0}" and the database's own message. */
[[nodiscard]] QString failureText(const std::exception_ptr &error);

class LeadRepository;

/** A repository over the application's backend client; fails with StateError before it runs. */
[[nodiscard]] LeadRepository appRepository();
