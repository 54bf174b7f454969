#include "ai_config.h"

#include <QLoggingCategory>

#include <array>

Q_LOGGING_CATEGORY(lcAiConfig, "brontavela.ai.config")

namespace AiPresets {

namespace {
constexpr std::array names{u"none", u"claude", u"openai", u"gemini", u"mistral", u"ollama", u"lmStudio", u"custom"};
}

AiPreset parse(const std::optional<QString> &name)
{
    if (!name)
        return AiPreset::none;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (*name == QStringView(names[i]))
            return AiPreset(i);
    }
    return AiPreset::none;
}

QString name(AiPreset preset) { return QStringView(names[std::size_t(preset)]).toString(); }

bool isLocal(AiPreset preset) { return preset == AiPreset::ollama || preset == AiPreset::lmStudio; }

AiApi api(AiPreset preset) { return preset == AiPreset::claude ? AiApi::anthropic : AiApi::openAiCompatible; }

} // namespace AiPresets

bool AiEndpoint::enabled() const
{
    return preset != AiPreset::none && !url.isEmpty() && !model.isEmpty()
        && (AiPresets::isLocal(preset) || !apiKey.isEmpty());
}

AiConfigStorage::~AiConfigStorage() = default;

AiConfig::AiConfig(QObject *parent)
    : QObject(parent)
{
}

AiConfig &AiConfig::instance()
{
    static AiConfig *config = new AiConfig;
    return *config;
}

QCoro::Task<> AiConfig::load(AiConfigStorage &storage)
{
    try {
        AiEndpoint cloud;
        cloud.preset = AiPresets::parse(co_await storage.readText(QStringLiteral("ai.cloud.preset")));
        cloud.url = (co_await storage.readText(QStringLiteral("ai.cloud.url"))).value_or(QString());
        cloud.model = (co_await storage.readText(QStringLiteral("ai.cloud.model"))).value_or(QString());
        cloud.apiKey = (co_await storage.readSecret(QStringLiteral("ai.cloud.key"))).value_or(QString());
        m_cloud = cloud;

        AiEndpoint local;
        local.preset = AiPresets::parse(co_await storage.readText(QStringLiteral("ai.local.preset")));
        local.url = (co_await storage.readText(QStringLiteral("ai.local.url"))).value_or(QString());
        local.model = (co_await storage.readText(QStringLiteral("ai.local.model"))).value_or(QString());
        m_local = local;

        m_company = (co_await storage.readText(QStringLiteral("ai.company"))).value_or(QString());
        m_speechOnDevice = (co_await storage.readBool(QStringLiteral("ai.speech.onDevice.v2"))).value_or(false);
    } catch (const std::exception &error) {
        qCInfo(lcAiConfig) << "assistant settings partly read:" << error.what();
    } catch (...) {
        qCInfo(lcAiConfig) << "assistant settings partly read";
    }
    emit changed();
}

QString AiConfig::masked(const QString &key)
{
    const QString dots = QStringLiteral("••••");
    return key.size() > 4 ? dots + key.right(4) : dots;
}
