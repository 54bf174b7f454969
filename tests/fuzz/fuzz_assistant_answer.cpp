// The assistant's checks of a model's answer: a dictation always reads (the rules fill in), a
// draft and a filter search either fail with an error or give values of the asked shape, and a
// filter search only ever names the areas and categories it was offered.

#include "fuzz_support.h"

#include "ai_client.h"
#include "ai_config.h"
#include "ai_service.h"
#include "await_task.h"
#include "memory_ai_storage.h"

#include <QNetworkAccessManager>

#include <exception>

namespace {

/** Answers every prompt with the fuzzer's text, at once and without a network. */
class ScriptedModel final : public AiClient
{
public:
    ScriptedModel(const AiEndpoint &endpoint, QNetworkAccessManager *manager, QString reply)
        : AiClient(endpoint, std::nullopt, manager), m_reply(std::move(reply))
    {
    }
    // Ignores the prompt, so if the service asks more than once for one operation it gets the same
    // text each time.
    QCoro::Task<QString> complete(QString, QString, std::optional<QJsonObject>) override { co_return m_reply; }

private:
    QString m_reply;
};

Area area(const char *id, const char *name, const char *parent = nullptr)
{
    Area a;
    a.id = QString::fromUtf8(id);
    a.name = QString::fromUtf8(name);
    // Without a parent, parentId keeps the value a new Area has.
    if (parent)
        a.parentId = QString::fromUtf8(parent);
    return a;
}

// What the runs share: the saved endpoints and the areas and categories on offer. It is built once
// and only read afterwards, so one input does not influence the next.
struct Setup
{
    MemoryAiStorage storage;
    AiConfig config;
    QNetworkAccessManager manager;
    // The checks at the end of the filter search name these ids and those of the categories one by
    // one; a new entry here must be added there too.
    QList<Area> areas{area("ath", "Δήμος Αθηναίων"), area("pag", "Παγκράτι", "ath"), area("thes", "Θεσσαλονίκη")};
    QList<BusinessCategory> categories{{QStringLiteral("bake"), QStringLiteral("Φούρνοι"), QStringLiteral("Τρόφιμα")},
                                       {QStringLiteral("cafe"), QStringLiteral("Καφετέριες"), QStringLiteral("Εστίαση")}};

    Setup()
    {
        // Both a cloud and a local endpoint are saved, so either choice has a configuration.
        // Neither address is contacted, since the scripted model answers for both.
        awaitTask(config.saveCloud({AiPreset::openai, QStringLiteral("https://cloud.test/v1"), QStringLiteral("m"),
                                    QStringLiteral("sk-test")},
                                   storage));
        awaitTask(config.saveLocal({AiPreset::ollama, QStringLiteral("http://127.0.0.1:11434/v1"), QStringLiteral("m"), {}},
                                   storage));
    }
};

Setup &setup()
{
    // Made on the first input and never deleted, so no Qt object is torn down while the process
    // exits. Qt is started first because Setup holds a network manager and waits for tasks.
    static Setup *once = [] {
        fuzz::startQt();
        return new Setup;
    }();
    return *once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Setup &s = setup();
    // The first byte picks the operation and the rest is the model's reply: 7 % 3 is 1, a message
    // draft. An empty input has no such byte and is skipped above.
    const int operation = data[0] % 3;
    const QString reply = fuzz::text(data + 1, size - 1);
    // The lambda holds references to this call's locals. That holds because the service is local
    // as well and each task is awaited before the function returns.
    AiService service(s.config, [&](const AiEndpoint &endpoint) {
        return std::make_unique<ScriptedModel>(endpoint, &s.manager, reply);
    });

    switch (operation) {
    case 0:
        try {
            (void)awaitTask(service.structureDictation(QStringLiteral("ενδιαφέρεται, πάρε αύριο στις 11")));
        } catch (const std::exception &e) {
            // For a dictation any exception is a finding, whereas the other two operations may
            // refuse a reply by throwing.
            fuzz::fail("a dictation failed instead of falling back to the rules", reply + u'\n' + QString::fromUtf8(e.what()));
        }
        break;
    case 1:
        try {
            (void)awaitTask(service.draftMessage({false, QStringLiteral("προσφορά"), QStringLiteral("φιλικό"),
                                                  QStringLiteral("Φούρνος"), std::nullopt, std::nullopt, {}}));
        } catch (const std::exception &) {
        }
        break;
    default: {
        Filters current;
        // The view and the open card are not the model's to choose. They get recognisable values
        // here so that the check below can see them carried over.
        current.view = ViewMode::list;
        current.selectedId = QStringLiteral("b1");
        try {
            const Filters found = awaitTask(service.searchFilters(QStringLiteral("φούρνοι"), s.areas, s.categories, current));
            fuzz::check(found.view == current.view && found.selectedId == current.selectedId,
                        "the filter search lost the view or the open card", reply);
            // An empty list passes: the reply may lead to no category at all, but not to one
            // outside the offer.
            for (const QString &id : found.categoryIds)
                fuzz::check(id == u"bake" || id == u"cafe", "a category the search was not offered", reply);
            for (const QString &id : found.areaIds)
                fuzz::check(id == u"ath" || id == u"pag" || id == u"thes", "an area the search was not offered", reply);
        } catch (const std::exception &) {
        }
    }
    }
    return 0;
}
