#pragma once

#include <string>
#include <vector>

namespace Win32Host {

/** The longest argument handed over, in UTF-16 units; longer ones are cut there. */
inline constexpr int maxArgumentUnits = 32767;

/**
 * UTF-16 to UTF-8. Null gives an empty text; text after maxArgumentUnits units is cut; invalid
 * UTF-16 (an unpaired surrogate) gives an empty text.
 */
[[nodiscard]] std::string ToUtf8(const wchar_t *text);

/** The arguments of a command line as the system splits it, without the program's own path. */
[[nodiscard]] std::vector<std::string> ArgumentsOf(const wchar_t *commandLine);

/** The process's own arguments: ArgumentsOf(GetCommandLineW()). */
[[nodiscard]] std::vector<std::string> EntryArguments();

/** The folder the program was started from, without a trailing separator. */
[[nodiscard]] std::wstring ProgramFolder();

} // namespace Win32Host
