// A stand-in for the application library behind the Windows engine interface: its "engine" is a
// plain child window, and it writes down everything the host asks of it, one line at a time, to
// the file named by BRONTAVELA_HOST_LOG. BRONTAVELA_HOST_SCENARIO picks what it does once its
// first frame is drawn: "close" closes the main window, "focus" brings another window of the
// process to the front and then asks for the main window back, "resize" resizes the main window,
// "no-view" refuses to create the view, "theme" turns the light theme on, tells the window and
// then removes the value and tells it again, "dpi" moves the window to another monitor's DPI,
// "font" tells of a font change, "activate" takes the focus away and activates the window again.
#include "app_abi_win32.h"
#include "window_focus.h"

#include <windows.h>

#include <cstdio>
#include <string>

struct BrontavelaPluginRegistrarOpaque
{
    std::string name;
};

namespace {

struct Engine
{
    HWND view = nullptr;
    BrontavelaFrameCallback nextFrame = nullptr;
    void *nextFrameData = nullptr;
    bool framed = false;
    BrontavelaPluginRegistrarOpaque registrars[16];
    int registrarCount = 0;
};

Engine *g_engine = nullptr;
constexpr UINT frameDrawn = WM_APP + 1;
constexpr UINT runScenario = WM_APP + 2;

std::string env(const char *name)
{
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string utf8(const wchar_t *text)
{
    if (!text || !*text)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

void record(const std::string &line)
{
    const std::string path = env("BRONTAVELA_HOST_LOG");
    if (path.empty())
        return;
    if (FILE *file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string rectText(HWND window, bool client)
{
    RECT r{};
    if (client)
        GetClientRect(window, &r);
    else
        GetWindowRect(window, &r);
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " "
         + std::to_string(r.bottom - r.top);
}

std::string describeMain(HWND main)
{
    wchar_t title[256] = {};
    GetWindowTextW(main, title, 256);
    wchar_t className[256] = {};
    GetClassNameW(main, className, 256);
    return "title=" + utf8(title) + " class=" + utf8(className) + " rect=" + rectText(main, false)
         + " visible=" + (IsWindowVisible(main) ? "1" : "0");
}

HWND mainWindow()
{
    return g_engine && g_engine->view ? GetAncestor(g_engine->view, GA_PARENT) : nullptr;
}

LRESULT CALLBACK otherWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(window, message, wparam, lparam);
}

void focusScenario(HWND main)
{
    WNDCLASSW other{};
    other.lpfnWndProc = otherWindowProcedure;
    other.hInstance = GetModuleHandleW(nullptr);
    other.lpszClassName = L"BrontavelaStandInOther";
    RegisterClassW(&other);
    const HWND second = CreateWindowExW(0, other.lpszClassName, L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                        100, 300, 200, nullptr, nullptr, other.hInstance, nullptr);
    SetForegroundWindow(second);
    record(std::string("focus before main=") + (GetForegroundWindow() == main ? "1" : "0"));
    bringAppToFront();
    record(std::string("focus after main=") + (GetForegroundWindow() == main ? "1" : "0"));
    DestroyWindow(second);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        const HBRUSH brush = CreateSolidBrush(RGB(0x14, 0xB8, 0xA6));
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    case frameDrawn:
        if (g_engine && !g_engine->framed && g_engine->nextFrame) {
            g_engine->framed = true;
            const HWND main = mainWindow();
            record("frame before " + describeMain(main));
            const BrontavelaFrameCallback callback = g_engine->nextFrame;
            g_engine->nextFrame = nullptr;
            callback(g_engine->nextFrameData);
            record("frame after " + describeMain(main));
            record("view parent-is-main=" + std::string(GetAncestor(window, GA_PARENT) == main ? "1" : "0")
                   + " view=" + rectText(window, true) + " client=" + rectText(main, true));
            PostMessageW(window, runScenario, 0, 0);
        }
        return 0;
    case runScenario: {
        const HWND main = mainWindow();
        const std::string scenario = env("BRONTAVELA_HOST_SCENARIO");
        if (scenario == "focus") {
            focusScenario(main);
        } else if (scenario == "resize") {
            SetWindowPos(main, nullptr, 50, 60, 800, 600, SWP_NOZORDER);
            record("resized view=" + rectText(window, true) + " client=" + rectText(main, true));
        } else if (scenario == "theme") {
            const wchar_t *key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
            const DWORD light = 1;
            RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
            record("theme light");
            SendMessageW(main, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
            record("theme removed");
            SendMessageW(main, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
            record("theme done");
        } else if (scenario == "dpi") {
            RECT suggested{200, 150, 200 + 1920, 150 + 1080};
            SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
            record("dpi-changed window=" + rectText(main, false) + " view=" + rectText(window, true)
                   + " client=" + rectText(main, true));
        } else if (scenario == "font") {
            SendMessageW(main, WM_FONTCHANGE, 0, 0);
            record("font-change sent");
        } else if (scenario == "activate") {
            SetFocus(nullptr);
            record(std::string("focus-is-view ") + (GetFocus() == window ? "1" : "0"));
            SendMessageW(main, WM_ACTIVATE, WA_ACTIVE, 0);
            record(std::string("focus-is-view ") + (GetFocus() == window ? "1" : "0"));
        }
        if (scenario != "stay")
            PostMessageW(main, WM_CLOSE, 0, 0);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

BrontavelaViewController createViewController(int width, int height, const BrontavelaEngineProject *project)
{
    record("project assets=" + utf8(project->assets_path) + " icu=" + utf8(project->icu_data_path)
           + " app=" + utf8(project->app_library_path)
           + " entry=" + (project->entry_point ? project->entry_point : "default"));
    record("argc " + std::to_string(project->entry_argc));
    for (int i = 0; i < project->entry_argc; ++i)
        record("arg " + hex(project->entry_argv[i]));
    record("create " + std::to_string(width) + "x" + std::to_string(height));
    if (env("BRONTAVELA_HOST_SCENARIO") == "no-view")
        return nullptr;

    WNDCLASSW view{};
    view.lpfnWndProc = viewProcedure;
    view.hInstance = GetModuleHandleW(nullptr);
    view.lpszClassName = L"BrontavelaStandInView";
    RegisterClassW(&view);
    g_engine = new Engine;
    g_engine->view = CreateWindowExW(0, view.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                     HWND_MESSAGE, nullptr, view.hInstance, nullptr);
    // Parked as a message-only child until the host makes it a child of its main window.
    return reinterpret_cast<BrontavelaViewController>(g_engine);
}

void destroyViewController(BrontavelaViewController controller)
{
    auto *engine = reinterpret_cast<Engine *>(controller);
    record("destroy");
    DestroyWindow(engine->view);
    if (engine == g_engine)
        g_engine = nullptr;
    delete engine;
}

BrontavelaEngine controllerEngine(BrontavelaViewController controller)
{
    return reinterpret_cast<BrontavelaEngine>(controller);
}

BrontavelaView controllerView(BrontavelaViewController controller)
{
    return reinterpret_cast<BrontavelaView>(controller);
}

HWND viewWindow(BrontavelaView view)
{
    return reinterpret_cast<Engine *>(view)->view;
}

void setNextFrameCallback(BrontavelaEngine engine, BrontavelaFrameCallback callback, void *data)
{
    record("next-frame callback set");
    auto *e = reinterpret_cast<Engine *>(engine);
    e->nextFrame = callback;
    e->nextFrameData = data;
}

void forceRedraw(BrontavelaViewController controller)
{
    record("redraw");
    // The engine draws off screen, whether or not the window shows yet.
    const HWND view = reinterpret_cast<Engine *>(controller)->view;
    InvalidateRect(view, nullptr, TRUE);
    PostMessageW(view, frameDrawn, 0, 0);
}

int handleTopLevelMessage(BrontavelaViewController, HWND, UINT message, WPARAM, LPARAM, LRESULT *)
{
    if (message == WM_CLOSE)
        record("message close");
    return 0;
}

void reloadSystemFonts(BrontavelaEngine)
{
    record("fonts");
}

BrontavelaPluginRegistrar registrarForPlugin(BrontavelaEngine engine, const char *name)
{
    auto *e = reinterpret_cast<Engine *>(engine);
    record(std::string("registrar ") + name);
    if (e->registrarCount == 16)
        return nullptr;
    e->registrars[e->registrarCount].name = name;
    return &e->registrars[e->registrarCount++];
}

UINT monitorDpi(HMONITOR monitor)
{
    using GetDpiForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
    UINT x = 0, y = 0;
    if (const HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        const auto get = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        if (!get || get(monitor, 0, &x, &y) != S_OK)
            x = 0;
        FreeLibrary(shcore);
    }
    if (x == 0) {
        const HDC screen = GetDC(nullptr);
        x = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    record("dpi " + std::to_string(x));
    return x;
}

void resyncOutputStreams() {}

const BrontavelaWin32Engine engineInterface{
    BRONTAVELA_APP_WIN32_ENGINE_VERSION,
    createViewController,
    destroyViewController,
    controllerEngine,
    controllerView,
    viewWindow,
    setNextFrameCallback,
    forceRedraw,
    handleTopLevelMessage,
    reloadSystemFonts,
    registrarForPlugin,
    monitorDpi,
    resyncOutputStreams,
};

void registered(const char *kind, BrontavelaPluginRegistrar registrar)
{
    record(std::string("register ") + kind + " " + (registrar ? registrar->name : "(none)"));
}

} // namespace

#define STAND_IN_PLUGIN(kind) \
    extern "C" BRONTAVELA_APP_API void brontavela_plugin_##kind##_register(BrontavelaPluginRegistrar r) \
    { \
        registered(#kind, r); \
    }

extern "C" BRONTAVELA_APP_API const BrontavelaWin32Engine *brontavela_app_win32_engine()
{
    return &engineInterface;
}

STAND_IN_PLUGIN(deep_links)
STAND_IN_PLUGIN(file_selector)
STAND_IN_PLUGIN(secure_storage)
STAND_IN_PLUGIN(audio_recorder)
STAND_IN_PLUGIN(share)
STAND_IN_PLUGIN(speech_to_text)
STAND_IN_PLUGIN(url_launcher)
#ifndef STAND_IN_WITHOUT_WEB_VIEW
STAND_IN_PLUGIN(web_view)
#endif
