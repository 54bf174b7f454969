// The import page's state without a backend: batches and their numbering, the import rule, files
// replacing files, and what the report keeps when a batch fails.
#include "backend_errors.h"
#include "import_page_model.h"

#include <QtTest>

#include <QCoroTask>
#include <QCoroTimer>

#include <functional>

namespace {

// A file of `rows` data rows with a name, category and area each.
QByteArray fileOf(int rows)
{
    QByteArray bytes = "Επωνυμία;Κατηγορία;Περιοχή\n";
    for (int i = 1; i <= rows; ++i)
        bytes += "Επιχείρηση " + QByteArray::number(i) + ";Καφετέρια;Αθήνα\n";
    return bytes;
}

// Answers every batch through `answer` (batch number from 0, its size) after a turn of the event loop.
class ScriptedBackend
{
public:
    using Answer = std::function<QJsonObject(int call, int size)>;

    explicit ScriptedBackend(Answer answer) : m_answer(std::move(answer)) {}

    ImportPageModel::BatchSender sender(ImportPageModel *model)
    {
        return [this, model](QJsonArray rows) -> QCoro::Task<QJsonObject> {
            sizes.append(int(rows.size()));
            progressAtCall.append(model->progress());
            firstNames.append(rows.first().toObject().value(QStringLiteral("name")).toString());
            const int call = int(sizes.size()) - 1;
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_return m_answer(call, int(rows.size()));
        };
    }

    QList<int> sizes;
    QList<double> progressAtCall;
    QStringList firstNames;

private:
    Answer m_answer;
};

QJsonObject accepted(int size) { return {{"inserted", size}, {"updated", 0}, {"unchanged", 0}, {"skipped", 0}}; }

QJsonArray errorsAt(const QList<int> &rows)
{
    QJsonArray errors;
    for (const int row : rows)
        errors.append(QJsonObject{{"row", row}, {"reason", QStringLiteral("Unknown area: Χ%1").arg(row)}});
    return errors;
}

} // namespace

class ImportPageModelTest : public QObject {
    Q_OBJECT

private slots:
    void batchesProgressAndNumbering();
    void refusedListIsCut_data();
    void refusedListIsCut();
    void importRule_data();
    void importRule();
    void secondFileKeepsTheDefaultCategory();
    void failedBatchKeepsWhatWasStored_data();
    void failedBatchKeepsWhatWasStored();
    void filesThatAreNotCsv_data();
    void filesThatAreNotCsv();
    void previewShowsFiveLines();
    void mappingChangesDoNotTouchARunningImport();
};

void ImportPageModelTest::batchesProgressAndNumbering()
{
    ImportPageModel model;
    ScriptedBackend backend([](int call, int size) {
        QJsonObject answer = accepted(size);
        if (call == 1) {
            answer.insert("inserted", size - 1);
            answer.insert("errors", errorsAt({7}));
        }
        // Counts may come as numeric texts; a missing one counts 0.
        if (call == 2) {
            answer.insert("updated", QStringLiteral("4"));
            answer.remove("skipped");
        }
        return answer;
    });
    model.setBatchSize(500);
    model.setSender(backend.sender(&model));
    model.loadBytes("big.csv", fileOf(1234));
    QCOMPARE(model.dataRowCount(), 1234);
    QVERIFY(model.canImport());
    QCoro::waitFor(model.importAll());

    QCOMPARE(backend.sizes, (QList<int>{500, 500, 234}));
    QCOMPARE(backend.firstNames, (QStringList{"Επιχείρηση 1", "Επιχείρηση 501", "Επιχείρηση 1001"}));
    QCOMPARE(backend.progressAtCall.size(), 3);
    QCOMPARE(backend.progressAtCall[0], 0.0);
    QVERIFY(qAbs(backend.progressAtCall[1] - 0.405) < 0.001);
    QVERIFY(qAbs(backend.progressAtCall[2] - 0.81) < 0.001);
    QCOMPARE(model.progress(), 1.0);
    QVERIFY(!model.busy());
    QVERIFY(model.report()->complete());
    QCOMPARE(model.totalsText(), QStringLiteral("Νέες: 1233 · Ενημερώθηκαν: 4 · Υπήρχαν ήδη (χωρίς αλλαγή): 0 · Παραλείφθηκαν: 1"));
    QCOMPARE(model.refusedLines(), QStringList{QStringLiteral("Γραμμή 508: Unknown area: Χ7")});
    QCOMPARE(model.coverageText(), QString());
    QVERIFY(model.errorText().isEmpty());
}

