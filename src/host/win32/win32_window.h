#pragma once

#include <windows.h>

#include <string>

namespace Win32Host {

/** The window class the main window is registered under; the application finds it by this name. */
inline constexpr wchar_t mainWindowClassName[] = L"BRONTAVELA_MAIN_WINDOW";
/** The program's icon resource. */
inline constexpr int programIconId = 101;

struct Point
{
    int x = 0;
    int y = 0;
};

struct Size
{
    int width = 0;
    int height = 0;
};

/** The window request in logical pixels scaled by a monitor's DPI, truncated towards zero. */
[[nodiscard]] Point scaled(Point origin, unsigned dpi);
[[nodiscard]] Size scaled(Size size, unsigned dpi);

/** The title bar follows the system's light or dark setting; without the setting nothing is set. */
void ApplyTitleBarTheme(HWND window);
/** Scales the frame with the monitor on systems that have the function; others skip it. */
void EnableNonClientScaling(HWND window);

/**
 * A DPI-scaled top-level window that routes its messages to HandleMessage, keeps one child
 * window filling its client area and can end the message loop when it is closed.
 */
class Win32Window
{
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    /** Creates the window, hidden; false when it cannot be created or OnCreate answers false. */
    bool Open(const std::wstring &title, Point origin, Size size);
    void Close();
    /** Shows the window normally; true when it was visible before. */
    bool Reveal();
    void AttachContent(HWND content);
    void SetQuitWhenClosed(bool quit) { m_quitWhenClosed = quit; }
    [[nodiscard]] RECT ClientArea() const;
    [[nodiscard]] HWND handle() const { return m_window; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreate();
    virtual void OnDestroyed();

    /** The DPI the window is created at; the main window asks its engine. */
    virtual unsigned MonitorDpi(HMONITOR monitor);

private:
    HWND m_window = nullptr;
    HWND m_content = nullptr;
    bool m_quitWhenClosed = false;
};

} // namespace Win32Host
