#pragma once

#include "date_time.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

class FileSaver;

/** The appointment's iCalendar file (RFC 5545): one event with a reminder 30 minutes before. */
namespace CalendarFile {

/** The domain after "@" in every event's UID. */
inline constexpr const char *kUidDomain = "appointments.brontavela.gr";

/** The business id, "-", and the start as whole milliseconds since the epoch: stable per appointment. */
[[nodiscard]] QString uid(const QString &businessId, const DateTime &start);
/** Backslash, ";" and "," escaped; every line break (LF, CR LF or a lone CR) written as "\n". */
[[nodiscard]] QString escapeText(const QString &text);
/** The instant in UTC as 20260305T083000Z. */
[[nodiscard]] QString utcStamp(const DateTime &value);
/** One content line folded at 75 octets with CR LF and a blank, never inside a character. */
[[nodiscard]] QByteArray fold(const QString &line);

/** The whole file, every line ended by CR LF; stamp is the time of writing. */
[[nodiscard]] QByteArray buildIcs(const QString &uid, const QString &summary, const DateTime &start,
                                  const std::optional<QString> &location, const QString &description,
                                  const DateTime &stamp);

/** Hands the file to the save dialog and opens it; the saved path, or none when the user cancelled. */
QCoro::Task<std::optional<QString>> saveAndOpenIcs(FileSaver &saver, QString name, QByteArray text);

} // namespace CalendarFile
