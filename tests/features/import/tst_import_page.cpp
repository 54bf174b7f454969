// The import page on screen against a fresh local backend, signed in as the administrator: a
// Windows-1253 file of good, refused and duplicate rows whose third batch the database refuses,
// the report compared with the catalogue row for row, and the saved rest imported again.
#include "app_settings.h"
#include "auth_services.h"
#include "fake_file_saving.h"
#include "i18n.h"
#include "import_page_model.h"
#include "memory_preference_store.h"
#include "quick_find.h"
#include "repository_clients.h"
#include "test_backend.h"
#include "widgets_setup.h"

#include <QFile>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickView>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

namespace {

const QString kAdmin = QStringLiteral("c0000000-0000-0000-0000-000000000001");

// Batches of four: the third (rows 9-12) holds the row the fixture's trigger refuses.
const QString kFile = QStringLiteral(
    "Επωνυμία;Κατηγορία;Περιοχή;Τηλέφωνο;Email;Ιστοσελίδα\r\n"
    "Καφέ Σύνταγμα;Καφετέρια;Αθήνα;2102000001;;\r\n"          // 1 new
    "Φούρνος Γωνία;Φούρνος;Αθήνα;2101000001;info@gonia.gr;\r\n" // 2 existing: e-mail filled in
    "Καφέ Ατλαντίδα;Καφετέρια;Ατλαντίδα;2102000003;;\r\n"      // 3 refused
    "Ψητοπωλείο Ράνια;Σουβλάκια;Πάτρα;;;\r\n"                   // 4 refused
    "\r\n"
    "Καφέ Σύνταγμα;Καφετέρια;Αθήνα;2102000001;;\r\n"          // 5 the same as row 1
    "Κλειστό;Καφετέρια;Αθήνα;2109999999;;\r\n"                // 6 on the do-not-call list
    "Φούρνος Πάτρας;Φούρνος;Πάτρα;2610000001;;ftp://fournos\r\n" // 7 refused
    "Καφέ Πλατεία;;Πάτρα;2610000002;;\r\n"                    // 8 new, default category
    "Καφέ Εννέα;Καφετέρια;Αθήνα;;;\r\n"                        // 9-12: the refused batch
    "ΣΦΑΛΜΑ ΠΑΡΤΙΔΑΣ;Καφετέρια;Αθήνα;;;\r\n"
    "\"Καφέ \"\"Έντεκα\"\"; Μπαρ\";Καφετέρια;Πάτρα;;;\r\n"
    "Καφέ Δώδεκα;Καφετέρια;Πάτρα;;;\r\n"
    "Καφέ Δεκατρία;Καφετέρια;Αθήνα;;;\r\n"                     // 13-14: never sent
    "Καφέ Δεκατέσσερα;Καφετέρια;Αθήνα;;;\r\n");

QStringList texts(QQuickItem *root, const QString &repeaterName)
{
    QStringList out;
    QQuickItem *repeater = findItem(root, repeaterName);
    if (!repeater)
        return out;
    for (QQuickItem *sibling : repeater->parentItem()->childItems())
        if (sibling != repeater && sibling->property("modelData").isValid() && sibling->isVisible()
            && sibling->metaObject()->indexOfProperty("text") >= 0)
            out << sibling->property("text").toString();
    return out;
}

} // namespace

class ImportPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void importsAWindows1253File();
    void inEnglish();

private:
    QString value(const QString &sql) { return QString::fromUtf8(m_backend.value(sql)); }
    void grab(QQuickView &view, const QString &name)
    {
        const QString dir = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
        if (!dir.isEmpty())
            QVERIFY(view.grabWindow().save(dir + u'/' + name));
    }
    void clickImport(QQuickView &view)
    {
        QQuickItem *button = findItem(view.rootObject(), QStringLiteral("importButton"));
        QVERIFY(button);
        QTRY_VERIFY(button->isEnabled());
        auto *flick = qobject_cast<QQuickItem *>(findItem(view.rootObject(), QStringLiteral("importScroll")));
        QVERIFY(flick);
        // Bring the button into view, then press it as a user would.
        const QPointF inFlick = button->mapToItem(flick, QPointF(0, 0));
        flick->setProperty("contentY", std::max(0.0, flick->property("contentY").toReal() + inFlick.y() - 100));
        QTest::qWait(50);
        const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre);
    }

    TestBackend m_backend;
    std::shared_ptr<MemoryPreferenceStore> m_store = std::make_shared<MemoryPreferenceStore>();
    std::unique_ptr<ScopedPreferenceStore> m_storeScope;
    RepositoryClients m_signIn{m_backend};
    std::unique_ptr<BackendClient> m_client;
    QTemporaryDir m_dir;
};

void ImportPageTest::initTestCase()
{
    QFile fixture(QStringLiteral(IMPORT_FIXTURE));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QVERIFY2(m_backend.start(QString::fromUtf8(fixture.readAll())), qPrintable(m_backend.errorString()));
    m_storeScope = std::make_unique<ScopedPreferenceStore>(m_store);
    AppSettings::instance()->load();
    WidgetsSetup::selectStyle();

    // The administrator's restored session, past the second factor as the policy asks of admins.
    m_client = m_signIn.clientFor(kAdmin, {}, QJsonObject{{"aal", "aal2"}});
    AuthServices::setClient(m_client.get());
}

