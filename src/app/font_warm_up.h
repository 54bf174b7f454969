#pragma once

/**
 * Reads the system's font configuration (fontconfig's files and caches) on a thread of its own
 * while the application object and the window's connection are made, instead of on the main
 * thread when the first text needs the font database. Elsewhere than on Linux both do nothing.
 */
namespace FontWarmUp {

/** Starts the reading; before the application object. */
void start();
/** Waits until the reading is done; before anything uses the font database. */
void finish();
/**
 * Opens the faces of the interface font (regular and bold) and of the icon font on this thread,
 * which draws the text: the first page then finds them open. Everywhere; after installFonts().
 */
void openFaces();

} // namespace FontWarmUp
