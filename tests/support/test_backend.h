#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace gateway {
class PgConnection;
}

// A throw-away local backend for one test: a fresh PostgreSQL cluster on a free port with the
// schema applied and no demo data, plus the gateway on another free port. Everything is
// stopped and removed when the object goes away.
class TestBackend {
public:
    TestBackend();
    ~TestBackend();
    TestBackend(const TestBackend &) = delete;
    TestBackend &operator=(const TestBackend &) = delete;

    // `setupSql` runs as the superuser after the schema and before the gateway starts.
    // A `seedSize` above 0 also generates the demo data with that many businesses.
    bool start(const QString &setupSql = {}, int seedSize = 0);
    // A setting for the gateway (BRONTAVELA_…); call before start().
    void setGatewaySetting(const QString &name, const QString &value) { m_gatewaySettings.insert(name, value); }
    // Another gateway executable than the build's (a benchmark comparing two); call before start().
    void setGatewayProgram(const QString &path) { m_gatewayProgram = path; }
    // The running gateway's process id (0: none).
    qint64 gatewayPid() const { return m_gateway.processId(); }
    void stop();
    QString errorString() const { return m_error; }
    // Distinct loopback ports free right now, below the range outgoing connections draw from.
    static QList<quint16> freePorts(int count);

    QUrl baseUrl() const;                        // http://127.0.0.1:<port>
    QUrl restUrl(const QString &pathAndQuery) const; // baseUrl + "/rest/v1/" + the already-encoded rest
    QByteArray anonKey() const;
    QByteArray serviceKey() const;
    QByteArray jwtSecret() const;

    // Superuser SQL. exec() runs statements; value() gives the first column of the first row.
    bool exec(const QString &sql, QString *error = nullptr);
    QByteArray value(const QString &sql, QString *error = nullptr);

    // Stops (SIGSTOP) or resumes every PostgreSQL process of the cluster: a database that hangs.
    bool pauseDatabase(bool paused);
    // Ends the gateway alone (down) or starts it again on the same port: the backend goes away
    // and comes back while a program runs. The database stays up throughout.
    bool setGatewayDown(bool down);

    // A user in auth.users; returns its id. A confirmed user gets a team of his own from the
    // schema; an unconfirmed one is in no team until he joins one.
    QString createUser(const QString &email, bool confirmed = true);
    // A signed access token for a user, as the auth server would issue it.
    QByteArray userToken(const QString &userId, qint64 ttlSecs = 3600, const QJsonObject &extraClaims = {}) const;

    // scripts/backend with these arguments, on this backend (`psql` runs a second session); its
    // output, and whether it succeeded.
    QString runScript(const QStringList &args, bool *ok);

private:
    bool startGateway(QString *error);

    QString m_error;
    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_pgPort = 0;
    quint16 m_gatewayPort = 0;
    QProcess m_gateway;
    QHash<QString, QString> m_gatewaySettings;
    QString m_gatewayProgram;
    std::unique_ptr<gateway::PgConnection> m_super;
    bool m_pgStarted = false;
};
