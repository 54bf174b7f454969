#pragma once

#include "ai_config.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

/** The assistant's card of the settings page: both endpoints' status lines, speech and company. */
class AiSectionModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString cloudStatus READ cloudStatus NOTIFY changed)
    Q_PROPERTY(bool cloudEnabled READ cloudEnabled NOTIFY changed)
    Q_PROPERTY(QString localStatus READ localStatus NOTIFY changed)
    Q_PROPERTY(bool localEnabled READ localEnabled NOTIFY changed)
    Q_PROPERTY(bool speechOnDevice READ speechOnDevice NOTIFY changed)
    Q_PROPERTY(QString company READ company NOTIFY changed)

public:
    explicit AiSectionModel(QObject *parent = nullptr);

    /** "Ανενεργή", or the preset's label, the model (or "—") and the masked key when there is one. */
    [[nodiscard]] static QString statusLine(const AiEndpoint &endpoint);

    Q_INVOKABLE void setSpeechOnDevice(bool onDevice);
    Q_INVOKABLE void saveCompany(const QString &company);
    QCoro::Task<void> saveSpeechNow(bool onDevice);
    QCoro::Task<void> saveCompanyNow(QString company);

    [[nodiscard]] QString cloudStatus() const { return statusLine(AiConfig::instance().cloud()); }
    [[nodiscard]] bool cloudEnabled() const { return AiConfig::instance().cloud().enabled(); }
    [[nodiscard]] QString localStatus() const { return statusLine(AiConfig::instance().local()); }
    [[nodiscard]] bool localEnabled() const { return AiConfig::instance().local().enabled(); }
    [[nodiscard]] bool speechOnDevice() const { return AiConfig::instance().speechOnDevice(); }
    [[nodiscard]] QString company() const { return AiConfig::instance().company(); }

signals:
    void changed();
    void snack(const QString &text);
};

/**
 * The dialog of one endpoint: the presets it offers, the address, model and key fields, the
 * connection test and the save. A stored key stays unless a new one is typed.
 */
class EndpointDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** "cloud" or "local"; setting it starts the dialog from the stored endpoint. */
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(QStringList presetLabels READ presetLabels NOTIFY changed)
    Q_PROPERTY(int presetIndex READ presetIndex NOTIFY changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY changed)
    Q_PROPERTY(bool showFields READ showFields NOTIFY changed)
    Q_PROPERTY(bool showKey READ showKey NOTIFY changed)
    Q_PROPERTY(QString modelHint READ modelHint NOTIFY changed)
    Q_PROPERTY(QString keyHelp READ keyHelp NOTIFY changed)
    /** Why the address may not be used, translated, or empty text. */
    Q_PROPERTY(QString urlProblem READ urlProblem NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(QString testMessage READ testMessage NOTIFY changed)
    Q_PROPERTY(bool testOk READ testOk NOTIFY changed)
    Q_PROPERTY(bool canTest READ canTest NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    explicit EndpointDialogModel(QObject *parent = nullptr);

    /** The presets a target offers, in the enum's order. */
    [[nodiscard]] static QList<AiPreset> presetsFor(bool local);

    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void test();
    /** Stores what the dialog shows (the empty endpoint for none); false when nothing may be saved. */
    Q_INVOKABLE bool save();
    QCoro::Task<void> testNow();
    QCoro::Task<void> saveNow(AiEndpoint endpoint);

    /** The endpoint the fields describe now. */
    [[nodiscard]] AiEndpoint value() const;
    [[nodiscard]] QString target() const { return m_local ? QStringLiteral("local") : QStringLiteral("cloud"); }
    void setTarget(const QString &target);
    [[nodiscard]] QStringList presetLabels() const;
    [[nodiscard]] int presetIndex() const { return int(m_presets.indexOf(m_preset)); }
    [[nodiscard]] AiPreset preset() const { return m_preset; }
    [[nodiscard]] QString url() const { return m_url; }
    void setUrl(const QString &url);
    [[nodiscard]] QString model() const { return m_model; }
    void setModel(const QString &model);
    [[nodiscard]] QString key() const { return m_key; }
    void setKey(const QString &key);
    [[nodiscard]] bool showFields() const { return m_preset != AiPreset::none; }
    [[nodiscard]] bool showKey() const { return showFields() && !AiPresets::isLocal(m_preset); }
    [[nodiscard]] QString modelHint() const;
    [[nodiscard]] QString keyHelp() const;
    [[nodiscard]] QString urlProblem() const;
    [[nodiscard]] bool testing() const { return m_testing; }
    [[nodiscard]] QString testMessage() const { return m_testMessage; }
    [[nodiscard]] bool testOk() const { return m_testOk; }
    [[nodiscard]] bool canTest() const;
    [[nodiscard]] bool canSave() const;

signals:
    void changed();
    /** A save that did not reach the device's storage. */
    void saveFailed(const QString &text);

private:
    bool m_local = false;
    QList<AiPreset> m_presets = presetsFor(false);
    AiEndpoint m_edited;
    AiPreset m_preset = AiPreset::none;
    QString m_url;
    QString m_model;
    QString m_key;
    bool m_testing = false;
    QString m_testMessage;
    bool m_testOk = false;
    int m_testGeneration = 0;
};
