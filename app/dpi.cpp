// Dots per inch: the window's DPI, sizes and fonts at it, pictures drawn for it.
#include "dpi.h"

namespace {

// Functions of Windows 10 1607 and later: looked up when first needed, so the program
// still starts on Windows 7, where they do not exist.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();

struct LateFunctions {
    GetDpiForWindowFn getDpiForWindow = nullptr;
    GetDpiForSystemFn getDpiForSystem = nullptr;
};

template <typename Fn>
Fn Lookup(HMODULE module, const char* name)
{
    // Through void (*)(), which converts to and from any function pointer type without
    // a warning; GetProcAddress's own type matches none of these.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

const LateFunctions& Late()
{
    static const LateFunctions functions = [] {
        LateFunctions found;
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        found.getDpiForWindow = Lookup<GetDpiForWindowFn>(user32, "GetDpiForWindow");
        found.getDpiForSystem = Lookup<GetDpiForSystemFn>(user32, "GetDpiForSystem");
        return found;
    }();
    return functions;
}

} // namespace

UINT SystemDpi()
{
    if (Late().getDpiForSystem) {
        const UINT dpi = Late().getDpiForSystem();
        if (dpi)
            return dpi;
    }
    // Before Windows 10 1607 a DPI-aware process sees the system DPI here.
    UINT dpi = 0;
    if (HDC screen = GetDC(nullptr)) {
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    return dpi ? dpi : kBaseDpi;
}

UINT WindowDpi(HWND window)
{
    if (window && Late().getDpiForWindow) {
        const UINT dpi = Late().getDpiForWindow(window);
        if (dpi)
            return dpi;
    }
    return SystemDpi();
}

int ScaleForDpi(int value, UINT dpi)
{
    return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kBaseDpi));
}

HFONT CreateGuiFont(UINT dpi)
{
    LOGFONTW font{};
    if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font))
        return nullptr;
    // The stock font is made for the system DPI.
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    return CreateFontIndirectW(&font);
}

HBITMAP LoadPictureForDpi(HINSTANCE instance, UINT id1x, UINT id2x, int width, int height, UINT dpi)
{
    const int wantWidth = ScaleForDpi(width, dpi);
    const int wantHeight = ScaleForDpi(height, dpi);
    if (wantWidth <= 0 || wantHeight <= 0)
        return nullptr;
    int fromWidth = width * 2;
    int fromHeight = height * 2;
    HBITMAP drawn = nullptr;
    if (dpi > kBaseDpi)
        drawn = static_cast<HBITMAP>(
            LoadImageW(instance, MAKEINTRESOURCEW(id2x), IMAGE_BITMAP, fromWidth, fromHeight, 0));
    if (!drawn) {
        fromWidth = width;
        fromHeight = height;
        drawn = static_cast<HBITMAP>(
            LoadImageW(instance, MAKEINTRESOURCEW(id1x), IMAGE_BITMAP, fromWidth, fromHeight, 0));
    }
    if (!drawn || (fromWidth == wantWidth && fromHeight == wantHeight))
        return drawn;

    HBITMAP scaled = nullptr;
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    if (screen && from && to)
        scaled = CreateCompatibleBitmap(screen, wantWidth, wantHeight);
    if (scaled) {
        const HGDIOBJ oldFrom = SelectObject(from, drawn);
        const HGDIOBJ oldTo = SelectObject(to, scaled);
        // HALFTONE averages the source pixels each target pixel covers; it needs the
        // brush origin set after it is chosen.
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, nullptr);
        if (!StretchBlt(to, 0, 0, wantWidth, wantHeight, from, 0, 0, fromWidth, fromHeight, SRCCOPY)) {
            SelectObject(to, oldTo);
            DeleteObject(scaled);
            scaled = nullptr;
        } else {
            SelectObject(to, oldTo);
        }
        SelectObject(from, oldFrom);
    }
    if (to)
        DeleteDC(to);
    if (from)
        DeleteDC(from);
    if (screen)
        ReleaseDC(nullptr, screen);
    DeleteObject(drawn);
    return scaled;
}
