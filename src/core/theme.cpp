#include "theme.h"

#include <algorithm>

namespace {

constexpr Palette kDark[] = {
    {0xFF071520, 0xFF0E1F2D, 0xFF16293A, 0xFF22D3EE, 0xFF14B8A6, 0xFF8FA9B8, 0xFF5F7B8C, 0xFF0A1A26},
    {0xFF0C0E1A, 0xFF151829, 0xFF1D2136, 0xFF7C8CFF, 0xFFA774FF, 0xFF9399B2, 0xFF6B7190, 0xFF11142A},
    {0xFF140C14, 0xFF21141E, 0xFF2D1C29, 0xFFFF7A59, 0xFFFF4F8B, 0xFFB49AAB, 0xFF7F6676, 0xFF1A0F18},
    {0xFF0E1014, 0xFF171A20, 0xFF21252D, 0xFF3B82F6, 0xFF6366F1, 0xFF9AA3B2, 0xFF69717F, 0xFF12151B},
};

struct AccentPair
{
    QRgb accent;
    QRgb accent2;
};
constexpr AccentPair kLightAccents[] = {
    {0xFF0891B2, 0xFF0D9488},
    {0xFF4F46E5, 0xFF8B5CF6},
    {0xFFEA580C, 0xFFDB2777},
    {0xFF2563EB, 0xFF4F46E5},
};

constexpr QRgb kSlate = 0xFF0F172A;

AppPalette g_palette = AppPalette::ocean;
bool g_light = false;
Palette g_current = kDark[0];

QColor rgb(QRgb value) { return QColor::fromRgba(value); }

} // namespace

namespace AppPalettes {

QString name(AppPalette palette)
{
    switch (palette) {
    case AppPalette::ocean: return QStringLiteral("ocean");
    case AppPalette::indigo: return QStringLiteral("indigo");
    case AppPalette::sunset: return QStringLiteral("sunset");
    case AppPalette::blue: return QStringLiteral("blue");
    }
    return QStringLiteral("ocean");
}

std::optional<AppPalette> fromName(const QString &text)
{
    for (AppPalette palette : all()) {
        if (name(palette) == text)
            return palette;
    }
    return std::nullopt;
}

QList<AppPalette> all() { return {AppPalette::ocean, AppPalette::indigo, AppPalette::sunset, AppPalette::blue}; }

QString label(AppPalette palette)
{
    switch (palette) {
    case AppPalette::ocean: return QStringLiteral("Ωκεανός");
    case AppPalette::indigo: return QStringLiteral("Indigo");
    case AppPalette::sunset: return QStringLiteral("Ηλιοβασίλεμα");
    case AppPalette::blue: return QStringLiteral("Μπλε");
    }
    return QString();
}

} // namespace AppPalettes

Palette Palette::dark(AppPalette palette) { return kDark[int(palette)]; }

Palette Palette::light(AppPalette palette)
{
    const AccentPair accents = kLightAccents[int(palette)];
    return {0xFFEEF1F6, 0xFFFFFFFF, 0xFFE8ECF3, accents.accent, accents.accent2, 0xFF5B6475, 0xFF8A93A6, 0xFFFFFFFF};
}

void AppColors::apply(AppPalette palette, bool light)
{
    g_palette = palette;
    g_light = light;
    g_current = light ? Palette::light(palette) : Palette::dark(palette);
    emit notifier()->changed();
}

AppPalette AppColors::palette() { return g_palette; }
bool AppColors::light() { return g_light; }
const Palette &AppColors::current() { return g_current; }

QColor AppColors::background() { return rgb(g_current.background); }
QColor AppColors::surface() { return rgb(g_current.surface); }
QColor AppColors::surfaceHigh() { return rgb(g_current.surfaceHigh); }
QColor AppColors::accent() { return rgb(g_current.accent); }
QColor AppColors::accent2() { return rgb(g_current.accent2); }
QColor AppColors::textMuted() { return rgb(g_current.textMuted); }
QColor AppColors::textFaint() { return rgb(g_current.textFaint); }
QColor AppColors::pinFill() { return rgb(g_current.pinFill); }

QColor AppColors::withAlpha(const QColor &color, double alpha)
{
    QColor result = color;
    result.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return result;
}

QColor AppColors::tint(double strength)
{
    return g_light ? withAlpha(rgb(kSlate), strength * 0.9) : withAlpha(Qt::white, strength);
}

LinearGradient AppColors::accentGradient() { return {accent(), accent2()}; }

