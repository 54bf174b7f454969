// Whose heap settings stand: the environment's, when it sets any of the C library's, else the application's.
#include "freed_memory.h"

#include <QProcessEnvironment>
#include <QTest>

class TestFreedMemory : public QObject
{
    Q_OBJECT
private slots:
    void environmentSettingsStand_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("setByEnvironment");
        QTest::newRow("nothing set") << QStringList{} << false;
        QTest::newRow("unrelated variables") << QStringList{"HOME=/home/seller", "LANG=el_GR.UTF-8"} << false;
        QTest::newRow("heap count") << QStringList{"MALLOC_ARENA_MAX=8"} << true;
        QTest::newRow("heap count test") << QStringList{"MALLOC_ARENA_TEST=1"} << true;
        QTest::newRow("mapping limit") << QStringList{"MALLOC_MMAP_THRESHOLD_=131072"} << true;
        QTest::newRow("trim limit") << QStringList{"MALLOC_TRIM_THRESHOLD_=0"} << true;
        QTest::newRow("set to nothing still set") << QStringList{"MALLOC_ARENA_MAX="} << true;
        QTest::newRow("debug checks are not heap settings") << QStringList{"MALLOC_CHECK_=3", "MALLOC_PERTURB_=1"} << false;
        QTest::newRow("malloc tunable") << QStringList{"GLIBC_TUNABLES=glibc.malloc.arena_max=64"} << true;
        QTest::newRow("malloc tunable after another") << QStringList{"GLIBC_TUNABLES=glibc.rtld.nns=4:glibc.malloc.tcache_count=0"} << true;
        QTest::newRow("other tunables only") << QStringList{"GLIBC_TUNABLES=glibc.rtld.nns=4:glibc.pthread.rseq=0"} << false;
    }
    void environmentSettingsStand()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, setByEnvironment);
        QProcessEnvironment environment;
        for (const QString &variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        QCOMPARE(FreedMemory::heapsSetByEnvironment(environment), setByEnvironment);
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freed_memory.moc"
