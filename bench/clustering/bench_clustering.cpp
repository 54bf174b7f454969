// Clustering benchmark: writes the shared input file, checks that this index gives the same
// counts as the JS reference on it, and times index building and viewport queries.
//
//   bench_clustering write <file> [points]
//   bench_clustering compare <file> <reference.json> [benchmark flags]

#include "cluster_index.h"
#include "geo.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#ifdef __GLIBC__
#endif
#include <cstring>
#include <map>
#include <memory>
#include <random>

namespace {

// One map query: a box in degrees and the zoom to ask for. The array goes to the file and comes
// back as raw bytes, so the order of these five doubles and their 40 bytes are part of the file
// format.
struct Viewport
{
    double west, south, east, north, zoom;
};

struct Input
{
    std::vector<ClusterPoint> points;
    std::vector<Viewport> viewports;
};

// The reference counts hold only for one set of clustering options, so changing a value here other
// than the thread count makes compare report differences.
ClusterOptions benchOptions(int threads = 1)
{
    ClusterOptions o;
    o.threads = threads;
    o.radius = 60;
    o.extent = 256;
    o.minZoom = 0;
    o.maxZoom = 17;
    o.minPoints = 2;
    return o;
}

// Greece's bounding box; most points gather around towns, as businesses do.
constexpr double kWest = 19.37, kEast = 29.65, kSouth = 34.80, kNorth = 41.75;

int writeInput(const char *path, int count)
{
    // The fixed seed makes repeated runs of the same build write the same file. The standard
    // leaves the distributions' algorithms open, so another standard library may give other
    // points.
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> lng(kWest, kEast), lat(kSouth, kNorth), unit(0, 1);
    std::vector<std::pair<double, double>> towns;
    for (int i = 0; i < 40; ++i)
        towns.emplace_back(lng(rng), lat(rng));
    // The first two random towns are replaced, so that indexes 0 and 1 below stand for the two big
    // cities.
    towns[0] = {23.735, 37.975}; // Athens
    towns[1] = {22.944, 40.640}; // Thessaloniki
    std::normal_distribution<double> spread(0, 1);

    std::vector<double> xy;
    xy.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        double x, y;
        // About 30% of the points lie anywhere in the box and the others near a town.
        if (unit(rng) < 0.3) {
            x = lng(rng);
            y = lat(rng);
        } else {
            // Four in ten town points go straight to the two big cities, and the rest choose among
            // all 40 towns. The two cities thus get 0.4 + 0.6 * 2/40 = 43% of the town points,
            // about 30% of all points.
            const size_t t = unit(rng) < 0.4 ? size_t(rng() % 2) : size_t(rng() % towns.size());
            const double sigma = t < 2 ? 0.08 : 0.03;
            // A degree of longitude at 38° north is about 0.79 of a degree of latitude, so the
            // factor 0.8 on the latitude keeps a town about round on the ground. Points thrown
            // outside the box land on its edge.
            x = std::clamp(towns[t].first + spread(rng) * sigma, kWest, kEast);
            y = std::clamp(towns[t].second + spread(rng) * sigma * 0.8, kSouth, kNorth);
        }
        xy.push_back(x);
        xy.push_back(y);
    }
    std::vector<Viewport> views;
    for (int i = 0; i < 100; ++i) {
        // Each view is centred on a random point of the data, so crowded places are looked at more
        // often than empty ones. Points are stored as longitude, latitude, while the camera takes
        // the latitude first.
        const size_t p = size_t(rng() % size_t(count));
        const double zoom = 5 + i % 14; // 5..18
        const geo::Camera cam({xy[2 * p + 1], xy[2 * p]}, zoom, {1280, 720});
        const geo::GeoBounds b = cam.visibleBounds();
        views.push_back({b.west, b.south, b.east, b.north, zoom});
    }

    QFile out(QString::fromLocal8Bit(path));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    // Sixteen bytes of header: the mark, the number of points, the number of viewports and a zero
    // that readInput ignores. The first word is only room for the mark copied over it below.
    // Numbers are written in the machine's own byte order.
    const quint32 header[4] = {0, quint32(count), quint32(views.size()), 0};
    QByteArray head(reinterpret_cast<const char *>(header), sizeof header);
    std::memcpy(head.data(), "BRCL", 4);
    out.write(head);
    out.write(reinterpret_cast<const char *>(xy.data()), qint64(xy.size() * sizeof(double)));
    out.write(reinterpret_cast<const char *>(views.data()), qint64(views.size() * sizeof(Viewport)));
    std::printf("wrote %d points and %zu viewports to %s\n", count, views.size(), path);
    return 0;
}

