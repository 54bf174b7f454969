#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <QList>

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
/** The text of the provider list, before translation. */
[[nodiscard]] QString labelText(AiPreset preset);
/** labelText through the interface language. */
[[nodiscard]] QString label(AiPreset preset);
/** The preset's own base URL without a trailing "/", or empty text (none, custom). */
[[nodiscard]] QString baseUrl(AiPreset preset);
[[nodiscard]] QString defaultModel(AiPreset preset);
[[nodiscard]] QList<AiPreset> all();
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
    /**
     * Why the URL may not be used, in Greek, or empty text when it may: a key or a note must never
     * travel in clear, and what a local preset is told stays on this computer. A cloud (or custom)
     * URL must be https; a local preset's URL must name a loopback host (127.0.0.0/8, ::1,
     * localhost). The preset none has no rule, since it is never called.
     */
    [[nodiscard]] QString urlProblem() const;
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
    /** Writing and removing throw when the store fails; removing an absent entry succeeds. */
    virtual QCoro::Task<> writeText(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<> writeBool(const QString &key, bool value) = 0;
    virtual QCoro::Task<> writeSecret(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<> removeSecret(const QString &key) = 0;
};

/** The assistant's settings on this device; one object for the process. */
class AiConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasCloud READ hasCloud NOTIFY changed)
    Q_PROPERTY(bool hasLocal READ hasLocal NOTIFY changed)
    Q_PROPERTY(QString company READ company NOTIFY changed)
    Q_PROPERTY(bool speechOnDevice READ speechOnDevice NOTIFY changed)
    Q_PROPERTY(bool hasCloudKey READ hasCloudKey NOTIFY changed)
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

    /** Whether a cloud key is stored; the interface shows this, never the key. */
    [[nodiscard]] bool hasCloudKey() const { return !m_cloud.apiKey.isEmpty(); }

    /**
     * Each save sets the value in memory, writes it and then notifies; a failed write reaches the
     * caller with the new value kept in memory and no notification. An endpoint whose URL breaks
     * the rules of AiEndpoint::urlProblem is refused with an AiException before anything changes.
     * The storage must outlive the returned task.
     */
    QCoro::Task<> saveCloud(AiEndpoint endpoint, AiConfigStorage &storage);
    /** The local endpoint never keeps a key: one given here is dropped. */
    QCoro::Task<> saveLocal(AiEndpoint endpoint, AiConfigStorage &storage);
    QCoro::Task<> saveCompany(QString company, AiConfigStorage &storage);
    QCoro::Task<> saveSpeechOnDevice(bool onDevice, AiConfigStorage &storage);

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
