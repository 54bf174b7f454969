/*
 * Builds the paths and arguments the engine starts from, and binds the application library whose
 * functions the host calls. EngineProject owns its strings and keeps a C struct of pointers into
 * them, which refresh() rebuilds whenever they change. EngineLibrary::load() has to succeed before
 * api() or RegisterHostPlugins() is used, because api() dereferences the pointer that load() sets.
 * Those function pointers lead into the loaded module, so they end with the EngineLibrary, whose
 * destructor unloads it.
 */
#include "engine_library.h"

#include "win32_text.h"

namespace Win32Host {

namespace {

// Adds a backslash only where the folder does not already end in a separator: "data" and "assets"
// give "data\assets", while "C:/x/" and "assets" give "C:/x/assets". An empty folder gives the
// bare name.
std::wstring inside(const std::wstring &folder, const wchar_t *name)
{
    if (folder.empty())
        return name;
    const wchar_t last = folder.back();
    return folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + name;
}

std::wstring absoluteFolder(const std::wstring &folder)
{
    // A colon in second place, a leading "\\" or a single leading slash counts as absolute. "data"
    // matches none of these and lands under the program's folder, whatever the current directory
    // is.
    const bool absolute = (folder.size() > 1 && folder[1] == L':') || folder.rfind(L"\\\\", 0) == 0
                       || (!folder.empty() && (folder[0] == L'\\' || folder[0] == L'/'));
    return absolute ? folder : inside(ProgramFolder(), folder.c_str());
}

/** The system's sentence for an error code, with its "%1" filled in. */
std::string systemMessage(DWORD code, const std::string &subject)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the call takes the address of the pointer and allocates the text
    // itself, hence the LocalFree below. IGNORE_INSERTS leaves "%1" in the text, since no
    // arguments are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = length && text ? ToUtf8(text) : "error " + std::to_string(code);
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (const size_t at = message.find("%1"); at != std::string::npos)
        message.replace(at, 2, subject);
    return message;
}

} // namespace

EngineProject::EngineProject(const std::wstring &dataFolder)
{
    const std::wstring data = absoluteFolder(dataFolder);
    m_assets = inside(data, L"assets");
    m_icuData = inside(data, L"icudtl.dat");
    m_appLibrary = inside(data, L"app.dll");
    refresh();
}

// The pointer members are left out on purpose: copied, they would still lead into the other
// object's strings and dangle once it is gone.
EngineProject::EngineProject(const EngineProject &other)
    : m_assets(other.m_assets)
    , m_icuData(other.m_icuData)
    , m_appLibrary(other.m_appLibrary)
    , m_arguments(other.m_arguments)
{
    refresh();
}

void EngineProject::setEntryArguments(std::vector<std::string> arguments)
{
    m_arguments = std::move(arguments);
    refresh();
}

void EngineProject::refresh()
{
    m_argv.clear();
    for (const std::string &argument : m_arguments)
        m_argv.push_back(argument.c_str());
    m_raw.assets_path = m_assets.c_str();
    m_raw.icu_data_path = m_icuData.c_str();
    m_raw.app_library_path = m_appLibrary.c_str();
    m_raw.entry_point = nullptr;
    m_raw.entry_argc = static_cast<int>(m_argv.size());
    // An empty list is passed as a null pointer with a count of 0.
    m_raw.entry_argv = m_argv.empty() ? nullptr : m_argv.data();
}

EngineLibrary::~EngineLibrary()
{
    if (m_module)
        FreeLibrary(m_module);
}

bool EngineLibrary::load(const std::wstring &path)
{
    const std::string shown = ToUtf8(path.c_str());
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        m_error = "the application library is missing: " + shown;
        return false;
    }
    // By its full path, and its own dependencies looked up beside it first, so nothing on the
    // search path stands in for it.
    m_module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_module) {
        m_error = "the application library cannot be loaded: " + shown + ": " + systemMessage(GetLastError(), "the file");
        return false;
    }
    const auto engine = reinterpret_cast<BrontavelaAppWin32EngineFn>(
        reinterpret_cast<void *>(GetProcAddress(m_module, BRONTAVELA_APP_WIN32_ENGINE_SYMBOL)));
    m_api = engine ? engine() : nullptr;
    if (!m_api) {
        m_error = shown + " has no engine interface";
        return false;
    }
    // Checked before anything else in the table is used, since another version may lay it out
    // differently.
    if (m_api->version != BRONTAVELA_APP_WIN32_ENGINE_VERSION) {
        m_error = shown + " speaks engine interface " + std::to_string(m_api->version) + ", not "
                + std::to_string(BRONTAVELA_APP_WIN32_ENGINE_VERSION);
        m_api = nullptr;
        return false;
    }
    for (size_t i = 0; i < hostPlugins.size(); ++i) {
        // Stored under the plugin's own index, which is how RegisterHostPlugins pairs each
        // function with its registrar name.
        m_registrations[i] = reinterpret_cast<BrontavelaPluginRegisterFn>(
            reinterpret_cast<void *>(GetProcAddress(m_module, hostPlugins[i].registerSymbol)));
        if (!m_registrations[i]) {
            m_error = shown + " lacks " + hostPlugins[i].registerSymbol;
            m_api = nullptr;
            return false;
        }
    }
    return true;
}

void RegisterHostPlugins(const EngineLibrary &library, BrontavelaEngine engine)
{
    for (size_t i = 0; i < hostPlugins.size(); ++i)
        library.registration(i)(library.api().registrar_for_plugin(engine, hostPlugins[i].registrarName));
}

} // namespace Win32Host
