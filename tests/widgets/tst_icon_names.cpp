// The pictograms the screens draw, checked against the bundled icon font's own names: a code point
// whose comment names one icon while its glyph is another fails here, and so does a screen that
// draws another icon than the one it is meant to show.
#include "icon_font_names.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

QString readSource(const QString &relative)
{
    QFile file(QStringLiteral(BRONTAVELA_SOURCE_DIR "/") + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "\ue61f" in a string literal, or 0xe61f as a number; only the private-use area holds icons.
const QRegularExpression kCodepoint(QStringLiteral(R"((?:\\u|\b0x)([0-9a-fA-F]{4})\b)"));

QList<char32_t> codepointsIn(const QString &text)
{
    QList<char32_t> found;
    for (auto it = kCodepoint.globalMatch(text); it.hasNext();) {
        const char32_t c = char32_t(it.next().captured(1).toUInt(nullptr, 16));
        if (c >= 0xE000 && c <= 0xF8FF)
            found << c;
    }
    return found;
}

QString hex(char32_t c) { return QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0')).toUpper(); }

} // namespace

class TestIconNames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(!m_font.isEmpty(), BRONTAVELA_ICON_FONT); }

    // The reader itself, on icons whose names nobody doubts.
    void readsTheFont_data()
    {
        QTest::addColumn<uint>("codepoint");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("call") << 0xe0b0u << QStringList{QStringLiteral("call")};
        QTest::newRow("close") << 0xe5cdu << QStringList{QStringLiteral("close")};
        QTest::newRow("a glyph with two names") << 0xe0cfu
                                                << QStringList{QStringLiteral("contact_phone"), QStringLiteral("quick_contacts_dialer")};
        QTest::newRow("outside the icons") << 0x0041u << QStringList{};
    }
    void readsTheFont()
    {
        QFETCH(uint, codepoint);
        QFETCH(QStringList, names);
        QStringList got = m_font.namesOf(char32_t(codepoint));
        got.sort();
        QCOMPARE(got, names);
    }

    // The icons the screens are meant to show: the first code point after the marker in the file.
    void screensDrawTheirIcons_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("icon");
        const QString card = QStringLiteral("src/features/card/card_calls.cpp");
        QTest::newRow("no answer: a missed call") << card << "case CallOutcome::noAnswer:" << "phone_missed";
        QTest::newRow("call back: a clock with an arrow") << card << "case CallOutcome::callback:" << "update";
        QTest::newRow("interested: a thumb up") << card << "case CallOutcome::interested:" << "thumb_up";
        QTest::newRow("appointment: a calendar tick") << card << "case CallOutcome::appointment:" << "event_available";
        QTest::newRow("not interested: a thumb down") << card << "case CallOutcome::notInterested:" << "thumb_down";
        const QString pills = QStringLiteral("src/features/card/business_card_model.cpp");
        QTest::newRow("no phone yet: a crossed phone") << pills << "key(\"χωρίς τηλέφωνο ακόμα\")" << "phone_disabled";
        QTest::newRow("a chain: a shop") << pills << "key(\"Αλυσίδα\")" << "store";
        QTest::newRow("no working site: a crossed globe") << pills << "WebStatuses::label(b.websiteStatus)" << "public_off";
        QTest::newRow("exact sanctions hit: a crossed shield")
            << "src/features/company/checks_section.cpp" << "kShieldOff =" << "remove_moderator";
        QTest::newRow("the checks button: a policy")
            << "src/features/company/ChecksBox.qml" << "objectName: \"checksRun\"" << "policy";
        QTest::newRow("the callback chip: a repeating event")
            << "src/features/browse/FilterChipsBar.qml" << "objectName: \"callbackChip\"" << "event_repeat";
        QTest::newRow("the radar tab selected: the radar")
            << "src/core/icons.h" << "AppIcon radar{" << "radar";
    }
    void screensDrawTheirIcons()
    {
        QFETCH(QString, file);
        QFETCH(QString, marker);
        QFETCH(QString, icon);
        const QString text = readSource(file);
        const qsizetype at = text.indexOf(marker);
        QVERIFY2(at >= 0, qPrintable(file + QStringLiteral(": no ") + marker));
        const QList<char32_t> after = codepointsIn(text.mid(at, 400));
        QVERIFY2(!after.isEmpty(), qPrintable(file + QStringLiteral(": no icon after ") + marker));
        const QStringList names = m_font.namesOf(after.first());
        QVERIFY2(names.contains(icon), qPrintable(QStringLiteral("%1 draws %2 (%3), not %4")
                                                      .arg(file, hex(after.first()), names.join(u'/'), icon)));
    }

    // Every code point the sources write draws a named icon, and a name written beside it (a
    // comment, or the name of an AppIcon) is one of its glyph's names.
    void namesBesideTheGlyphsAreTheirs()
    {
        const QString root = QStringLiteral(BRONTAVELA_SOURCE_DIR "/src");
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        static const QRegularExpression appIcon(QStringLiteral(R"re(AppIcon\s+\w+\{"(\w+)",\s*0x([0-9a-fA-F]{4})\})re"));
        static const QRegularExpression separators(QStringLiteral(R"(\s*(?:/|,|\bor\b)\s*)"));
        QStringList wrong;
        int glyphs = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const QString where = path.mid(root.size() + 1);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            for (qsizetype n = 0; n < lines.size(); ++n) {
                const QString &line = lines[n];
                const QList<char32_t> points = codepointsIn(line.section(QStringLiteral("//"), 0, 0));
                const QString place = QStringLiteral("%1:%2").arg(where).arg(n + 1);
                for (char32_t c : points) {
                    ++glyphs;
                    if (m_font.namesOf(c).isEmpty())
                        wrong << QStringLiteral("%1: %2 is no icon of the font").arg(place, hex(c));
                }
                if (const auto m = appIcon.match(line); m.hasMatch()) {
                    const char32_t c = char32_t(m.captured(2).toUInt(nullptr, 16));
                    if (!m_font.namesOf(c).contains(m.captured(1)))
                        wrong << QStringLiteral("%1: \"%2\" is %3, which draws %4")
                                     .arg(place, m.captured(1), hex(c), m_font.namesOf(c).join(u'/'));
                }
                // A comment that names icons of the font, one for each glyph on the line, in order.
                const qsizetype comment = line.indexOf(QStringLiteral("// "));
                if (comment < 0 || points.isEmpty())
                    continue;
                QString said = line.mid(comment + 3).section(u':', 0, 0).trimmed();
                QStringList names = said.split(separators, Qt::SkipEmptyParts);
                if (names.size() != points.size())
                    continue;
                for (qsizetype i = 0; i < names.size(); ++i) {
                    const QString name = names[i].trimmed().toLower().replace(u' ', u'_');
                    if (m_font.isName(name) && !m_font.namesOf(points[i]).contains(name))
                        wrong << QStringLiteral("%1: the comment says %2, %3 draws %4")
                                     .arg(place, name, hex(points[i]), m_font.namesOf(points[i]).join(u'/'));
                }
            }
        }
        QVERIFY(glyphs > 0);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

private:
    IconFontNames m_font{QStringLiteral(BRONTAVELA_ICON_FONT)};
};

QTEST_GUILESS_MAIN(TestIconNames)
#include "tst_icon_names.moc"
