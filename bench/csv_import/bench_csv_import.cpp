// Reading a picked file as the import page does: decode, parse, guess the mapping and build every
// row record, for 100,000 Greek rows (about 15 MB as UTF-8), once as UTF-8 and once as Windows-1253.
#include "csv_import.h"

#include <QStringEncoder>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Builds the file as text with nine columns, semicolons and CRLF line ends. The fixed seed keeps
// the input the same from run to run of one build.
QString greekFile(int rows)
{
    const QStringList words{"Καφετέρια", "Ταβέρνα", "Φούρνος", "Ψητοπωλείο", "Ζαχαροπλαστείο", "Κομμωτήριο",
                            "Ο Γιώργος", "της Ελένης", "Παραδοσιακό", "Νέα Σμύρνη", "Πλατεία", "Γωνία",
                            "Μεζεδοπωλείο", "Ουζερί", "Κρεοπωλείο", "Ανθοπωλείο"};
    const QStringList categories{"Καφετέρια", "Ταβέρνα", "Φούρνος", "Ψητοπωλείο", "Κομμωτήριο"};
    const QStringList areas{"Αθήνα", "Θεσσαλονίκη", "Πάτρα", "Ηράκλειο", "Λάρισα", "Βόλος", "Ιωάννινα"};
    const QStringList streets{"Λεωφόρος Αλεξάνδρας", "Οδός Ερμού", "Πανεπιστημίου", "Εγνατίας", "Αγίου Νικολάου"};
    std::mt19937 random(20261216);
    auto pick = [&random](const QStringList &list) { return list.at(int(random() % list.size())); };
    QString text = QStringLiteral("Επωνυμία;Κατηγορία;Δήμος;Διεύθυνση;Latitude;Longitude;Τηλέφωνο;E-mail;Ιστοσελίδα\r\n");
    for (int i = 0; i < rows; ++i) {
        // The row number at the end makes every name different, however often the same words are
        // picked.
        const QString name = pick(words) + u' ' + pick(words) + u' ' + QString::number(i);
        // Every tenth name is quoted with a separator and a doubled quote inside.
        const QString shownName = i % 10 == 0 ? QStringLiteral("\"") + name + QStringLiteral("; \"\"Το Στέκι\"\"\"") : name;
        // Latitudes run from 35 to just under 41 and longitudes from 20 to just under 28. The
        // phone is 210 and a seven-digit number, ten digits in all.
        text += shownName + u';' + pick(categories) + u';' + pick(areas) + u';' + pick(streets) + u' '
                + QString::number(1 + random() % 200) + u';' + QString::number(35.0 + (random() % 600000) / 100000.0, 'f', 6)
                + u';' + QString::number(20.0 + (random() % 800000) / 100000.0, 'f', 6) + QStringLiteral(";210")
                + QString::number(1000000 + random() % 8999999) + QStringLiteral(";info") + QString::number(i)
                + QStringLiteral("@ex.gr;https://ex") + QString::number(i) + QStringLiteral(".gr\r\n");
    }
    return text;
}

// The text is built on the first call and shared by all benchmarks after that.
const QString &fileText()
{
    static const QString text = greekFile(100000);
    return text;
}

// Times the whole chain from bytes to row records, mapping guess included. The bytes are encoded
// by the caller, outside the timed loop.
void readFile(benchmark::State &state, const QByteArray &bytes)
{
    qsizetype records = 0;
    for (auto _ : state) {
        const CsvTable table = parseCsv(decodeCsvBytes(bytes));
        const QList<QJsonObject> rows = buildRows(table, guessMapping(table.header), QStringLiteral("Καφετέρια"));
        records = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(records);
    // Millions of bytes, so the two encodings show different sizes for the same rows: a Greek
    // letter takes two bytes in UTF-8 and one in Windows-1253.
    state.counters["MB"] = bytes.size() / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void readUtf8(benchmark::State &state) { readFile(state, fileText().toUtf8()); }

void readCp1253(benchmark::State &state)
{
    // This encoding is not among Qt's built-in ones, so it is looked up by name and depends on the
    // Qt build supporting it.
    QStringEncoder encoder("windows-1253");
    readFile(state, encoder.encode(fileText()));
}

// The parts on their own, UTF-8.
void decodeOnly(benchmark::State &state)
{
    const QByteArray bytes = fileText().toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeCsvBytes(bytes));
}

// Starts from the finished string, so no decoding is counted.
void parseOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCsv(fileText()));
}

void recordsOnly(benchmark::State &state)
{
    // Parsing and guessing the mapping happen once before the loop, which leaves only the building
    // of the records to be timed.
    const CsvTable table = parseCsv(fileText());
    const CsvMapping mapping = guessMapping(table.header);
    for (auto _ : state)
        benchmark::DoNotOptimize(buildRows(table, mapping));
}

} // namespace

BENCHMARK(readUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(readCp1253)->Unit(benchmark::kMillisecond);
// These three need not add up to readUtf8, which also guesses the mapping in each iteration and
// passes buildRows a third argument.
BENCHMARK(decodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(parseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(recordsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
