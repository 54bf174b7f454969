// Tables for the host's pure parts, run under Wine: text conversion, argument splitting, scaling
// and the engine project.
#include "engine_library.h"
#include "win32_text.h"
#include "win32_window.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string &what)
{
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok)
        ++failures;
}

std::string show(const std::vector<std::string> &list)
{
    std::string out = "[";
    for (const std::string &item : list)
        out += "\"" + item + "\" ";
    return out + "]";
}

void toUtf8()
{
    struct Case
    {
        const char *name;
        std::wstring input;
        bool null;
        std::string expected;
    };
    const std::wstring longArgument(40000, L'a');
    std::wstring cutInsidePair(Win32Host::maxArgumentUnits - 1, L'b');
    cutInsidePair += L"\xD83D\xDE00"; // the pair straddles the limit
    const Case cases[] = {
        {"null", L"", true, ""},
        {"empty", L"", false, ""},
        {"plain", L"--verbose", false, "--verbose"},
        {"greek", L"\x0391\x03b8\x03ae\x03bd\x03b1", false, "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
        {"emoji pair", L"\xD83D\xDE00!", false, "\xF0\x9F\x98\x80!"},
        {"unpaired high surrogate", L"a\xD83D" L"b", false, ""},
        {"unpaired low surrogate", L"\xDE00", false, ""},
        {"cut at the limit", longArgument, false, std::string(Win32Host::maxArgumentUnits, 'a')},
        {"limit splits a pair", cutInsidePair, false, ""},
    };
    for (const Case &c : cases) {
        const std::string got = Win32Host::ToUtf8(c.null ? nullptr : c.input.c_str());
        check(got == c.expected, std::string("ToUtf8 ") + c.name + " (" + std::to_string(got.size()) + " bytes)");
    }
}

void arguments()
{
    struct Case
    {
        const char *name;
        const wchar_t *commandLine;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"program only", L"C:\\Brontavela\\brontavela.exe", {}},
        {"plain and quoted with a space", L"\"C:\\Program Files\\B\\brontavela.exe\" plain \"two words\"",
         {"plain", "two words"}},
        {"greek and emoji", L"b.exe \x0391\x03b8\x03ae\x03bd\x03b1 \xD83D\xDE00",
         {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "\xF0\x9F\x98\x80"}},
        {"unpaired surrogate keeps its place", L"b.exe first \xD800 last", {"first", "", "last"}},
        {"escaped quote", L"b.exe \"say \\\"hi\\\"\"", {"say \"hi\""}},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> got = Win32Host::ArgumentsOf(c.commandLine);
        check(got == c.expected, std::string("ArgumentsOf ") + c.name + " " + show(got));
    }
}

void scaling()
{
    struct Case
    {
        unsigned dpi;
        Win32Host::Point origin;
        Win32Host::Size size;
    };
    const Case cases[] = {
        {96, {10, 10}, {1280, 720}},
        {120, {12, 12}, {1600, 900}},
        {144, {15, 15}, {1920, 1080}},
        {168, {17, 17}, {2240, 1260}}, // 17.5 truncates towards zero
    };
    for (const Case &c : cases) {
        const Win32Host::Point at = Win32Host::scaled(Win32Host::Point{10, 10}, c.dpi);
        const Win32Host::Size extent = Win32Host::scaled(Win32Host::Size{1280, 720}, c.dpi);
        check(at.x == c.origin.x && at.y == c.origin.y && extent.width == c.size.width
                  && extent.height == c.size.height,
              "scaled at " + std::to_string(c.dpi) + " dpi: " + std::to_string(extent.width) + "x"
                  + std::to_string(extent.height) + " at " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
}

void project()
{
    Win32Host::EngineProject project(L"data");
    const std::wstring folder = Win32Host::ProgramFolder();
    check(project.appLibraryPath() == folder + L"\\data\\app.dll", "project: the library inside the program's data folder");
    check(project.icuDataPath() == folder + L"\\data\\icudtl.dat", "project: the ICU data file");
    check(project.assetsPath() == folder + L"\\data\\assets", "project: the asset folder");
    check(project.raw().entry_point == nullptr && project.raw().entry_argc == 0, "project: default entry, no arguments");

    project.setEntryArguments({"--one", "\xCE\x91"});
    const Win32Host::EngineProject copy(project);
    project.setEntryArguments({});
    check(copy.raw().entry_argc == 2 && std::string(copy.raw().entry_argv[1]) == "\xCE\x91"
              && copy.raw().app_library_path == copy.appLibraryPath().c_str(),
          "project: a copy keeps its own arguments and paths");

    const Win32Host::EngineProject absolute(L"D:\\elsewhere\\data\\");
    check(absolute.appLibraryPath() == L"D:\\elsewhere\\data\\app.dll", "project: an absolute folder stays");
}

} // namespace

int main()
{
    toUtf8();
    arguments();
    scaling();
    project();
    std::printf("%s: %d failed\n", failures ? "FAILED" : "OK", failures);
    return failures ? 1 : 0;
}
