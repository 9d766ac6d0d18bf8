// The main window: class, window procedure, menu commands, start-up and exit.
#include "mainwindow.h"

#include "aboutbox.h"
#include "commandline.h"
#include "dpi.h"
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
HINSTANCE backgroundInstance = nullptr;

UINT mainWindowDpi = kBaseDpi;

// The output folder line's font, made for lineFontDpi.
HFONT lineFont = nullptr;
UINT lineFontDpi = 0;

HFONT LineFont()
{
    if (!lineFont || lineFontDpi != mainWindowDpi) {
        if (lineFont)
            DeleteObject(lineFont);
        lineFont = CreateGuiFont(mainWindowDpi);
        lineFontDpi = mainWindowDpi;
    }
    return lineFont ? lineFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void FreeLineFont()
{
    if (lineFont)
        DeleteObject(lineFont);
    lineFont = nullptr;
    lineFontDpi = 0;
}

// Sizes the window for mainWindowDpi: its outer size scaled from kBaseDpi, made larger
// when the client area would not show the picture's content above the output folder
// line (a large caption font, a menu bar wrapped onto two lines). At suggested's
// top-left corner when given (WM_DPICHANGED's rectangle), else where it is.
void FitToDpi(HWND window, const RECT* suggested)
{
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (suggested ? 0 : SWP_NOMOVE);
    const int x = suggested ? suggested->left : 0;
    const int y = suggested ? suggested->top : 0;
    int width = ScaleForDpi(kMainWindowWidth, mainWindowDpi);
    int height = ScaleForDpi(kMainWindowHeight, mainWindowDpi);
    SetWindowPos(window, nullptr, x, y, width, height, flags);
    RECT client, line;
    if (!GetClientRect(window, &client) || !OutputFolderLineRect(window, line))
        return;
    const int lineHeight = line.bottom - line.top;
    const int wantWidth = ScaleForDpi(kPictureContentWidth, mainWindowDpi);
    const int wantHeight = ScaleForDpi(kPictureContentHeight, mainWindowDpi) + lineHeight;
    const int growWidth = std::max(0, wantWidth - static_cast<int>(client.right - client.left));
    const int growHeight = std::max(0, wantHeight - static_cast<int>(client.bottom - client.top));
    if (growWidth || growHeight) {
        width += growWidth;
        height += growHeight;
        SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
}

// The window moved to a monitor of another DPI (or that monitor's DPI changed).
void ChangeDpi(HWND window, UINT dpi, const RECT* suggested)
{
    if (!dpi)
        return;
    mainWindowDpi = dpi;
    if (background)
        LoadBackground(backgroundInstance, dpi);
    FitToDpi(window, suggested);
    InvalidateRect(window, nullptr, TRUE);
}

// Set inside WM_CREATE when the user refuses to choose a folder on the first run.
bool folderRefused = false;

// Drops that came while a modal window of the program was open (the About box, a
// message box, the open dialog, the folder chooser), in the order they came: each
// would otherwise start a run nested under that window. They are converted as soon
// as it has closed.
std::vector<std::wstring> waitingDrops;
// True while a drop is being gathered and, when it held no .wav file, reported: a drop
// on that report waits for it, so that boxes never stack.
bool handlingDrop = false;
// Posted to the main window when the waiting drops may be converted.
constexpr UINT kMsgConvertWaitingDrops = WM_APP + 2;

// Every modal window of the program is owned by the main window and disables it while
// it is open; so does a run's progress dialog and its report window, but the run takes
// drops itself (it joins them or keeps them for its next round).
bool DropMustWait(HWND window)
{
    if (handlingDrop)
        return true;
    if (ConversionRunOpen())
        return false;
    return !IsWindowEnabled(window);
}

void ConvertWaitingDrops(HWND window)
{
    if (waitingDrops.empty() || DropMustWait(window))
        return;
    std::vector<std::wstring> paths;
    paths.swap(waitingDrops);
    ConvertDroppedPaths(window, paths);
}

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
    const HGDIOBJ oldFont = SelectObject(dc, LineFont());
    const COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    std::wstring text = fsys::Widen(FillFormat(LoadText(IDS_OUTPUTLINE), {folder}));
    if (text.empty())
        text = fsys::Widen(folder);
    RECT inside = line;
    InflateRect(&inside, -ScaleForDpi(4, mainWindowDpi), 0);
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
        const uint32_t before = conversionQueue.Count();
        if (ChooseFiles(window, conversionQueue, passedOver) && conversionQueue.Count() == before)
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
        mainWindowDpi = WindowDpi(window);
        FitToDpi(window, nullptr);
        // Drops are taken from the start: one on the first run's message or chooser
        // waits for them to close, and goes to the folder chosen there.
        DragAcceptFiles(window, TRUE);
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
    case WM_DROPFILES:
        // Dispatched inside the run's dialogs too: the window is disabled then, but a
        // drop still arrives, and joins the run or waits for the next.
        ConvertDroppedPaths(window, TakeDroppedPaths(reinterpret_cast<HDROP>(wParam)));
        return 0;
    case WM_COMMAND:
        Command(window, LOWORD(wParam));
        return 0;
    case WM_ENABLE:
        // A modal window owned by this one has closed: the drops it held back may go.
        // Posted, so that they start from the loop the window's code returns to.
        if (wParam && !waitingDrops.empty())
            PostMessageW(window, kMsgConvertWaitingDrops, 0, 0);
        return 0;
    case kMsgConvertWaitingDrops:
        ConvertWaitingDrops(window);
        return 0;
    case kWmDpiChanged:
        ChangeDpi(window, LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DESTROY:
        if (MainWindow == window)
            MainWindow = nullptr;
        FreeLineFont();
        waitingDrops.clear();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}


} // namespace

void ConvertDroppedPaths(HWND window, const std::vector<std::wstring>& paths)
{
    try {
        if (DropMustWait(window)) {
            waitingDrops.insert(waitingDrops.end(), paths.begin(), paths.end());
            return;
        }
        handlingDrop = true;
        PassedOver passedOver;
        const uint32_t before = conversionQueue.Count();
        if (GatherDroppedPaths(paths, conversionQueue, passedOver) && conversionQueue.Count() == before)
            ReportNothingQueued(window, IDS_NOWAVDROPPED, true, passedOver);
        handlingDrop = false;
        // Inside a run the report's end does not enable the window again: say so here.
        if (!waitingDrops.empty())
            PostMessageW(window, kMsgConvertWaitingDrops, 0, 0);
    } catch (...) {
        handlingDrop = false;
    }
    StartConversion(window);
}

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
    // The style alone shows the window once WM_CREATE is done: no ShowWindow. Made at
    // the system DPI's size; WM_CREATE sizes it for its own monitor's DPI.
    const UINT dpi = SystemDpi();
    MainWindow = CreateWindowExW(0, fsys::Widen(kMainWindowClass).c_str(), fsys::Widen(title).c_str(),
                                 WS_OVERLAPPED | WS_SYSMENU | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 ScaleForDpi(kMainWindowWidth, dpi), ScaleForDpi(kMainWindowHeight, dpi), nullptr,
                                 nullptr, instance, nullptr);
    return MainWindow;
}

