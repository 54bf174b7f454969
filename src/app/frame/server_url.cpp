#include "server_url.h"

#include <QHostAddress>

namespace ServerUrl {

namespace {
struct State
{
    bool set = false;
    std::optional<QString> url;
};
State &state()
{
    static State s;
    return s;
}
} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

Choice choose(const std::optional<QString> &preference, const QString &defaultUrl)
{
    Choice choice{defaultUrl, std::nullopt, {}};
    if (!preference)
        return choice;
    const QString text = preference->trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (text.isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty()) {
        choice.refusal = QStringLiteral("the \"server\" preference is not an absolute URL with a host");
        choice.notice = QStringLiteral("Η ρύθμιση «server» αγνοήθηκε: δεν είναι πλήρης διεύθυνση (https://…). Συνδέεσαι στον προεπιλεγμένο διακομιστή.");
    } else if (scheme == u"https") {
        choice.baseUrl = text;
        choice.override = text;
    } else if (scheme == u"http" && isLoopbackHost(url.host())) {
        choice.baseUrl = text;
        choice.override = text;
    } else if (scheme == u"http") {
        // Said by host only: the value may carry credentials or a token in its path or query.
        choice.refusal = QStringLiteral("the \"server\" preference uses plain http to %1, which is not this machine")
                             .arg(url.host());
        choice.notice = QStringLiteral("Η ρύθμιση «server» αγνοήθηκε: το {0} δεν είναι αυτός ο υπολογιστής και το http δεν κρυπτογραφεί τη σύνδεση (χρειάζεται https). Συνδέεσαι στον προεπιλεγμένο διακομιστή.");
        choice.noticeArgs = {url.host()};
    } else {
        choice.refusal = QStringLiteral("the \"server\" preference has the scheme %1; only https is used").arg(scheme);
        choice.notice = QStringLiteral("Η ρύθμιση «server» αγνοήθηκε: χρησιμοποιείται μόνο https, όχι {0}. Συνδέεσαι στον προεπιλεγμένο διακομιστή.");
        choice.noticeArgs = {scheme};
    }
    return choice;
}

QString originOf(const QString &baseUrl)
{
    const QUrl url(baseUrl);
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

std::optional<QString> serverUrl() { return state().url; }

void setServerUrl(const std::optional<QString> &url)
{
    if (state().set)
        return;
    state() = {true, url};
}

void resetForTests() { state() = {}; }

} // namespace ServerUrl
