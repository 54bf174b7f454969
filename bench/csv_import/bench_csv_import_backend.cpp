// Import rate into a throw-away local backend: 10,000 new rows sent through the application's own
// client in batches of 100, 250 and 500, then the same rows again (all matched, none changed).
// Prints rows per second for each; the page's batch size is chosen from these figures.
#include "csv_import.h"
#include "import_page_model.h"
#include "lead_repository.h"
#include "repository_clients.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <QCoroTask>

#include <cstdio>

namespace {

const QString kAdmin = QStringLiteral("c0000000-0000-0000-0000-000000000001");

QList<QJsonObject> records(int count, const QString &prefix)
{
    QString text = QStringLiteral("Επωνυμία;Κατηγορία;Περιοχή;Τηλέφωνο;Διεύθυνση\n");
    for (int i = 0; i < count; ++i)
        text += prefix + u' ' + QString::number(i) + (i % 2 ? QStringLiteral(";Καφετέρια;Αθήνα;21") : QStringLiteral(";Φούρνος;Πάτρα;26"))
                + QString::number(10000000 + i) + QStringLiteral(";Οδός ") + QString::number(i % 300) + u'\n';
    const CsvTable table = parseCsv(text);
    return buildRows(table, guessMapping(table.header));
}

// Seconds for the whole list in batches of `size`, and the rows the backend took.
std::pair<double, int> importAll(BackendClient *client, const QList<QJsonObject> &rows, int size)
{
    QElapsedTimer timer;
    timer.start();
    int accounted = 0;
    for (int offset = 0; offset < rows.size(); offset += size) {
        QJsonArray batch;
        for (int i = offset; i < std::min<qsizetype>(offset + size, rows.size()); ++i)
            batch.append(rows[i]);
        ImportReport report;
        report.addAnswer(QCoro::waitFor(LeadRepository(client).importCsv(batch)), 0, int(batch.size()));
        accounted += report.inserted + report.updated + report.unchanged + report.skipped;
    }
    return {timer.nsecsElapsed() / 1e9, accounted};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QFile fixture(QStringLiteral(IMPORT_FIXTURE));
    if (!fixture.open(QIODevice::ReadOnly))
        return 1;
    TestBackend backend;
    if (!backend.start(QString::fromUtf8(fixture.readAll()))) {
        std::fprintf(stderr, "backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    backend.exec(QStringLiteral("drop trigger test_refuse_batch on public.businesses"));

    RepositoryClients signIn(backend);
    const std::unique_ptr<BackendClient> session = signIn.clientFor(kAdmin, {}, QJsonObject{{"aal", "aal2"}});
    BackendClient &client = *session;

    // The number of rows and the batch sizes may be given: bench_csv_import_backend [rows [size...]].
    const QStringList args = app.arguments();
    const int kRows = args.size() > 1 ? args[1].toInt() : 10000;
    QList<int> sizes{ImportPageModel::kBatchSize, 250, 100};
    if (args.size() > 2) {
        sizes.clear();
        for (const QString &arg : args.mid(2))
            sizes.append(arg.toInt());
    }
    std::printf("%-8s %-10s %10s %12s\n", "batch", "rows", "seconds", "rows/s");
    std::fflush(stdout);
    for (const int size : sizes) {
        const QList<QJsonObject> rows = records(kRows, QStringLiteral("Επιχείρηση %1").arg(size));
        for (const char *pass : {"new", "matched"}) {
            const auto [seconds, taken] = importAll(&client, rows, size);
            if (taken != kRows) {
                std::fprintf(stderr, "only %d of %d rows accounted for\n", taken, kRows);
                return 2;
            }
            std::printf("%-8d %-10s %10.2f %12.0f\n", size, pass, seconds, kRows / seconds);
            std::fflush(stdout);
        }
    }
    return 0;
}
