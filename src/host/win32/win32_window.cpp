/*
 * Creates and runs a top-level window whose messages reach a C++ object. Open registers the window
 * class on demand, scales the requested rectangle and passes the object to CreateWindowExW;
 * WindowProcedure stores that pointer in the window's user data and sends later messages to
 * HandleMessage. Destruction can start in Close or in the system, and both ways meet in
 * WM_DESTROY. A process-wide count of Win32Window objects decides when the class is unregistered,
 * so all of this belongs on the UI thread.
 */
#include "win32_window.h"

#include <dwmapi.h>

namespace Win32Host {

namespace {

// Process-wide, touched only from the UI thread.
int liveWindows = 0;

// Registers the window class on first use and remembers that it did, so further windows reuse it.
// After unregister() the next name() registers it afresh.
class MainWindowClass
{
public:
    static MainWindowClass &instance()
    {
        // Living on the heap, it has no destructor run at exit, so a window destroyed during
        // static destruction can still reach it.
        static auto *registrar = new MainWindowClass; // never freed
        return *registrar;
    }
    const wchar_t *name()
    {
        if (!m_registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = Win32Window::WindowProcedure;
            windowClass.cbClsExtra = 0;
            windowClass.cbWndExtra = 0;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(programIconId));
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            // Without a background brush the system does not erase the client area, which the
            // content window is meant to cover.
            windowClass.hbrBackground = nullptr;
            windowClass.lpszMenuName = nullptr;
            windowClass.lpszClassName = mainWindowClassName;
            RegisterClassW(&windowClass);
            m_registered = true;
        }
        return mainWindowClassName;
    }
    void unregister()
    {
        UnregisterClassW(mainWindowClassName, nullptr);
        m_registered = false;
    }

private:
    bool m_registered = false;
};

constexpr wchar_t themeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t lightThemeValue[] = L"AppsUseLightTheme";
// The attribute that turns the immersive dark title bar on or off.
constexpr DWORD darkTitleBarAttribute = 20;

} // namespace

Point scaled(Point origin, unsigned dpi)
{
    // 96 DPI is a scale of 1. At 120 DPI the factor is 1.25, so 101 becomes 126.25 and is cut to
    // 126.
    const double factor = dpi / 96.0;
    return {static_cast<int>(origin.x * factor), static_cast<int>(origin.y * factor)};
}

Size scaled(Size size, unsigned dpi)
{
    const double factor = dpi / 96.0;
    return {static_cast<int>(size.width * factor), static_cast<int>(size.height * factor)};
}

void ApplyTitleBarTheme(HWND window)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, themeKey, lightThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size)
        != ERROR_SUCCESS)
        return;
    // A stored 0 means apps use the dark theme, hence the inversion. The attribute is read as a
    // BOOL, so its size must be that of a BOOL.
    const BOOL dark = light == 0;
    DwmSetWindowAttribute(window, darkTitleBarAttribute, &dark, sizeof(dark));
}

void EnableNonClientScaling(HWND window)
{
    const HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableFn = BOOL(WINAPI *)(HWND);
    // Looked up at run time, so that the program still starts where user32 lacks this export.
    const auto enable = reinterpret_cast<EnableFn>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

Win32Window::Win32Window()
{
    // Counts objects, not open windows: an object whose window is closed still keeps the class
    // registered.
    ++liveWindows;
}

Win32Window::~Win32Window()
{
    // Must come before Close(), which unregisters the class only when it sees a count of zero.
    --liveWindows;
    Close();
}

// This default ignores the monitor and reads the DPI of the whole screen, falling back to 96 when
// no usable value comes back. Overrides can answer per monitor.
unsigned Win32Window::MonitorDpi(HMONITOR)
{
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96u;
}

bool Win32Window::Open(const std::wstring &title, Point origin, Size size)
{
    // Reopening replaces the current window. This object is itself counted, so the class survives
    // this call.
    Close();
    const wchar_t *className = MainWindowClass::instance().name();
    const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const unsigned dpi = MonitorDpi(monitor);
    const Point at = scaled(origin, dpi);
    const Size extent = scaled(size, dpi);
    // The last argument hands this object to WM_NCCREATE, which arrives before the call returns;
    // m_window is therefore set there and not here.
    const HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, at.x, at.y,
                                        extent.width, extent.height, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return OnCreate();
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that arrive before this one find no object in the user data and take the default
    // path at the bottom.
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // The system honours this call only while WM_NCCREATE is being handled.
        EnableNonClientScaling(window);
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared before Close(), which would otherwise call DestroyWindow again on a window
        // already being destroyed.
        m_window = nullptr;
        Close();
        if (m_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // The system proposes a rectangle fitted to the new DPI. SetWindowPos wants a size, so
        // edges 100 and 1300 become a width of 1200.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_content) {
            const RECT area = ClientArea();
            MoveWindow(m_content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Keyboard input belongs to the content, so focus is passed on to it whenever the
        // activation state changes.
        if (m_content)
            SetFocus(m_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wparam, lparam);
    }
}

bool Win32Window::OnCreate()
{
    return true;
}

void Win32Window::OnDestroyed() {}

void Win32Window::Close()
{
    // Runs on every Close(), even with no window open, and again in the nested call from
    // WM_DESTROY, so overrides must tolerate repeats. From the destructor only this class's own
    // version runs.
    OnDestroyed();
    if (m_window) {
        // Its WM_DESTROY clears the handle and comes back here, which then finds no window.
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    // Comes after DestroyWindow because a class cannot be unregistered while one of its windows
    // exists.
    if (liveWindows == 0)
        MainWindowClass::instance().unregister();
}

bool Win32Window::Reveal()
{
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

// Needs an open window, since SetParent with a null parent would hand the content to the desktop.
// The content is sized here because WM_SIZE only covers later changes.
void Win32Window::AttachContent(HWND content)
{
    m_content = content;
    SetParent(content, m_window);
    const RECT area = ClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientArea() const
{
    // Starts zeroed, so a failed query gives an empty rectangle. On success left and top are 0 and
    // right and bottom are the size.
    RECT area{};
    GetClientRect(m_window, &area);
    return area;
}

} // namespace Win32Host