// Returns false before touching `in` when the file cannot be opened, lacks the mark or has the
// wrong length.
bool readInput(const char *path, Input &in)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    if (all.size() < 16 || std::memcmp(all.constData(), "BRCL", 4) != 0)
        return false;
    quint32 n = 0, v = 0;
    std::memcpy(&n, all.constData() + 4, 4);
    std::memcpy(&v, all.constData() + 8, 4);
    // The length must match the counts exactly, which keeps the copies below inside the buffer.
    // 200,000 points and 100 viewports need 16 + 3,200,000 + 4,000 = 3,204,016 bytes. The ull
    // suffixes make the sum 64 bits wide, so large counts do not wrap at 32 bits.
    if (qsizetype(16 + n * 16ull + v * 40ull) != all.size())
        return false;
    const char *p = all.constData() + 16;
    in.points.resize(n);
    // Points are copied field by field, longitude first as written, so the layout of ClusterPoint
    // does not matter here.
    for (quint32 i = 0; i < n; ++i, p += 16) {
        std::memcpy(&in.points[i].lng, p, 8);
        std::memcpy(&in.points[i].lat, p + 8, 8);
    }
    in.viewports.resize(v);
    std::memcpy(in.viewports.data(), p, v * sizeof(Viewport));
    return true;
}

// Benchmark functions receive only their state, so the input reaches them through this global.
// compare fills it before any benchmark runs.
Input g_input;
// Milliseconds by function name, without the argument and the settings that the library adds to
// the displayed name.
std::map<std::string, double> g_msPerIteration;

/** Keeps the console output and notes each benchmark's mean real time per iteration. */
class NotingReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions the median comes after the single runs and overwrites their values;
        // without them the plain run is kept. The adjusted time is in the benchmark's own unit, so
        // 2.5 ms, 2,500 µs and 2,500,000 ns are all noted as 2.5.
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                g_msPerIteration[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e6 * (r.time_unit == benchmark::kMillisecond ? 1e6 : r.time_unit == benchmark::kMicrosecond ? 1e3 : 1);
        ConsoleReporter::ReportRuns(runs);
    }
};

void BM_Load(benchmark::State &state)
{
    // One index per thread count loaded again and again through all repetitions, as a map
    // layer reloads its own when the markers change; the first load (fresh memory) is the
    // warm-up, as the reference's timing has one.
    static std::map<int, std::unique_ptr<ClusterIndex>> indexes;
    // The library calls this function several times for one benchmark, and the slot is empty only
    // on the first call for a thread count.
    std::unique_ptr<ClusterIndex> &slot = indexes[int(state.range(0))];
    if (!slot) {
        slot = std::make_unique<ClusterIndex>(benchOptions(int(state.range(0))));
        slot->load(g_input.points);
    }
    ClusterIndex &index = *slot;
    for (auto _ : state) {
        index.load(g_input.points);
        // Using a result of the load keeps the compiler from dropping the work.
        benchmark::DoNotOptimize(index.countAt(0));
    }
}

void BM_Viewports(benchmark::State &state)
{
    // Built once per call outside the timed loop, so only the queries count. One iteration asks
    // for every viewport of the file.
    ClusterIndex index(benchOptions());
    index.load(g_input.points);
    for (auto _ : state) {
        std::size_t sink = 0;
        for (const Viewport &v : g_input.viewports)
            sink += index.clusters({v.north, v.south, v.east, v.west}, v.zoom).size();
        benchmark::DoNotOptimize(sink);
    }
}

