#pragma once

#include <QString>

#include <exception>
#include <optional>

/** What kind of failure stopped a backend or network call, as far as the user can act on it. */
/** What went wrong; `refused` is data the database does not accept (a limit, a check): retrying cannot help. */
enum class ConnectionFailure { network, timeout, session, permission, server, refused, unknown };

/** Sorts a caught error into its kind; anything unrecognised (or nothing) is unknown. */
[[nodiscard]] ConnectionFailure classifyConnectionError(const std::exception_ptr &error) noexcept;
[[nodiscard]] ConnectionFailure classifyConnectionError(const std::exception &error) noexcept;

/** The Greek source sentence of a kind, before translation. */
[[nodiscard]] QString connectionFailureText(ConnectionFailure kind);
/** The sentence of the error's kind in the interface language. */
[[nodiscard]] QString connectionMessage(const std::exception_ptr &error);
[[nodiscard]] QString connectionMessage(const std::exception &error);

/**
 * Texts the user typed and could not save yet, per scope and business, kept in memory for the
 * life of the process so that reopening a screen brings them back.
 */
class ConnectionDrafts
{
public:
    /** Stores the text, replacing an older draft, and returns it. */
    static QString put(const QString &scope, const QString &businessId, const QString &text);
    [[nodiscard]] static std::optional<QString> read(const QString &scope, const QString &businessId);
    /** Forgets the draft only when it still equals the text just saved. */
    static void acknowledge(const QString &scope, const QString &businessId, const QString &savedText);
};
