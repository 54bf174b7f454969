#include "brontavela_app.h"

#include "app_settings.h"
#include "app_updates.h"

BrontavelaApp::BrontavelaApp(AppRouter *router, QObject *parent)
    : QObject(parent)
    , m_router(router)
{
    if (router && !router->parent())
        router->setParent(this);
}

void BrontavelaApp::followSettings(AppSettings *settings)
{
    if (!settings)
        return;
    readSettings(*settings);
    connect(settings, &AppSettings::changed, this, [this, settings] { readSettings(*settings); });
}

void BrontavelaApp::readSettings(const AppSettings &settings)
{
    const int revision = settings.revision();
    const QString locale = settings.lang() == AppLang::en ? QStringLiteral("en") : QStringLiteral("el");
    if (revision == m_revision && locale == m_locale)
        return;
    m_revision = revision;
    m_locale = locale;
    emit revisionChanged();
}

void BrontavelaApp::setUpdates(AppUpdates *updates, UpdateDialog dialog)
{
    m_updates = updates;
    m_dialog = std::move(dialog);
}

QCoro::Task<> BrontavelaApp::offerUpdate()
{
    if (m_offerStarted || !m_updates)
        co_return;
    m_offerStarted = true;
    QPointer<BrontavelaApp> self(this);
    QPointer<AppUpdates> updates(m_updates);
    co_await updates->check();
    if (!self || !updates || !self->m_rootNavigator)
        co_return;
    if (!updates->hasRelease() || updates->promptedOnce())
        co_return;
    updates->setPromptedOnce(true);
    if (self->m_dialog)
        co_await self->m_dialog(self->m_rootNavigator);
}
