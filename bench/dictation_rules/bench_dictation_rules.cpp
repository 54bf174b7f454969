// The dictation rules over 10,000 generated call notes: seeded phrases of outcomes, days and times
// among filler words, each read once per round; prints the median and p95 of one note.
#include "dictation_rules.h"

#include <QDateTime>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

QStringList notes()
{
    const QStringList outcomes{
        QStringLiteral("Δεν ενδιαφέρεται"), QStringLiteral("κανονίσαμε ραντεβού"), QStringLiteral("τηλεφωνητής"),
        QStringLiteral("πάρε τηλέφωνο"), QStringLiteral("θέλει προσφορά"), QStringLiteral("ζήτησε τιμές"),
        QStringLiteral("έχουν ήδη προμηθευτή"), QStringLiteral("δεν σήκωσε"), QStringLiteral("να ξαναμιλήσουμε"),
    };
    const QStringList days{
        QStringLiteral("αύριο"), QStringLiteral("μεθαύριο"), QStringLiteral("την άλλη Τρίτη"), QStringLiteral("την Πέμπτη"),
        QStringLiteral("σε δύο εβδομάδες"), QStringLiteral("σε 3 μέρες"), QStringLiteral("στις 5 Μαΐου"),
        QStringLiteral("15/6"), QStringLiteral("στις 12 του μήνα"), QStringLiteral("τον άλλο μήνα"), QString(),
    };
    const QStringList times{
        QStringLiteral("στις 11"), QStringLiteral("στις 10 και μισή"), QStringLiteral("στις πέντε το απόγευμα"),
        QStringLiteral("στις 9:15"), QStringLiteral("το μεσημέρι"), QStringLiteral("στις δώδεκα παρά τέταρτο"), QString(),
    };
    const QStringList filler{
        QStringLiteral("ο"), QStringLiteral("κύριος"), QStringLiteral("Παπαδόπουλος"), QStringLiteral("είπε"),
        QStringLiteral("ότι"), QStringLiteral("το"), QStringLiteral("κατάστημα"), QStringLiteral("έχει"),
        QStringLiteral("ταμειακή"), QStringLiteral("και"), QStringLiteral("POS,"), QStringLiteral("μάλλον!"),
    };
    std::mt19937 random(20261216);
    const auto pick = [&](const QStringList &from) { return from.at(int(random() % from.size())); };
    QStringList out;
    for (int i = 0; i < 10000; ++i) {
        QStringList parts;
        for (int w = int(random() % 8); w > 0; --w)
            parts << pick(filler);
        parts << pick(outcomes);
        for (int w = int(random() % 6); w > 0; --w)
            parts << pick(filler);
        parts << pick(days) << pick(times);
        out << parts.join(u' ').simplified();
    }
    return out;
}

void readAll(benchmark::State &state)
{
    const QStringList all = notes();
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
    std::vector<double> each;
    each.reserve(std::size_t(all.size()));
    for (auto _ : state) {
        each.clear();
        for (const QString &note : all) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(DictationRules::parse(note, now));
            each.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(each.begin(), each.end());
    state.counters["median_us"] = each[each.size() / 2];
    state.counters["p95_us"] = each[each.size() * 95 / 100];
    state.counters["max_us"] = each.back();
    state.SetItemsProcessed(int64_t(state.iterations()) * all.size());
}
BENCHMARK(readAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
