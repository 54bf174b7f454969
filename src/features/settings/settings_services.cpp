#include "settings_services.h"

#include "auth_services.h"
#include "backend/backend_client.h"
#include "i18n.h"
#include "lead_repository.h"

#include <QJsonObject>

namespace {

AiConfigStorage *g_aiStorage = nullptr;
AccountSession *g_accountOverride = nullptr;

BackendClient &currentClient()
{
    BackendClient *client = AuthServices::client();
    if (!client)
        throw StateError(I18n::tr(QStringLiteral("Δεν υπάρχει συνδεδεμένος χρήστης")).toStdString());
    return *client;
}

class BackendAccountSession final : public AccountSession
{
public:
    QCoro::Task<void> deleteAccount(QString confirmation) override
    {
        QJsonObject params;
        params.insert(QStringLiteral("p_confirmation"), confirmation);
        co_await currentClient().rpc(QStringLiteral("delete_my_account"), params);
    }
    QCoro::Task<void> signOut() override { co_await currentClient().auth().signOut(); }
    QCoro::Task<void> forgetSession() override { co_await currentClient().auth().forgetSession(); }
};

} // namespace

AccountSession::~AccountSession() = default;

void SettingsServices::setAiStorage(AiConfigStorage *storage) { g_aiStorage = storage; }

AiConfigStorage *SettingsServices::aiStorage() { return g_aiStorage; }

void SettingsServices::setAccountOverride(AccountSession *session) { g_accountOverride = session; }

AccountSession &SettingsServices::account()
{
    static BackendAccountSession backend;
    return g_accountOverride ? *g_accountOverride : backend;
}
