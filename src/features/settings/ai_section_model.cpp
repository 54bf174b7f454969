#include "ai_section_model.h"

#include "ai_errors.h"
#include "ai_service.h"
#include "i18n.h"
#include "settings_services.h"

#include <QPointer>

namespace {

/** The storage the application set, or a failure the caller reports. */
AiConfigStorage &storage()
{
    AiConfigStorage *storage = SettingsServices::aiStorage();
    if (!storage)
        throw AiException(QStringLiteral("Οι ρυθμίσεις AI δεν μπορούν να αποθηκευτούν σε αυτή τη συσκευή"));
    return *storage;
}

QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AiException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

QString saveFailure(const std::exception_ptr &failure)
{
    return I18n::trf(QStringLiteral("Δεν αποθηκεύτηκε: {0}"), {failureText(failure)});
}

} // namespace

AiSectionModel::AiSectionModel(QObject *parent) : QObject(parent)
{
    connect(&AiConfig::instance(), &AiConfig::changed, this, &AiSectionModel::changed);
}

QString AiSectionModel::statusLine(const AiEndpoint &endpoint)
{
    if (endpoint.preset == AiPreset::none)
        return I18n::tr(QStringLiteral("Ανενεργή"));
    QString line = AiPresets::label(endpoint.preset) + QStringLiteral(" · ")
                   + (endpoint.model.isEmpty() ? QStringLiteral("—") : endpoint.model);
    if (!endpoint.apiKey.isEmpty())
        line += QStringLiteral(" · ") + AiConfig::masked(endpoint.apiKey);
    return line;
}

void AiSectionModel::setSpeechOnDevice(bool onDevice)
{
    if (onDevice != speechOnDevice())
        saveSpeechNow(onDevice);
}

void AiSectionModel::saveCompany(const QString &company)
{
    if (company.trimmed() != AiConfig::instance().company())
        saveCompanyNow(company);
}

QCoro::Task<void> AiSectionModel::saveSpeechNow(bool onDevice)
{
    QPointer<AiSectionModel> self(this);
    QString failure;
    try {
        co_await AiConfig::instance().saveSpeechOnDevice(onDevice, storage());
    } catch (...) {
        failure = saveFailure(std::current_exception());
    }
    if (self && !failure.isEmpty())
        emit self->snack(failure);
}

QCoro::Task<void> AiSectionModel::saveCompanyNow(QString company)
{
    QPointer<AiSectionModel> self(this);
    QString failure;
    try {
        co_await AiConfig::instance().saveCompany(company, storage());
    } catch (...) {
        failure = saveFailure(std::current_exception());
    }
    if (self && !failure.isEmpty())
        emit self->snack(failure);
}

EndpointDialogModel::EndpointDialogModel(QObject *parent) : QObject(parent) {}

QList<AiPreset> EndpointDialogModel::presetsFor(bool local)
{
    QList<AiPreset> presets{AiPreset::none};
    for (AiPreset preset : AiPresets::all()) {
        if (preset != AiPreset::none && AiPresets::isLocal(preset) == local)
            presets.append(preset);
    }
    return presets;
}

void EndpointDialogModel::setTarget(const QString &target)
{
    m_local = target == u"local";
    m_presets = presetsFor(m_local);
    m_edited = m_local ? AiConfig::instance().local() : AiConfig::instance().cloud();
    m_preset = m_presets.contains(m_edited.preset) ? m_edited.preset : m_presets.first();
    m_url = m_edited.url;
    m_model = m_edited.model;
    m_key.clear();
    m_testing = false;
    m_testMessage.clear();
    m_testOk = false;
    ++m_testGeneration;
    emit changed();
}

QStringList EndpointDialogModel::presetLabels() const
{
    QStringList labels;
    for (AiPreset preset : m_presets)
        labels.append(preset == AiPreset::none ? QStringLiteral("—") : AiPresets::label(preset));
    return labels;
}

void EndpointDialogModel::choose(int index)
{
    m_preset = index >= 0 && index < m_presets.size() ? m_presets.at(index) : AiPreset::none;
    if (const QString base = AiPresets::baseUrl(m_preset); !base.isEmpty())
        m_url = base;
    if (const QString model = AiPresets::defaultModel(m_preset); !model.isEmpty())
        m_model = model;
    m_testMessage.clear();
    emit changed();
}

