// The Windows form of the host/app interface. On Windows the host owns a native main window and the
// application library draws into a child window of it: the library hands the host a table of
// plain C functions (the engine interface below), and exports one registration function for each
// platform service the host registers with the running engine. Plain C only, so the host binds it
// by name at run time, whatever compiler built either side.
#pragma once

#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32)
#  include <windows.h>
#endif

#include "app_abi.h"

#define BRONTAVELA_APP_WIN32_ENGINE_SYMBOL "brontavela_app_win32_engine"
/** The interface version the host is built for; a library answering another one is refused. */
#define BRONTAVELA_APP_WIN32_ENGINE_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

/** What the engine runs: paths inside the program's "data" folder and the entry-point arguments. */
typedef struct BrontavelaEngineProject
{
    const wchar_t *assets_path;       /* the interface toolkit's asset folder */
    const wchar_t *icu_data_path;     /* the ICU data file "icudtl.dat" */
    const wchar_t *app_library_path;  /* the application library */
    const char *entry_point;          /* NULL: the engine's default entry point */
    int entry_argc;                   /* the entry-point arguments, UTF-8 */
    const char *const *entry_argv;
} BrontavelaEngineProject;

typedef struct BrontavelaViewControllerOpaque *BrontavelaViewController;
typedef struct BrontavelaEngineOpaque *BrontavelaEngine;
typedef struct BrontavelaViewOpaque *BrontavelaView;
typedef struct BrontavelaPluginRegistrarOpaque *BrontavelaPluginRegistrar;

typedef void (*BrontavelaFrameCallback)(void *user_data);
/** A platform service's registration: installs its handlers on the engine behind the registrar. */
typedef void (*BrontavelaPluginRegisterFn)(BrontavelaPluginRegistrar registrar);

#if defined(_WIN32)
typedef struct BrontavelaWin32Engine
{
    uint32_t version; /* BRONTAVELA_APP_WIN32_ENGINE_VERSION */

    /** Creates and starts the engine with a view of the given size; NULL when it cannot. */
    BrontavelaViewController (*create_view_controller)(int width, int height,
                                                       const BrontavelaEngineProject *project);
    /** Ends the view and the engine. */
    void (*destroy_view_controller)(BrontavelaViewController controller);
    BrontavelaEngine (*controller_engine)(BrontavelaViewController controller);
    BrontavelaView (*controller_view)(BrontavelaViewController controller);
    /** The view's native window, to be made a child of the host's main window. */
    HWND (*view_window)(BrontavelaView view);
    /** Called once, after the engine has drawn its next frame. */
    void (*set_next_frame_callback)(BrontavelaEngine engine, BrontavelaFrameCallback callback,
                                    void *user_data);
    void (*force_redraw)(BrontavelaViewController controller);
    /** Offers a top-level window message to the engine; nonzero with *result set when handled. */
    int (*handle_top_level_message)(BrontavelaViewController controller, HWND window, UINT message,
                                    WPARAM wparam, LPARAM lparam, LRESULT *result);
    void (*reload_system_fonts)(BrontavelaEngine engine);
    /** The registrar kept under a service's name, created on first request. */
    BrontavelaPluginRegistrar (*registrar_for_plugin)(BrontavelaEngine engine, const char *name);
    /** The DPI of a monitor. */
    UINT (*monitor_dpi)(HMONITOR monitor);
    /** Lets the engine pick up standard output and error again after the host reopened them. */
    void (*resync_output_streams)(void);
} BrontavelaWin32Engine;

/** Answers the library's engine interface; never NULL. */
typedef const BrontavelaWin32Engine *(*BrontavelaAppWin32EngineFn)(void);
#endif

#ifdef __cplusplus
}
#endif
