/*
 * Ties the engine's view controller to the life of the native window. OnCreate builds the
 * controller at the client area's size, registers the plugins, attaches the view and asks for a
 * first frame, which reveals the window. From then on HandleMessage offers messages to the engine
 * until destroyController() runs, on window destruction or in the destructor.
 */
#include "main_window.h"

namespace Win32Host {

MainWindow::MainWindow(const EngineLibrary &engine, const EngineProject &project)
    : m_engine(engine)
    , m_project(project)
{
}

MainWindow::~MainWindow()
{
    destroyController();
}

unsigned MainWindow::MonitorDpi(HMONITOR monitor)
{
    const unsigned dpi = m_engine.api().monitor_dpi(monitor);
    // An answer of 0 from the engine falls back to the base class's value.
    return dpi ? dpi : Win32Window::MonitorDpi(monitor);
}

bool MainWindow::OnCreate()
{
    if (!Win32Window::OnCreate())
        return false;
    const RECT area = ClientArea();
    const BrontavelaWin32Engine &api = m_engine.api();
    destroyController();
    m_controller = api.create_view_controller(area.right - area.left, area.bottom - area.top, &m_project.raw());
    if (!m_controller)
        return false;
    const BrontavelaEngine engine = api.controller_engine(m_controller);
    const BrontavelaView view = api.controller_view(m_controller);
    if (!engine || !view)
        return false;
    RegisterHostPlugins(m_engine, engine);
    AttachContent(api.view_window(view));
    // Set before the redraw is forced, so that the first frame cannot pass without calling Reveal.
    api.set_next_frame_callback(engine, [](void *self) { static_cast<MainWindow *>(self)->Reveal(); }, this);
    api.force_redraw(m_controller);
    return true;
}

LRESULT MainWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_controller) {
        LRESULT result = 0;
        if (m_engine.api().handle_top_level_message(m_controller, window, message, wparam, lparam, &result))
            return result;
    }
    if (message == WM_FONTCHANGE && m_controller)
        m_engine.api().reload_system_fonts(m_engine.api().controller_engine(m_controller));
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void MainWindow::OnDestroyed()
{
    destroyController();
    Win32Window::OnDestroyed();
}

void MainWindow::destroyController()
{
    if (!m_controller)
        return;
    const BrontavelaViewController controller = m_controller;
    // Cleared before the call, so messages arriving during the teardown skip the engine and a
    // second call does nothing.
    m_controller = nullptr;
    m_engine.api().destroy_view_controller(controller);
}

} // namespace Win32Host
