#include "category_icons.h"
#include "text_fold.h"

#include <QTest>

class TestTextRules : public QObject
{
    Q_OBJECT
private slots:
    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("accents and final sigma") << QStringLiteral("Χαλάνδρι Αθήνας") << QStringLiteral("χαλανδρι αθηνασ");
        QTest::newRow("capitals") << QStringLiteral("ΧΑΛΑΝΔΡΙ") << QStringLiteral("χαλανδρι");
        QTest::newRow("all twelve") << QStringLiteral("άέήίϊΐόύϋΰώς") << QStringLiteral("αεηιιιουυυωσ");
        QTest::newRow("accented capitals") << QStringLiteral("ΆΈΉΊΪΌΎΫΏ") << QStringLiteral("αεηιιουυω");
        QTest::newRow("latin accents stay") << QStringLiteral("Café") << QStringLiteral("café");
        QTest::newRow("polytonic stays") << QStringLiteral("ἀγάπη") << QStringLiteral("ἀγαπη");
        QTest::newRow("combining accent stays") << QStringLiteral("α\u0301") << QStringLiteral("α\u0301");
        QTest::newRow("no trim") << QStringLiteral("  Ζωή ") << QStringLiteral("  ζωη ");
        QTest::newRow("outside the BMP kept") << QStringLiteral("Ά🔔") << QStringLiteral("α🔔");
        QTest::newRow("empty") << QString() << QString();
    }
    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(foldGreek(text), folded);
    }

    void captions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("accent dropped") << QStringLiteral("Κατηγορία") << QStringLiteral("ΚΑΤΗΓΟΡΙΑ");
        QTest::newRow("final eta") << QStringLiteral("Περιοχή") << QStringLiteral("ΠΕΡΙΟΧΗ");
        QTest::newRow("several words") << QStringLiteral("Παρουσία στο ίντερνετ") << QStringLiteral("ΠΑΡΟΥΣΙΑ ΣΤΟ ΙΝΤΕΡΝΕΤ");
        QTest::newRow("accented capital") << QStringLiteral("Ώρα Έναρξης") << QStringLiteral("ΩΡΑ ΕΝΑΡΞΗΣ");
        QTest::newRow("accent on the pair's second") << QStringLiteral("Πού είναι") << QStringLiteral("ΠΟΥ ΕΙΝΑΙ");
        QTest::newRow("accent splits αι") << QStringLiteral("κορόιδο") << QStringLiteral("ΚΟΡΟΪΔΟ");
        QTest::newRow("accent splits αυ") << QStringLiteral("άυλος") << QStringLiteral("ΑΫΛΟΣ");
        QTest::newRow("dialytika stay") << QStringLiteral("τρόλεϊ ταΐζω") << QStringLiteral("ΤΡΟΛΕΪ ΤΑΪΖΩ");
        QTest::newRow("latin") << QStringLiteral("Chains & straße") << QStringLiteral("CHAINS & STRASSE");
        QTest::newRow("outside the BMP kept") << QStringLiteral("🔔ά") << QStringLiteral("🔔Α");
        QTest::newRow("empty") << QString() << QString();
    }
    void captions()
    {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QCOMPARE(captionCase(text), caption);
    }

    void icons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("icon");
        QTest::newRow("dance school: dumbbell first") << QStringLiteral("Σχολή χορού") << QString() << "fitness_center";
        QTest::newRow("ophthalmologist: eye") << QStringLiteral("Οφθαλμίατρος") << QString() << "visibility";
        QTest::newRow("escape room: gift first") << QStringLiteral("Escape room / Παιχνίδια / Στοίχημα") << QString() << "card_giftcard";
        QTest::newRow("fish taverna") << QStringLiteral("Ψαροταβέρνα") << QString() << "restaurant";
        QTest::newRow("sports club: dumbbell") << QStringLiteral("Αθλητικός σύλλογος / Ακαδημία") << QString() << "fitness_center";
        QTest::newRow("travel: accent counts") << QStringLiteral("Ταξιδιωτικό γραφείο") << QString() << "flight";
        QTest::newRow("vehicle rental") << QStringLiteral("Ενοικιάσεις οχημάτων") << QString() << "local_shipping";
        QTest::newRow("rooms to let") << QStringLiteral("Ενοικιαζόμενα δωμάτια / Διαμερίσματα") << QString() << "hotel";
        QTest::newRow("pet shop") << QStringLiteral("Pet shop") << QString() << "pets";
        QTest::newRow("vet") << QStringLiteral("Κτηνίατρος / Pet grooming") << QString() << "pets";
        QTest::newRow("fast food") << QStringLiteral("Fast food / Burger") << QString() << "lunch_dining";
        QTest::newRow("websites") << QStringLiteral("Ιστοσελίδες / IT") << QString() << "computer";
        QTest::newRow("capital IT after blank") << QStringLiteral("Υπηρεσίες IT") << QString() << "computer";
        QTest::newRow("other shops: section") << QStringLiteral("Λοιπά καταστήματα") << QStringLiteral("Λιανική") << "storefront";
        QTest::newRow("funeral home: office") << QStringLiteral("Γραφείο τελετών") << QStringLiteral("Επαγγελματικές υπηρεσίες") << "business";
        QTest::newRow("null name, health") << QString() << QStringLiteral("Υγεία") << "medical_services";
        QTest::newRow("null name, food section") << QString() << QStringLiteral("Εστίαση") << "restaurant";
        QTest::newRow("both null") << QString() << QString() << "business";
        QTest::newRow("section case counts") << QString() << QStringLiteral("εστίαση") << "business";
        QTest::newRow("bakery") << QStringLiteral("Φούρνος") << QString() << "bakery_dining";
        QTest::newRow("factory") << QStringLiteral("Βιομηχανία / Χονδρική / Εταιρείες") << QString() << "factory";
    }
    void icons()
    {
        QFETCH(QString, name);
        QFETCH(QString, section);
        QFETCH(QString, icon);
        QCOMPARE(categoryIcon(name, section).iconName(), icon);
    }
};

QTEST_GUILESS_MAIN(TestTextRules)
#include "tst_text_rules.moc"
