#pragma once

#include "engine_library.h"
#include "win32_window.h"

namespace Win32Host {

/**
 * The program's main window: the engine's view fills it, every message is offered to the engine
 * first, and it shows itself once the engine has drawn its first frame.
 */
class MainWindow : public Win32Window
{
public:
    MainWindow(const EngineLibrary &engine, const EngineProject &project);
    ~MainWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreate() override;
    void OnDestroyed() override;
    unsigned MonitorDpi(HMONITOR monitor) override;

private:
    void destroyController();

    const EngineLibrary &m_engine;
    EngineProject m_project;
    BrontavelaViewController m_controller = nullptr;
};

} // namespace Win32Host