void ImportPageModelTest::refusedListIsCut_data()
{
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("more");
    QTest::newRow("250") << 250 << 200 << QStringLiteral("… και άλλες 50");
    QTest::newRow("exactly 200") << 200 << 200 << QString();
    QTest::newRow("3") << 3 << 3 << QString();
}

void ImportPageModelTest::refusedListIsCut()
{
    QFETCH(int, refused);
    QFETCH(int, lines);
    QFETCH(QString, more);
    ImportPageModel model;
    ScriptedBackend backend([refused](int, int size) {
        QList<int> rows;
        for (int i = 0; i < refused; ++i)
            rows.append(i);
        QJsonObject answer = accepted(size - refused);
        answer.insert("errors", errorsAt(rows));
        return answer;
    });
    model.setBatchSize(500);
    model.setSender(backend.sender(&model));
    model.loadBytes("r.csv", fileOf(300));
    QCoro::waitFor(model.importAll());
    QCOMPARE(model.refusedLines().size(), lines);
    QCOMPARE(model.refusedLines().first(), QStringLiteral("Γραμμή 1: Unknown area: Χ0"));
    QCOMPARE(model.moreRefusedText(), more);
    QCOMPARE(model.unimportedCount(), refused);
}

void ImportPageModelTest::importRule_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("defaultCategory");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("name, category, area") << QByteArray("name;category;area\nA;B;C\n") << QString() << true;
    QTest::newRow("no category, no default") << QByteArray("name;area\nA;C\n") << QString() << false;
    QTest::newRow("no category, a default") << QByteArray("name;area\nA;C\n") << "Καφετέρια" << true;
    QTest::newRow("lat without lng, no area") << QByteArray("name;category;lat\nA;B;37.9\n") << QString() << false;
    QTest::newRow("lat and lng, no area") << QByteArray("name;category;lat;lng\nA;B;37.9;23.7\n") << QString() << true;
    QTest::newRow("no name") << QByteArray("category;area\nB;C\n") << QString() << false;
    QTest::newRow("header only") << QByteArray("name;category;area\n") << QString() << false;
}

void ImportPageModelTest::importRule()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, defaultCategory);
    QFETCH(bool, enabled);
    ImportPageModel model;
    model.loadBytes("f.csv", file);
    model.setDefaultCategory(defaultCategory);
    QCOMPARE(model.canImport(), enabled);
}

void ImportPageModelTest::secondFileKeepsTheDefaultCategory()
{
    ImportPageModel model;
    ScriptedBackend backend([](int, int size) { return accepted(size); });
    model.setSender(backend.sender(&model));
    model.loadBytes("first.csv", "name;area\nA;Αθήνα\n");
    model.setDefaultCategory("Καφετέρια");
    model.setColumn(int(CsvField::address), 1);
    QCoro::waitFor(model.importAll());
    QVERIFY(model.hasResult());

    model.loadBytes("second.csv", "Επωνυμία;Τηλέφωνο;Πόλη\nB;210;Πάτρα\nC;;Βόλος\n");
    QCOMPARE(model.fileName(), QStringLiteral("second.csv"));
    QCOMPARE(model.dataRowCount(), 2);
    QCOMPARE(model.defaultCategoryName(), QStringLiteral("Καφετέρια"));
    QVERIFY(!model.hasResult());
    QVERIFY(!model.mapping().has(CsvField::address));
    QCOMPARE(model.mapping().column(CsvField::phone), std::optional<int>(1));
    QVERIFY(model.errorText().isEmpty());
}

