// The browse controller's calling session: the list of businesses called one after the other and
// where in it the user is.
#include "browse_controller.h"
#include "browse_controller_support.h"

#include <algorithm>

using namespace BrowseControllerSupport;

void BrowseController::startSession(QList<SessionEntry> entries, int start)
{
    m_session = std::move(entries);
    m_sessionIndex = m_session.isEmpty() ? -1 : start;
    notify();
}

bool BrowseController::inSession() const
{
    return m_sessionIndex >= 0 && m_sessionIndex < m_session.size();
}

bool BrowseController::hasNext() const
{
    return inSession() && m_sessionIndex + 1 < m_session.size();
}

std::optional<SessionEntry> BrowseController::nextInSession()
{
    if (!hasNext()) {
        stopSession();
        if (!m_disposed)
            emit sessionEnded();
        return std::nullopt;
    }
    ++m_sessionIndex;
    // Taken before the notification: its listeners put the session back on the business still
    // shown (syncSession) until the caller has moved the selection to this one.
    const SessionEntry next = m_session.at(m_sessionIndex);
    notify();
    return next;
}

void BrowseController::stopSession()
{
    m_session = {};
    m_sessionIndex = -1;
    notify();
}

QString BrowseController::sessionLabel() const
{
    if (!inSession())
        return {};
    return QString::number(m_sessionIndex + 1) + QStringLiteral(" / ") + QString::number(m_session.size());
}

void BrowseController::syncSession(const QString &businessId)
{
    if (!inSession())
        return;
    const auto at = std::find_if(m_session.cbegin(), m_session.cend(), [&](const SessionEntry &e) { return e.id == businessId; });
    if (at == m_session.cend())
        return;
    const int index = int(at - m_session.cbegin());
    if (index != m_sessionIndex) {
        m_sessionIndex = index;
        notify();
    }
}
