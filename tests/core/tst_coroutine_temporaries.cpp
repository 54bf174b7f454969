// g++ 12 destroys a capturing closure that is a temporary of a co_await expression twice: a closure
// holding a copy of an implicitly shared list (filters, area ids) then drops a reference it never
// took, and the list's data is freed while its owner still uses it. The browse controller once
// handed its repository calls to a helper that way, and dropping a controller right after its start
// corrupted the heap. No source may build such an expression again: a closure with captures is made
// in a statement of its own, or its values go to the call as arguments.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

QString withoutCommentsAndStrings(QString text)
{
    static const QRegularExpression noise(QString::fromLatin1("//[^\\n]*|/\\*.*?\\*/|R\"(\\w*)\\(.*?\\)\\1\"|\"(?:\\\\.|[^\"\\\\\\n])*\"|'(?:\\\\.|[^'\\\\\\n])'"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // Keep the line count, so a finding points at its line.
    QString out;
    qsizetype last = 0;
    auto it = noise.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += QString(m.captured().count(QLatin1Char('\n')), QLatin1Char('\n'));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

/** Lines where a co_await expression holds a closure with captures. */
QList<int> capturingClosuresInAwaits(const QString &source)
{
    const QString code = withoutCommentsAndStrings(source);
    static const QRegularExpression await(QString::fromLatin1("\\bco_await\\b([^;]*);"));
    // A lambda introducer with at least one capture, then its parameters, specifiers or body.
    static const QRegularExpression closure(QString::fromLatin1("\\[\\s*[^\\]\\s][^\\]]*\\]\\s*(\\(|\\{|mutable\\b|->)"));
    QList<int> lines;
    auto it = await.globalMatch(code);
    while (it.hasNext()) {
        const auto m = it.next();
        if (closure.match(m.captured(1)).hasMatch())
            lines.append(int(code.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1);
    }
    return lines;
}

} // namespace

class TestCoroutineTemporaries : public QObject
{
    Q_OBJECT

private slots:
    void scanner_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("found");
        QTest::newRow("the old controller call")
            << "QList<MapPin> pins = co_await holding(\n    m_repository, [box, f = m_filters](const LeadRepository &r) {\n"
               "        return r.pins(box, f);\n    });" << true;
        QTest::newRow("by reference") << "co_await run([&] { go(); });" << true;
        QTest::newRow("this") << "auto x = co_await later([this]() -> QCoro::Task<int> { co_return 1; }());" << true;
        QTest::newRow("captureless") << "co_await run([](const Repo &r) { return r.go(); });" << false;
        QTest::newRow("named closure") << "const auto f = [x] { return x; };\nco_await run(f);" << false;
        QTest::newRow("member pointer") << "co_await holding(m_repository, &LeadRepository::pins, box, m_filters);" << false;
        QTest::newRow("subscript") << "co_await tasks[i];" << false;
        QTest::newRow("in a comment") << "// co_await run([x] { });\nco_await plain();" << false;
        QTest::newRow("in a string") << "co_await say(\"[x] { }\");" << false;
        QTest::newRow("closure outside the await") << "auto t = run([x] { });\nco_await std::move(t);" << false;
    }

    void scanner()
    {
        QFETCH(QString, source);
        QFETCH(bool, found);
        QCOMPARE(!capturingClosuresInAwaits(source).isEmpty(), found);
    }

    void noSourceAwaitsACapturingClosure()
    {
        QStringList findings;
        int files = 0;
        for (const char *top : {"src", "tests", "bench", "backend"}) {
            QDirIterator it(QStringLiteral(BRONTAVELA_SOURCE_DIR "/") + QLatin1String(top),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.contains(QLatin1String("/node_modules/")) || path.endsWith(QLatin1String("tst_coroutine_temporaries.cpp")))
                    continue;
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                ++files;
                for (int line : capturingClosuresInAwaits(QString::fromUtf8(file.readAll())))
                    findings.append(QDir(QStringLiteral(BRONTAVELA_SOURCE_DIR)).relativeFilePath(path) + QLatin1Char(':') + QString::number(line));
            }
        }
        QVERIFY(files > 100);
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestCoroutineTemporaries)
#include "tst_coroutine_temporaries.moc"