void ImportPageModelTest::failedBatchKeepsWhatWasStored_data()
{
    QTest::addColumn<bool>("refusedByBackend");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("coverage");
    QTest::addColumn<QString>("lastReason");
    QTest::newRow("backend refuses the third batch")
        << true << QStringLiteral("canceling statement due to statement timeout")
        << QStringLiteral("Τα παραπάνω αφορούν τις γραμμές 1–20 από 45. Οι γραμμές 21–45 δεν εισήχθησαν.")
        << QStringLiteral("Δεν στάλθηκε");
    QTest::newRow("no answer for the third batch")
        << false << QStringLiteral("Η εισαγωγή απέτυχε: Connection refused")
        << QStringLiteral("Τα παραπάνω αφορούν τις γραμμές 1–20 από 45. Για τις γραμμές 21–30 δεν ήρθε απάντηση: "
                          "ίσως αποθηκεύτηκαν. Οι γραμμές 31–45 δεν στάλθηκαν.")
        << QStringLiteral("Δεν στάλθηκε");
}

void ImportPageModelTest::failedBatchKeepsWhatWasStored()
{
    QFETCH(bool, refusedByBackend);
    QFETCH(QString, error);
    QFETCH(QString, coverage);
    QFETCH(QString, lastReason);
    ImportPageModel model;
    model.setBatchSize(10);
    ScriptedBackend backend([refusedByBackend](int call, int size) -> QJsonObject {
        if (call == 2) {
            if (refusedByBackend)
                throw DatabaseError("57014", "canceling statement due to statement timeout");
            throw NetworkError("Connection refused");
        }
        QJsonObject answer = accepted(size - 1);
        answer.insert("errors", errorsAt({3}));
        return answer;
    });
    model.setSender(backend.sender(&model));
    model.loadBytes("five.csv", fileOf(45));
    QCoro::waitFor(model.importAll());

    QCOMPARE(backend.sizes, (QList<int>{10, 10, 10}));
    QVERIFY(!model.busy());
    QCOMPARE(model.errorText(), error);
    // The two answered batches stay in the report.
    QVERIFY(model.hasResult());
    QCOMPARE(model.totalsText(), QStringLiteral("Νέες: 18 · Ενημερώθηκαν: 0 · Υπήρχαν ήδη (χωρίς αλλαγή): 0 · Παραλείφθηκαν: 2"));
    QCOMPARE(model.refusedLines(), (QStringList{"Γραμμή 4: Unknown area: Χ3", "Γραμμή 14: Unknown area: Χ3"}));
    QCOMPARE(model.coverageText(), coverage);

    // The file to retry: the two refused rows, then every row from the failed batch on.
    QCOMPARE(model.unimportedCount(), 2 + 25);
    const CsvTable retry = parseCsv(decodeCsvBytes(model.unimportedCsv()));
    QCOMPARE(retry.header, (QStringList{"Επωνυμία", "Κατηγορία", "Περιοχή", "Αιτία"}));
    QCOMPARE(retry.rows.size(), 27);
    QCOMPARE(retry.rows[0], (QStringList{"Επιχείρηση 4", "Καφετέρια", "Αθήνα", "Unknown area: Χ3"}));
    QCOMPARE(retry.rows[1].first(), QStringLiteral("Επιχείρηση 14"));
    QCOMPARE(retry.rows[2].first(), QStringLiteral("Επιχείρηση 21"));
    QCOMPARE(retry.rows[2].last(), refusedByBackend ? QStringLiteral("Η παρτίδα απορρίφθηκε")
                                                    : QStringLiteral("Χωρίς απάντηση: ίσως αποθηκεύτηκε"));
    QCOMPARE(retry.rows.last().first(), QStringLiteral("Επιχείρηση 45"));
    QCOMPARE(retry.rows.last().last(), lastReason);
    QCOMPARE(model.unimportedBaseName(), QStringLiteral("five - δεν εισήχθησαν"));
}

