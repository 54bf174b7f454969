#pragma once

/**
 * Maps the plugin libraries of the QML modules that the sign-in page imports (Qt Quick Controls,
 * its Material and Basic styles, the templates, Layouts) on a thread of its own. The engine's
 * loader thread loads them one after the other as it meets the root scene's imports, and the
 * main thread waits for that thread before it can make the scene; with the libraries already
 * mapped and bound, the loader thread only registers their types. Elsewhere than on Linux it
 * does nothing.
 */
namespace ImportWarmUp {

/** Starts the loading; once the application object exists, before the root scene compiles. */
void start();

} // namespace ImportWarmUp
