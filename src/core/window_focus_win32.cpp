// The Windows form: the host registers its main window under a window class of its own, so the
// window is found by class and raised through user32, with the functions bound by name at run time.
// Plain Win32 without Qt, so the host's tests can build it too.
#ifdef _WIN32

#include "window_focus.h"

#include <windows.h>

#include <string>

namespace {

using FindWindowExWFn = HWND(WINAPI *)(HWND, HWND, LPCWSTR, LPCWSTR);
using GetWindowThreadProcessIdFn = DWORD(WINAPI *)(HWND, LPDWORD);
using IsIconicFn = BOOL(WINAPI *)(HWND);
using ShowWindowFn = BOOL(WINAPI *)(HWND, int);
using GetForegroundWindowFn = HWND(WINAPI *)();
using AttachThreadInputFn = BOOL(WINAPI *)(DWORD, DWORD, BOOL);
using BringWindowToTopFn = BOOL(WINAPI *)(HWND);
using SetForegroundWindowFn = BOOL(WINAPI *)(HWND);
using GetCurrentProcessIdFn = DWORD(WINAPI *)();
using GetCurrentThreadIdFn = DWORD(WINAPI *)();

struct User32
{
    FindWindowExWFn findWindowEx = nullptr;
    GetWindowThreadProcessIdFn getWindowThreadProcessId = nullptr;
    IsIconicFn isIconic = nullptr;
    ShowWindowFn showWindow = nullptr;
    GetForegroundWindowFn getForegroundWindow = nullptr;
    AttachThreadInputFn attachThreadInput = nullptr;
    BringWindowToTopFn bringWindowToTop = nullptr;
    SetForegroundWindowFn setForegroundWindow = nullptr;
    GetCurrentProcessIdFn getCurrentProcessId = nullptr;
    GetCurrentThreadIdFn getCurrentThreadId = nullptr;

    [[nodiscard]] bool complete() const
    {
        return findWindowEx && getWindowThreadProcessId && isIconic && showWindow && getForegroundWindow
            && attachThreadInput && bringWindowToTop && setForegroundWindow && getCurrentProcessId
            && getCurrentThreadId;
    }
};

template<typename Fn>
Fn bind(HMODULE module, const char *name)
{
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name))) : nullptr;
}

// Bound on first use and kept for the rest of the process.
const User32 &user32()
{
    static const User32 functions = [] {
        User32 f;
        const HMODULE user = LoadLibraryW(L"user32.dll");
        const HMODULE kernel = LoadLibraryW(L"kernel32.dll");
        f.findWindowEx = bind<FindWindowExWFn>(user, "FindWindowExW");
        f.getWindowThreadProcessId = bind<GetWindowThreadProcessIdFn>(user, "GetWindowThreadProcessId");
        f.isIconic = bind<IsIconicFn>(user, "IsIconic");
        f.showWindow = bind<ShowWindowFn>(user, "ShowWindow");
        f.getForegroundWindow = bind<GetForegroundWindowFn>(user, "GetForegroundWindow");
        f.attachThreadInput = bind<AttachThreadInputFn>(user, "AttachThreadInput");
        f.bringWindowToTop = bind<BringWindowToTopFn>(user, "BringWindowToTop");
        f.setForegroundWindow = bind<SetForegroundWindowFn>(user, "SetForegroundWindow");
        f.getCurrentProcessId = bind<GetCurrentProcessIdFn>(kernel, "GetCurrentProcessId");
        f.getCurrentThreadId = bind<GetCurrentThreadIdFn>(kernel, "GetCurrentThreadId");
        return f;
    }();
    return functions;
}

constexpr int swRestore = 9;

void raise(const User32 &f, HWND window)
{
    if (f.isIconic(window))
        f.showWindow(window, swRestore);
    const DWORD foreground = f.getWindowThreadProcessId(f.getForegroundWindow(), nullptr);
    const DWORD own = f.getCurrentThreadId();
    bool attached = false;
    if (foreground != 0 && foreground != own)
        attached = f.attachThreadInput(foreground, own, TRUE) != 0;
    f.bringWindowToTop(window);
    f.setForegroundWindow(window);
    if (attached)
        f.attachThreadInput(foreground, own, FALSE);
}

} // namespace

void bringAppToFront()
{
    try {
        const User32 &f = user32();
        if (!f.complete())
            return;
        const std::wstring className = L"BRONTAVELA_MAIN_WINDOW";
        DWORD processId = 0;
        const DWORD self = f.getCurrentProcessId();
        HWND window = nullptr;
        while ((window = f.findWindowEx(nullptr, window, className.c_str(), nullptr)) != nullptr) {
            processId = 0;
            f.getWindowThreadProcessId(window, &processId);
            if (processId == self) {
                raise(f, window);
                return;
            }
        }
    } catch (...) {
        // Raising the window is a courtesy; nothing of it may reach the caller.
    }
}

void bringNativeWindowToFront(void *window)
{
    if (!window)
        return;
    try {
        const User32 &f = user32();
        if (f.complete())
            raise(f, static_cast<HWND>(window));
    } catch (...) {
    }
}

#endif
