#include "gemi_digest_tile_model.h"

#include "radar_services.h"

#include <QPointer>

GemiDigestTileModel::GemiDigestTileModel(QObject *parent) : QObject(parent) {}

std::shared_ptr<GemiRepository> GemiDigestTileModel::repository()
{
    if (!m_repository) {
        if (BackendClient *client = RadarServices::client())
            m_repository = std::make_shared<GemiRepository>(client);
    }
    return m_repository;
}

void GemiDigestTileModel::load() { loadNow(); }

QCoro::Task<void> GemiDigestTileModel::loadNow()
{
    QPointer<GemiDigestTileModel> self(this);
    const std::shared_ptr<GemiRepository> repo = repository();
    if (!repo)
        co_return;
    const quint64 change = m_change;
    std::optional<bool> enabled;
    try {
        enabled = co_await repo->digestEnabled();
    } catch (...) {
        // Stays not loaded: drawn on and disabled until the tile is made again.
    }
    // A switch moved meanwhile is newer than this answer.
    if (!self || !enabled || self->m_change != change)
        co_return;
    self->m_enabled = enabled;
    emit self->changed();
}

void GemiDigestTileModel::set(bool enabled)
{
    if (!m_enabled || *m_enabled == enabled)
        return;
    setNow(enabled);
}

QCoro::Task<void> GemiDigestTileModel::setNow(bool enabled)
{
    QPointer<GemiDigestTileModel> self(this);
    const std::shared_ptr<GemiRepository> repo = repository();
    const quint64 change = ++m_change;
    m_enabled = enabled;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await repo->setDigest(enabled);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    const std::optional<QString> refusal = RadarServices::databaseMessage(failure);
    // Whatever the failure, the switch shows again the value last stored; undone only when it is
    // still the last change made.
    if (self->m_change == change) {
        self->m_enabled = !enabled;
        emit self->changed();
    }
    emit self->message(refusal ? *refusal : RadarServices::failureMessage(failure));
}
