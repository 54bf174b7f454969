#pragma once

#include "date_time.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

class BackendClient;
class HttpClient;

/** A company check that the maker's API server refused or could not run, with the sentence to show. */
class ChecksException : public std::exception
{
public:
    explicit ChecksException(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

/** The VAT number in the EU's VIES service. */
struct ViesCheck
{
    bool available = false; ///< false when the business has no VAT number to check
    bool valid = false;     ///< active for intra-EU trade
    std::optional<QString> name;
    std::optional<QString> address;
    std::optional<DateTime> checkedAt;

    /** The result for a business without a VAT number. */
    [[nodiscard]] static ViesCheck withoutAfm() { return {}; }
    [[nodiscard]] static ViesCheck fromJson(const QJsonObject &json);
};

enum class DebtorState { ok, noAfm, limit };

/** The tax authority's public list of large debtors. */
struct DebtorCheck
{
    DebtorState state = DebtorState::ok;
    std::optional<double> total;
    std::optional<double> stateAmount;
    std::optional<double> efka;
    std::optional<QString> asOf;

    [[nodiscard]] static DebtorCheck fromJson(const QJsonObject &json);
};

struct SanctionsMatch
{
    QString name;
    bool exact = false;
    std::optional<QString> list;
    std::optional<QString> program;

    [[nodiscard]] static SanctionsMatch fromJson(const QJsonObject &json);
};

/** The EU, UN and US sanctions lists screened by company name. */
struct SanctionsCheck
{
    QList<SanctionsMatch> matches;

    [[nodiscard]] QList<SanctionsMatch> exact() const;
    [[nodiscard]] QList<SanctionsMatch> similar() const;
    [[nodiscard]] static SanctionsCheck fromJson(const QJsonObject &json);
};

/** The source line under the checks box. */
[[nodiscard]] QString checksAttribution();

/** How long each check may stay silent before it is given up. */
struct ChecksTimeouts
{
    std::chrono::milliseconds vies{40000};
    std::chrono::milliseconds sanctions{30000};
};

/**
 * Runs the checks box's three checks: VIES and sanctions on the maker's API server, on the
 * backend's base (the "server" preference or the built-in default), and the large-debtor list
 * through a procedure. Keeps no state; made per use.
 */
class ChecksRepository
{
public:
    using Timeouts = ChecksTimeouts;

    /** The API base defaults to the backend client's base URL. */
    ChecksRepository(BackendClient *client, HttpClient *http, std::optional<QUrl> apiBase = std::nullopt,
                     Timeouts timeouts = {});

    /** Throws ChecksException when the check was refused or failed; time-outs and network errors as they are. */
    [[nodiscard]] QCoro::Task<ViesCheck> vies(QString businessId) const;
    /** None when the procedure's answer is not an object. */
    [[nodiscard]] QCoro::Task<std::optional<DebtorCheck>> debtor(QString businessId) const;
    [[nodiscard]] QCoro::Task<SanctionsCheck> sanctions(QString name) const;

private:
    [[nodiscard]] QCoro::Task<QJsonObject> check(QString path, QString key, QString value,
                                                 std::chrono::milliseconds timeout, QString unavailable) const;

    BackendClient *m_client;
    HttpClient *m_http;
    QUrl m_apiBase;
    Timeouts m_timeouts;
};
