#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

/** What the shared components need before the first scene loads: style, fonts, import path. */
namespace WidgetsSetup {
/** Chooses the Quick Controls style; call before any control is created. */
void selectStyle();
/** Registers the bundled fonts once and makes the interface font the application default. */
void installFonts();
/**
 * The copy, in a folder of its own under base, of one of the style's control files with its press
 * ripple drawn by ClippedRipple; a copy made earlier with the same text is taken as it is. The
 * original when the file draws no ripple (or cannot be read), an empty URL when the copy cannot
 * be made.
 */
[[nodiscard]] QUrl clippedRippleCopy(const QUrl &original, const QString &base);
/** Makes the application's QML modules importable in engine: prepareImports() and plainSharedToolTip(). */
void prepareEngine(QQmlEngine *engine);
/**
 * The fonts, the import path and the style's replaced files, without plainSharedToolTip(), which
 * loads the controls at once; that is for the caller to do before the first tooltip can show.
 */
void prepareImports(QQmlEngine *engine);
/** Makes the engine's shared tooltip (every ToolTip.text) draw its text as plain text. */
void plainSharedToolTip(QQmlEngine *engine);
/** The theme's font where installed, else the bundled one. */
[[nodiscard]] QString fontFamily();
} // namespace WidgetsSetup
