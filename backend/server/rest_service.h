#pragma once

#include "service.h"

namespace gateway {

// The REST data API: /rest/v1/<table> and /rest/v1/rpc/<function>.
class RestService final : public Service {
public:
    QString prefix() const override { return QStringLiteral("/rest/v1"); }
    HttpResponse handle(const HttpRequest &request, GatewayContext &context) override;
};

} // namespace gateway
