#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

/** Base of every failure the backend client, the HTTP layer and the secure stores throw. */
class BackendError : public std::exception
{
public:
    explicit BackendError(QString message);
    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

/** The connection failed before an answer arrived: refused, reset, DNS, TLS handshake, socket. */
class NetworkError : public BackendError
{
public:
    /** qtCode is the QNetworkReply/QAbstractSocket error number when one caused it, else -1. */
    NetworkError(QString message, int qtCode = -1);
    [[nodiscard]] int qtCode() const noexcept { return m_qtCode; }

private:
    int m_qtCode;
};

/** No answer (or no further bytes) within the request's time-out. */
class TimeoutError : public BackendError
{
public:
    using BackendError::BackendError;
};

/** An error answer of the REST data API (tables and procedures). */
class DatabaseError : public BackendError
{
public:
    /** With a body that is not a JSON error object, code is the HTTP status as text. */
    DatabaseError(QString code, QString message, QString details = {}, QString hint = {},
                  int httpStatus = 0);
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    [[nodiscard]] const QString &details() const noexcept { return m_details; }
    [[nodiscard]] const QString &hint() const noexcept { return m_hint; }
    [[nodiscard]] int httpStatus() const noexcept { return m_httpStatus; }

    /** Builds the error from an HTTP error answer of the REST data API. */
    [[nodiscard]] static DatabaseError fromResponse(int httpStatus, const QByteArray &body);

private:
    QString m_code;
    QString m_details;
    QString m_hint;
    int m_httpStatus;
};

/** An error of the authentication server or of the auth client's own checks. */
class AuthError : public BackendError
{
public:
    enum class Kind {
        Api,            ///< the server answered with an error
        WeakPassword,   ///< the server refused the password; reasons() says why
        SessionMissing, ///< the operation needs a session and there is none
        InvalidToken,   ///< a stored or received token could not be read
        Pkce,           ///< a code exchange without a stored verifier
        Unknown,        ///< an answer the client could not make sense of
    };

    AuthError(Kind kind, QString message, std::optional<int> status = std::nullopt,
              QString code = {}, QStringList reasons = {});
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    /** The HTTP status of the answer; none for errors raised by the client itself. */
    [[nodiscard]] std::optional<int> status() const noexcept { return m_status; }
    /** The status as decimal text, or empty without one. */
    [[nodiscard]] QString statusText() const;
    /** The server's error code ("invalid_credentials", "otp_expired", …), possibly empty. */
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    [[nodiscard]] const QStringList &reasons() const noexcept { return m_reasons; }
    /** 5xx and 520–530 answers: the server may succeed later, so a session is kept. */
    [[nodiscard]] bool isRetryable() const noexcept;

    /**
     * Builds the error from an HTTP error answer; reads both body shapes ({code, message} and
     * {code: int, error_code, msg}) and the x-sb-error-code header when given.
     */
    [[nodiscard]] static AuthError fromResponse(int httpStatus, const QByteArray &body,
                                                const QByteArray &errorCodeHeader = {});

private:
    Kind m_kind;
    std::optional<int> m_status;
    QString m_code;
    QStringList m_reasons;
};

/** An auth request that never got an answer (the connection failed); the session is kept. */
class AuthRetryableError : public AuthError
{
public:
    explicit AuthRetryableError(QString message);
};

/** The operating system's secure credential store failed or refused the operation. */
class SecureStoreError : public BackendError
{
public:
    using BackendError::BackendError;
};
