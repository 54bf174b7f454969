// Loading the assistant settings and the search test that the home screen relies on.
#include "ai_config.h"
#include "ai_service.h"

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

QTEST_GUILESS_MAIN(TestAiConfig)
#include "tst_ai_config.moc"
