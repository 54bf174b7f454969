// The assistant's operations, each run in full through a loopback test double of the provider:
// which endpoint is asked, what is sent, and how answers of every shape come back.
#include "ai_config.h"
#include "ai_errors.h"
#include "ai_service.h"
#include "ai_test_double.h"
#include "memory_ai_storage.h"
#include "await_task.h"
#include "fake_clock.h"
#include "i18n.h"

#include <QJsonDocument>
#include <QTest>

Q_DECLARE_METATYPE(DictationResult)

namespace {

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

const DictationResult kRules{QStringLiteral("Θέλει προσφορά"), CallOutcome::interested, local(2026, 1, 16, 11, 0)};

QString chatBody(const RecordedRequest &request, int message)
{
    return request.json().value(u"messages").toArray().at(message).toObject().value(u"content").toString();
}

Area area(const QString &id, const QString &name, const std::optional<QString> &parent = {})
{
    Area a;
    a.id = id;
    a.name = name;
    a.parentId = parent;
    return a;
}

BusinessCategory category(const QString &id, const QString &section, const QString &name)
{
    return {id, name, section};
}

const QList<Area> kAreas{
    area("ath", "Δήμος Αθηναίων"), area("pag", "Παγκράτι", QStringLiteral("ath")),
    area("kol", "Κολωνάκι", QStringLiteral("ath")), area("pag-e", "Άνω Παγκράτι", QStringLiteral("pag")),
    area("thes", "Θεσσαλονίκη"), area("cha", "Δήμος Χαλανδρίου"), area("cha-n", "Νέο Χαλάνδρι", QStringLiteral("cha")),
    area("pei", "Πειραιάς"), area("nea", "Νέα Σμύρνη"),
};

const QList<BusinessCategory> kCategories{
    category("bake", "Τρόφιμα", "Φούρνοι"), category("cafe", "Εστίαση", "Καφετέριες"),
    category("taver", "Εστίαση", "Ταβέρνες"), category("bake2", "Λιανική", "φουρνοι"),
};

} // namespace

class TestAiService : public QObject
{
    Q_OBJECT
    ScriptedHttpServer server;
    LoopbackRouting routing{server};
    MemoryAiStorage storage;
    FakeClock clock{QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC)}; // a Thursday
    std::unique_ptr<AiConfig> config;
    QString nextReply;
    int nextStatus = 200;

    AiEndpoint localEndpoint() const
    {
        return {AiPreset::ollama, server.baseUrl().toString(QUrl::StripTrailingSlash) + QStringLiteral("/v1"),
                QStringLiteral("llama3"), {}};
    }
    AiEndpoint cloudEndpoint(AiPreset preset = AiPreset::openai) const
    {
        return {preset, preset == AiPreset::claude ? QStringLiteral("https://api.anthropic.test") : QStringLiteral("https://cloud.test/v1"),
                QStringLiteral("big-model"), QStringLiteral("sk-secret")};
    }
    void configure(bool cloud, bool local, AiPreset cloudPreset = AiPreset::openai)
    {
        config = std::make_unique<AiConfig>();
        awaitTask(config->saveCloud(cloud ? cloudEndpoint(cloudPreset) : AiEndpoint{}, storage));
        awaitTask(config->saveLocal(local ? localEndpoint() : AiEndpoint{}, storage));
    }
    AiService service(DictationReader rules = {})
    {
        return AiService(*config, [this](const AiEndpoint &e) { return AiClient::create(e, &routing); }, std::move(rules));
    }

