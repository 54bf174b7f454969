#include "lead_status.h"

#include "i18n.h"

namespace LeadStatuses {

QList<LeadStatus> all() { return {LeadStatus::open, LeadStatus::client, LeadStatus::rejected}; }

LeadStatus parse(const QString &text)
{
    for (LeadStatus status : all()) {
        if (key(status) == text)
            return status;
    }
    return LeadStatus::open;
}

QString key(LeadStatus status)
{
    switch (status) {
    case LeadStatus::open: return QStringLiteral("open");
    case LeadStatus::client: return QStringLiteral("client");
    case LeadStatus::rejected: return QStringLiteral("rejected");
    }
    return QStringLiteral("open");
}

QString labelText(LeadStatus status)
{
    switch (status) {
    case LeadStatus::open: return QStringLiteral("Ανοιχτό");
    case LeadStatus::client: return QStringLiteral("Πελάτης");
    case LeadStatus::rejected: return QStringLiteral("Απόρριψη");
    }
    return QString();
}

QString label(LeadStatus status) { return I18n::tr(labelText(status)); }

QColor color(LeadStatus status)
{
    switch (status) {
    case LeadStatus::open: return QColor::fromRgba(0xFF9AA0AE);
    case LeadStatus::client: return QColor::fromRgba(0xFF2FBF71);
    case LeadStatus::rejected: return QColor::fromRgba(0xFFE5484D);
    }
    return {};
}

AppIcon icon(LeadStatus status)
{
    switch (status) {
    case LeadStatus::open: return Icons::circleOutline;
    case LeadStatus::client: return Icons::checkCircle;
    case LeadStatus::rejected: return Icons::cancelCircle;
    }
    return Icons::circleOutline;
}

} // namespace LeadStatuses

namespace WebStatuses {

QList<WebStatus> all() { return {WebStatus::ok, WebStatus::dead, WebStatus::platformOnly, WebStatus::none}; }

WebStatus parse(const QString &text)
{
    for (WebStatus status : all()) {
        if (key(status) == text)
            return status;
    }
    return WebStatus::none;
}

QString key(WebStatus status)
{
    switch (status) {
    case WebStatus::ok: return QStringLiteral("ok");
    case WebStatus::dead: return QStringLiteral("dead");
    case WebStatus::platformOnly: return QStringLiteral("platform_only");
    case WebStatus::none: return QStringLiteral("none");
    }
    return QStringLiteral("none");
}

QString labelText(WebStatus status)
{
    switch (status) {
    case WebStatus::ok: return QStringLiteral("Λειτουργεί");
    case WebStatus::dead: return QStringLiteral("Νεκρή ιστοσελίδα");
    case WebStatus::platformOnly: return QStringLiteral("Μόνο πλατφόρμα");
    case WebStatus::none: return QStringLiteral("Χωρίς ιστοσελίδα");
    }
    return QString();
}

QString label(WebStatus status) { return I18n::tr(labelText(status)); }

} // namespace WebStatuses
