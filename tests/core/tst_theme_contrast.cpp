// The colours the theme derives on its own, in every palette, dark and light, read at WCAG AA
// (4.5:1): the strong text on every ground, and the buttons' labels under their hover and pressed
// layers. The palettes' own colours (muted and faint text, the accents, the button fills) are
// given as they are and are not measured here.
#include "contrast.h"
#include "theme.h"

#include <QTest>

#include <cmath>

namespace {

using Contrast::over;

double contrast(const QColor &text, const QColor &ground) { return Contrast::ratio(text, ground); }

struct Pair
{
    QByteArray what;
    QColor text;
    QColor ground;
    double least = 4.5;
};

/**
 * The shared buttons' labels in each variant and state: at rest, and under the hover and pressed
 * layers at the theme's strengths, on every ground a button sits on.
 */
using Grounds = QList<std::pair<const char *, QColor>>;

QList<Pair> buttonPairsOf(const ThemeData &t, const Grounds &grounds)
{
    const QList<std::pair<const char *, double>> states{
        {"at rest", 0.0}, {"hovered", t.buttonHoverLayer}, {"pressed", t.buttonPressedLayer}};
    const auto layered = [](const QColor &label, double strength, const QColor &ground) {
        return over(AppColors::withAlpha(label, strength), ground);
    };
    QList<Pair> pairs;
    const auto name = [](const char *variant, const char *state, const char *ground) {
        return QByteArray(variant) + ' ' + state + " on " + ground;
    };
    for (const auto &[state, strength] : states) {
        const bool active = strength > 0;
        for (const auto &[where, ground] : grounds) {
            if (active)
                pairs << Pair{name("text or outlined button", state, where), t.buttonLabelActive,
                              layered(t.buttonLabelActive, strength, ground)};
            pairs << Pair{name("icon button", state, where), t.iconButtonGlyph, layered(t.iconButtonGlyph, strength, ground)}
                  << Pair{name("tonal button", state, where), t.buttonTonalLabel,
                          layered(t.buttonTonalLabel, strength, over(t.buttonTonalFill, ground))};
        }
    }
    return pairs;
}

/** The pairs the theme draws: texts on the grounds they are used on, labels on button fills. */
QList<Pair> pairsOf(const ThemeData &t)
{
    const QColor page = t.pageBackground;
    // The first five are the grounds a button sits on.
    const Grounds grounds{
        {"page", page},
        {"surface", t.surface},
        {"raised surface", t.surfaceContainerHighest},
        {"card", over(t.card, page)},
        {"dialog", over(t.dialog, page)},
        {"menu", over(t.menu, page)},
        {"drawer", over(t.drawer, page)},
        {"input", over(t.inputFill, t.surface)},
        {"chip", over(t.chip, page)},
        {"selected chip", over(t.chipSelected, over(t.chip, page))},
        // The chips over the map: nearly opaque, so the tiles under them hardly show through.
        {"glass chip", over(t.chipGlass, page)},
        {"glass chip on white tiles", over(t.chipGlass, Qt::white)},
        {"glass chip on dark tiles", over(t.chipGlass, Qt::black)},
        {"selected segment", over(t.segmentSelected, t.surface)},
        {"selected row", over(AppColors::withAlpha(t.primary, 0.22), t.surface)},
        {"hovered row", over(AppColors::tint(0.08), t.surface)},
        {"rail indicator", over(t.railIndicator, over(t.railBackground, page))},
        {"bar indicator", over(t.navBarIndicator, t.navBarBackground)},
    };
    QList<Pair> pairs;
    for (const auto &[name, ground] : grounds)
        pairs << Pair{name, t.text, ground};
    // An active glass chip writes everything in the strong text colour, its marks included.
    for (const QColor &tiles : {page, QColor(Qt::white), QColor(Qt::black)})
        pairs << Pair{"selected glass chip", t.text, over(t.chipGlassSelected, tiles)};
    pairs << Pair{"app bar", t.appBarForeground, t.appBarBackground}
          << Pair{"selected segment label", t.segmentSelectedText, over(t.segmentSelected, t.surface)}
          << Pair{"selected rail label", t.railLabelSelected, over(t.railIndicator, over(t.railBackground, page))}
          << Pair{"tab", t.tabLabel, t.surface};
    pairs << buttonPairsOf(t, grounds.mid(0, 5));
    return pairs;
}

} // namespace

class TestThemeContrast : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { AppColors::apply(AppPalette::ocean, false); }

    void readable_data()
    {
        QTest::addColumn<int>("palette");
        QTest::addColumn<bool>("light");
        for (AppPalette p : AppPalettes::all())
            for (const bool light : {false, true})
                QTest::addRow("%s, %s", qPrintable(AppPalettes::name(p)), light ? "light" : "dark") << int(p) << light;
    }

    void readable()
    {
        QFETCH(int, palette);
        QFETCH(bool, light);
        AppColors::apply(AppPalette(palette), light);
        QStringList failures;
        for (const Pair &pair : pairsOf(buildTheme())) {
            const double ratio = contrast(pair.text, pair.ground);
            if (ratio < pair.least)
                failures << QStringLiteral("%1: %2 on %3 is %4:1")
                                .arg(QLatin1String(pair.what), pair.text.name(QColor::HexArgb), pair.ground.name(),
                                     QString::number(ratio, 'f', 2));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
    }

    // The measure itself: black on white is 21:1, a colour on itself 1:1.
    void measure()
    {
        QCOMPARE(qRound(contrast(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(contrast(QColor(0x336699), QColor(0x336699)), 1.0);
        QVERIFY(std::abs(contrast(QColor(0x767676), Qt::white) - 4.54) < 0.01);
    }
};

QTEST_MAIN(TestThemeContrast)
#include "tst_theme_contrast.moc"
