#pragma once

#include <QCoroTask>
#include <QString>

class AiConfigStorage;

/** The account operations of the settings page: the deletion and the sign-out, two separate steps. */
class AccountSession
{
public:
    virtual ~AccountSession();
    /** Deletes the signed-in user's account; throws what the backend refused. */
    virtual QCoro::Task<void> deleteAccount(QString confirmation) = 0;
    /** Ends the session at the auth server and here. */
    virtual QCoro::Task<void> signOut() = 0;
    /** Ends the session on this device only, without asking the server. */
    virtual QCoro::Task<void> forgetSession() = 0;
};

/**
 * What the settings page reaches beyond the backend client: where the assistant's settings are
 * saved (set by the application at start) and the account operations (tests put their own in).
 */
class SettingsServices
{
public:
    static void setAiStorage(AiConfigStorage *storage);
    /** Null before the application set it. */
    [[nodiscard]] static AiConfigStorage *aiStorage();
    /** Replaces the account operations (nullptr: those over the process's backend client). Not owned. */
    static void setAccountOverride(AccountSession *session);
    /** The override, or the operations over the process's backend client. */
    [[nodiscard]] static AccountSession &account();
};
