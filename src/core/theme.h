#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

/** The colour palettes, in the order the appearance section lists them. */
enum class AppPalette { ocean, indigo, sunset, blue };

namespace AppPalettes {
/** The stored name: "ocean", "indigo", "sunset" or "blue". */
[[nodiscard]] QString name(AppPalette palette);
/** The palette of that exact name, or nothing. */
[[nodiscard]] std::optional<AppPalette> fromName(const QString &name);
[[nodiscard]] QList<AppPalette> all();
/** The palette's Greek display name, untranslated ("Ωκεανός", "Indigo", "Ηλιοβασίλεμα", "Μπλε"). */
[[nodiscard]] QString label(AppPalette palette);
} // namespace AppPalettes

/** One variant (dark or light) of a palette: eight ARGB colours. */
struct Palette
{
    QRgb background;
    QRgb surface;
    QRgb surfaceHigh;
    QRgb accent;
    QRgb accent2;
    QRgb textMuted;
    QRgb textFaint;
    QRgb pinFill;

    [[nodiscard]] static Palette dark(AppPalette palette);
    [[nodiscard]] static Palette light(AppPalette palette);
    friend bool operator==(const Palette &, const Palette &) = default;
};

/** A left-to-right two-stop gradient. */
struct LinearGradient
{
    QColor from;
    QColor to;
    friend bool operator==(const LinearGradient &, const LinearGradient &) = default;
};

/** Tells listeners that AppColors.apply changed the colours. */
class AppColorsNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

/** The process-wide colour state every view reads while it builds; dark ocean at start. */
class AppColors
{
public:
    static void apply(AppPalette palette, bool light);
    [[nodiscard]] static AppPalette palette();
    [[nodiscard]] static bool light();
    [[nodiscard]] static const Palette &current();

    [[nodiscard]] static QColor background();
    [[nodiscard]] static QColor surface();
    [[nodiscard]] static QColor surfaceHigh();
    [[nodiscard]] static QColor accent();
    [[nodiscard]] static QColor accent2();
    [[nodiscard]] static QColor textMuted();
    [[nodiscard]] static QColor textFaint();
    [[nodiscard]] static QColor pinFill();

    /** Slate (light) or white (dark) with its alpha replaced by strength (x 0.9 in light mode). */
    [[nodiscard]] static QColor tint(double strength);
    [[nodiscard]] static QColor border() { return tint(0.08); }
    [[nodiscard]] static QColor borderStrong() { return tint(0.14); }
    [[nodiscard]] static QColor track() { return tint(0.12); }
    [[nodiscard]] static LinearGradient accentGradient();
    /** The dark variant's accent of a palette, whatever the light flag. */
    [[nodiscard]] static QColor swatch(AppPalette palette);
    /** Main text colour. */
    [[nodiscard]] static QColor text();
    /** Text and icons on an accent ground: filled buttons, the accent gradient, selected days. */
    [[nodiscard]] static QColor onAccent();

    /** A colour with its alpha replaced (0..1). */
    [[nodiscard]] static QColor withAlpha(const QColor &color, double alpha);

    [[nodiscard]] static AppColorsNotifier *notifier();
};

