#pragma once

#include "ai_client.h"
#include "dictation_result.h"
#include "filters.h"
#include "models.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AiConfig;

/** A drafted message: the subject (empty for an SMS) and the body, placeholders still in. */
struct MessageDraft
{
    QString subject;
    QString body;
};

/** What a message draft is about; only these reach the AI. */
struct DraftRequest
{
    bool sms = false;
    QString purpose;
    QString tone;
    QString businessName;
    std::optional<QString> category;
    std::optional<QString> area;
    QString instructions;
};

/**
 * The assistant's entry point: structures dictations, drafts messages, turns a phrase into map
 * filters and tests a connection, each over a fresh client for its one request. Reads the
 * configuration at every call and keeps no copy. Every model answer is checked against the shape
 * asked for: one that does not fit fails as a whole (a dictation falls back to its rules), so
 * nothing is ever half applied.
 */
class AiService
{
public:
    using ClientFactory = std::function<std::unique_ptr<AiClient>(const AiEndpoint &)>;

    /** The five placeholders of a draft, in the order they are filled. */
    static const QStringList kPlaceholders;

    /**
     * factory: makes the client of each request; AiClient::create when empty. rules: the reading
     * that a dictation falls back to, field by field; DictationRules::parse when empty.
     */
    explicit AiService(const AiConfig &config, ClientFactory factory = {}, DictationReader rules = {});

    [[nodiscard]] bool canDraft() const;
    [[nodiscard]] bool canSearch() const;

    /** Only the local endpoint ever sees a dictation; any failure gives the rules' reading. */
    [[nodiscard]] QCoro::Task<DictationResult> structureDictation(QString text);
    [[nodiscard]] QCoro::Task<MessageDraft> draftMessage(DraftRequest request);
    /** Every placeholder replaced by its trimmed value, "[…]" for a missing or blank one. */
    [[nodiscard]] static QString fillPlaceholders(QString text, const QHash<QString, std::optional<QString>> &values);
    /** The current filters cleared, then set from the reply; view and selection kept. */
    [[nodiscard]] QCoro::Task<Filters> searchFilters(QString request, QList<Area> areas,
                                                     QList<BusinessCategory> categories, Filters current);
    /** Areas named so (with or without "Δήμος"), with their direct children; else names containing it. */
    [[nodiscard]] static QStringList matchAreas(const QString &name, const QList<Area> &areas);
    /** The reply of the connection test of an endpoint, enabled or not. */
    [[nodiscard]] QCoro::Task<QString> ping(AiEndpoint endpoint);

    // The prompts, for the request-shape tests.
    [[nodiscard]] static QString dictationSystemPrompt(const QDate &today);
    [[nodiscard]] static QString draftSystemPrompt(bool sms, bool english);
    [[nodiscard]] static QString draftUserPrompt(const DraftRequest &request);
    [[nodiscard]] static QString filterSystemPrompt(const QList<BusinessCategory> &categories);
    [[nodiscard]] static QJsonObject draftSchema();
    [[nodiscard]] static QJsonObject filterSchema();

private:
    [[nodiscard]] AiEndpoint publicEndpoint() const;

    const AiConfig &m_config;
    ClientFactory m_factory;
    DictationReader m_rules;
};
