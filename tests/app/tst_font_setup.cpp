// The fonts as the application's start sets them up: the process's font configuration made before
// the application object, then the bundled fonts added.
#include "font_warm_up.h"
#include "icons.h"
#include "widgets_setup.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>
#include <QtGui/private/qfont_p.h>
#include <QtGui/private/qfontengine_p.h>

namespace {
// The face that draws the font's own glyphs (the first of a fallback chain).
QFontEngine *primaryEngine(const QFont &font)
{
    QFontEngine *engine = QFontPrivate::get(font)->engineForScript(QChar::Script_Common);
    if (engine && engine->type() == QFontEngine::Multi)
        engine = static_cast<QFontEngineMulti *>(engine)->engine(0);
    return engine;
}
} // namespace

class TstFontSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WidgetsSetup::installFonts();
    }

    // Each family the sign-in page draws with resolves to itself, from a face that opens without
    // unpacking: the system may hold the icon font as web fonts as well (WOFF2, WOFF), and a
    // face from one of those is unpacked whenever it is opened.
    void families_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::newRow("interface") << WidgetsSetup::fontFamily() << false;
        QTest::newRow("interface, bold") << WidgetsSetup::fontFamily() << true;
        QTest::newRow("icons") << QString::fromLatin1(kIconFontFamily) << false;
    }
    void families()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFont font(family);
        font.setBold(bold);
        font.setPixelSize(20);
        QCOMPARE(QFontInfo(font).family(), family);
        QFontEngine *engine = primaryEngine(font);
        QVERIFY(engine);
        const QByteArray file = engine->faceId().filename.toLower();
        QVERIFY2(!file.endsWith(".woff2") && !file.endsWith(".woff"), file.constData());
    }

    // The icon font draws its glyphs (a ligature name would come out as letters if another
    // family had taken its place).
    void iconGlyph()
    {
        QFont font(QString::fromLatin1(kIconFontFamily));
        font.setPixelSize(24);
        QFontEngine *engine = primaryEngine(font);
        QVERIFY(engine);
        const QChar map(0xe55b);
        QVERIFY(engine->canRender(&map, 1));
    }
};

int main(int argc, char **argv)
{
    // As the application's preparation does it, before the application object.
    FontWarmUp::start();
    QGuiApplication app(argc, argv);
    FontWarmUp::finish();
    TstFontSetup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_font_setup.moc"
