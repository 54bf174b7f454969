#include "page_support.h"

#include "auth_services.h"

AuthPageModel::AuthPageModel(QObject *parent) : QObject(parent) {}

void AuthPageModel::setRouter(QObject *router)
{
    if (m_router == router)
        return;
    m_router = router;
    emit routerChanged();
}

AuthBackend *AuthPageModel::backend() const { return m_backend ? m_backend : AuthServices::backend(); }

void AuthPageModel::go(const QString &location, const QVariant &extra)
{
    if (m_router)
        QMetaObject::invokeMethod(m_router, "go", Q_ARG(QString, location), Q_ARG(QVariant, extra));
}
