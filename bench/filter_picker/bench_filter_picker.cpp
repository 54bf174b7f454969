// The searchable multi-select on each keystroke: the area tree and the categories behind it, a
// scripted sequence of 30 keystrokes (typing, deleting, typing again), each one a new query for
// the picker model, which rebuilds its rows. Reports the median and the spread per keystroke.
#include "i18n.h"
#include "pick_tree.h"
#include "search_picker_model.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

QString readSeed(const char *name)
{
    QFile file(QStringLiteral(BRONTAVELA_SEED_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", name);
    return QString::fromUtf8(file.readAll());
}

// The seed's three levels (regions, regional units, municipalities), widened to a national-size
// tree: every municipality gets `neighbourhoods` named sub-areas, as a catalogue with districts has.
QList<Area> areaTree(int neighbourhoods)
{
    static const QRegularExpression row(QStringLiteral(R"(\('([^']*)', '([^']*)', '([^']*)', [0-9.]+, [0-9.]+, \d+\))"));
    QList<Area> areas;
    QSet<QString> seen;
    const QString sql = readSeed("areas.sql");
    for (auto it = row.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        const QString region = m.captured(1), unit = m.captured(2), town = m.captured(3);
        const QString regionId = QStringLiteral("r:") + region, unitId = QStringLiteral("u:") + region + unit;
        if (!seen.contains(regionId)) {
            seen.insert(regionId);
            areas.append({regionId, region, region, 0, 0, std::nullopt});
        }
        if (!seen.contains(unitId)) {
            seen.insert(unitId);
            areas.append({unitId, unit, region, 0, 0, regionId});
        }
        const QString townId = QStringLiteral("m:") + unitId + town;
        areas.append({townId, town, region, 0, 0, unitId});
        for (int n = 1; n <= neighbourhoods; ++n)
            areas.append({townId + QString::number(n), QStringLiteral("%1 %2ο διαμέρισμα").arg(town).arg(n), region, 0, 0, townId});
    }
    std::sort(areas.begin(), areas.end(), [](const Area &a, const Area &b) { return a.name < b.name; });
    return areas;
}

// The catalogue's categories, topped up to 112 in their sections.
QList<BusinessCategory> categories()
{
    static const QRegularExpression row(QStringLiteral(R"(\('([^']*)', '([^']*)', (\d+)\))"));
    QList<BusinessCategory> list;
    const QString sql = readSeed("categories.sql");
    for (auto it = row.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        list.append({m.captured(3), m.captured(2), m.captured(1)});
    }
    for (int i = 0; list.size() < 112; ++i)
        list.append({QStringLiteral("x%1").arg(i), QStringLiteral("Λοιπές υπηρεσίες %1").arg(i), list[i].section});
    return list;
}

// 30 keystrokes: type a name, delete it, type another with accents and a blank.
QStringList keystrokes()
{
    QStringList queries;
    QString text;
    for (const QChar c : QStringLiteral("χαλάνδρι")) {
        text += c;
        queries.append(text);
    }
    while (!text.isEmpty()) {
        text.chop(1);
        queries.append(text);
    }
    for (const QChar c : QStringLiteral("Άγιος Νικόλαος")) {
        text += c;
        queries.append(text);
    }
    return queries;
}

struct Figures
{
    double median = 0, p90 = 0, max = 0;
};

Figures measure(SearchPickerModel &model, const QStringList &queries, int rounds)
{
    std::vector<double> ms;
    ms.reserve(size_t(rounds) * size_t(queries.size()));
    for (int r = 0; r < rounds; ++r) {
        for (const QString &q : queries) {
            const auto start = std::chrono::steady_clock::now();
            model.setQuery(q);
            benchmark::DoNotOptimize(model.count());
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        model.setQuery(QString());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

void report(const char *what, const QList<PickItem> &items, bool expandAll)
{
    SearchPickerModel model;
    model.setItems(items);
    if (expandAll) {
        for (const auto &[parent, kids] : model.pickIndex().tree().children.asKeyValueRange())
            model.toggleExpanded(parent);
    }
    const QStringList queries = keystrokes();
    measure(model, queries, 5); // warm-up
    const Figures f = measure(model, queries, 100);
    std::printf("%-44s %6lld items  median %.3f ms  p90 %.3f ms  max %.3f ms per keystroke\n", what,
                static_cast<long long>(items.size()), f.median, f.p90, f.max);
}

void BM_areaKeystroke(benchmark::State &state)
{
    SearchPickerModel model;
    model.setItems(PickItems::fromAreas(areaTree(int(state.range(0)))));
    const QStringList queries = keystrokes();
    qsizetype i = 0;
    for (auto _ : state) {
        model.setQuery(queries[i++ % queries.size()]);
        benchmark::DoNotOptimize(model.count());
    }
}
BENCHMARK(BM_areaKeystroke)->Arg(0)->Arg(6)->Unit(benchmark::kMicrosecond);

void BM_categoryKeystroke(benchmark::State &state)
{
    SearchPickerModel model;
    model.setItems(PickItems::fromCategories(categories()));
    const QStringList queries = keystrokes();
    qsizetype i = 0;
    for (auto _ : state) {
        model.setQuery(queries[i++ % queries.size()]);
        benchmark::DoNotOptimize(model.count());
    }
}
BENCHMARK(BM_categoryKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<PickItem> seedAreas = PickItems::fromAreas(areaTree(0));
    const QList<PickItem> nationalAreas = PickItems::fromAreas(areaTree(6));
    const QList<PickItem> cats = PickItems::fromCategories(categories());
    std::printf("30 keystrokes: %s\n", qPrintable(keystrokes().join(QStringLiteral(" | "))));
    report("areas, the seed's tree", seedAreas, false);
    report("areas, with 6 neighbourhoods per town", nationalAreas, false);
    report("areas, with neighbourhoods, all unfolded", nationalAreas, true);
    report("categories", cats, false);
    I18n::setLang(AppLang::en);
    report("categories, translated", PickItems::fromCategories(categories()), false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
