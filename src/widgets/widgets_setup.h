#pragma once

#include <QString>

class QQmlEngine;

/** What the shared components need before the first scene loads: style, fonts, import path. */
namespace WidgetsSetup {
/** Chooses the Quick Controls style; call before any control is created. */
void selectStyle();
/** Registers the bundled fonts once and makes the interface font the application default. */
void installFonts();
/** Makes the application's QML modules importable in engine. */
void prepareEngine(QQmlEngine *engine);
/** Makes the engine's shared tooltip (every ToolTip.text) draw its text as plain text. */
void plainSharedToolTip(QQmlEngine *engine);
/** The theme's font where installed, else the bundled one. */
[[nodiscard]] QString fontFamily();
} // namespace WidgetsSetup
