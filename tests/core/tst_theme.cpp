#include "theme.h"

#include <QTest>

class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { AppColors::apply(AppPalette::ocean, false); }

    void startsDarkOcean()
    {
        QCOMPARE(AppColors::palette(), AppPalette::ocean);
        QVERIFY(!AppColors::light());
        QCOMPARE(AppColors::background(), QColor::fromRgba(0xFF071520));
        QCOMPARE(AppColors::text(), QColor(Qt::white));
    }

    void lightIndigo()
    {
        AppColors::apply(AppPalette::indigo, true);
        QCOMPARE(AppColors::background(), QColor::fromRgba(0xFFEEF1F6));
        QCOMPARE(AppColors::surface(), QColor(Qt::white));
        QCOMPARE(AppColors::accent(), QColor::fromRgba(0xFF4F46E5));
        QCOMPARE(AppColors::accent2(), QColor::fromRgba(0xFF8B5CF6));
        QCOMPARE(AppColors::pinFill(), QColor(Qt::white));
        QCOMPARE(AppColors::swatch(AppPalette::indigo), QColor::fromRgba(0xFF7C8CFF));
        QCOMPARE(AppColors::text(), QColor::fromRgba(0xFF111827));
        // The light accents of indigo and blue overlap.
        QCOMPARE(Palette::light(AppPalette::blue).accent2, Palette::light(AppPalette::indigo).accent);
    }

    void darkBlueGradient()
    {
        AppColors::apply(AppPalette::blue, false);
        QCOMPARE(AppColors::accentGradient(), (LinearGradient{QColor::fromRgba(0xFF3B82F6), QColor::fromRgba(0xFF6366F1)}));
    }

    void tint()
    {
        AppColors::apply(AppPalette::sunset, false);
        QColor dark = Qt::white;
        dark.setAlphaF(0.1f);
        QCOMPARE(AppColors::tint(0.1), dark);
        AppColors::apply(AppPalette::sunset, true);
        QColor light = QColor::fromRgba(0xFF0F172A);
        light.setAlphaF(0.09f);
        QCOMPARE(AppColors::tint(0.1), light);
        QCOMPARE(AppColors::border().alphaF(), AppColors::tint(0.08).alphaF());
    }

    void everyVariantDiffers()
    {
        QList<Palette> seen;
        for (AppPalette p : AppPalettes::all()) {
            QCOMPARE(AppPalettes::fromName(AppPalettes::name(p)), p);
            for (const Palette &variant : {Palette::dark(p), Palette::light(p)}) {
                QVERIFY(!seen.contains(variant));
                seen << variant;
            }
        }
        QVERIFY(!AppPalettes::fromName(QStringLiteral("Ocean")));
    }

    void themeFollowsState()
    {
        AppColors::apply(AppPalette::ocean, true);
        ThemeData t = buildTheme();
        QVERIFY(t.light);
        QCOMPARE(t.snackBarBackground, QColor::fromRgba(0xFF1F2937));
        QCOMPARE(t.snackBarText, QColor(Qt::white));
        QCOMPARE(t.primary, QColor::fromRgba(0xFF0891B2));
        QCOMPARE(t.fontFamily, QString::fromLatin1(kThemeFontFamily));
        AppColors::apply(AppPalette::ocean, false);
        t = buildTheme(QStringLiteral("DejaVu Sans"));
        QCOMPARE(t.snackBarBackground, QColor::fromRgba(0xFF16293A));
        QVERIFY(qAbs(t.chipSelected.alphaF() - 0.22f) < 1e-3f);
        QCOMPARE(t.chipSelected.rgb(), QColor::fromRgba(0xFF22D3EE).rgb());
        QCOMPARE(t.fontFamily, QStringLiteral("DejaVu Sans"));
    }
};

QTEST_GUILESS_MAIN(TestTheme)
#include "tst_theme.moc"
