// Loading the assistant settings and the search test that the home screen relies on.
#include "ai_config.h"
#include "ai_service.h"
#include "await_task.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

/** Values by key; a key listed in failing throws, a value "!bool" is of the wrong type. */
class FakeStorage final : public AiConfigStorage
{
public:
    QVariantMap values;
    QStringList failing;
    QStringList read;

    QCoro::Task<std::optional<QString>> readText(const QString &key) override
    {
        read << key;
        check(key);
        if (!values.contains(key))
            co_return std::nullopt;
        if (values.value(key).typeId() != QMetaType::QString)
            throw std::runtime_error("not a text");
        co_return values.value(key).toString();
    }
    QCoro::Task<std::optional<bool>> readBool(const QString &key) override
    {
        read << key;
        check(key);
        if (!values.contains(key))
            co_return std::nullopt;
        if (values.value(key).typeId() != QMetaType::Bool)
            throw std::runtime_error("not a bool");
        co_return values.value(key).toBool();
    }
    QCoro::Task<std::optional<QString>> readSecret(const QString &key) override
    {
        read << key;
        check(key);
        if (!values.contains(QStringLiteral("secret:") + key))
            co_return std::nullopt;
        co_return values.value(QStringLiteral("secret:") + key).toString();
    }
    QCoro::Task<> writeText(const QString &key, const QString &value) override
    {
        check(key);
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> writeBool(const QString &key, bool value) override
    {
        check(key);
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> writeSecret(const QString &key, const QString &value) override
    {
        check(key);
        values.insert(QStringLiteral("secret:") + key, value);
        co_return;
    }
    QCoro::Task<> removeSecret(const QString &key) override
    {
        check(key);
        values.remove(QStringLiteral("secret:") + key);
        co_return;
    }

private:
    void check(const QString &key) const
    {
        if (failing.contains(key))
            throw std::runtime_error("store unavailable");
    }
};

void load(AiConfig &config, AiConfigStorage &storage)
{
    bool done = false;
    config.load(storage).then([&] { done = true; });
    QVERIFY(done);
}

const QVariantMap fullCloud{
    {QStringLiteral("ai.cloud.preset"), QStringLiteral("openai")},
    {QStringLiteral("ai.cloud.url"), QStringLiteral("https://api.example.com/v1")},
    {QStringLiteral("ai.cloud.model"), QStringLiteral("model-1")},
    {QStringLiteral("secret:ai.cloud.key"), QStringLiteral("sk-123456")},
};
const QVariantMap fullLocal{
    {QStringLiteral("ai.local.preset"), QStringLiteral("ollama")},
    {QStringLiteral("ai.local.url"), QStringLiteral("http://127.0.0.1:11434/v1")},
    {QStringLiteral("ai.local.model"), QStringLiteral("llama")},
};

QVariantMap merged(QVariantMap a, const QVariantMap &b, const QVariantMap &changes = {})
{
    a.insert(b);
    a.insert(changes);
    return a;
}

} // namespace

class TestAiConfig : public QObject
{
    Q_OBJECT
private slots:
    void presets();
    void load_data();
    void load();
    void masked_data();
    void masked();
    void saves_data();
    void saves();
};

void TestAiConfig::presets()
{
    QCOMPARE(AiPresets::parse(QStringLiteral("lmStudio")), AiPreset::lmStudio);
    QCOMPARE(AiPresets::parse(QStringLiteral("LMStudio")), AiPreset::none);
    QCOMPARE(AiPresets::parse(QStringLiteral("Claude")), AiPreset::none);
    QCOMPARE(AiPresets::parse(std::nullopt), AiPreset::none);
    for (int i = 0; i <= int(AiPreset::custom); ++i)
        QCOMPARE(AiPresets::parse(AiPresets::name(AiPreset(i))), AiPreset(i));
    QCOMPARE(AiPresets::api(AiPreset::claude), AiApi::anthropic);
    QCOMPARE(AiPresets::api(AiPreset::gemini), AiApi::openAiCompatible);
}

void TestAiConfig::load_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<bool>("hasCloud");
    QTest::addColumn<bool>("hasLocal");
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("speech");

    QTest::newRow("nothing stored") << QVariantMap() << QStringList() << false << false << "" << false;
    QTest::newRow("both endpoints")
        << merged(fullCloud, fullLocal, {{QStringLiteral("ai.company"), QStringLiteral("Νίκος ΑΕ")},
                                         {QStringLiteral("ai.speech.onDevice.v2"), true}})
        << QStringList() << true << true << "Νίκος ΑΕ" << true;
    QTest::newRow("cloud without key")
        << merged(fullCloud, {}, {{QStringLiteral("secret:ai.cloud.key"), QString()}}) << QStringList()
        << false << false << "" << false;
    QTest::newRow("local needs no key") << fullLocal << QStringList() << false << true << "" << false;
    QTest::newRow("unknown preset name")
        << merged(fullCloud, fullLocal, {{QStringLiteral("ai.local.preset"), QStringLiteral("Ollama")}})
        << QStringList() << true << false << "" << false;
    QTest::newRow("local without model")
        << merged(fullLocal, {}, {{QStringLiteral("ai.local.model"), QString()}}) << QStringList() << false
        << false << "" << false;
    QTest::newRow("preset none with url and model")
        << merged(fullCloud, {}, {{QStringLiteral("ai.cloud.preset"), QStringLiteral("none")}})
        << QStringList() << false << false << "" << false;
    QTest::newRow("secure store fails: cloud stays empty, nothing after")
        << merged(fullCloud, fullLocal) << QStringList{QStringLiteral("ai.cloud.key")} << false << false << ""
        << false;
    QTest::newRow("company unreadable: endpoints kept")
        << merged(fullCloud, fullLocal, {{QStringLiteral("ai.speech.onDevice.v2"), true}})
        << QStringList{QStringLiteral("ai.company")} << true << true << "" << false;
    QTest::newRow("speech of the wrong type")
        << merged(fullCloud, {}, {{QStringLiteral("ai.company"), QStringLiteral("Κ")},
                                  {QStringLiteral("ai.speech.onDevice.v2"), QStringLiteral("yes")}})
        << QStringList() << true << false << "Κ" << false;
}