/** The Quick Controls theme for the current colour state, as plain values. */
struct ThemeData
{
    Q_GADGET
    Q_PROPERTY(bool light MEMBER light)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily)
    Q_PROPERTY(QColor text MEMBER text)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant)
    Q_PROPERTY(QColor pageBackground MEMBER pageBackground)
    Q_PROPERTY(QColor appBarBackground MEMBER appBarBackground)
    Q_PROPERTY(QColor appBarForeground MEMBER appBarForeground)
    Q_PROPERTY(int appBarTitleSize MEMBER appBarTitleSize)
    Q_PROPERTY(int appBarTitleWeight MEMBER appBarTitleWeight)
    Q_PROPERTY(QColor drawer MEMBER drawer)
    Q_PROPERTY(QColor divider MEMBER divider)
    Q_PROPERTY(QColor card MEMBER card)
    Q_PROPERTY(int cardRadius MEMBER cardRadius)
    Q_PROPERTY(QColor cardBorder MEMBER cardBorder)
    Q_PROPERTY(QColor dialog MEMBER dialog)
    Q_PROPERTY(int dialogRadius MEMBER dialogRadius)
    Q_PROPERTY(QColor menu MEMBER menu)
    Q_PROPERTY(QColor inputFill MEMBER inputFill)
    Q_PROPERTY(int inputRadius MEMBER inputRadius)
    Q_PROPERTY(QColor inputBorder MEMBER inputBorder)
    Q_PROPERTY(QColor inputFocusedBorder MEMBER inputFocusedBorder)
    Q_PROPERTY(double inputFocusedBorderWidth MEMBER inputFocusedBorderWidth)
    Q_PROPERTY(QColor chip MEMBER chip)
    Q_PROPERTY(QColor chipSelected MEMBER chipSelected)
    Q_PROPERTY(QColor chipBorder MEMBER chipBorder)
    Q_PROPERTY(int buttonRadius MEMBER buttonRadius)
    Q_PROPERTY(QColor outlinedButtonBorder MEMBER outlinedButtonBorder)
    Q_PROPERTY(QColor segmentText MEMBER segmentText)
    Q_PROPERTY(QColor segmentSelected MEMBER segmentSelected)
    Q_PROPERTY(QColor segmentSelectedText MEMBER segmentSelectedText)
    Q_PROPERTY(QColor segmentBorder MEMBER segmentBorder)
    Q_PROPERTY(QColor railBackground MEMBER railBackground)
    Q_PROPERTY(QColor railIndicator MEMBER railIndicator)
    Q_PROPERTY(QColor railIconSelected MEMBER railIconSelected)
    Q_PROPERTY(QColor railIcon MEMBER railIcon)
    Q_PROPERTY(QColor railLabelSelected MEMBER railLabelSelected)
    Q_PROPERTY(QColor railLabel MEMBER railLabel)
    Q_PROPERTY(double navLabelSize MEMBER navLabelSize)
    Q_PROPERTY(QColor navBarBackground MEMBER navBarBackground)
    Q_PROPERTY(QColor navBarIndicator MEMBER navBarIndicator)
    Q_PROPERTY(QColor tabIndicator MEMBER tabIndicator)
    Q_PROPERTY(QColor tabDivider MEMBER tabDivider)
    Q_PROPERTY(QColor tabLabel MEMBER tabLabel)
    Q_PROPERTY(QColor tabLabelUnselected MEMBER tabLabelUnselected)
    Q_PROPERTY(QColor snackBarBackground MEMBER snackBarBackground)
    Q_PROPERTY(QColor snackBarText MEMBER snackBarText)
    Q_PROPERTY(int snackBarRadius MEMBER snackBarRadius)
    // Sizes shared by every screen's components (Brontavela.Widgets); the same in both themes.
    Q_PROPERTY(int barHeight MEMBER barHeight)
    Q_PROPERTY(int touchTarget MEMBER touchTarget)
    Q_PROPERTY(int iconSize MEMBER iconSize)
    Q_PROPERTY(int iconSizeSmall MEMBER iconSizeSmall)
    Q_PROPERTY(int spaceXs MEMBER spaceXs)
    Q_PROPERTY(int spaceS MEMBER spaceS)
    Q_PROPERTY(int spaceM MEMBER spaceM)
    Q_PROPERTY(int spaceL MEMBER spaceL)
    Q_PROPERTY(int spaceXl MEMBER spaceXl)
    Q_PROPERTY(int spaceXxl MEMBER spaceXxl)
    Q_PROPERTY(int headingLarge MEMBER headingLarge)
    Q_PROPERTY(int headingMedium MEMBER headingMedium)
    Q_PROPERTY(int headingSmall MEMBER headingSmall)
    Q_PROPERTY(int bodySize MEMBER bodySize)
    Q_PROPERTY(int captionSize MEMBER captionSize)
    Q_PROPERTY(int chipHeight MEMBER chipHeight)
    Q_PROPERTY(int chipRadius MEMBER chipRadius)
    Q_PROPERTY(int sectionRadius MEMBER sectionRadius)
    // ds-chips: the shared chip, chip group and toggle.
    Q_PROPERTY(int chipLabelSize MEMBER chipLabelSize)
    Q_PROPERTY(int chipIconSize MEMBER chipIconSize)
    Q_PROPERTY(int chipGlassIconSize MEMBER chipGlassIconSize)
    Q_PROPERTY(int chipCompactIconSize MEMBER chipCompactIconSize)
    Q_PROPERTY(int chipDotSize MEMBER chipDotSize)
    Q_PROPERTY(int chipSpacing MEMBER chipSpacing)
    Q_PROPERTY(int chipLabelMaxWidth MEMBER chipLabelMaxWidth)
    Q_PROPERTY(QColor chipGlass MEMBER chipGlass)
    Q_PROPERTY(QColor chipGlassSelected MEMBER chipGlassSelected)
    Q_PROPERTY(int toggleWidth MEMBER toggleWidth)
    Q_PROPERTY(int toggleHeight MEMBER toggleHeight)
    Q_PROPERTY(QColor toggleTrack MEMBER toggleTrack)
    Q_PROPERTY(QColor toggleTrackOn MEMBER toggleTrackOn)
    // Buttons (ds-buttons): Brontavela.Widgets' IconButton and TextButton in their variants.
    Q_PROPERTY(int buttonHeight MEMBER buttonHeight)
    Q_PROPERTY(int buttonCompactHeight MEMBER buttonCompactHeight)
    Q_PROPERTY(int buttonPadding MEMBER buttonPadding)
    Q_PROPERTY(QColor buttonLabel MEMBER buttonLabel)
    Q_PROPERTY(QColor buttonLabelActive MEMBER buttonLabelActive)
    Q_PROPERTY(QColor buttonFill MEMBER buttonFill)
    Q_PROPERTY(QColor buttonFillLabel MEMBER buttonFillLabel)
    Q_PROPERTY(QColor buttonFillLayer MEMBER buttonFillLayer)
    Q_PROPERTY(QColor buttonTonalFill MEMBER buttonTonalFill)
    Q_PROPERTY(QColor buttonTonalLabel MEMBER buttonTonalLabel)
    Q_PROPERTY(QColor buttonDangerFill MEMBER buttonDangerFill)
    Q_PROPERTY(QColor buttonDangerLabel MEMBER buttonDangerLabel)
    Q_PROPERTY(QColor buttonDangerLayer MEMBER buttonDangerLayer)
    Q_PROPERTY(QColor iconButtonGlyph MEMBER iconButtonGlyph)
    Q_PROPERTY(double buttonHoverLayer MEMBER buttonHoverLayer)
    Q_PROPERTY(double buttonPressedLayer MEMBER buttonPressedLayer)
    Q_PROPERTY(double buttonDisabledOpacity MEMBER buttonDisabledOpacity)
    // Bars, snack bar, headings and section cards
    Q_PROPERTY(int sectionPadding MEMBER sectionPadding)
    Q_PROPERTY(int sectionSpacing MEMBER sectionSpacing)
    // ds-dialogs: the dialog frame and the date and time pickers.
    Q_PROPERTY(int dialogPadding MEMBER dialogPadding)
    Q_PROPERTY(int dialogWidth MEMBER dialogWidth)
    Q_PROPERTY(int dialogMargin MEMBER dialogMargin)
    Q_PROPERTY(QColor dialogScrim MEMBER dialogScrim)
    Q_PROPERTY(int pickerCell MEMBER pickerCell)