void ImportPageModelTest::filesThatAreNotCsv_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("keepsPrevious");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Δεν διαβάστηκε το αρχείο: το αρχείο είναι κενό.") << true;
    QTest::newRow("binary") << QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 16)
                            << QStringLiteral("Δεν διαβάστηκε το αρχείο: δεν είναι αρχείο κειμένου CSV.") << true;
    QTest::newRow("one column of junk")
        << QByteArray("lorem ipsum\ndolor sit amet\n")
        << QStringLiteral("Βρέθηκε μία μόνο στήλη: οι στήλες του αρχείου πρέπει να χωρίζονται με «;», «,» ή tab.") << false;
    QTest::newRow("no data rows") << QByteArray("Επωνυμία;Περιοχή\n")
                                  << QStringLiteral("Το αρχείο δεν έχει γραμμές δεδομένων.") << false;
}

void ImportPageModelTest::filesThatAreNotCsv()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(bool, keepsPrevious);
    ImportPageModel model;
    model.loadBytes("good.csv", "name;area\nA;Αθήνα\n");
    model.setDefaultCategory("Καφετέρια");
    QVERIFY(model.canImport());
    model.loadBytes("other.csv", bytes);
    QCOMPARE(model.errorText(), error);
    QCOMPARE(model.fileName(), keepsPrevious ? QStringLiteral("good.csv") : QStringLiteral("other.csv"));
    // A refused file leaves the previous one ready; a taken one cannot be imported.
    QCOMPARE(model.canImport(), keepsPrevious);
}

void ImportPageModelTest::previewShowsFiveLines()
{
    ImportPageModel model;
    model.loadBytes("p.csv", "Επωνυμία;Κατηγορία;Τηλέφωνο\nA;;1\nB;Ψητοπωλείο;2\nC;;3\nD;;4\nE;;5\nF;;6\nG;;7\n");
    model.setDefaultCategory("Καφετέρια");
    QCOMPARE(model.previewLabels(), (QStringList{"Όνομα", "Κατηγορία", "Τηλέφωνο"}));
    const QVariantList rows = model.previewRows();
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0].toStringList(), (QStringList{"A", "Καφετέρια", "1"}));
    QCOMPARE(rows[1].toStringList(), (QStringList{"B", "Ψητοπωλείο", "2"}));
    // Without a category column the default is sent but has no preview column.
    model.setColumn(int(CsvField::category), -1);
    QCOMPARE(model.previewLabels(), (QStringList{"Όνομα", "Τηλέφωνο"}));
    QCOMPARE(model.previewRows()[0].toStringList(), (QStringList{"A", "1"}));
}

void ImportPageModelTest::mappingChangesDoNotTouchARunningImport()
{
    ImportPageModel model;
    model.setBatchSize(2);
    QStringList phones;
    model.setSender([&phones, &model](QJsonArray rows) -> QCoro::Task<QJsonObject> {
        for (const QJsonValue &row : rows)
            phones.append(row.toObject().value("phone").toString());
        // The user unmaps the phone while the first batch is out.
        model.setColumn(int(CsvField::phone), -1);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return accepted(int(rows.size()));
    });
    model.loadBytes("m.csv", "name;category;area;phone\nA;c;a;1\nB;c;a;2\nC;c;a;3\n");
    QCoro::waitFor(model.importAll());
    QCOMPARE(phones, (QStringList{"1", "2", "3"}));
    QVERIFY(!model.mapping().has(CsvField::phone));
}

QTEST_GUILESS_MAIN(ImportPageModelTest)
#include "tst_import_page_model.moc"
