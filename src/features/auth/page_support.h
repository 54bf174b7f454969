#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class AuthBackend;

/** What the sign-in screens' models share: the backend they call and the router they leave by. */
class AuthPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY routerChanged)
public:
    explicit AuthPageModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *router() const { return m_router; }
    void setRouter(QObject *router);
    /** The operations used; by default those of the running application. */
    void setBackend(AuthBackend *backend) { m_backend = backend; }
    [[nodiscard]] AuthBackend *backend() const;

signals:
    void routerChanged();

protected:
    /** Replaces the router's stack with the location; the router's redirect still applies. */
    void go(const QString &location, const QVariant &extra = {});

private:
    QPointer<QObject> m_router;
    AuthBackend *m_backend = nullptr;
};
