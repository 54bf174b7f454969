#pragma once

#include "icons.h"

#include <QColor>
#include <QList>
#include <QString>

/** The team's state of a business. */
enum class LeadStatus { open, client, rejected };

namespace LeadStatuses {
/** The value whose key equals text exactly; anything else, null included, is open. */
[[nodiscard]] LeadStatus parse(const QString &text);
/** The stored key: the value's own name. */
[[nodiscard]] QString key(LeadStatus status);
/** The Greek label, untranslated. */
[[nodiscard]] QString labelText(LeadStatus status);
/** The label in the current language, looked up at every call. */
[[nodiscard]] QString label(LeadStatus status);
[[nodiscard]] QColor color(LeadStatus status);
[[nodiscard]] AppIcon icon(LeadStatus status);
[[nodiscard]] QList<LeadStatus> all();
} // namespace LeadStatuses

/** The colour drawn for a business that is new to the catalogue (not a status). */
inline constexpr QRgb kNewBusinessColor = 0xFFF5B83D;

/** The state of a business's web site. */
enum class WebStatus { ok, dead, platformOnly, none };

namespace WebStatuses {
/** The value whose key equals text exactly, else none. */
[[nodiscard]] WebStatus parse(const QString &text);
/** The stored key, snake_case ("platform_only"). */
[[nodiscard]] QString key(WebStatus status);
[[nodiscard]] QString labelText(WebStatus status);
[[nodiscard]] QString label(WebStatus status);
[[nodiscard]] QList<WebStatus> all();
} // namespace WebStatuses
