#pragma once

#include "redirect.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>

/** The router's view of the backend client's sign-in state and of its stream of auth events. */
class AuthStateSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual AuthSnapshot snapshot() const = 0;

signals:
    /** Any auth event: sign-in, sign-out, token refresh, user update. */
    void authEvent();
};

/** The "mfa_policy" procedure; the task throws when the call fails. */
class MfaPolicySource
{
public:
    virtual ~MfaPolicySource() = default;
    [[nodiscard]] virtual QCoro::Task<QJsonValue> mfaPolicy() = 0;
};
