#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/** The backend base the process talks to, chosen once at start-up. */
namespace ServerUrl {

struct Choice
{
    /** The base URL handed to the backend client. */
    QString baseUrl;
    /** The accepted override; none when the built-in default is used. */
    std::optional<QString> override;
    /** Why a given override was not used; empty when none was given or it was used. */
    QString refusal;
    /** The same for the user: a Greek text for I18n::trf and its arguments (a host or a scheme). */
    QString notice;
    QStringList noticeArgs;
};

/**
 * The base URL from the "server" preference: used unchanged when it is an absolute https URL with a
 * host (plain http only for a loopback host), else the built-in default.
 */
[[nodiscard]] Choice choose(const std::optional<QString> &preference, const QString &defaultUrl);
/** Scheme, host and port, without path, query or trailing slash. */
[[nodiscard]] QString originOf(const QString &baseUrl);
/** Whether the host is this machine. */
[[nodiscard]] bool isLoopbackHost(const QString &host);

/** The process-wide override (none: the built-in default); set once by start-up. */
[[nodiscard]] std::optional<QString> serverUrl();
/** Sets the override; only the first call counts. */
void setServerUrl(const std::optional<QString> &url);
/** Forgets the override again (tests). */
void resetForTests();

} // namespace ServerUrl