void EndpointDialogModel::setUrl(const QString &url)
{
    if (url != m_url) {
        m_url = url;
        emit changed();
    }
}

void EndpointDialogModel::setModel(const QString &model)
{
    if (model != m_model) {
        m_model = model;
        emit changed();
    }
}

void EndpointDialogModel::setKey(const QString &key)
{
    if (key != m_key) {
        m_key = key;
        emit changed();
    }
}

AiEndpoint EndpointDialogModel::value() const
{
    AiEndpoint endpoint;
    endpoint.preset = m_preset;
    QString url = m_url.trimmed();
    while (url.endsWith(u'/'))
        url.chop(1);
    endpoint.url = url;
    endpoint.model = m_model.trimmed();
    if (m_preset != AiPreset::none && !AiPresets::isLocal(m_preset))
        endpoint.apiKey = m_key.trimmed().isEmpty() ? m_edited.apiKey : m_key.trimmed();
    return endpoint;
}

QString EndpointDialogModel::modelHint() const
{
    if (m_preset == AiPreset::claude)
        return AiPresets::defaultModel(AiPreset::claude);
    if (m_preset == AiPreset::ollama)
        return I18n::tr(QStringLiteral("π.χ. llama3.1, qwen2.5"));
    return I18n::tr(QStringLiteral("όπως το ορίζει ο πάροχος"));
}

QString EndpointDialogModel::keyHelp() const
{
    if (!m_edited.apiKey.isEmpty())
        return I18n::trf(QStringLiteral("Αποθηκευμένο: {0}. Άφησέ το κενό για να μείνει το ίδιο."),
                         {AiConfig::masked(m_edited.apiKey)});
    return I18n::tr(QStringLiteral("Φυλάσσεται κρυπτογραφημένο σε αυτή τη συσκευή."));
}

QString EndpointDialogModel::urlProblem() const
{
    const QString problem = value().urlProblem();
    return problem.isEmpty() ? QString() : I18n::tr(problem);
}

bool EndpointDialogModel::canTest() const
{
    const AiEndpoint endpoint = value();
    return !m_testing && endpoint.enabled() && endpoint.urlProblem().isEmpty();
}

bool EndpointDialogModel::canSave() const
{
    const AiEndpoint endpoint = value();
    return m_preset == AiPreset::none || (endpoint.enabled() && endpoint.urlProblem().isEmpty());
}

void EndpointDialogModel::test()
{
    if (canTest())
        testNow();
}

QCoro::Task<void> EndpointDialogModel::testNow()
{
    QPointer<EndpointDialogModel> self(this);
    const int generation = ++m_testGeneration;
    m_testing = true;
    m_testMessage.clear();
    emit changed();
    QString message;
    bool ok = false;
    try {
        AiService service(AiConfig::instance());
        const QString reply = co_await service.ping(value());
        message = I18n::trf(QStringLiteral("Σύνδεση εντάξει: «{0}»"), {reply.trimmed().section(u'\n', 0, 0)});
        ok = true;
    } catch (...) {
        message = I18n::trf(QStringLiteral("Αποτυχία: {0}"), {failureText(std::current_exception())});
    }
    // A dialog closed or opened afresh meanwhile shows nothing of this test.
    if (!self || generation != m_testGeneration)
        co_return;
    m_testing = false;
    m_testMessage = message;
    m_testOk = ok;
    emit changed();
}

bool EndpointDialogModel::save()
{
    if (!canSave())
        return false;
    saveNow(m_preset == AiPreset::none ? AiEndpoint{} : value());
    return true;
}

QCoro::Task<void> EndpointDialogModel::saveNow(AiEndpoint endpoint)
{
    QPointer<EndpointDialogModel> self(this);
    const bool local = m_local;
    QString failure;
    try {
        if (local)
            co_await AiConfig::instance().saveLocal(endpoint, storage());
        else
            co_await AiConfig::instance().saveCloud(endpoint, storage());
    } catch (...) {
        failure = saveFailure(std::current_exception());
    }
    if (self && !failure.isEmpty())
        emit self->saveFailed(failure);
}
