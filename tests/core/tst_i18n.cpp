#include "i18n.h"

#include <QSignalSpy>
#include <QTest>

class TestI18n : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { I18n::setLang(AppLang::el); }

    void startsGreek()
    {
        QCOMPARE(I18n::lang(), AppLang::el);
        QVERIFY(!I18n::isEnglish());
        QCOMPARE(I18n::intlLocale(), QStringLiteral("el"));
    }

    void tr_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("english");
        QTest::newRow("ui row") << QStringLiteral("Αποθήκευση") << QStringLiteral("Save");
        QTest::newRow("one word, one form") << QStringLiteral("Κλείσιμο") << QStringLiteral("Close");
        QTest::newRow("short stage label") << QStringLiteral("Διαπραγμ.") << QStringLiteral("Negotiation");
        QTest::newRow("full stage label") << QStringLiteral("Διαπραγμάτευση") << QStringLiteral("Negotiation");
        QTest::newRow("latin key") << QStringLiteral("Indigo") << QStringLiteral("Indigo");
        QTest::newRow("AI") << QStringLiteral("AI") << QStringLiteral("AI");
        QTest::newRow("section name") << QStringLiteral("Εστίαση") << QStringLiteral("Food & drink");
        QTest::newRow("category in latin") << QStringLiteral("Pet shop") << QStringLiteral("Pet shop");
        QTest::newRow("line break in key") << QStringLiteral("τελευταία:\n{0}, {1}") << QStringLiteral("last:\n{0}, {1}");
        QTest::newRow("area name stays") << QStringLiteral("Χαλάνδρι") << QStringLiteral("Χαλάνδρι");
        QTest::newRow("stray space stays") << QStringLiteral("Αποθήκευση ") << QStringLiteral("Αποθήκευση ");
        QTest::newRow("three dots stay") << QStringLiteral("Φόρτωση...") << QStringLiteral("Φόρτωση...");
        QTest::newRow("ellipsis char") << QStringLiteral("Φόρτωση…") << QStringLiteral("Loading…");
        QTest::newRow("case differs") << QStringLiteral("αποθήκευση") << QStringLiteral("αποθήκευση");
        QTest::newRow("empty") << QString() << QString();
    }
    void tr()
    {
        QFETCH(QString, text);
        QFETCH(QString, english);
        QCOMPARE(I18n::tr(text), text);
        I18n::setLang(AppLang::en);
        QCOMPARE(I18n::tr(text), english);
        QVERIFY(I18n::isEnglish());
        QCOMPARE(I18n::intlLocale(), QStringLiteral("en"));
    }

    void trf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("greek");
        QTest::addColumn<QString>("english");
        QTest::newRow("null becomes empty") << QStringLiteral("{0} από {1}") << QVariantList{3, QVariant()}
                                            << QStringLiteral("3 από ") << QStringLiteral("3 of ");
        QTest::newRow("euro sign moves") << QStringLiteral("Ευκαιρία · {0} €") << QVariantList{QStringLiteral("1200")}
                                         << QStringLiteral("Ευκαιρία · 1200 €") << QStringLiteral("Deal · €1200");
        QTest::newRow("no space kept") << QStringLiteral("{0}από {1}") << QVariantList{QStringLiteral("A "), QStringLiteral("B")}
                                       << QStringLiteral("A από B") << QStringLiteral("A since B");
        QTest::newRow("every occurrence") << QStringLiteral("{0}-{0}") << QVariantList{QStringLiteral("x")}
                                          << QStringLiteral("x-x") << QStringLiteral("x-x");
        QTest::newRow("ascending over built text")
            << QStringLiteral("{0} από {1}") << QVariantList{QStringLiteral("{1}!"), QStringLiteral("Z")}
            << QStringLiteral("Z! από Z") << QStringLiteral("Z! of Z");
        QTest::newRow("missing argument stays") << QStringLiteral("{0} από {1}") << QVariantList{1}
                                                << QStringLiteral("1 από {1}") << QStringLiteral("1 of {1}");
        QTest::newRow("extra arguments ignored") << QStringLiteral("Αποτυχία: {0}") << QVariantList{QStringLiteral("e"), 2, 3}
                                                 << QStringLiteral("Αποτυχία: e") << QStringLiteral("Failed: e");
        QTest::newRow("line break template") << QStringLiteral("τελευταία:\n{0}, {1}") << QVariantList{QStringLiteral("Νίκος"), QStringLiteral("χθες")}
                                             << QStringLiteral("τελευταία:\nΝίκος, χθες") << QStringLiteral("last:\nΝίκος, χθες");
        QTest::newRow("number and bool") << QStringLiteral("{0}/{1}") << QVariantList{2.5, true}
                                         << QStringLiteral("2.5/true") << QStringLiteral("2.5/true");
        QTest::newRow("no row") << QStringLiteral("Γειά {0}") << QVariantList{QStringLiteral("σου")}
                                << QStringLiteral("Γειά σου") << QStringLiteral("Γειά σου");
    }
    void trf()
    {
        QFETCH(QString, text);
        QFETCH(QVariantList, args);
        QFETCH(QString, greek);
        QFETCH(QString, english);
        QCOMPARE(I18n::trf(text, args), greek);
        I18n::setLang(AppLang::en);
        QCOMPARE(I18n::trf(text, args), english);
        QStringList texts;
        for (const QVariant &v : args)
            texts << (v.isNull() ? QString() : v.toString());
        QCOMPARE(I18n::trf(text, texts), english);
    }

    void bracedArguments()
    {
        I18n::setLang(AppLang::en);
        const QString name = QStringLiteral("Νίκος");
        QCOMPARE(I18n::trf(QStringLiteral("{0} από {1}"), {name, QStringLiteral("5")}), QStringLiteral("Νίκος of 5"));
        QCOMPARE(I18n::trf(QStringLiteral("{0} από {1}"), {name, 5}), QStringLiteral("Νίκος of 5"));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<AppLang>("lang");
        QTest::newRow("en") << QStringLiteral("en") << AppLang::en;
        QTest::newRow("el") << QStringLiteral("el") << AppLang::el;
        QTest::newRow("upper case") << QStringLiteral("EN") << AppLang::el;
        QTest::newRow("other") << QStringLiteral("fr") << AppLang::el;
        QTest::newRow("empty") << QStringLiteral("") << AppLang::el;
        QTest::newRow("null") << QString() << AppLang::el;
    }
    void parse()
    {
        QFETCH(QString, code);
        QFETCH(AppLang, lang);
        QCOMPARE(AppLangs::parse(code), lang);
    }

    void labelsAndCodes()
    {
        QCOMPARE(AppLangs::all(), (QList<AppLang>{AppLang::el, AppLang::en}));
        QCOMPARE(AppLangs::code(AppLang::en), QStringLiteral("en"));
        QCOMPARE(AppLangs::label(AppLang::el), QStringLiteral("Ελληνικά"));
        I18n::setLang(AppLang::en);
        QCOMPARE(AppLangs::label(AppLang::el), QStringLiteral("Ελληνικά"));
    }

    void notifiesOnChangeOnly()
    {
        QSignalSpy spy(I18n::notifier(), &I18nNotifier::langChanged);
        I18n::setLang(AppLang::el);
        QCOMPARE(spy.count(), 0);
        I18n::setLang(AppLang::en);
        QCOMPARE(spy.count(), 1);
    }

    void tablesAreDisjoint()
    {
        QCOMPARE(I18n::categoryTable().size(), 112);
        for (auto it = I18n::uiTable().cbegin(); it != I18n::uiTable().cend(); ++it)
            QVERIFY2(!I18n::categoryTable().contains(it.key()), qPrintable(it.key()));
    }
};

QTEST_GUILESS_MAIN(TestI18n)
#include "tst_i18n.moc"
