#include "radar_services.h"

#include "auth_services.h"
#include "backend_errors.h"
#include "connection.h"

#include <QVariantMap>

namespace {
BackendClient *&clientOverride()
{
    static BackendClient *client = nullptr;
    return client;
}
} // namespace

BackendClient *RadarServices::client() { return clientOverride() ? clientOverride() : AuthServices::client(); }

void RadarServices::setClient(BackendClient *client) { clientOverride() = client; }

std::optional<QString> RadarServices::databaseMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError &refused) {
        return refused.message();
    } catch (...) {
        return std::nullopt;
    }
}

QString RadarServices::failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &failure) {
        return failure.message();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QString();
    }
}

QString RadarServices::failureMessage(const std::exception_ptr &error) { return connectionMessage(error); }

QColor RadarLook::statusColor(GemiLeadStatus status)
{
    switch (status) {
    case GemiLeadStatus::newLead: return QColor(0x3B, 0x82, 0xF6);
    case GemiLeadStatus::contacted: return QColor(0xF5, 0x9E, 0x0B);
    case GemiLeadStatus::interested: return QColor(0x8B, 0x5C, 0xF6);
    case GemiLeadStatus::client: return QColor(0x22, 0xC5, 0x5E);
    case GemiLeadStatus::rejected: return QColor(0xEF, 0x44, 0x44);
    }
    return QColor(0x3B, 0x82, 0xF6);
}

QVariantList RadarLook::statusOptions()
{
    QVariantList list;
    for (GemiLeadStatus status : GemiLeadStatuses::all()) {
        list.append(QVariantMap{{QStringLiteral("key"), GemiLeadStatuses::wire(status)},
                                {QStringLiteral("label"), GemiLeadStatuses::label(status)},
                                {QStringLiteral("color"), statusColor(status)}});
    }
    return list;
}
