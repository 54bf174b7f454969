#include "app_updates.h"

#include <QPointer>

namespace {
QPointer<AppUpdates> &current()
{
    static QPointer<AppUpdates> updates;
    return updates;
}
} // namespace

void AppUpdates::setPromptedOnce(bool prompted)
{
    if (m_promptedOnce == prompted)
        return;
    m_promptedOnce = prompted;
    emit changed();
}

AppUpdates *AppUpdates::instance() { return current(); }

void AppUpdates::setInstance(AppUpdates *updates) { current() = updates; }
