// Every text a view passes to tr/trf as a literal must be a key of the translation tables, and every
// English text must keep exactly the placeholders of its Greek key.
#include "i18n.h"

#include "i18n_scanner.h"

#include <QDirIterator>
#include <QTest>

class TestI18nKeys : public QObject
{
    Q_OBJECT
private slots:
    void scanner_data() { addScannerRows(); }
    void scanner()
    {
        QFETCH(QString, source);
        QFETCH(bool, cpp);
        QFETCH(QStringList, found);
        QStringList texts;
        for (const Use &use : scan(source, cpp, QStringLiteral("fixture")))
            texts << use.text;
        QCOMPARE(texts, found);
    }

    void everyLiteralIsAKey()
    {
        const QString root = QStringLiteral(BRONTAVELA_SOURCE_DIR "/src");
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList missing;
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            const QString src = QString::fromUtf8(readFile(path));
            for (const Use &use : scan(src, !path.endsWith(u".qml"), path.mid(root.size() + 1))) {
                if (!I18n::uiTable().contains(use.text) && !I18n::categoryTable().contains(use.text))
                    missing << QStringLiteral("%1: \"%2\"").arg(use.where, QString(use.text).replace(QStringLiteral("\n"), QStringLiteral("\\n")));
            }
        }
        QVERIFY(files > 0);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("texts without a table row:\n") + missing.join(u'\n')));
    }

    void englishKeepsPlaceholders()
    {
        QStringList broken;
        for (const auto *table : {&I18n::uiTable(), &I18n::categoryTable()}) {
            for (auto it = table->cbegin(); it != table->cend(); ++it) {
                if (it.value().trimmed().isEmpty())
                    broken << QStringLiteral("empty English: \"%1\"").arg(it.key());
                else if (placeholders(it.key()) != placeholders(it.value()))
                    broken << QStringLiteral("\"%1\" -> \"%2\"").arg(it.key(), it.value());
                if (it.value().contains(u"@BRONTAVELA_") || it.key().contains(u"@BRONTAVELA_"))
                    broken << QStringLiteral("unconfigured token: \"%1\"").arg(it.key());
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
    }

    // The interface's texts, word for word: a key reworded in the code or in the table loses its
    // English row and fails here.
    void everyInterfaceTextHasItsEnglishRow()
    {
        const QString list = QString::fromUtf8(readFile(QStringLiteral(BRONTAVELA_SOURCE_DIR "/tests/core/interface_keys.txt")));
        QStringList keys;
        for (const QString &line : list.split(u'\n')) {
            if (!line.isEmpty() && !line.startsWith(u'#'))
                keys << QString(line).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        }
        QVERIFY(!keys.isEmpty());
        QStringList missing;
        for (const QString &key : keys) {
            if (!I18n::uiTable().contains(key))
                missing << QStringLiteral("\"%1\"").arg(QString(key).replace(u'\n', QStringLiteral("\\n")));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("texts without an English row:\n") + missing.join(u'\n')));
    }

    void tablesHaveUniqueKeys_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("ui") << QStringLiteral("ui_en.json");
        QTest::newRow("categories") << QStringLiteral("categories_en.json");
    }
    void tablesHaveUniqueKeys()
    {
        QFETCH(QString, file);
        const QString text = QString::fromUtf8(readFile(QStringLiteral(BRONTAVELA_SOURCE_DIR "/src/core/i18n/") + file));
        int rows = 0;
        const QStringList duplicates = duplicateKeys(text, &rows);
        QVERIFY(rows > 0);
        QVERIFY2(duplicates.isEmpty(), qPrintable(duplicates.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestI18nKeys)
#include "tst_i18n_keys.moc"