QColor AppColors::swatch(AppPalette palette) { return rgb(kDark[int(palette)].accent); }

QColor AppColors::text() { return g_light ? rgb(0xFF111827) : QColor(Qt::white); }

// The dark variants' accents are bright (they must read as text on the dark grounds), so what
// is written on them is dark; the light variants' accents are deep and carry white.
QColor AppColors::onAccent() { return g_light ? QColor(Qt::white) : rgb(0xFF0B1220); }

AppColorsNotifier *AppColors::notifier()
{
    static AppColorsNotifier *instance = new AppColorsNotifier;
    return instance;
}

ThemeData buildTheme(const QString &fontFamily)
{
    ThemeData t;
    const QColor text = AppColors::text();
    const QColor accent = AppColors::accent();
    t.light = AppColors::light();
    t.fontFamily = fontFamily;
    t.text = text;
    t.primary = accent;
    t.onPrimary = AppColors::onAccent();
    t.secondary = AppColors::accent2();
    t.surface = AppColors::surface();
    t.onSurface = text;
    t.surfaceContainerHighest = AppColors::surfaceHigh();
    t.outline = AppColors::borderStrong();
    t.outlineVariant = AppColors::border();
    t.pageBackground = AppColors::background();
    t.appBarBackground = AppColors::background();
    t.appBarForeground = text;
    t.drawer = AppColors::surface();
    t.divider = AppColors::border();
    t.card = AppColors::surface();
    t.cardBorder = AppColors::tint(0.08);
    t.dialog = AppColors::surface();
    t.menu = AppColors::surface();
    t.inputFill = AppColors::surfaceHigh();
    t.inputBorder = AppColors::tint(0.08);
    t.inputFocusedBorder = accent;
    t.chip = AppColors::surfaceHigh();
    t.chipSelected = AppColors::withAlpha(accent, 0.22);
    t.chipBorder = AppColors::tint(0.08);
    t.outlinedButtonBorder = AppColors::tint(0.14);
    t.segmentText = AppColors::textMuted();
    t.segmentSelected = AppColors::withAlpha(accent, 0.18);
    t.segmentSelectedText = text;
    t.segmentBorder = AppColors::tint(0.08);
    t.railBackground = AppColors::withAlpha(AppColors::background(), 0.96);
    t.railIndicator = AppColors::withAlpha(accent, 0.18);
    t.railIconSelected = accent;
    t.railIcon = AppColors::textMuted();
    t.railLabelSelected = text;
    t.railLabel = AppColors::textMuted();
    t.navBarBackground = AppColors::background();
    t.navBarIndicator = AppColors::withAlpha(accent, 0.18);
    t.tabIndicator = accent;
    t.tabDivider = AppColors::tint(0.08);
    t.tabLabel = text;
    t.tabLabelUnselected = AppColors::textMuted();
    t.snackBarBackground = AppColors::light() ? QColor::fromRgba(0xFF1F2937) : AppColors::surfaceHigh();
    t.snackBarText = Qt::white;

    // ds-chips: the glass chips over the map are the glass card's colour, tinted with the accent
    // when active (as Qt.tint draws it: the tint's alpha blends, the base keeps its own).
    t.chipGlass = AppColors::withAlpha(AppColors::surface(), 0.98);
    {
        const double a = 0.28;
        const QColor base = t.chipGlass;
        t.chipGlassSelected = QColor::fromRgbF(float(accent.redF() * a + base.redF() * (1 - a)),
                                               float(accent.greenF() * a + base.greenF() * (1 - a)),
                                               float(accent.blueF() * a + base.blueF() * (1 - a)), float(base.alphaF()));
    }
    t.toggleTrack = AppColors::tint(0.22);
    t.toggleTrackOn = accent;
    t.buttonLabel = accent;
    // Hovered or pressed, a text button's label moves away from its layer so it still reads.
    t.buttonLabelActive = AppColors::light() ? accent.darker(150) : accent.lighter(125);
    t.buttonFill = accent;
    t.buttonFillLabel = AppColors::onAccent();
    t.buttonFillLayer = AppColors::light() ? QColor(Qt::black) : QColor(Qt::white);
    t.buttonTonalFill = AppColors::withAlpha(accent, 0.18);
    t.buttonTonalLabel = text;
    t.iconButtonGlyph = text;
    // The screens' red.
    t.buttonDangerFill = QColor::fromRgba(0xFFE5484D);
    t.buttonDangerLabel = Qt::white;
    t.buttonDangerLayer = Qt::black;
    return t;
}