void TestAiConfig::load()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, failing);
    QFETCH(bool, hasCloud);
    QFETCH(bool, hasLocal);
    QFETCH(QString, company);
    QFETCH(bool, speech);

    FakeStorage storage;
    storage.values = stored;
    storage.failing = failing;
    AiConfig config;
    QSignalSpy changed(&config, &AiConfig::changed);
    ::load(config, storage);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(config.hasCloud(), hasCloud);
    QCOMPARE(config.hasLocal(), hasLocal);
    QCOMPARE(config.company(), company);
    QCOMPARE(config.speechOnDevice(), speech);
    QVERIFY(config.local().apiKey.isEmpty());
    QCOMPARE(AiService(config).canSearch(), hasCloud || hasLocal);
}

void TestAiConfig::masked_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << "" << "••••";
    QTest::newRow("four") << "abcd" << "••••";
    QTest::newRow("five") << "abcde" << "••••bcde";
    QTest::newRow("long") << "sk-1234567890" << "••••7890";
}

void TestAiConfig::masked()
{
    QFETCH(QString, key);
    QFETCH(QString, shown);
    QCOMPARE(AiConfig::masked(key), shown);
}

void TestAiConfig::saves_data()
{
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QVariantMap>("stored");  // what the storage holds afterwards
    QTest::addColumn<QString>("error");       // empty when the save succeeds
    QTest::addColumn<bool>("changedInMemory");

    const QVariantMap before{{QStringLiteral("secret:ai.cloud.key"), QStringLiteral("old-key")}};
    QTest::newRow("cloud with its key")
        << true << int(AiPreset::mistral) << "https://api.mistral.ai/v1" << "new-key" << QStringList()
        << QVariantMap{{"ai.cloud.preset", "mistral"}, {"ai.cloud.url", "https://api.mistral.ai/v1"}, {"ai.cloud.model", "m"},
                       {"secret:ai.cloud.key", "new-key"}}
        << "" << true;
    QTest::newRow("cloud without a key deletes the stored one")
        << true << int(AiPreset::openai) << "https://api.openai.com/v1" << "" << QStringList()
        << QVariantMap{{"ai.cloud.preset", "openai"}, {"ai.cloud.url", "https://api.openai.com/v1"}, {"ai.cloud.model", "m"}}
        << "" << true;
    QTest::newRow("a local endpoint never keeps a key")
        << false << int(AiPreset::lmStudio) << "http://localhost:1234/v1" << "typed-by-mistake" << QStringList()
        << merged(before, {}, {{"ai.local.preset", "lmStudio"}, {"ai.local.url", "http://localhost:1234/v1"}, {"ai.local.model", "m"}})
        << "" << true;
    QTest::newRow("keyring fails: kept in memory, not notified")
        << true << int(AiPreset::claude) << "https://api.anthropic.com" << "k" << QStringList{"ai.cloud.key"}
        << merged(before, {}, {{"ai.cloud.preset", "claude"}, {"ai.cloud.url", "https://api.anthropic.com"}, {"ai.cloud.model", "m"}})
        << "store unavailable" << true;
    QTest::newRow("cloud in clear refused before anything changes")
        << true << int(AiPreset::custom) << "http://llm.example.com/v1" << "k" << QStringList() << before
        << "Η διεύθυνση του παρόχου AI πρέπει να ξεκινά με https://, ώστε το κλειδί να μη στέλνεται ανοιχτά" << false;
    QTest::newRow("local off this computer refused")
        << false << int(AiPreset::ollama) << "http://10.0.0.5:11434/v1" << "" << QStringList() << before
        << "Η τοπική AI δέχεται μόνο διεύθυνση αυτού του υπολογιστή (127.0.0.1, ::1 ή localhost)" << false;
}

void TestAiConfig::saves()
{
    QFETCH(bool, cloud);
    QFETCH(int, preset);
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(QStringList, failing);
    QFETCH(QVariantMap, stored);
    QFETCH(QString, error);
    QFETCH(bool, changedInMemory);

    FakeStorage storage;
    storage.values = {{QStringLiteral("secret:ai.cloud.key"), QStringLiteral("old-key")}};
    storage.failing = failing;
    AiConfig config;
    QSignalSpy changed(&config, &AiConfig::changed);
    const AiEndpoint endpoint{AiPreset(preset), url, QStringLiteral("m"), key};
    QString failure;
    try {
        awaitTask(cloud ? config.saveCloud(endpoint, storage) : config.saveLocal(endpoint, storage));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    QCOMPARE(failure, error);
    QCOMPARE(storage.values, stored);
    QCOMPARE(changed.count(), error.isEmpty() ? 1 : 0);
    const AiEndpoint held = cloud ? config.cloud() : config.local();
    QCOMPARE(held.url, changedInMemory ? url : QString());
    QVERIFY(config.local().apiKey.isEmpty());
    QCOMPARE(config.hasCloudKey(), cloud && changedInMemory && !key.isEmpty());
}

QTEST_GUILESS_MAIN(TestAiConfig)
#include "tst_ai_config.moc"