void ImportPageTest::cleanupTestCase()
{
    AuthServices::setClient(nullptr);
    m_client.reset();
    m_storeScope.reset();
    m_backend.stop();
}

void ImportPageTest::importsAWindows1253File()
{
    QStringEncoder cp1253("windows-1253");
    const QByteArray bytes = cp1253.encode(kFile);
    QVERIFY(!cp1253.hasError());
    QVERIFY(QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter)); // not UTF-8
    const QString path = m_dir.filePath(QStringLiteral("καφέ-πάτρα.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QQuickView view;
    WidgetsSetup::prepareEngine(view.engine());
    view.setSource(QUrl::fromLocalFile(QStringLiteral(IMPORT_SCENE)));
    QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
    view.resize(1100, 1000);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *root = view.rootObject();
    auto *model = root->findChild<ImportPageModel *>(QStringLiteral("importModel"));
    QVERIFY(model);
    model->setBatchSize(4);
    QTRY_COMPARE(model->categoryChoices().size(), 2);

    // What the file dialog hands over when the user picks the file.
    QMetaObject::invokeMethod(model, "readFile", Q_ARG(QUrl, QUrl::fromLocalFile(path)));
    QCOMPARE(model->errorText(), QString());
    QCOMPARE(findItem(root, QStringLiteral("fileSummary"))->property("text").toString(),
             QStringLiteral("καφέ-πάτρα.csv · 14 γραμμές"));
    QCOMPARE(model->previewRows().first().toStringList(),
             (QStringList{"Καφέ Σύνταγμα", "Καφετέρια", "Αθήνα", "2102000001", "", ""}));
    QVERIFY(findItem(root, QStringLiteral("mappingSection"))->isVisible());
    // The guessed mapping is on the drop-downs: Ιστοσελίδα is the sixth column.
    QCOMPARE(findItem(root, QStringLiteral("fieldColumn:8"))->property("currentIndex").toInt(), 6);
    QCOMPARE(findItem(root, QStringLiteral("fieldColumn:4"))->property("currentIndex").toInt(), 0);
    // Row 8 has no category: the default fills it.
    model->setDefaultCategory(QStringLiteral("Καφετέρια"));
    QCOMPARE(findItem(root, QStringLiteral("defaultCategory"))->property("currentValue").toString(), QStringLiteral("Καφετέρια"));
    grab(view, QStringLiteral("import-mapping-el.png"));

    clickImport(view);
    QVERIFY(model->busy());
    QVERIFY(findItem(root, QStringLiteral("importProgress"))->isVisible());
    QVERIFY(!findItem(root, QStringLiteral("pickFileButton"))->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!model->busy(), 20000);

    QCOMPARE(findItem(root, QStringLiteral("importError"))->property("text").toString(),
             QStringLiteral("Η βάση απέρριψε την παρτίδα"));
    QCOMPARE(findItem(root, QStringLiteral("importTotals"))->property("text").toString(),
             QStringLiteral("Νέες: 2 · Ενημερώθηκαν: 1 · Υπήρχαν ήδη (χωρίς αλλαγή): 1 · Παραλείφθηκαν: 4"));
    QCOMPARE(findItem(root, QStringLiteral("importCoverage"))->property("text").toString(),
             QStringLiteral("Τα παραπάνω αφορούν τις γραμμές 1–8 από 14. Οι γραμμές 9–14 δεν εισήχθησαν."));
    QCOMPARE(texts(root, QStringLiteral("refusedLines")),
             (QStringList{"Γραμμή 3: Unknown area: Ατλαντίδα", "Γραμμή 4: Unknown category: Σουβλάκια",
                          "Γραμμή 7: Invalid website"}));
    grab(view, QStringLiteral("import-report-el.png"));

    // The catalogue says the same, row for row.
    QCOMPARE(value("select count(*) from public.businesses where name = 'Καφέ Σύνταγμα'"), QStringLiteral("1"));
    QCOMPARE(value("select c.name from public.businesses b join public.categories c on c.id = b.category_id "
                   "join public.areas a on a.id = b.area_id where b.name = 'Καφέ Πλατεία' and a.name = 'Πάτρα'"),
             QStringLiteral("Καφετέρια"));
    QCOMPARE(value("select email from public.businesses where name = 'Φούρνος Γωνία'"), QStringLiteral("info@gonia.gr"));
    QCOMPARE(value("select count(*) from public.businesses where name in ('Καφέ Ατλαντίδα', 'Ψητοπωλείο Ράνια', "
                   "'Φούρνος Πάτρας', 'Καφέ Εννέα', 'ΣΦΑΛΜΑ ΠΑΡΤΙΔΑΣ', 'Καφέ Δεκατρία')"),
             QStringLiteral("0"));
    QCOMPARE(value("select count(*) from public.businesses where name = 'Κλειστό' and not hidden"), QStringLiteral("0"));
    QCOMPARE(value("select count(*) from public.businesses"), QStringLiteral("4"));

    // The rest, saved and picked again once the database takes the batch.
    QCOMPARE(model->unimportedCount(), 3 + 6);
    QVERIFY(m_backend.exec(QStringLiteral("drop trigger test_refuse_batch on public.businesses")));
    const QString retryPath = m_dir.filePath(QStringLiteral("retry.csv"));
    auto *saver = root->findChild<FileSaver *>(QStringLiteral("retrySaver"));
    QVERIFY(saver);
    FakeChooser chooser; // first it answers nothing: the dialog was closed
    FakeLauncher launcher;
    saver->setChooser(&chooser);
    saver->setLauncher(&launcher);
    QQuickItem *save = findItem(root, QStringLiteral("saveUnimported"));
    QVERIFY(save && save->isVisible());
    QCOMPARE(save->property("text").toString(), QStringLiteral("Αποθήκευση των 9 γραμμών που δεν εισήχθησαν (CSV)"));
    QTest::mouseClick(&view, Qt::LeftButton, {}, save->mapToScene(save->boundingRect().center()).toPoint());
    QTRY_COMPARE(findItem(root, QStringLiteral("saveNotice"))->property("text").toString(),
                 QStringLiteral("Το αρχείο δεν αποθηκεύτηκε"));
    QVERIFY(!QFile::exists(retryPath));
    chooser.answer = retryPath;
    QTest::mouseClick(&view, Qt::LeftButton, {}, save->mapToScene(save->boundingRect().center()).toPoint());
    QTRY_COMPARE(findItem(root, QStringLiteral("saveNotice"))->property("text").toString(),
                 QStringLiteral("Αποθηκεύτηκε: ") + retryPath);
    QCOMPARE(chooser.askedName, QStringLiteral("καφέ-πάτρα - δεν εισήχθησαν.csv"));
    grab(view, QStringLiteral("import-saved-el.png"));
    QMetaObject::invokeMethod(model, "readFile", Q_ARG(QUrl, QUrl::fromLocalFile(retryPath)));
    QCOMPARE(model->dataRowCount(), 9);
    QVERIFY(!model->hasResult());
    QCOMPARE(model->defaultCategoryName(), QStringLiteral("Καφετέρια"));
    clickImport(view);
    QTRY_VERIFY_WITH_TIMEOUT(model->hasResult() && !model->busy(), 20000);
    QCOMPARE(model->errorText(), QString());
    // The three rows listed as skipped are counted as skipped.
    QCOMPARE(model->totalsText(), QStringLiteral("Νέες: 6 · Ενημερώθηκαν: 0 · Υπήρχαν ήδη (χωρίς αλλαγή): 0 · Παραλείφθηκαν: 3"));
    QCOMPARE(model->refusedLines().size(), 3);
    QCOMPARE(model->coverageText(), QString());
    QCOMPARE(value("select count(*) from public.businesses"), QStringLiteral("10"));
    QCOMPARE(value("select count(*) from public.businesses where name = 'Καφέ \"Έντεκα\"; Μπαρ'"), QStringLiteral("1"));
    grab(view, QStringLiteral("import-retry-el.png"));
}

void ImportPageTest::inEnglish()
{
    AppSettings::instance()->update({.lang = AppLang::en});
    const QString path = m_dir.filePath(QStringLiteral("english.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("name;city;lat\nOne;Πάτρα;38.2\n\"Two; and more\";Αθήνα;\n");
    }
    QQuickView view;
    WidgetsSetup::prepareEngine(view.engine());
    view.setSource(QUrl::fromLocalFile(QStringLiteral(IMPORT_SCENE)));
    QVERIFY(view.status() == QQuickView::Ready);
    view.resize(1100, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *root = view.rootObject();
    auto *model = root->findChild<ImportPageModel *>(QStringLiteral("importModel"));
    QMetaObject::invokeMethod(model, "readFile", Q_ARG(QUrl, QUrl::fromLocalFile(path)));
    QCOMPARE(findItem(root, QStringLiteral("fileSummary"))->property("text").toString(), QStringLiteral("english.csv · 2 rows"));
    QCOMPARE(findItem(root, QStringLiteral("importButton"))->property("text").toString(), QStringLiteral("Import 2 rows"));
    // Neither a category column nor a default yet.
    QVERIFY(!findItem(root, QStringLiteral("importButton"))->isEnabled());
    QCOMPARE(findItem(root, QStringLiteral("fieldColumn:1"))->property("displayText").toString(), QStringLiteral("— none —"));
    QTRY_COMPARE(model->categoryChoices().size(), 2);
    model->setDefaultCategory(QStringLiteral("Φούρνος"));
    QCOMPARE(findItem(root, QStringLiteral("defaultCategory"))->property("displayText").toString(), QStringLiteral("Τρόφιμα · Bakery"));
    QVERIFY(findItem(root, QStringLiteral("importButton"))->isEnabled());
    grab(view, QStringLiteral("import-mapping-en.png"));
    AppSettings::instance()->update({.lang = AppLang::el});
}

QTEST_MAIN(ImportPageTest)
#include "tst_import_page.moc"
