#include "app_settings.h"
#include "memory_preference_store.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using Values = QHash<QString, QJsonValue>;
Q_DECLARE_METATYPE(AppPalette)

class TestAppSettings : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        AppColors::apply(AppPalette::ocean, false);
        I18n::setLang(AppLang::el);
    }

    void load_data()
    {
        QTest::addColumn<Values>("stored");
        QTest::addColumn<AppPalette>("palette");
        QTest::addColumn<bool>("light");
        QTest::addColumn<AppLang>("lang");
        QTest::addColumn<double>("cardWidth");
        QTest::newRow("nothing stored") << Values{} << AppPalette::ocean << false << AppLang::el << 440.0;
        QTest::newRow("all stored")
            << Values{{"palette", "sunset"}, {"light", true}, {"lang", "en"}, {"card_width", 612.5}}
            << AppPalette::sunset << true << AppLang::en << 612.5;
        QTest::newRow("unknown palette, unknown lang")
            << Values{{"palette", "purple"}, {"lang", "fr"}} << AppPalette::ocean << false << AppLang::el << 440.0;
        QTest::newRow("palette name case counts") << Values{{"palette", "Indigo"}} << AppPalette::ocean << false << AppLang::el << 440.0;
        QTest::newRow("narrow width clamped") << Values{{"card_width", 100}} << AppPalette::ocean << false << AppLang::el << 380.0;
        QTest::newRow("wide width clamped") << Values{{"card_width", 5000}} << AppPalette::ocean << false << AppLang::el << 2000.0;
        QTest::newRow("light of wrong type stops reading")
            << Values{{"palette", "blue"}, {"light", "yes"}, {"lang", "en"}, {"card_width", 900}}
            << AppPalette::blue << false << AppLang::el << 440.0;
        QTest::newRow("width of wrong type")
            << Values{{"palette", "indigo"}, {"lang", "en"}, {"card_width", "900"}}
            << AppPalette::indigo << false << AppLang::en << 440.0;
    }
    void load()
    {
        QFETCH(Values, stored);
        QFETCH(AppPalette, palette);
        QFETCH(bool, light);
        QFETCH(AppLang, lang);
        QFETCH(double, cardWidth);
        auto store = std::make_shared<MemoryPreferenceStore>();
        store->values = stored;
        ScopedPreferenceStore scope(store);
        AppSettings settings;
        QSignalSpy spy(&settings, &AppSettings::changed);
        settings.load();
        QCOMPARE(settings.palette(), palette);
        QCOMPARE(settings.light(), light);
        QCOMPARE(settings.lang(), lang);
        QCOMPARE(settings.cardWidth(), cardWidth);
        QCOMPARE(settings.revision(), 0);
        QCOMPARE(spy.count(), 0);
        // Applied even when reading stopped early.
        QCOMPARE(AppColors::palette(), palette);
        QCOMPARE(AppColors::light(), light);
        QCOMPARE(I18n::lang(), lang);
        QVERIFY(store->writes.isEmpty());
    }

    void toolkitFollowsTheLanguage()
    {
        auto store = std::make_shared<MemoryPreferenceStore>();
        store->values = {{"lang", "el"}};
        ScopedPreferenceStore scope(store);
        AppSettings settings;
        // Greek as stored at start, though it is also the interface's default.
        settings.load();
        QCOMPARE(QLocale().language(), QLocale::Greek);
        QCOMPARE(QLocale().standaloneMonthName(3), QStringLiteral("Μάρτιος"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Άκυρο"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ναι"));
        // The labels of Qt Quick's own file dialog, which Qt leaves in English.
        QCOMPARE(QCoreApplication::translate("FileDialog", "File name"), QStringLiteral("Όνομα αρχείου"));
        QCOMPARE(QCoreApplication::translate("FileDialog", "Filter"), QStringLiteral("Τύπος αρχείου"));
        settings.update({.lang = AppLang::en});
        QCOMPARE(QLocale().language(), QLocale::English);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QCOMPARE(QCoreApplication::translate("FileDialog", "File name"), QStringLiteral("File name"));
        settings.update({.lang = AppLang::el});
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Άκυρο"));
        // Other contexts are not ours to answer.
        QCOMPARE(QCoreApplication::translate("QShortcut", "Cancel"), QStringLiteral("Cancel"));
    }

    void unavailableStoreKeepsDefaults()
    {
        ScopedPreferenceStore unavailable;
        AppColors::apply(AppPalette::blue, true);
        AppSettings settings;
        settings.load();
        QCOMPARE(settings.palette(), AppPalette::ocean);
        QCOMPARE(settings.cardWidth(), 440.0);
        QCOMPARE(AppColors::palette(), AppPalette::ocean);
        QVERIFY(!AppColors::light());
        settings.update({.lang = AppLang::en});
        QCOMPARE(settings.lang(), AppLang::en);
        QCOMPARE(settings.revision(), 1);
        settings.saveCardWidth(700);
        QCOMPARE(settings.cardWidth(), 700.0);
    }

    void updateNotifiesBeforePersisting()
    {
        auto store = std::make_shared<MemoryPreferenceStore>();
        store->values = {{"palette", "indigo"}, {"light", true}};
        ScopedPreferenceStore scope(store);
        AppSettings settings;
        settings.load();
        QStringList order;
        connect(&settings, &AppSettings::changed, this, [&] {
            order << QStringLiteral("notify");
            // Applied before listeners hear of it.
            QCOMPARE(I18n::lang(), AppLang::en);
            QCOMPARE(I18n::tr(QStringLiteral("Χάρτης")), QStringLiteral("Map"));
        });
        store->onWrite = [&](const QString &key) { order << key; };
        settings.update({.lang = AppLang::en});
        QCOMPARE(order, (QStringList{"notify", "palette", "light", "lang"}));
        QCOMPARE(settings.revision(), 1);
        QCOMPARE(store->values.value("palette").toString(), QStringLiteral("indigo"));
        QCOMPARE(store->values.value("light").toBool(), true);
        QCOMPARE(store->values.value("lang").toString(), QStringLiteral("en"));
    }

    void failedWriteKeepsValuesInMemory()
    {
        auto store = std::make_shared<MemoryPreferenceStore>();
        store->failWritesAfter = 1;
        ScopedPreferenceStore scope(store);
        AppSettings settings;
        settings.load();
        QSignalSpy spy(&settings, &AppSettings::changed);
        settings.update({.palette = AppPalette::sunset, .light = true, .lang = AppLang::en});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(store->writes, QStringList{"palette"});
        QCOMPARE(settings.palette(), AppPalette::sunset);
        QVERIFY(settings.light());
        QCOMPARE(settings.lang(), AppLang::en);
        QCOMPARE(AppColors::accent(), QColor::fromRgba(0xFFEA580C));
    }

    void cardWidthIsNotClampedUntilNextLoad()
    {
        auto store = std::make_shared<MemoryPreferenceStore>();
        ScopedPreferenceStore scope(store);
        AppSettings settings;
        settings.load();
        QSignalSpy changed(&settings, &AppSettings::changed);
        settings.saveCardWidth(100);
        QCOMPARE(settings.cardWidth(), 100.0);
        QCOMPARE(store->values.value("card_width").toDouble(), 100.0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(settings.revision(), 0);
        AppSettings next;
        next.load();
        QCOMPARE(next.cardWidth(), 380.0);
    }

    void updateFromQml()
    {
        auto store = std::make_shared<MemoryPreferenceStore>();
        ScopedPreferenceStore scope(store);
        AppSettings settings;
        settings.load();
        settings.updateFrom({{"palette", "blue"}, {"light", true}});
        QCOMPARE(settings.palette(), AppPalette::blue);
        QVERIFY(settings.light());
        // A misspelt value is ignored rather than resetting the setting.
        settings.updateFrom({{"palette", "Blue"}, {"lang", "EN"}});
        QCOMPARE(settings.palette(), AppPalette::blue);
        QCOMPARE(settings.lang(), AppLang::el);
        QCOMPARE(settings.revision(), 2);
    }

    void jsonFileRoundTrip()
    {
        const QString dir = QDir::tempPath() + QStringLiteral("/brontavela-prefs-") + QString::number(QCoreApplication::applicationPid());
        QDir(dir).removeRecursively();
        const QString path = dir + QStringLiteral("/sub/preferences.json");
        {
            JsonPreferenceStore store(path);
            QVERIFY(!store.getString("lang"));
            store.setString("lang", "en");
            store.setDouble("card_width", 500);
            store.setBool("light", true);
        }
        JsonPreferenceStore reread(path);
        QCOMPARE(reread.getString("lang").value_or(QString()), QStringLiteral("en"));
        QCOMPARE(reread.getDouble("card_width").value_or(0), 500.0);
        QCOMPARE(reread.getBool("light").value_or(false), true);
        QVERIFY_THROWS_EXCEPTION(PreferenceError, (void)reread.getBool("lang"));

        // A damaged file is kept aside, not overwritten, and the store starts empty.
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{\"lang\": \"en\"");
        damaged.close();
        JsonPreferenceStore fresh(path);
        QVERIFY(!fresh.getString("lang"));
        QFile aside(path + QStringLiteral(".bad"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{\"lang\": \"en\""));
        QDir(dir).removeRecursively();
    }

    void unwritableLocationFails()
    {
        const QString dir = QDir::tempPath() + QStringLiteral("/brontavela-prefs-ro-") + QString::number(QCoreApplication::applicationPid());
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        // A plain file where the folder should be: writing cannot succeed, even as root.
        QFile blocker(dir + QStringLiteral("/blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        JsonPreferenceStore store(dir + QStringLiteral("/blocked/preferences.json"));
        QVERIFY_THROWS_EXCEPTION(PreferenceError, store.setString("lang", "en"));
        // The value stays for this run.
        QCOMPARE(store.getString("lang").value_or(QString()), QStringLiteral("en"));
        QDir(dir).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
