#include "ai_service.h"

#include "ai_config.h"

AiService::AiService(const AiConfig &config)
    : m_config(config)
{
}

bool AiService::canSearch() const { return m_config.hasCloud() || m_config.hasLocal(); }
