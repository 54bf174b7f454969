/*
 * Turns the process's command line into UTF-8 strings and finds the folder of the running
 * executable. Argument text passes from EntryArguments through ArgumentsOf to ToUtf8;
 * ProgramFolder stands apart and stays in UTF-16. Failed system calls come back as empty values or
 * as ".".
 */
#include "win32_text.h"

#include <windows.h>
#include <shellapi.h>

namespace Win32Host {

std::string ToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    int units = 0;
    while (units < maxArgumentUnits && text[units] != L'\0')
        ++units;
    if (units == 0)
        return {};
    // The first call only measures. As the length is passed explicitly, size counts no terminator:
    // a lone U+00E9 is one unit and gives 2.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0,
                                         nullptr, nullptr);
    if (size == 0)
        return {};
    std::string result(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, result.data(), size, nullptr,
                            nullptr) == 0)
        return {};
    return result;
}

std::vector<std::string> ArgumentsOf(const wchar_t *commandLine)
{
    int count = 0;
    wchar_t **split = CommandLineToArgvW(commandLine, &count);
    if (!split)
        return {};
    std::vector<std::string> arguments;
    // An argument that fails to convert stays as an empty string, so later ones keep their
    // positions.
    for (int i = 1; i < count; ++i)
        arguments.push_back(ToUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

std::vector<std::string> EntryArguments()
{
    return ArgumentsOf(GetCommandLineW());
}

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return L".";
        // A full buffer means the path was cut, so only a shorter length ends the loop; otherwise
        // 260 units become 520, and so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

} // namespace Win32Host
