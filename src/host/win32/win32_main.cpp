// The Windows program: opens the main window with the application's engine in it and runs the
// message loop until the window is closed.
#include "engine_library.h"
#include "main_window.h"
#include "win32_text.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>

namespace {

constexpr wchar_t windowTitle[] = L"Brontavela";
constexpr Win32Host::Point windowOrigin{10, 10};
constexpr Win32Host::Size windowSize{1280, 720};

/** A console of its own for a program started under a debugger without one; true when opened. */
bool OpenDebugConsole()
{
    if (!AllocConsole())
        return false;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    return true;
}

/** Output to the prompt the program was started from; streams that already lead somewhere stay. */
void AttachParentConsole()
{
    FILE *unused = nullptr;
    if (_fileno(stdout) < 0)
        freopen_s(&unused, "CONOUT$", "w", stdout);
    if (_fileno(stderr) < 0)
        freopen_s(&unused, "CONOUT$", "w", stderr);
}

void fail(const std::string &message)
{
    std::fprintf(stderr, "brontavela: %s\n", message.c_str());
    std::fflush(stderr);
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    using namespace Win32Host;

    bool consoleOpened = false;
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        AttachParentConsole();
    else if (IsDebuggerPresent())
        consoleOpened = OpenDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project(L"data");
    EngineLibrary library;
    if (!library.load(project.appLibraryPath())) {
        fail(library.error());
        return 1;
    }
    // The engine's own output streams were set up before the console existed.
    if (consoleOpened)
        library.api().resync_output_streams();
    project.setEntryArguments(EntryArguments());

    auto window = std::make_unique<MainWindow>(library, project);
    if (!window->Open(windowTitle, windowOrigin, windowSize)) {
        window.reset();
        fail("the main window cannot be created");
        return 1;
    }
    window->SetQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return 0;
}
