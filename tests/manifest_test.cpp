// The application manifests of both programs, read back from the built programs, and
// what the GUI's manifest changes in a process that carries it (this test program
// links the same resource script): the common controls with visual styles.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string ProgramBeside(const char* name)
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path.resize(path.find_last_of(L"\\/") + 1);
    path += std::wstring(name, name + strlen(name));
    HMODULE program = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!program)
        return std::string();
    std::string text;
    // 1 is the manifest a process takes at start; 24 is RT_MANIFEST.
    if (HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const char* data = static_cast<const char*>(LockResource(LoadResource(program, found)));
        if (data)
            text.assign(data, SizeofResource(program, found));
    }
    FreeLibrary(program);
    return text;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(Manifest, BothProgramsDeclareWindows7To11TheInvokerAndLongPaths)
{
    for (const char* program : {"qsx.exe", "qsxdnd.exe"}) {
        SCOPED_TRACE(program);
        const std::string m = ProgramBeside(program);
        ASSERT_FALSE(m.empty()) << "no manifest resource";
        EXPECT_TRUE(Has(m, "<requestedExecutionLevel level=\"asInvoker\""));
        EXPECT_TRUE(Has(m, "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<"));
        for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                               "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            EXPECT_TRUE(Has(m, std::string("<supportedOS Id=\"") + os + "\"/>")) << os;
        const bool gui = std::string(program) == "qsxdnd.exe";
        EXPECT_EQ(Has(m, "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), gui);
        // Per-monitor version 2 where Windows has it (10 1703 on), system aware before.
        EXPECT_EQ(Has(m, "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
                         "System</dpiAwareness>"),
                  gui);
        EXPECT_EQ(Has(m, "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"),
                  gui);
    }
}

// The dependency takes effect: comctl32 comes from the side-by-side assembly of
// version 6 (DllGetVersion is no proof: Wine's version 6 reports 5.81).
TEST(Manifest, TheGuiGetsTheCommonControlsWithVisualStyles)
{
    INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t file[MAX_PATH] = {0};
    GetModuleFileNameW(comctl, file, MAX_PATH);
    std::string path;
    for (const wchar_t* c = file; *c; ++c)
        path += static_cast<char>(*c < 128 ? tolower(*c) : '?');
#ifdef _WIN64
    EXPECT_TRUE(Has(path, "\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.")) << path;
#else
    EXPECT_TRUE(Has(path, "\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.")) << path;
#endif
}

} // namespace
