#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

/** How a link may be opened. */
enum class LinkKind { web, mail, phone, refused };

namespace ExternalLinks {

/** The well-known domains whose links (and sub-domains' links) open without a confirmation. */
[[nodiscard]] const QStringList &trustedDomains();
/** Only http and https reach the browser; mailto and tel their own handlers; nothing else opens. */
[[nodiscard]] LinkKind kindOf(const QUrl &link);
/** True for mailto and tel links and for web links to a trusted domain or one of its sub-domains. */
[[nodiscard]] bool isTrustedLink(const QUrl &link);
/** What the confirmation shows: the link's host in its ASCII form, or the whole link when it has none. */
[[nodiscard]] QString confirmationTarget(const QUrl &link);
/**
 * A business's own web address as a link: only an http or https address with a host. A
 * "website" of another scheme (mailto, tel, …) is no website and gives none.
 */
[[nodiscard]] std::optional<QUrl> websiteUrl(const QString &address);

/**
 * A mailto link to one address, the address, subject and body percent-encoded. An empty link when
 * the address (trimmed, percent-decoded) is empty or holds "?", "&", ",", ";", CR or LF: a stored
 * address must not add recipients, header fields or a body of its own.
 */
[[nodiscard]] QUrl mailtoLink(const QString &address, const QString &subject = {}, const QString &body = {});
/**
 * A tel link of the first number's dialable characters (digits, a leading "+", "*" and "#"); a
 * second number after "/", ",", ";" or "ή" is left out, a written extension becomes ";ext=".
 * An empty link when the number holds no digit at all.
 */
[[nodiscard]] QUrl telLink(const QString &number);

} // namespace ExternalLinks

/** Hands a link to the operating system; behind an interface so tests can record instead. */
class LinkLauncher
{
public:
    virtual ~LinkLauncher();
    /** True when the link was handed over. */
    virtual bool open(const QUrl &link) = 0;
    /** The operating system's default handlers. */
    [[nodiscard]] static LinkLauncher &system();
};

/** Asks the user whether an untrusted link may open. */
class LinkConfirmer
{
public:
    virtual ~LinkConfirmer();
    /** Completes with true only on the explicit confirmation; any other ending is a refusal. */
    virtual QCoro::Task<bool> confirm(const QUrl &link, const QString &target) = 0;
};

/**
 * Opens a link of a business or a public record: refused schemes never open, untrusted web links
 * open only after the user confirmed. False when declined, refused or not handed over.
 */
QCoro::Task<bool> openExternalLink(QUrl link, LinkConfirmer &confirmer, LinkLauncher &launcher);
