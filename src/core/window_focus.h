#pragma once

class QWindow;

/**
 * Raises the application's main window again (restoring it when minimised), for instance after
 * the browser held the foreground during a desktop sign-in. Never fails; without a main window
 * nothing happens.
 */
void bringAppToFront();

/** The same for one given window. */
void bringWindowToFront(QWindow *window);

#ifdef _WIN32
/** The same for a native window handle (HWND). */
void bringNativeWindowToFront(void *window);
#endif