bool OutputFolderLineRect(HWND window, RECT& line)
{
    RECT client;
    if (!GetClientRect(window, &client))
        return false;
    TEXTMETRICW metrics{};
    HDC dc = GetDC(window);
    const HGDIOBJ old = SelectObject(dc, LineFont());
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    line = client;
    const LONG height = metrics.tmHeight + ScaleForDpi(6, mainWindowDpi);
    line.top = std::max(client.top, client.bottom - height);
    return line.bottom > line.top;
}

bool OutputFolderRefused()
{
    return folderRefused;
}

UINT MainWindowDpi()
{
    return mainWindowDpi;
}

bool LoadBackground(HINSTANCE instance, UINT dpi)
{
    FreeBackground();
    background = LoadPictureForDpi(instance, IDB_BACKGROUND, IDB_BACKGROUND2X, kMainWindowWidth, kMainWindowHeight, dpi);
    backgroundInstance = instance;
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


std::string RefusedFirstRunText(const wchar_t* commandLine)
{
    const std::vector<std::wstring> paths = CommandLinePaths(commandLine);
    if (paths.empty())
        return std::string();
    std::string sent = "\"" + fsys::Narrow(paths.front()) + "\"";
    if (paths.size() > 1)
        sent += " and " + std::to_string(paths.size() - 1) + (paths.size() == 2 ? " more item" : " more items");
    return FillFormat(LoadText(IDS_NOFOLDERCHOSEN), {sent});
}

int RunProgram(HINSTANCE instance)
{
    RegisterMainWindowClass(instance);
    if (!CreateMainWindow(instance)) {
        // The first-run refusal is the user's choice, not an error: the program ends,
        // saying so only when it was handed items that are now left unconverted.
        if (!OutputFolderRefused()) {
            MessageBoxW(nullptr, L"Failed HWND Creation", L"Error", MB_OK | MB_ICONHAND);
        } else {
            const std::string refused = RefusedFirstRunText(GetCommandLineW());
            if (!refused.empty())
                ShowMessage(nullptr, refused, LoadText(IDS_APPTITLE), MB_OK | MB_ICONINFORMATION);
        }
        return 0;
    }
    LoadBackground(instance, mainWindowDpi);
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);
    // Files dropped on the program's icon, or sent to it, arrive as its arguments.
    PostCommandLineDrop(MainWindow, GetCommandLineW());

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
