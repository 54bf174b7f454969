#pragma once

#include "gateway_context.h"
#include "http_types.h"

namespace gateway {

// One service behind the gateway (REST data API, auth, …). Services are tried in the order
// they were added; the first whose prefix matches the path answers.
class Service {
public:
    virtual ~Service() = default;
    virtual QString prefix() const = 0; // e.g. "/rest/v1"
    virtual HttpResponse handle(const HttpRequest &request, GatewayContext &context) = 0;
    // Whether answering may touch the database. Requests that never do (health, static files) are
    // served apart from the database workers, so a hung database cannot hold them.
    virtual bool usesDatabase(const HttpRequest &) const { return true; }
};

} // namespace gateway
