#pragma once

class AiConfig;

/** The assistant service of one view, over the process's assistant settings. */
class AiService
{
public:
    explicit AiService(const AiConfig &config);

    /** Whether a filter search can be asked: the cloud or the local endpoint is enabled. */
    [[nodiscard]] bool canSearch() const;

private:
    const AiConfig &m_config;
};
