// The dictation rules over 10,000 generated call notes: seeded phrases of outcomes, days and times
// among filler words, each read once per round; prints the median and p95 of one note.
#include "../time_each.h"
#include "dictation_rules.h"

#include <QDateTime>
#include <QStringList>

#include <benchmark/benchmark.h>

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
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
    timeEach(state, notes(), [&](const QString &note) { benchmark::DoNotOptimize(DictationRules::parse(note, now)); });
}
BENCHMARK(readAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
