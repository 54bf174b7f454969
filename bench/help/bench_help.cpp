// Answering help questions over every entry: 1,000 generated questions, seeded, each asked once per
// round; prints the median and p95 of one answer besides Google Benchmark's mean.
#include "help/help_engine.h"
#include "../time_each.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

QStringList questions()
{
    // Words people type: titles and keywords of the table in their shown forms, plus filler and junk.
    QStringList words;
    for (const HelpEntry &entry : helpEntries()) {
        words += entry.el.title.split(u' ');
        words += entry.en.title.split(u' ');
        words += entry.keywords;
    }
    const QStringList filler{QStringLiteral("πώς"), QStringLiteral("θέλω"), QStringLiteral("να"),
                             QStringLiteral("how"), QStringLiteral("do"), QStringLiteral("I"),
                             QStringLiteral("Πού"), QStringLiteral("βρίσκω"), QStringLiteral("το"),
                             QStringLiteral("xqzt"), QStringLiteral("ψωξζ"), QStringLiteral("?")};
    std::mt19937 random(20261216);
    QStringList out;
    for (int i = 0; i < 1000; ++i) {
        QStringList parts;
        const int length = 1 + int(random() % 12);
        for (int w = 0; w < length; ++w) {
            const QStringList &from = random() % 3 == 0 ? filler : words;
            parts.append(from.at(int(random() % from.size())));
        }
        out.append(parts.join(u' ').left(300));
    }
    return out;
}

void askAll(benchmark::State &state)
{
    const HelpEngine &engine = brontavelaHelp();
    timeEach(state, questions(), [&](const QString &question) { benchmark::DoNotOptimize(engine.ask(question)); });
}
BENCHMARK(askAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
