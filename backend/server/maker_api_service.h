#pragma once

#include "service.h"

namespace gateway {

// The maker's company checks (/licensing/v1/checks/vies and /sanctions), answered from the local
// registry and sanctions tables for a signed-in user; 429 once the day's allowance is used up.
class ChecksService : public Service {
public:
    QString prefix() const override { return QStringLiteral("/licensing/v1/checks"); }
    HttpResponse handle(const HttpRequest &request, GatewayContext &context) override;
};

// The maker's static site data: /site-data/kad-industry-stats.json, built from the local table.
class SiteDataService : public Service {
public:
    QString prefix() const override { return QStringLiteral("/site-data"); }
    HttpResponse handle(const HttpRequest &request, GatewayContext &context) override;
};

// The maker's release channel as files of one folder: the signed manifest under
// /updates/brontavela/ and the installers under /downloads/, each by a plain file name only.
class ReleaseFilesService : public Service {
public:
    ReleaseFilesService(QString prefix, QString subfolder) : m_prefix(std::move(prefix)), m_subfolder(std::move(subfolder)) {}
    QString prefix() const override { return m_prefix; }
    HttpResponse handle(const HttpRequest &request, GatewayContext &context) override;
    bool usesDatabase(const HttpRequest &) const override { return false; }

private:
    QString m_prefix;
    QString m_subfolder;
};

} // namespace gateway