private slots:
    void initTestCase() { Clock::setInstance(&clock); }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init()
    {
        server.clear();
        nextStatus = 200;
        nextReply.clear();
        I18n::setLang(AppLang::el);
        server.setHandler([this](const RecordedRequest &request) {
            if (nextStatus != 200)
                return ScriptedReply::json(nextStatus, "{}");
            return request.path == u"/v1/messages" ? ProviderReplies::messages(nextReply) : ProviderReplies::chat(nextReply);
        });
    }

    void dictation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<DictationResult>("expected");

        QTest::newRow("the model's reading")
            << 200 << R"({"note":" Ζήτησε τιμές για ταμειακή ","outcome":"callback","follow_up":"2026-01-20T10:30"})"
            << DictationResult{QStringLiteral("Ζήτησε τιμές για ταμειακή"), CallOutcome::callback, local(2026, 1, 20, 10, 30)};
        QTest::newRow("empty note, unknown outcome, null follow-up: the rules' fields")
            << 200 << R"({"note":"","outcome":"maybe","follow_up":null})" << kRules;
        QTest::newRow("outcome compared exactly")
            << 200 << R"({"note":"x","outcome":"Callback"})"
            << DictationResult{QStringLiteral("x"), kRules.outcome, kRules.followUp};
        QTest::newRow("a date alone is midnight, even when the rules had a time")
            << 200 << R"({"note":"Σημ","outcome":"appointment","follow_up":"2026-01-22"})"
            << DictationResult{QStringLiteral("Σημ"), CallOutcome::appointment, local(2026, 1, 22)};
        QTest::newRow("follow-up that is no date") << 200 << R"({"note":"Σημ","follow_up":"την Πέμπτη"})"
                                                   << DictationResult{QStringLiteral("Σημ"), kRules.outcome, kRules.followUp};
        QTest::newRow("fenced, explained") << 200 << "Ορίστε:\n```json\n{\"note\":\"Α\",\"outcome\":\"no_answer\"}\n```"
                                           << DictationResult{QStringLiteral("Α"), CallOutcome::noAnswer, kRules.followUp};
        QTest::newRow("a note of another type: its text form, the rest of the answer too")
            << 200 << R"({"note":42,"outcome":"no_answer"})"
            << DictationResult{QStringLiteral("42"), CallOutcome::noAnswer, kRules.followUp};
        QTest::newRow("an outcome and a follow-up of another type: the rules' ones, the note kept")
            << 200 << R"({"note":"Σημ","outcome":3,"follow_up":20260120})"
            << DictationResult{QStringLiteral("Σημ"), kRules.outcome, kRules.followUp};
        QTest::newRow("no JSON") << 200 << "Δεν κατάλαβα" << kRules;
        QTest::newRow("server failure") << 500 << "" << kRules;
        QTest::newRow("model missing") << 404 << "" << kRules;
    }

    void dictation()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(DictationResult, expected);
        configure(true, true);
        nextStatus = status;
        nextReply = reply;
        const QString text = QStringLiteral("ενδιαφέρεται, θέλει προσφορά, πάρε την Παρασκευή στις 11");
        QStringList seen;
        AiService assistant = service([&](const QString &t) {
            seen << t;
            return kRules;
        });
        QCOMPARE(awaitTask(assistant.structureDictation(text)), expected);
        QCOMPARE(seen, QStringList{text});
        // A dictation only ever goes to the model on this computer, even with a cloud endpoint set.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &request = server.requests().first();
        QCOMPARE(request.path, QStringLiteral("/v1/chat/completions"));
        QVERIFY(!request.hasHeader("authorization"));
        QCOMPARE(chatBody(request, 1), text);
        QVERIFY(chatBody(request, 0).startsWith(
            QStringLiteral("Οργανώνεις υπαγόρευση πωλητή μετά από τηλεφώνημα. Σήμερα: 2026-01-15 (Πέμπτη).\n")));
        QCOMPARE(request.json().value(u"response_format").toObject().value(u"type").toString(), QStringLiteral("json_schema"));
    }

    void dictationWithoutLocalSendsNothing()
    {
        configure(true, false);
        QCOMPARE(awaitTask(service([](const QString &) { return kRules; }).structureDictation(QStringLiteral("κάτι"))), kRules);
        QCOMPARE(server.requests().size(), 0);
        // Without a reader of its own the service reads by the dictation rules.
        const QDate tomorrow = Clock::instance().now().toLocalTime().date().addDays(1);
        QCOMPARE(awaitTask(service().structureDictation(QStringLiteral("  τηλεφωνητής, ξαναπάρε αύριο "))),
                 (DictationResult{QStringLiteral("Τηλεφωνητής, ξαναπάρε αύριο"), CallOutcome::noAnswer,
                                  QDateTime(tomorrow, QTime(0, 0))}));
    }

    void draftPrompts_data()
    {
        QTest::addColumn<bool>("sms");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("businessLine");
        QTest::addColumn<QString>("instructionLine");

        QTest::newRow("email, category and area, Greek")
            << false << false << "Φούρνοι" << "Παγκράτι" << "  δωρεάν εγκατάσταση "
            << "Γράφεις επαγγελματικό email πωλητή προς επιχείρηση, στα ελληνικά."
            << "Επιχείρηση: Ο Φούρνος (Φούρνοι, Παγκράτι)" << "Οδηγίες πωλητή: δωρεάν εγκατάσταση";
        QTest::newRow("sms in English, category only, blank instructions")
            << true << true << "Φούρνοι" << "" << "   "
            << "Γράφεις σύντομο SMS (έως 300 χαρακτήρες, χωρίς θέμα) πωλητή προς επιχείρηση, στα English."
            << "Επιχείρηση: Ο Φούρνος (Φούρνοι)" << "Οδηγίες πωλητή: —";
        QTest::newRow("area without category")
            << false << false << "" << "Παγκράτι" << "" << "Γράφεις επαγγελματικό email πωλητή προς επιχείρηση, στα ελληνικά."
            << "Επιχείρηση: Ο Φούρνος, Παγκράτι" << "Οδηγίες πωλητή: —";
    }

    void draftPrompts()
    {
        QFETCH(bool, sms);
        QFETCH(bool, english);
        QFETCH(QString, category);
        QFETCH(QString, area);
        QFETCH(QString, instructions);
        QFETCH(QString, firstLine);
        QFETCH(QString, businessLine);
        QFETCH(QString, instructionLine);
        configure(true, false, AiPreset::claude);
        I18n::setLang(english ? AppLang::en : AppLang::el);
        nextReply = QStringLiteral(R"({"subject":" Προσφορά ","body":" Καλησπέρα {υπεύθυνος} "})");
        DraftRequest request{sms, QStringLiteral("Αποστολή προσφοράς"), QStringLiteral("Φιλικό"), QStringLiteral("Ο Φούρνος"),
                             category.isEmpty() ? std::nullopt : std::optional(category),
                             area.isEmpty() ? std::nullopt : std::optional(area), instructions};
        const MessageDraft draft = awaitTask(service().draftMessage(request));
        QCOMPARE(draft.subject, QStringLiteral("Προσφορά"));
        QCOMPARE(draft.body, QStringLiteral("Καλησπέρα {υπεύθυνος}"));

        QCOMPARE(server.requests().size(), 1);
        const QJsonObject body = server.requests().first().json();
        QCOMPARE(server.requests().first().header("x-api-key"), QByteArray("sk-secret"));
        const QStringList system = body.value(u"system").toString().split(u'\n');
        QCOMPARE(system.size(), 4);
        QCOMPARE(system.at(0), firstLine);
        QCOMPARE(system.at(2), QStringLiteral("{υπεύθυνος}, {ημερομηνία}, {ώρα}, {το_όνομά_μου}, {εταιρεία_μου}. Υπογραφή: {το_όνομά_μου}, {εταιρεία_μου}."));
        const QStringList user = body.value(u"messages").toArray().at(0).toObject().value(u"content").toString().split(u'\n');
        QCOMPARE(user, (QStringList{QStringLiteral("Σκοπός: Αποστολή προσφοράς"), QStringLiteral("Ύφος: Φιλικό"), businessLine, instructionLine}));
        const QJsonObject schema = body.value(u"output_config").toObject().value(u"format").toObject().value(u"schema").toObject();
        QCOMPARE(schema, AiService::draftSchema());
        QCOMPARE(schema.value(u"required").toArray(), (QJsonArray{QStringLiteral("subject"), QStringLiteral("body")}));
    }

    void draftAnswers_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("sms without subject") << R"({"body":"Ευχαριστούμε!"})" << "" << "Ευχαριστούμε!" << "";
        QTest::newRow("explained around") << "Ιδού: {\"subject\":\"Θ\",\"body\":\"Κ\"} Καλή επιτυχία" << "Θ" << "Κ" << "";
        QTest::newRow("no body") << R"({"subject":"Θ"})" << "" << "" << "Η AI δεν έγραψε κείμενο μηνύματος";
        QTest::newRow("blank body") << R"({"subject":"Θ","body":"  "})" << "" << "" << "Η AI δεν έγραψε κείμενο μηνύματος";
        QTest::newRow("values of another type in their text form") << R"({"subject":7,"body":["a"]})" << "7" << R"(["a"])" << "";
        QTest::newRow("no JSON") << "Συγγνώμη" << "" << "" << "Η AI δεν επέστρεψε δεδομένα JSON";
        QTest::newRow("array") << R"(["a"])" << "" << "" << "Η AI δεν επέστρεψε δεδομένα JSON";
    }

    void draftAnswers()
    {
        QFETCH(QString, reply);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, error);
        // Only the local endpoint: drafts then go there.
        configure(false, true);
        nextReply = reply;
        try {
            const MessageDraft draft = awaitTask(service().draftMessage({true, QStringLiteral("Π"), QStringLiteral("Τ"), QStringLiteral("Β"), {}, {}, {}}));
            QCOMPARE(draft.subject, subject);
            QCOMPARE(draft.body, body);
            QVERIFY(error.isEmpty());
        } catch (const AiException &failure) {
            QCOMPARE(failure.message(), error);
        }
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().path, QStringLiteral("/v1/chat/completions"));
    }

    void fillPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("filled");
        QTest::newRow("all") << "Κ. {υπεύθυνος}, {ημερομηνία} {ώρα}. {το_όνομά_μου}, {εταιρεία_μου}"
                             << QVariantMap{{"{υπεύθυνος}", " Μαρία "}, {"{ημερομηνία}", "5/3/2026"}, {"{ώρα}", "09:30"},
                                            {"{το_όνομά_μου}", "Νίκος"}, {"{εταιρεία_μου}", "Κ ΑΕ"}}
                             << "Κ. Μαρία, 5/3/2026 09:30. Νίκος, Κ ΑΕ";
        QTest::newRow("blank contact and no date") << "{υπεύθυνος} {ημερομηνία} {υπεύθυνος}"
                                                   << QVariantMap{{"{υπεύθυνος}", "   "}} << "[…] […] […]";
        QTest::newRow("a value holding a later placeholder is filled too")
            << "{υπεύθυνος}" << QVariantMap{{"{υπεύθυνος}", "{εταιρεία_μου}"}, {"{εταιρεία_μου}", "Κ ΑΕ"}} << "Κ ΑΕ";
        QTest::newRow("unknown braces stay") << "{όνομα} {ώρα}" << QVariantMap{{"{ώρα}", "10:00"}} << "{όνομα} 10:00";
    }

    void fillPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, values);
        QFETCH(QString, filled);
        QHash<QString, std::optional<QString>> map;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            map.insert(it.key(), it.value().toString());
        QCOMPARE(AiService::fillPlaceholders(text, map), filled);
    }

    void searchFilters_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("categoryIds");
        QTest::addColumn<QStringList>("areaIds");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("callbacks");
        QTest::addColumn<QStringList>("web");
        QTest::addColumn<bool>("onlyNew");
        QTest::addColumn<bool>("chains");
        QTest::addColumn<QString>("error");

        QTest::newRow("everything")
            << R"({"categories":["ΦΟΥΡΝΟΙ","Καφετέριες"],"areas":["Παγκράτι"],"statuses":["open","client","lost"],)"
               R"("callbacks":["overdue","tomorrow"],"web":["none","platform_only"],"only_new":true,"include_chains":true})"
            << QStringList{"bake", "cafe", "bake2"} << QStringList{"pag", "pag-e"} << QStringList{"open", "client"}
            << QStringList{"overdue"} << QStringList{"platform_only", "none"} << true << true << "";
        QTest::newRow("missing keys are empty; a name with its section selects nothing")
            << R"(Βρήκα αυτά: {"categories":["Εστίαση › Ταβέρνες"],"areas":["χαλάνδρι"]} τέλος)"
            << QStringList() << QStringList{"cha", "cha-n"} << QStringList() << QStringList() << QStringList() << false << false << "";
        QTest::newRow("a municipality said without Δήμος")
            << R"({"categories":[],"areas":["Αθηναίων","Αθηναίων"],"statuses":[],"callbacks":[],"web":[],"only_new":false,"include_chains":false})"
            << QStringList() << QStringList{"ath", "pag", "kol"} << QStringList() << QStringList() << QStringList() << false << false << "";
        // Weaker models get types wrong: what was recognised still applies, the rest is dropped.
        QTest::newRow("only_new as text: not set, the categories applied")
            << R"({"categories":["Φούρνοι"],"only_new":"true","include_chains":1})" << QStringList{"bake", "bake2"}
            << QStringList() << QStringList() << QStringList() << QStringList() << false << false << "";
        QTest::newRow("categories as one text: dropped, the areas applied")
            << R"({"categories":"Φούρνοι","areas":["Παγκράτι"]})" << QStringList() << QStringList{"pag", "pag-e"}
            << QStringList() << QStringList() << QStringList() << false << false << "";
        QTest::newRow("a number among the areas: the others applied")
            << R"({"areas":["Παγκράτι",5,null],"statuses":[{"x":1},"client"],"web":{"none":true},"only_new":true})"
            << QStringList() << QStringList{"pag", "pag-e"} << QStringList{"client"} << QStringList() << QStringList()
            << true << false << "";
        QTest::newRow("nothing usable: cleared filters")
            << R"({"categories":42,"areas":"x","statuses":null,"only_new":"yes"})" << QStringList() << QStringList()
            << QStringList() << QStringList() << QStringList() << false << false << "";
        QTest::newRow("no object") << "Δεν ξέρω" << QStringList() << QStringList() << QStringList() << QStringList()
                                   << QStringList() << false << false << "Η AI δεν επέστρεψε δεδομένα JSON";
    }

    void searchFilters()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, categoryIds);
        QFETCH(QStringList, areaIds);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, callbacks);
        QFETCH(QStringList, web);
        QFETCH(bool, onlyNew);
        QFETCH(bool, chains);
        QFETCH(QString, error);
        configure(true, true);
        nextReply = reply;
        Filters current;
        current.mine = true;
        current.tagIds = {QStringLiteral("t1")};
        current.stages = {QStringLiteral("offer")};
        current.categoryIds = {QStringLiteral("old")};
        current.view = ViewMode::list;
        current.selectedId = QStringLiteral("b7");
        try {
            const Filters result = awaitTask(service().searchFilters(QStringLiteral("φούρνοι στο Παγκράτι"), kAreas, kCategories, current));
            QVERIFY(error.isEmpty());
            QCOMPARE(result.categoryIds, categoryIds);
            QCOMPARE(result.areaIds, areaIds);
            QStringList keys;
            for (LeadStatus s : result.statuses)
                keys << LeadStatuses::key(s);
            QCOMPARE(keys, statuses);
            keys.clear();
            for (CallbackFilter c : result.callbacks)
                keys << CallbackFilters::key(c);
            QCOMPARE(keys, callbacks);
            keys.clear();
            for (WebStatus w : result.web)
                keys << WebStatuses::key(w);
            std::sort(keys.begin(), keys.end());
            std::sort(web.begin(), web.end());
            QCOMPARE(keys, web);
            QCOMPARE(result.onlyNew, onlyNew);
            QCOMPARE(result.includeChains, chains);
            QVERIFY(!result.mine);
            QVERIFY(result.tagIds.isEmpty() && result.stages.isEmpty());
            QCOMPARE(result.view, ViewMode::list);
            QCOMPARE(result.selectedId, std::optional<QString>(QStringLiteral("b7")));
        } catch (const AiException &failure) {
            QCOMPARE(failure.message(), error);
        }
        // Sent to the cloud endpoint, with the categories and the strict schema; OpenAI gets json_object.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &request = server.requests().first();
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-secret"));
        QCOMPARE(chatBody(request, 1), QStringLiteral("φούρνοι στο Παγκράτι"));
        const QString system = chatBody(request, 0);
        QVERIFY(system.endsWith(QStringLiteral("\n\nΚατηγορίες:\nΤρόφιμα › Φούρνοι\nΕστίαση › Καφετέριες\nΕστίαση › Ταβέρνες\nΛιανική › φουρνοι")));
        QCOMPARE(system.split(u'\n').size(), 8 + 2 + 4);
        QCOMPARE(request.json().value(u"response_format").toObject().value(u"type").toString(), QStringLiteral("json_object"));
    }

    void filterSchemaToLocal()
    {
        configure(false, true);
        nextReply = QStringLiteral(R"({"categories":[],"areas":[],"statuses":["rejected"],"callbacks":[],"web":[],"only_new":false,"include_chains":false})");
        const Filters result = awaitTask(service().searchFilters(QStringLiteral("απορρίψεις"), kAreas, kCategories, {}));
        QCOMPARE(result.statuses, QList<LeadStatus>{LeadStatus::rejected});
        const QJsonObject format = server.requests().first().json().value(u"response_format").toObject();
        QCOMPARE(format.value(u"type").toString(), QStringLiteral("json_schema"));
        const QJsonObject schema = format.value(u"json_schema").toObject().value(u"schema").toObject();
        QCOMPARE(schema.value(u"required").toArray().size(), 7);
        QCOMPARE(schema.value(u"additionalProperties").toBool(true), false);
        QCOMPARE(schema.value(u"properties").toObject().value(u"web").toObject().value(u"items").toObject().value(u"enum").toArray(),
                 (QJsonArray{QStringLiteral("none"), QStringLiteral("platform_only")}));
    }

    void matchAreas_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("exact with its two children, not grandchildren") << " ΔΗΜΟΣ ΑΘΗΝΑΊΩΝ " << QStringList{"ath", "pag", "kol"};
        QTest::newRow("without the word Δήμος") << "Χαλανδρίου" << QStringList{"cha", "cha-n"};
        QTest::newRow("exact without children") << "πειραιας" << QStringList{"pei"};
        QTest::newRow("fragment: every containing name, no children") << "παγκρ" << QStringList{"pag", "pag-e"};
        QTest::newRow("fragment across words") << "νεα" << QStringList{"nea"};
        QTest::newRow("final sigma folded") << "Πειραιάς" << QStringList{"pei"};
        QTest::newRow("blank") << "   " << QStringList();
        QTest::newRow("nothing") << "Λάρισα" << QStringList();
    }

    void matchAreas()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, ids);
        QCOMPARE(AiService::matchAreas(name, kAreas), ids);
    }

    void pingAndSafety()
    {
        configure(false, false);
        nextReply = QStringLiteral("ΟΚ");
        AiService assistant = service();
        QVERIFY(!assistant.canDraft() && !assistant.canSearch());
        // The settings' test reaches the endpoint being edited, enabled or not.
        AiEndpoint editing = localEndpoint();
        editing.model.clear();
        QCOMPARE(awaitTask(assistant.ping(editing)), QStringLiteral("ΟΚ"));
        const QJsonObject body = server.requests().first().json();
        QCOMPARE(chatBody(server.requests().first(), 0), QStringLiteral("Απάντησε μόνο με τη λέξη: \u039f\u039a"));
        QCOMPARE(chatBody(server.requests().first(), 1), QStringLiteral("Δοκιμή σύνδεσης"));
        QVERIFY(!body.contains(u"response_format"));

        // A cloud address in clear is refused at saving and never contacted.
        AiEndpoint clear = cloudEndpoint();
        clear.url = QStringLiteral("http://cloud.test/v1");
        QVERIFY_THROWS_EXCEPTION(AiException, awaitTask(config->saveCloud(clear, storage)));
        QVERIFY(!config->hasCloud());
        QVERIFY_THROWS_EXCEPTION(AiException, awaitTask(assistant.ping(clear)));
        QCOMPARE(server.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAiService)
#include "tst_ai_service.moc"
