// The C interface between the host program and the application library. Kept small and plain C
// so that every form of the host (Linux, Win32) can bind it by name at run time.
#pragma once

#if defined(_WIN32)
#  define BRONTAVELA_APP_API __declspec(dllexport)
#else
#  define BRONTAVELA_APP_API __attribute__((visibility("default")))
#endif

#define BRONTAVELA_APP_PREPARE_SYMBOL "brontavela_app_prepare"
#define BRONTAVELA_APP_MAIN_SYMBOL "brontavela_app_main"

#ifdef __cplusplus
extern "C" {
#endif

/** Called once, before the host creates the application object. */
typedef void (*BrontavelaAppPrepareFn)(void);

/**
 * Called once on the UI thread with the host's main window (a QQuickView) and the host's
 * command-line arguments without the program name, as UTF-8. Answers 0 when the application
 * has started in the window, anything else when it cannot run.
 */
typedef int (*BrontavelaAppMainFn)(void *window, int argc, const char *const *argv);

#ifdef __cplusplus
}
#endif
