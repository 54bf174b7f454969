#include "maker_api_service.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace gateway {

namespace {

HttpResponse message(int status, const QString &text)
{
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("message"), text}});
}

QString queryValue(const HttpRequest &request, const QString &key)
{
    for (const auto &[k, v] : request.queryItems()) {
        if (k == key)
            return v;
    }
    return {};
}

// Runs one function of the database that answers JSON text; a null answer is the quota refusal.
HttpResponse answerFrom(GatewayContext &context, const RequestIdentity &identity, const HttpRequest &request,
                        const QByteArray &sql, const PgParams &params, bool readOnly)
{
    const auto tx = context.run(identity, readOnly, request, {sql, params});
    if (!tx.ok)
        return context.errorResponse(tx.error, identity);
    if (tx.result.rows() != 1 || tx.result.isNull(0, 0))
        return message(429, QStringLiteral("Daily check limit reached"));
    return HttpResponse::json(200, tx.result.value(0, 0));
}

} // namespace

HttpResponse ChecksService::handle(const HttpRequest &request, GatewayContext &context)
{
    if (request.method != "GET")
        return message(405, QStringLiteral("Only GET is served here"));
    auto identified = context.identify(request);
    if (auto *refusal = std::get_if<HttpResponse>(&identified))
        return *refusal;
    const RequestIdentity identity = std::get<RequestIdentity>(identified);
    if (identity.isAnonymous(context.config()))
        return message(401, QStringLiteral("Sign in to run company checks"));
    // "lang" only changes the language of the hosted service's texts; the local answers have none.
    if (request.path == prefix() + QLatin1String("/vies")) {
        const QString vat = queryValue(request, QStringLiteral("vat"));
        return answerFrom(context, identity, request, "select public.vies_check($1)::text", {vat.toUtf8()}, false);
    }
    if (request.path == prefix() + QLatin1String("/sanctions")) {
        const QString name = queryValue(request, QStringLiteral("name"));
        return answerFrom(context, identity, request, "select public.sanctions_screen($1)::text", {name.toUtf8()},
                          false);
    }
    return message(404, QStringLiteral("No such check"));
}

HttpResponse SiteDataService::handle(const HttpRequest &request, GatewayContext &context)
{
    if (request.method != "GET" && request.method != "HEAD")
        return message(405, QStringLiteral("Only GET is served here"));
    if (request.path != prefix() + QLatin1String("/kad-industry-stats.json"))
        return message(404, QStringLiteral("No such file"));
    // A static file: no key or token needed.
    RequestIdentity anonymous;
    anonymous.role = context.config().anonRole;
    anonymous.claims.insert(QStringLiteral("role"), anonymous.role);
    return answerFrom(context, anonymous, request, "select public.industry_stats_file()::text", {}, true);
}

HttpResponse ReleaseFilesService::handle(const HttpRequest &request, GatewayContext &context)
{
    if (request.method != "GET")
        return message(405, QStringLiteral("Only GET is served here"));
    const QString folder = context.config().updatesDir;
    // One plain name below the prefix: no folders, no dots in front, nothing that leaves the folder.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.+_-]*$"));
    const QString name = request.path.mid(m_prefix.size() + 1);
    if (folder.isEmpty() || !request.path.startsWith(m_prefix + u'/') || !plainName.match(name).hasMatch())
        return message(404, QStringLiteral("No such file"));
    QFile file(QDir(folder).filePath(m_subfolder + u'/' + name));
    if (!file.open(QIODevice::ReadOnly))
        return message(404, QStringLiteral("No such file"));
    HttpResponse response;
    response.status = 200;
    response.contentType = name.endsWith(u".json") ? "application/json" : "application/octet-stream";
    response.body = file.readAll();
    return response;
}

} // namespace gateway
