#include "await_task.h"
#include "fake_file_saving.h"
#include "file_saver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFileSaver : public QObject
{
    Q_OBJECT
private slots:
    void suggestsNamesWithoutPathCharacters_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");
        QTest::newRow("each replaced by one blank, ends trimmed")
            << QStringLiteral("Πελάτες: Αθήνα/Πειραιάς?") << QStringLiteral("xlsx")
            << QStringLiteral("Πελάτες  Αθήνα Πειραιάς.xlsx");
        QTest::newRow("every forbidden character")
            << QStringLiteral("a\\b/c:d*e?f\"g<h>i|j") << QStringLiteral("csv")
            << QStringLiteral("a b c d e f g h i j.csv");
        QTest::newRow("a path cannot climb") << QStringLiteral("../../etc/passwd") << QStringLiteral("ics")
                                              << QStringLiteral(".. .. etc passwd.ics");
        QTest::newRow("plain") << QStringLiteral("Ραντεβού") << QStringLiteral("ics")
                               << QStringLiteral("Ραντεβού.ics");
    }
    void suggestsNamesWithoutPathCharacters()
    {
        QFETCH(QString, base);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        QCOMPARE(FileSaver::suggestedFileName(base, extension), expected);
    }

    void completesTheChosenPath_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("capital extension stays") << QStringLiteral("/tmp/Λίστα.XLSX") << QStringLiteral("/tmp/Λίστα.XLSX");
        QTest::newRow("no extension") << QStringLiteral("/tmp/Λίστα") << QStringLiteral("/tmp/Λίστα.xlsx");
        QTest::newRow("other extension") << QStringLiteral("/tmp/Λίστα.csv") << QStringLiteral("/tmp/Λίστα.csv.xlsx");
        QTest::newRow("file URL from the dialog") << QStringLiteral("file:///tmp/%CE%9B.xlsx") << QStringLiteral("/tmp/Λ.xlsx");
    }
    void completesTheChosenPath()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        QCOMPARE(FileSaver::finalPath(chosen, QStringLiteral("xlsx")), expected);
    }

    void writesReplacesAndOpens()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("Πελάτες.csv"));
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older and longer file that must go away entirely");
        }
        FakeChooser chooser;
        chooser.answer = dir.filePath(QStringLiteral("Πελάτες"));
        FakeLauncher launcher;
        FileSaver saver;
        saver.setChooser(&chooser);
        saver.setLauncher(&launcher);
        const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF" "Επωνυμία;ΑΦΜ\r\n");
        const auto path = awaitTask(saver.saveOrShareFile(bytes, QStringLiteral("csv"), QStringLiteral("Πελάτες"),
                                                          QStringLiteral("text/csv"), QStringLiteral("CSV")));
        QCOMPARE(path, std::optional<QString>(target));
        QCOMPARE(chooser.askedName, QStringLiteral("Πελάτες.csv"));
        QCOMPARE(chooser.askedLabel, QStringLiteral("CSV"));
        QCOMPARE(readAll(target), bytes);
        QCOMPARE(launcher.opened, QList<QUrl>{QUrl::fromLocalFile(target)});
    }

    void cancelWritesAndOpensNothing()
    {
        QTemporaryDir dir;
        FakeChooser chooser; // answers nothing
        FakeLauncher launcher;
        FileSaver saver;
        saver.setChooser(&chooser);
        saver.setLauncher(&launcher);
        const auto path = awaitTask(saver.saveOrShareFile("x", QStringLiteral("ics"), QStringLiteral("a"),
                                                          QStringLiteral("text/calendar"), QStringLiteral("Ημερολόγιο")));
        QCOMPARE(path, std::nullopt);
        QCOMPARE(chooser.asked, 1);
        QVERIFY(launcher.opened.isEmpty());
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void aFailedWriteThrowsAndOpensNothing()
    {
        QTemporaryDir dir;
        FakeLauncher launcher;
        FakeChooser chooser;
        FileSaver saver;
        saver.setChooser(&chooser);
        saver.setLauncher(&launcher);

        chooser.answer = dir.filePath(QStringLiteral("missing-folder/list.xlsx"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            awaitTask(saver.saveOrShareFile("x", QStringLiteral("xlsx"), QStringLiteral("l"), QString(), QStringLiteral("Excel"))));

        // A folder where the file should be: refused, the folder untouched.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("taken.xlsx/inside")));
        chooser.answer = dir.filePath(QStringLiteral("taken.xlsx"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            awaitTask(saver.saveOrShareFile("new", QStringLiteral("xlsx"), QStringLiteral("l"), QString(), QStringLiteral("Excel"))));
        QVERIFY(QDir(dir.filePath(QStringLiteral("taken.xlsx/inside"))).exists());
        QVERIFY(launcher.opened.isEmpty());
    }

    // The platform names a documents folder also where none was made; the dialog must never
    // start in a folder that is not there.
    void startsInAFolderThatIsThere_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("documents folder there") << true;
        QTest::newRow("no documents folder") << false;
    }
    void startsInAFolderThatIsThere()
    {
        QFETCH(bool, documents);
        QTemporaryDir home;
        QTemporaryDir config; // no user-dirs.dirs: the platform's own default
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        if (documents)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        const QString expected = documents ? home.filePath(QStringLiteral("Documents")) : home.path();
        FileSaver saver;
        QCOMPARE(saver.startFolder(), QUrl::fromLocalFile(expected));
        QVERIFY(QFileInfo(saver.startFolder().toLocalFile()).isDir());
        FakeLauncher launcher;
        saver.setLauncher(&launcher);
        saver.save("x", QStringLiteral("csv"), QStringLiteral("Λίστα"), QStringLiteral("text/csv"), QStringLiteral("CSV"));
        QCOMPARE(saver.suggestedFile(), QUrl::fromLocalFile(expected + QStringLiteral("/Λίστα.csv")));
        saver.answer(QString());
    }

    // What the dialog's name field stands for, in the folder it shows.
    void typedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file"); // under the folder; empty: nothing to save
        QTest::addColumn<bool>("folder");  // the name is a folder there: the dialog opens it
        QTest::newRow("blank") << "  " << "" << false;
        QTest::newRow("a name gets the extension") << "Πελάτες" << "Πελάτες.xlsx" << false;
        QTest::newRow("surrounding blanks go") << " Πελάτες.xlsx " << "Πελάτες.xlsx" << false;
        QTest::newRow("a name with a sub-folder") << "sub/λίστα" << "sub/λίστα.xlsx" << false;
        QTest::newRow("a folder's name") << "sub" << "sub.xlsx" << true;
        QTest::newRow("the folder above") << ".." << "" << true;
    }
    void typedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("in/sub")));
        const QString in = dir.filePath(QStringLiteral("in"));
        FileSaver saver;
        FakeLauncher launcher;
        saver.setLauncher(&launcher);
        saver.save("x", QStringLiteral("xlsx"), QStringLiteral("l"), QString(), QStringLiteral("Excel"));
        const QUrl url = QUrl::fromLocalFile(in);
        if (!file.isEmpty())
            QCOMPARE(saver.targetFor(url, typed), in + QLatin1Char('/') + file);
        else if (!folder)
            QCOMPARE(saver.targetFor(url, typed), QString());
        QCOMPARE(!saver.folderFor(url, typed).isEmpty(), folder);
        QCOMPARE(saver.parentFolder(url), QUrl::fromLocalFile(dir.path()));
        QVERIFY(!saver.fileExists(in + QStringLiteral("/sub")));
        saver.answer(QString());
    }

    void theDialogAnswersTheQmlCall()
    {
        QTemporaryDir dir;
        FakeLauncher launcher;
        FileSaver saver;
        saver.setLauncher(&launcher);
        QSignalSpy saved(&saver, &FileSaver::saved);
        QSignalSpy cancelled(&saver, &FileSaver::cancelled);

        saver.save("a;b\r\n", QStringLiteral("csv"), QStringLiteral("Λίστα: νέα"), QStringLiteral("text/csv"), QStringLiteral("CSV"));
        QVERIFY(saver.asking());
        QCOMPARE(saver.suggestedName(), QStringLiteral("Λίστα  νέα.csv"));
        QVERIFY(saver.suggestedFile().toLocalFile().endsWith(QStringLiteral("/Λίστα  νέα.csv")));
        saver.save("again", QStringLiteral("csv"), QStringLiteral("x"), QString(), QStringLiteral("CSV")); // ignored while asking
        saver.answer(QUrl::fromLocalFile(dir.filePath(QStringLiteral("λίστα"))).toString());
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).at(0).toString(), dir.filePath(QStringLiteral("λίστα.csv")));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("λίστα.csv"))), QByteArray("a;b\r\n"));
        QVERIFY(!saver.asking());

        saver.save("b", QStringLiteral("csv"), QStringLiteral("x"), QString(), QStringLiteral("CSV"));
        saver.answer(QString());
        QTRY_COMPARE(cancelled.size(), 1);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(launcher.opened.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestFileSaver)
#include "tst_file_saver.moc"
