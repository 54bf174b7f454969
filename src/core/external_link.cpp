#include "external_link.h"

#include "config.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLinks, "brontavela.links")

namespace ExternalLinks {

namespace {
QString websiteDomain()
{
    QString host = QUrl(AppConfig::website()).host().toLower();
    if (host.startsWith(u"www."))
        host.remove(0, 4);
    return host;
}
} // namespace

const QStringList &trustedDomains()
{
    static const QStringList domains = [] {
        QStringList list{
            QStringLiteral("google.com"),           // maps, search and directions
            QStringLiteral("google.gr"),
            QStringLiteral("openstreetmap.org"),
            QStringLiteral("overturemaps.org"),     // the catalogue's open data
            QStringLiteral("businessportal.gr"),    // the business registry's public portal
            QStringLiteral("eprocurement.gov.gr"),  // public procurement records
            QStringLiteral("diavgeia.gov.gr"),      // transparency portal
            QStringLiteral("sorefsis.gr"),          // de minimis state-aid register (its open-data page)
            QStringLiteral("webgate.ec.europa.eu"), // state-aid transparency search
        };
        const QString own = websiteDomain();
        if (!own.isEmpty())
            list << own;
        return list;
    }();
    return domains;
}

LinkKind kindOf(const QUrl &link)
{
    if (!link.isValid())
        return LinkKind::refused;
    const QString scheme = link.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return LinkKind::web;
    if (scheme == u"mailto")
        return LinkKind::mail;
    if (scheme == u"tel")
        return LinkKind::phone;
    return LinkKind::refused;
}

bool isTrustedLink(const QUrl &link)
{
    const LinkKind kind = kindOf(link);
    if (kind == LinkKind::mail || kind == LinkKind::phone)
        return true;
    if (kind != LinkKind::web)
        return false;
    // Compared in the form the browser asks the network for, so a look-alike in other letters
    // never passes for a trusted domain.
    const QString host = link.host(QUrl::EncodeUnicode).toLower();
    if (host.isEmpty())
        return false;
    for (const QString &domain : trustedDomains()) {
        if (host == domain || host.endsWith(u'.' + domain))
            return true;
    }
    return false;
}

QString confirmationTarget(const QUrl &link)
{
    // The ASCII (punycode) form is the host the browser reaches: letters of other alphabets that
    // look like Latin ones show as what they are.
    const QString host = link.host(QUrl::EncodeUnicode);
    return host.isEmpty() ? link.toString() : host;
}

std::optional<QUrl> websiteUrl(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || kindOf(url) != LinkKind::web || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QUrl mailtoLink(const QString &address, const QString &subject, const QString &body)
{
    const QString trimmed = address.trimmed();
    const QString decoded = QUrl::fromPercentEncoding(trimmed.toUtf8());
    static const QRegularExpression separators(QStringLiteral("[?&,;\\r\\n]"));
    if (decoded.isEmpty() || decoded.contains(separators))
        return {};
    // Encoded by hand: a "?" or "&" typed into a text must not start a new field.
    QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(trimmed, "@");
    QList<QByteArray> fields;
    if (!subject.isEmpty())
        fields << "subject=" + QUrl::toPercentEncoding(subject);
    if (!body.isEmpty())
        fields << "body=" + QUrl::toPercentEncoding(body);
    if (!fields.isEmpty())
        encoded += '?' + fields.join('&');
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QUrl telLink(const QString &number)
{
    // A field may hold two numbers ("6942601815 / 6970830166", "… ή …"): only the first is dialled.
    static const QRegularExpression nextNumber(QStringLiteral(R"([/,;|\n]|\s(?:ή|or|και|and)\s)"),
                                               QRegularExpression::CaseInsensitiveOption);
    // An extension as written in the catalogue: "ext. 12", "εσωτ. 12", "x12".
    static const QRegularExpression extension(
        QStringLiteral(R"((?:\bext(?:ension)?|\bεσωτ(?:ερικό)?|(?<=\d|\s)x)\.?\s*:?\s*(\d+))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString first = number.trimmed();
    const QRegularExpressionMatch next = nextNumber.match(first);
    if (next.hasMatch() && next.capturedStart() > 0)
        first.truncate(next.capturedStart());
    QString ext;
    const QRegularExpressionMatch marked = extension.match(first);
    if (marked.hasMatch()) {
        ext = marked.captured(1);
        first.truncate(marked.capturedStart());
    }
    QString dialable;
    const QString written = first.trimmed();
    for (const QChar c : written) {
        if (c.isDigit() && c.unicode() < 128)
            dialable.append(c);
        else if ((c == u'*' || c == u'#') || (c == u'+' && dialable.isEmpty()))
            dialable.append(c);
    }
    // Letters only (or a lone "+") leave nothing to dial: no link rather than an empty "tel:".
    if (!std::any_of(dialable.cbegin(), dialable.cend(), [](QChar c) { return c.isDigit(); }))
        return {};
    if (!ext.isEmpty())
        dialable += QStringLiteral(";ext=") + ext; // RFC 3966
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(dialable);
    return url;
}

} // namespace ExternalLinks

LinkLauncher::~LinkLauncher() = default;
LinkConfirmer::~LinkConfirmer() = default;

namespace {
class DesktopLauncher final : public LinkLauncher
{
public:
    bool open(const QUrl &link) override { return QDesktopServices::openUrl(link); }
};
} // namespace

LinkLauncher &LinkLauncher::system()
{
    static DesktopLauncher launcher;
    return launcher;
}

QCoro::Task<bool> openExternalLink(QUrl link, LinkConfirmer &confirmer, LinkLauncher &launcher)
{
    if (ExternalLinks::kindOf(link) == LinkKind::refused) {
        qCWarning(lcLinks) << "a link of scheme" << link.scheme() << "was refused";
        co_return false;
    }
    if (!ExternalLinks::isTrustedLink(link)) {
        const bool confirmed = co_await confirmer.confirm(link, ExternalLinks::confirmationTarget(link));
        if (!confirmed)
            co_return false;
    }
    co_return launcher.open(link);
}