// Checks the counts first and runs the benchmarks afterwards, even when counts differ. The result
// is 1 for an unreadable file, 2 for differing counts and 0 otherwise; the times never change it.
int compare(int argc, char **argv)
{
    if (!readInput(argv[2], g_input)) {
        std::fprintf(stderr, "cannot read the input file %s\n", argv[2]);
        return 1;
    }
    QFile jf(QString::fromLocal8Bit(argv[3]));
    if (!jf.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 1;
    }
    // Text that is not a JSON object gives an empty one, whose missing counts then show up as
    // mismatches.
    const QJsonObject js = QJsonDocument::fromJson(jf.readAll()).object();

    ClusterIndex index(benchOptions());
    index.load(g_input.points);
    const geo::GeoBounds world{90, -90, 180, -180};
    int mismatches = 0;
    const QJsonArray zoomCounts = js.value(QLatin1String("zoomCounts")).toArray();
    std::printf("zoom  clusters+points (this / reference)\n");
    // Zoom 18 lies one above the maxZoom of the options, so the level past the last clustered one
    // is compared too.
    for (int z = 0; z <= 18; ++z) {
        const auto mine = qint64(index.clusters(world, z).size());
        // A missing entry becomes -1, which no count can equal.
        const qint64 theirs = zoomCounts.at(z).toInteger(-1);
        std::printf("%4d  %8lld / %8lld%s\n", z, qlonglong(mine), qlonglong(theirs), mine == theirs ? "" : "  MISMATCH");
        mismatches += mine != theirs;
    }
    const QJsonArray viewCounts = js.value(QLatin1String("viewCounts")).toArray();
    int viewMismatches = 0;
    for (size_t i = 0; i < g_input.viewports.size(); ++i) {
        const Viewport &v = g_input.viewports[i];
        // The bounds take north, south, east, west, unlike the order of the fields in Viewport.
        const auto mine = qint64(index.clusters({v.north, v.south, v.east, v.west}, v.zoom).size());
        if (mine != viewCounts.at(qsizetype(i)).toInteger(-1))
            ++viewMismatches;
    }
    std::printf("viewports: %zu, differing counts: %d\n", g_input.viewports.size(), viewMismatches);
    mismatches += viewMismatches;

    // The library takes writable argument strings, hence the array instead of a literal. The
    // user's flags follow it, from the fourth argument on.
    static char plain[] = "--benchmark_color=false";
    std::vector<char *> bargv{argv[0], plain};
    for (int i = 4; i < argc; ++i)
        bargv.push_back(argv[i]);
    // The median of five repetitions, as the reference reports the median of its loads.
    // 0: as the application builds it, up to four threads where processors are free.
    for (const int threads : {1, 4, 0})
        benchmark::RegisterBenchmark(threads == 1 ? "BM_Load" : threads == 4 ? "BM_Load4" : "BM_LoadAuto", BM_Load)->Arg(threads)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->UseRealTime();
    // No repetitions here, so the reporter notes the plain run instead of a median.
    benchmark::RegisterBenchmark("BM_Viewports", BM_Viewports)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
    int bargc = int(bargv.size());
    benchmark::Initialize(&bargc, bargv.data());
    NotingReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double jsLoad = js.value(QLatin1String("loadMs")).toDouble();
    const double jsQuery = js.value(QLatin1String("queryMs")).toDouble();
    const double load = g_msPerIteration["BM_Load"], load4 = g_msPerIteration["BM_Load4"];
    const double loadAuto = g_msPerIteration["BM_LoadAuto"];
    const double query = g_msPerIteration["BM_Viewports"];
    std::printf("\n%s on %s, %zu points\n", qPrintable(js.value(QLatin1String("library")).toString()),
                qPrintable(js.value(QLatin1String("node")).toString()), g_input.points.size());
    std::printf("%-26s %12s %12s %8s\n", "", "this (ms)", "reference", "speed-up");
    // The speed-up is reference time over own time: 300 ms against 100 ms prints 3.00x.
    std::printf("%-26s %12.2f %12.2f %7.2fx\n", "index build, one thread", load, jsLoad, jsLoad / load);
    std::printf("%-26s %12.2f %12.2f %7.2fx\n", "index build, four threads", load4, jsLoad, jsLoad / load4);
    std::printf("%-26s %12.2f %12.2f %7.2fx\n", "index build, as the app", loadAuto, jsLoad, jsLoad / loadAuto);
    std::printf("%-26s %12.3f %12.3f %7.2fx\n", "100 viewport queries", query, jsQuery, jsQuery / query);
    std::printf("results %s\n", mismatches == 0 ? "identical" : "DIFFER");
    return mismatches == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0)
        return writeInput(argv[2], argc >= 4 ? std::atoi(argv[3]) : 200000);
    if (argc >= 4 && std::strcmp(argv[1], "compare") == 0)
        return compare(argc, argv);
    std::fprintf(stderr, "usage: %s write <file> [points] | compare <file> <reference.json> [benchmark flags]\n", argv[0]);
    return 64;
}
