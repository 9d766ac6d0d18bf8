// The main window: class, window procedure, menu commands, the About box, start-up
// and exit.
#include "mainwindow.h"

#include "gather_win32.h"
#include "progress.h"
#include "resource.h"
#include "settings.h"
#include "runstate.h"
#include "texts.h"
#include "utf16.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

HWND MainWindow = nullptr;

namespace {

HBITMAP background = nullptr;
HDC backgroundContext = nullptr;
HGDIOBJ contextDefaultBitmap = nullptr;

// Set inside WM_CREATE when the user refuses to choose a folder on the first run.
bool folderRefused = false;

// Where files go, on one line across the bottom of the client area, in the dialogs'
// font and colours; a long folder is shortened in the middle, keeping its last part.
void PaintOutputFolderLine(HWND window, HDC dc)
{
    const char* folder = conversionQueue.OutputFolder();
    if (!folder || !folder[0])
        return;
    RECT line;
    if (!OutputFolderLineRect(window, line))
        return;
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    std::wstring text = fsys::Widen(FillFormat(LoadText(IDS_OUTPUTLINE), {folder}));
    if (text.empty())
        text = fsys::Widen(folder);
    RECT inside = line;
    InflateRect(&inside, -4, 0);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inside,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_LEFT);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
    SelectObject(dc, oldFont);
}

void Paint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc && background && backgroundContext) {
        RECT client;
        GetClientRect(window, &client);
        BitBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, backgroundContext, 0, 0, SRCCOPY);
    }
    if (dc)
        PaintOutputFolderLine(window, dc);
    EndPaint(window, &paint);
}

void Command(HWND window, WORD id)
{
    switch (id) {
    case IDM_CONVERTFILES: {
        PassedOver passedOver;
        if (ChooseFiles(window, conversionQueue, passedOver) && !conversionQueue.Front())
            ReportNothingQueued(window, IDS_NOWAVCHOSEN, false, passedOver);
        StartConversion(window);
        break;
    }
    case IDM_EXITPROGRAM:
        DestroyWindow(window);
        break;
    case IDM_ABOUT:
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), window, AboutBoxProc, 0);
        break;
    case IDM_OUTPUTFOLDER:
        if (ChooseOutputFolder(window)) {
            RECT line;
            if (OutputFolderLineRect(window, line))
                InvalidateRect(window, &line, FALSE);
        }
        break;
    default:
        break;
    }
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // Returning -1 destroys the window and makes CreateWindowEx return null, which
        // the start-up tells from a fault through folderRefused.
        if (!CheckOutputFolder(window)) {
            folderRefused = true;
            return -1;
        }
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_DROPFILES: {
        PassedOver passedOver;
        if (HandleDrop(window, reinterpret_cast<HDROP>(wParam), conversionQueue, passedOver) &&
            !conversionQueue.Front())
            ReportNothingQueued(window, IDS_NOWAVDROPPED, true, passedOver);
        StartConversion(window);
        return 0;
    }
    case WM_COMMAND:
        Command(window, LOWORD(wParam));
        return 0;
    case WM_DESTROY:
        if (MainWindow == window)
            MainWindow = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

bool RegisterMainWindowClass(HINSTANCE instance)
{
    const std::wstring className = fsys::Widen(kMainWindowClass);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_APPICON), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_INACTIVECAPTION + 1));
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDR_MAINMENU);
    windowClass.lpszClassName = className.c_str();
    return RegisterClassExW(&windowClass) != 0;
}

HWND CreateMainWindow(HINSTANCE instance)
{
    const std::string title = LoadText(IDS_APPTITLE);
    folderRefused = false;
    // The style alone shows the window once WM_CREATE is done: no ShowWindow.
    MainWindow = CreateWindowExW(0, fsys::Widen(kMainWindowClass).c_str(), fsys::Widen(title).c_str(),
                                 WS_OVERLAPPED | WS_SYSMENU | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, nullptr);
    return MainWindow;
}

bool OutputFolderLineRect(HWND window, RECT& line)
{
    RECT client;
    if (!GetClientRect(window, &client))
        return false;
    TEXTMETRICW metrics{};
    HDC dc = GetDC(window);
    const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    line = client;
    line.top = std::max(client.top, client.bottom - static_cast<LONG>(metrics.tmHeight) - 6);
    return line.bottom > line.top;
}

bool OutputFolderRefused()
{
    return folderRefused;
}

bool LoadBackground(HINSTANCE instance)
{
    FreeBackground();
    background = static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(IDB_BACKGROUND), IMAGE_BITMAP,
                                                 kMainWindowWidth, kMainWindowHeight, 0));
    if (!background)
        return false;
    backgroundContext = CreateCompatibleDC(nullptr);
    if (!backgroundContext) {
        DeleteObject(background);
        background = nullptr;
        return false;
    }
    contextDefaultBitmap = SelectObject(backgroundContext, background);
    return true;
}

void FreeBackground()
{
    if (backgroundContext) {
        SelectObject(backgroundContext, contextDefaultBitmap);
        DeleteDC(backgroundContext);
        backgroundContext = nullptr;
        contextDefaultBitmap = nullptr;
    }
    if (background) {
        DeleteObject(background);
        background = nullptr;
    }
}

HBITMAP BackgroundBitmap()
{
    return background;
}

HDC BackgroundContext()
{
    return backgroundContext;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nothing may be thrown past the window procedure: the system's frames are below.
    try {
        return HandleMessage(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        CentreOverOwner(dialog);
        return FALSE;
    }
    // Escape arrives as IDCANCEL and is deliberately not handled: only OK (Enter, the
    // default button) and the close box end the box.
    const bool ok = message == WM_COMMAND && LOWORD(wParam) == IDOK;
    const bool close = message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE;
    if (ok || close) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

int RunProgram(HINSTANCE instance)
{
    RegisterMainWindowClass(instance);
    if (!CreateMainWindow(instance)) {
        // The first-run refusal is the user's choice, not an error: end quietly.
        if (!OutputFolderRefused())
            MessageBoxW(nullptr, L"Failed HWND Creation", L"Error", MB_OK | MB_ICONHAND);
        return 0;
    }
    LoadBackground(instance);
    DragAcceptFiles(MainWindow, TRUE);
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);

    MSG message;
    int exitCode = 0;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            exitCode = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    FreeBackground();
    return exitCode;
}