public:
    bool light = false;
    QString fontFamily;
    QColor text, primary, onPrimary, secondary, surface, onSurface, surfaceContainerHighest, outline, outlineVariant;
    QColor pageBackground, appBarBackground, appBarForeground;
    int appBarTitleSize = 20;
    int appBarTitleWeight = 700;
    QColor drawer, divider, card;
    int cardRadius = 16;
    QColor cardBorder, dialog;
    int dialogRadius = 20;
    QColor menu, inputFill;
    int inputRadius = 12;
    QColor inputBorder, inputFocusedBorder;
    double inputFocusedBorderWidth = 1.5;
    QColor chip, chipSelected, chipBorder;
    int buttonRadius = 12;
    QColor outlinedButtonBorder, segmentText, segmentSelected, segmentSelectedText, segmentBorder;
    QColor railBackground, railIndicator, railIconSelected, railIcon, railLabelSelected, railLabel;
    double navLabelSize = 11.5;
    QColor navBarBackground, navBarIndicator;
    QColor tabIndicator, tabDivider, tabLabel, tabLabelUnselected;
    QColor snackBarBackground, snackBarText;
    int snackBarRadius = 12;

    int barHeight = 56;       // page bars
    int touchTarget = 40;     // icon buttons, the smallest thing to press
    int iconSize = 24;
    int iconSizeSmall = 20;
    int spaceXs = 4;          // the spacing steps
    int spaceS = 8;
    int spaceM = 12;
    int spaceL = 16;
    int spaceXl = 24;
    int spaceXxl = 32;
    int headingLarge = 22;    // the heading scale, then body and caption text
    int headingMedium = 18;
    int headingSmall = 15;
    int bodySize = 14;
    int captionSize = 12;
    int chipHeight = 32;
    int chipRadius = 16;
    int sectionRadius = 16;   // section cards

    // ds-chips: the shared chip, chip group and toggle.
    int chipLabelSize = 13;
    int chipIconSize = 18;
    int chipGlassIconSize = 17;  // the chips over the map
    int chipCompactIconSize = 14; // the chips that only show, in caption text
    int chipDotSize = 12;
    int chipSpacing = 6;         // between the chips of a group
    int chipLabelMaxWidth = 220; // the chips over the map cut longer labels
    QColor chipGlass, chipGlassSelected;
    int toggleWidth = 40;
    int toggleHeight = 22;
    QColor toggleTrack, toggleTrackOn;
    // Buttons (ds-buttons). While hovered or pressed a state layer lies over the ground: in the
    // label's colour on text, outlined, tonal and icon buttons, whose label then deepens to its
    // active colour (the accent alone reads at barely 4.5:1 on the light raised surface); on a
    // filled ground a layer away from the label's lightness, so the label only gains.
    int buttonHeight = 40;
    int buttonCompactHeight = 30;
    int buttonPadding = 16;
    QColor buttonLabel, buttonLabelActive; // text and outlined buttons
    QColor buttonFill, buttonFillLabel, buttonFillLayer;
    QColor buttonTonalFill, buttonTonalLabel;
    QColor buttonDangerFill, buttonDangerLabel, buttonDangerLayer;
    QColor iconButtonGlyph;
    double buttonHoverLayer = 0.08;
    double buttonPressedLayer = 0.12;
    double buttonDisabledOpacity = 0.45;
    // Bars, snack bar, headings and section cards
    int sectionPadding = 14;  // inside a section card, around its column
    int sectionSpacing = 10;  // between the lines of a section card
    // ds-dialogs
    int dialogPadding = 24;   // around a dialog's title, body and actions
    int dialogWidth = 420;    // a dialog body's usual width
    int dialogMargin = 16;    // the least room between a dialog and the window's edge
    QColor dialogScrim = QColor(0, 0, 0, 115); // over the page beneath a modal dialog
    int pickerCell = 36;      // a day of the date picker's month
};

/** The font the theme asks for; the bundled fallback where that family is not installed. */
inline constexpr const char *kThemeFontFamily = "Segoe UI Variable Display";
inline constexpr const char *kFallbackFontFamily = "DejaVu Sans";

/** The theme of the current AppColors state; fontFamily is the given installed family. */
[[nodiscard]] ThemeData buildTheme(const QString &fontFamily = QString::fromLatin1(kThemeFontFamily));
