#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

/** The request dialect of a provider. */
enum class AiApi { anthropic, openAiCompatible };

/** The provider presets, in the order the settings offer them. */
enum class AiPreset { none, claude, openai, gemini, mistral, ollama, lmStudio, custom };

namespace AiPresets {
/** The constant whose name equals the text exactly; anything else (or none) gives none. */
[[nodiscard]] AiPreset parse(const std::optional<QString> &name);
/** The stored form: the constant's name. */
[[nodiscard]] QString name(AiPreset preset);
/** A model server on this computer: needs no key. */
[[nodiscard]] bool isLocal(AiPreset preset);
[[nodiscard]] AiApi api(AiPreset preset);
} // namespace AiPresets

/** One configured endpoint. */
struct AiEndpoint
{
    AiPreset preset = AiPreset::none;
    QString url;
    QString model;
    QString apiKey;

    /** Whether the endpoint may be called at all. */
    [[nodiscard]] bool enabled() const;
    friend bool operator==(const AiEndpoint &, const AiEndpoint &) = default;
};

/** Where the assistant's settings live: device preferences, and the secure store for the key. */
class AiConfigStorage
{
public:
    virtual ~AiConfigStorage();
    /** The text under a preference key, none when nothing is stored; throws when unreadable. */
    virtual QCoro::Task<std::optional<QString>> readText(const QString &key) = 0;
    /** The bool under a preference key, none when nothing is stored; throws when unreadable. */
    virtual QCoro::Task<std::optional<bool>> readBool(const QString &key) = 0;
    /** The secure store's entry, none when absent; throws when the store fails. */
    virtual QCoro::Task<std::optional<QString>> readSecret(const QString &key) = 0;
};

/** The assistant's settings on this device; one object for the process. */
class AiConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasCloud READ hasCloud NOTIFY changed)
    Q_PROPERTY(bool hasLocal READ hasLocal NOTIFY changed)
    Q_PROPERTY(QString company READ company NOTIFY changed)
    Q_PROPERTY(bool speechOnDevice READ speechOnDevice NOTIFY changed)
public:
    [[nodiscard]] static AiConfig &instance();

    /** Reads every stored value; never fails: reading stops at the first failure, defaults stay. */
    QCoro::Task<> load(AiConfigStorage &storage);

    [[nodiscard]] AiEndpoint cloud() const { return m_cloud; }
    [[nodiscard]] AiEndpoint local() const { return m_local; }
    [[nodiscard]] QString company() const { return m_company; }
    [[nodiscard]] bool speechOnDevice() const { return m_speechOnDevice; }
    [[nodiscard]] bool hasCloud() const { return m_cloud.enabled(); }
    [[nodiscard]] bool hasLocal() const { return m_local.enabled(); }

    /** The form in which a stored key is shown. */
    [[nodiscard]] static QString masked(const QString &key);

    /** A fresh object with the defaults, for tests; the application uses instance(). */
    explicit AiConfig(QObject *parent = nullptr);

signals:
    void changed();

private:
    AiEndpoint m_cloud;
    AiEndpoint m_local;
    QString m_company;
    bool m_speechOnDevice = false;
};
