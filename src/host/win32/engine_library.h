#pragma once

#include "app_abi_win32.h"

#include <array>
#include <string>
#include <vector>

namespace Win32Host {

/** The engine project: what the engine runs, built from the program's "data" folder. */
class EngineProject
{
public:
    /** The paths inside `dataFolder` (absolute, or relative to the program's folder). */
    explicit EngineProject(const std::wstring &dataFolder);

    void setEntryArguments(std::vector<std::string> arguments);

    [[nodiscard]] const std::wstring &assetsPath() const { return m_assets; }
    [[nodiscard]] const std::wstring &icuDataPath() const { return m_icuData; }
    [[nodiscard]] const std::wstring &appLibraryPath() const { return m_appLibrary; }
    [[nodiscard]] const std::vector<std::string> &entryArguments() const { return m_arguments; }

    /** The C view of the project; valid while this object lives and is not changed. */
    [[nodiscard]] const BrontavelaEngineProject &raw() const { return m_raw; }

    EngineProject(const EngineProject &other);
    EngineProject &operator=(const EngineProject &) = delete;

private:
    void refresh();

    std::wstring m_assets;
    std::wstring m_icuData;
    std::wstring m_appLibrary;
    std::vector<std::string> m_arguments;
    std::vector<const char *> m_argv;
    BrontavelaEngineProject m_raw{};
};

/** One platform service the host registers with the engine. */
struct HostPlugin
{
    const char *registrarName;  // the name the engine keeps its registrar under
    const char *registerSymbol; // the registration function the application library exports
};

/** The eight services, in the order they are registered. */
inline constexpr std::array<HostPlugin, 8> hostPlugins{{
    {"BrontavelaDeepLinks", "brontavela_plugin_deep_links_register"},
    {"BrontavelaFileSelector", "brontavela_plugin_file_selector_register"},
    {"BrontavelaSecureStorage", "brontavela_plugin_secure_storage_register"},
    {"BrontavelaAudioRecorder", "brontavela_plugin_audio_recorder_register"},
    {"BrontavelaShare", "brontavela_plugin_share_register"},
    {"BrontavelaSpeechToText", "brontavela_plugin_speech_to_text_register"},
    {"BrontavelaUrlLauncher", "brontavela_plugin_url_launcher_register"},
    {"BrontavelaWebView", "brontavela_plugin_web_view_register"},
}};

/**
 * The application library, bound by its absolute path, with its engine interface and its service
 * registrations. Everything is checked when it loads: a library that lacks any of them is refused
 * before a window exists.
 */
class EngineLibrary
{
public:
    EngineLibrary() = default;
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary &) = delete;
    EngineLibrary &operator=(const EngineLibrary &) = delete;

    /** False with error() set when the library is missing, cannot load or lacks an entry. */
    bool load(const std::wstring &path);
    [[nodiscard]] const std::string &error() const { return m_error; }

    [[nodiscard]] const BrontavelaWin32Engine &api() const { return *m_api; }
    [[nodiscard]] BrontavelaPluginRegisterFn registration(size_t index) const { return m_registrations[index]; }

private:
    HMODULE m_module = nullptr;
    const BrontavelaWin32Engine *m_api = nullptr;
    std::array<BrontavelaPluginRegisterFn, hostPlugins.size()> m_registrations{};
    std::string m_error;
};

/** Registers every service with the engine, in the table's order. */
void RegisterHostPlugins(const EngineLibrary &library, BrontavelaEngine engine);

} // namespace Win32Host
