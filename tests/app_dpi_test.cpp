// The application shell at the screen's DPI: the main window's size, layout and
// picture, the About box's picture, a move to a monitor of another DPI, and the
// progress dialog's texts and the report window's size and layout. CTest runs this program at 96, 144 and 192 DPI
// (QSX_WINE_DPI, which scripts/wine-run.sh turns into Wine's LogPixels); the same
// variable tells the program which DPI it was started at.
#include "app_gui.h"
#include "dpi.h"
#include "mainwindow.h"
#include "reportwindow.h"
#include "resource.h"
#include "runstate.h"
#include "settings.h"
#include "test_support.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace app_testing;

namespace {

UINT StartDpi()
{
    const char* value = std::getenv("QSX_WINE_DPI");
    const int dpi = value ? std::atoi(value) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

int At(int value, UINT dpi)
{
    return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kBaseDpi));
}

int Width(const RECT& r)
{
    return r.right - r.left;
}

int Height(const RECT& r)
{
    return r.bottom - r.top;
}

// Pixels top-down, each 0x00RRGGBB.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

BITMAPINFO TopDown32(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

Pixels PixelsOf(HBITMAP bitmap)
{
    Pixels pixels;
    BITMAP shape{};
    if (!bitmap || !GetObjectW(bitmap, sizeof shape, &shape))
        return pixels;
    BITMAPINFO info = TopDown32(shape.bmWidth, shape.bmHeight);
    std::vector<uint32_t> rgb(static_cast<size_t>(shape.bmWidth) * static_cast<size_t>(shape.bmHeight));
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(shape.bmHeight), rgb.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != shape.bmHeight)
        return pixels;
    for (uint32_t& p : rgb)
        p &= 0xFFFFFF;
    pixels.width = shape.bmWidth;
    pixels.height = shape.bmHeight;
    pixels.rgb = std::move(rgb);
    return pixels;
}

// A bitmap resource as drawn, through the same conversion to the screen's format that
// the program's pictures take.
Pixels Resource(UINT id)
{
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    Pixels pixels = PixelsOf(bitmap);
    if (bitmap)
        DeleteObject(bitmap);
    return pixels;
}

// What the window's client area shows now.
Pixels Screen(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP copy = CreateCompatibleBitmap(dc, client.right, client.bottom);
    const HGDIOBJ old = SelectObject(memory, copy);
    BitBlt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    Pixels pixels = PixelsOf(copy);
    DeleteObject(copy);
    return pixels;
}

void Repaint(HWND window)
{
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    GdiFlush();
}

// Where the picture's title ("VORN QSX", in gold, above row 56 at 1x) lies in pixels
// drawn for dpi: the box of its fully gold pixels.
RECT TitleBox(const Pixels& pixels, UINT dpi)
{
    RECT box = {pixels.width, pixels.height, -1, -1};
    const int rows = std::min(pixels.height, At(56, dpi));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const uint32_t c = pixels.At(x, y);
            const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF), b = static_cast<int>(c & 0xFF);
            if (r >= 0xE8 && g >= 0xB0 && g <= 0xE0 && b <= 0x70) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
        }
    return box;
}

// The title as the 1x drawing has it, at dpi, within a pixel or two of rounding.
void ExpectTitleAt(const RECT& shown, UINT dpi)
{
    const RECT drawn = TitleBox(Resource(IDB_BACKGROUND), kBaseDpi);
    ASSERT_GT(Width(drawn), 100) << "the 1x picture's title";
    EXPECT_NEAR(shown.left, At(drawn.left, dpi), 2);
    EXPECT_NEAR(shown.top, At(drawn.top, dpi), 2);
    EXPECT_NEAR(shown.right, At(drawn.right, dpi), 2);
    EXPECT_NEAR(shown.bottom, At(drawn.bottom, dpi), 2);
}

// The main window's size, as far as its client area allows: at least the outer size
// scaled to dpi, with the picture's content and the output folder line in the client
// area, and where the window had to grow for that, no larger than needed.
void ExpectSizedFor(UINT dpi)
{
    RECT outer, client, line;
    GetWindowRect(MainWindow, &outer);
    GetClientRect(MainWindow, &client);
    ASSERT_TRUE(OutputFolderLineRect(MainWindow, line));
    const int needWidth = At(kPictureContentWidth, dpi);
    const int needHeight = At(kPictureContentHeight, dpi) + Height(line);
    EXPECT_GE(Width(outer), At(kMainWindowWidth, dpi));
    EXPECT_GE(Height(outer), At(kMainWindowHeight, dpi));
    EXPECT_GE(client.right, needWidth);
    EXPECT_GE(client.bottom, needHeight);
    if (Width(outer) > At(kMainWindowWidth, dpi)) {
        EXPECT_EQ(client.right, needWidth);
    }
    if (Height(outer) > At(kMainWindowHeight, dpi)) {
        EXPECT_EQ(client.bottom, needHeight);
    }
    EXPECT_GE(line.top, At(kPictureContentHeight, dpi)) << "the line covers the picture's content";
    EXPECT_EQ(line.bottom, client.bottom);

    // The line's text fits in it, in a font made for dpi.
    TEXTMETRICW metrics{};
    HDC dc = GetDC(MainWindow);
    HFONT font = CreateGuiFont(dpi);
    const HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(MainWindow, dc);
    EXPECT_GE(Height(line), metrics.tmHeight);
    EXPECT_GE(metrics.tmHeight, MulDiv(8, static_cast<int>(dpi), 72)) << "an 8-point font at least";
}

class AppDpi : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMainWindowClass(GetModuleHandleW(nullptr));
        conversionQueue.Clear();
        WritePrivateProfileStringA(kSettingsSection, kSettingsKey, out.Path().c_str(), kSettingsFile);
        ASSERT_NE(CreateMainWindow(GetModuleHandleW(nullptr)), nullptr);
        DrainMessages();
        ASSERT_TRUE(LoadBackground(GetModuleHandleW(nullptr), MainWindowDpi()));
        SetForegroundWindow(MainWindow);
        Repaint(MainWindow);
    }

    void TearDown() override
    {
        if (MainWindow)
            DestroyWindow(MainWindow);
        FreeBackground();
        DrainMessages();
        WritePrivateProfileStringA(kSettingsSection, kSettingsKey, nullptr, kSettingsFile);
        conversionQueue.SetOutputFolder(nullptr);
    }

    testing_support::TempFolder out;
};

// The manifest makes the process per-monitor aware (version 2), so the window is
// drawn at the screen's DPI instead of being stretched (Windows) or left at 96-DPI
// sizes with larger text (Wine).
TEST_F(AppDpi, TheProgramIsPerMonitorAwareAndDrawsAtTheScreensDpi)
{
    using GetContext = HANDLE(WINAPI*)();
    using AwarenessOf = int(WINAPI*)(HANDLE);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto getContext = reinterpret_cast<GetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto awarenessOf = reinterpret_cast<AwarenessOf>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    ASSERT_TRUE(getContext && awarenessOf) << "this Wine has no DPI awareness contexts";
    // DPI_AWARENESS_PER_MONITOR_AWARE. Wine knows no version 2 and takes the manifest's
    // PerMonitorV2 as per-monitor; the manifest test reads the words themselves.
    EXPECT_EQ(awarenessOf(getContext()), 2);

    EXPECT_EQ(SystemDpi(), StartDpi());
    EXPECT_EQ(WindowDpi(MainWindow), StartDpi());
    EXPECT_EQ(MainWindowDpi(), StartDpi());
}

// At 144 DPI the window is 600 x 600, and so on; the picture's drawing, which the
// constants of mainwindow.h bound, shows whole above the output folder line.
TEST_F(AppDpi, TheWindowIsScaledAndShowsThePictureWholeAboveTheLine)
{
    const UINT dpi = StartDpi();
    RECT outer;
    GetWindowRect(MainWindow, &outer);
    EXPECT_EQ(Width(outer), At(kMainWindowWidth, dpi));
    EXPECT_EQ(Height(outer), At(kMainWindowHeight, dpi));
    ExpectSizedFor(dpi);

    // Beyond the content bounds the 1x picture is plain gradient: each row one colour.
    const Pixels drawn = Resource(IDB_BACKGROUND);
    ASSERT_EQ(drawn.width, kMainWindowWidth);
    int right = -1, bottom = -1;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (drawn.At(x, y) != drawn.At(drawn.width - 1, y)) {
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    EXPECT_LT(right, kPictureContentWidth);
    EXPECT_LT(bottom, kPictureContentHeight);
    EXPECT_GT(bottom, 300) << "\"OR USE FILE > CONVERT FILES...\" is the lowest drawing";

    // On the screen: the picture down to the line, then the line.
    RECT line;
    ASSERT_TRUE(OutputFolderLineRect(MainWindow, line));
    const Pixels shown = Screen(MainWindow);
    const Pixels picture = PixelsOf(BackgroundBitmap());
    ASSERT_GE(shown.height, line.bottom);
    int differ = 0;
    for (int y = 0; y < line.top; y += 3)
        for (int x = 0; x < shown.width; x += 3)
            differ += shown.At(x, y) != picture.At(x, y);
    EXPECT_EQ(differ, 0) << "pixels above the line that are not the picture's";
    const uint32_t face = GetSysColor(COLOR_BTNFACE);
    const uint32_t faceRgb = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
    EXPECT_EQ(shown.At(shown.width - 2, line.top + 1), faceRgb) << "the line's own colour";
}

// The picture is drawn for the DPI: 400 x 400 at 96 DPI grown in proportion, the 2x
// drawing as it is at 192, the 1x one at 96, and the title where the 1x drawing puts
// it scaled.
TEST_F(AppDpi, ThePictureIsDrawnForTheDpi)
{
    const UINT dpi = StartDpi();
    const Pixels picture = PixelsOf(BackgroundBitmap());
    EXPECT_EQ(picture.width, At(kMainWindowWidth, dpi));
    EXPECT_EQ(picture.height, At(kMainWindowHeight, dpi));
    if (dpi == kBaseDpi || dpi == 2 * kBaseDpi) {
        const Pixels drawn = Resource(dpi == kBaseDpi ? IDB_BACKGROUND : IDB_BACKGROUND2X);
        EXPECT_TRUE(drawn.rgb == picture.rgb) << "not the drawing made for this DPI";
    }
    ExpectTitleAt(TitleBox(Screen(MainWindow), dpi), dpi);
}

// A move to a monitor of another DPI: WM_DPICHANGED sizes the window for it at the
// suggested place, draws the picture and the line's font for it; moving back gives the
// first size again.
TEST_F(AppDpi, ADpiChangeResizesTheWindowAndDrawsForTheNewDpi)
{
    const UINT start = StartDpi();
    RECT first;
    GetWindowRect(MainWindow, &first);
    RECT line;
    ASSERT_TRUE(OutputFolderLineRect(MainWindow, line));
    const int firstLineHeight = Height(line);

    for (UINT dpi : {96u, 120u, 144u, 192u, 288u}) {
        // Windows keeps a window within the size of the screen (a real monitor of that
        // DPI would be large enough).
        if (dpi == start || At(kMainWindowHeight, dpi) > GetSystemMetrics(SM_CYSCREEN))
            continue;
        SCOPED_TRACE("to " + std::to_string(dpi) + " DPI");
        RECT suggested = {first.left + 8, first.top + 8, first.left + 8 + At(kMainWindowWidth, dpi),
                          first.top + 8 + At(kMainWindowHeight, dpi)};
        EXPECT_EQ(SendMessageW(MainWindow, kWmDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested)), 0);
        EXPECT_EQ(MainWindowDpi(), dpi);
        RECT outer;
        GetWindowRect(MainWindow, &outer);
        EXPECT_EQ(outer.left, suggested.left);
        EXPECT_EQ(outer.top, suggested.top);
        ExpectSizedFor(dpi);
        ASSERT_TRUE(OutputFolderLineRect(MainWindow, line));
        EXPECT_NEAR(Height(line), MulDiv(firstLineHeight, static_cast<int>(dpi), static_cast<int>(start)), 3);
        const Pixels picture = PixelsOf(BackgroundBitmap());
        EXPECT_EQ(picture.width, At(kMainWindowWidth, dpi));
        EXPECT_EQ(picture.height, At(kMainWindowHeight, dpi));
        ExpectTitleAt(TitleBox(picture, dpi), dpi);
    }

    RECT back = first;
    SendMessageW(MainWindow, kWmDpiChanged, MAKEWPARAM(start, start), reinterpret_cast<LPARAM>(&back));
    RECT outer;
    GetWindowRect(MainWindow, &outer);
    EXPECT_TRUE(EqualRect(&outer, &first));
    ASSERT_TRUE(OutputFolderLineRect(MainWindow, line));
    EXPECT_EQ(Height(line), firstLineHeight);
    Repaint(MainWindow);
    ExpectTitleAt(TitleBox(Screen(MainWindow), start), start);
}

RECT ChildRect(HWND dialog, int id)
{
    RECT r{};
    HWND child = GetDlgItem(dialog, id);
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// How large text is in control's font: one line, or wrapped at the control's width.
SIZE TextSize(HWND control, const std::string& text, bool wrapped)
{
    RECT client;
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring wide = fsys::Widen(text);
    RECT r = {0, 0, wrapped ? client.right : 0, 0};
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | (wrapped ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{r.right, r.bottom};
}

TEXTMETRICW FontOf(HWND control)
{
    TEXTMETRICW metrics{};
    HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return metrics;
}

HBITMAP AboutPicture(HWND about)
{
    return reinterpret_cast<HBITMAP>(SendDlgItemMessageW(about, IDC_ABOUTPICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
}

int PictureWidth(HWND about)
{
    BITMAP shape{};
    return GetObjectW(AboutPicture(about), sizeof shape, &shape) ? shape.bmWidth : 0;
}

// The About box's picture is drawn for the DPI, its control takes the picture's size
// and stays clear of the texts and the button, the texts fit their controls, and a
// move to another DPI draws the picture anew.
TEST_F(AppDpi, TheAboutBoxPictureFollowsTheDpi)
{
    const UINT dpi = StartDpi();
    User user([&](User& u) {
        HWND about = WaitForDialog("About VORN QSX Sound Converter...");
        if (!about) {
            u.Fail("the About box did not appear");
            return;
        }
        const Pixels picture = PixelsOf(AboutPicture(about));
        if (picture.width != At(kAboutPictureSize, dpi) || picture.height != At(kAboutPictureSize, dpi))
            u.Fail("picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height));
        if (dpi == kBaseDpi || dpi == 2 * kBaseDpi) {
            if (Resource(dpi == kBaseDpi ? IDB_ABOUTPICTURE : IDB_ABOUTPICTURE2X).rgb != picture.rgb)
                u.Fail("the picture is not the drawing made for this DPI");
        }
        RECT client, overlap;
        GetClientRect(about, &client);
        const RECT place = ChildRect(about, IDC_ABOUTPICTURE);
        if (Width(place) != picture.width || Height(place) != picture.height)
            u.Fail("the picture's control is " + std::to_string(Width(place)) + " x " + std::to_string(Height(place)));
        if (!IntersectRect(&overlap, &place, &client) || !EqualRect(&overlap, &place))
            u.Fail("the picture reaches out of the box");
        for (int id : {IDOK, IDC_ABOUTTEXT, IDC_ABOUTVERSION}) {
            const RECT other = ChildRect(about, id);
            if (IntersectRect(&overlap, &place, &other))
                u.Fail("the picture overlaps control " + std::to_string(id));
        }
        for (int id : {IDC_ABOUTTEXT, IDC_ABOUTVERSION}) {
            HWND control = GetDlgItem(about, id);
            RECT box;
            GetClientRect(control, &box);
            const SIZE text = TextSize(control, WindowText(control), id == IDC_ABOUTTEXT);
            if (text.cx > box.right || text.cy > box.bottom)
                u.Fail("the text of control " + std::to_string(id) + " does not fit: " + WindowText(control));
            if (FontOf(control).tmHeight < MulDiv(8, static_cast<int>(dpi), 72))
                u.Fail("the box's font is smaller than 8 points");
        }

        const UINT other = dpi == 2 * kBaseDpi ? kBaseDpi : 2 * kBaseDpi;
        RECT window;
        GetWindowRect(about, &window);
        SendMessageW(about, kWmDpiChanged, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&window));
        if (!WaitUntil([&] { return PictureWidth(about) == At(kAboutPictureSize, other); }))
            u.Fail("after a change to " + std::to_string(other) + " DPI the picture is " +
                   std::to_string(PictureWidth(about)) + " wide");
        PressButton(about, IDOK);
        if (!WaitUntil([&] { return !IsWindow(about); }))
            u.Fail("the About box stayed open");
    });
    SendMessageW(MainWindow, WM_COMMAND, IDM_ABOUT, 0);
    ReportUser(user);
}

INT_PTR CALLBACK Inert(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The progress dialog scales with its font; its longest texts still fit its controls.
TEST_F(AppDpi, TheProgressDialogsTextsFitAtThisDpi)
{
    const UINT dpi = StartDpi();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), MainWindow, Inert, 0);
    ASSERT_NE(dialog, nullptr);
    const auto text = [](UINT id) {
        wchar_t buffer[256] = {0};
        LoadStringW(GetModuleHandleW(nullptr), id, buffer, 256);
        return fsys::Narrow(buffer);
    };
    std::string some = text(IDS_SOMECONVERTED);
    for (size_t at; (at = some.find("%d")) != std::string::npos;)
        some.replace(at, 2, "99999");
    struct Case {
        int control;
        std::string text;
    };
    const Case cases[] = {
        {IDC_STATEGROUP, text(IDS_ACTIVE) + "..."},  {IDC_STATEGROUP, text(IDS_COMPLETED)},
        {IDC_STATEGROUP, text(IDS_ABORTING)},        {IDC_STATEGROUP, text(IDS_ABORTED)},
        {IDC_COUNTERLINE, "Converting File 99999 of 99999"}, {IDC_COUNTERLINE, text(IDS_ALLCONVERTED)},
        {IDC_COUNTERLINE, text(IDS_INTERRUPTED)},    {IDC_COUNTERLINE, some},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HWND control = GetDlgItem(dialog, c.control);
        RECT box;
        GetClientRect(control, &box);
        const SIZE size = TextSize(control, c.text, false);
        const TEXTMETRICW font = FontOf(control);
        // A group box's caption starts and ends about a character's width in.
        const int margin = c.control == IDC_STATEGROUP ? 2 * font.tmAveCharWidth : 0;
        EXPECT_LE(size.cx + margin, box.right);
        EXPECT_LE(size.cy, box.bottom);
        EXPECT_GE(font.tmHeight, MulDiv(8, static_cast<int>(dpi), 72));
    }
    DestroyWindow(dialog);
}

// The report window of fifty long problems: inside the work area at this DPI, as large
// as nine tenths of it allows, its list above its buttons, whose texts fit them, in a
// font of at least 8 points.
TEST_F(AppDpi, TheReportWindowFitsTheWorkAreaAtThisDpi)
{
    const UINT dpi = StartDpi();
    const std::string folder = "C:\\Users\\Public\\Recordings\\2026-12 Field trip to the coast\\";
    std::vector<ReportRow> rows;
    for (int i = 1; i <= 50; ++i)
        rows.push_back({i % 2 ? ReportGroup::kNotConverted : ReportGroup::kCutShort,
                        folder + "Interviews\\Interview with the harbour master about the storm of 1953, take " +
                            std::to_string(i) + ".wav",
                        folder, i % 2 ? "unsupported sample format: format tag 0x0011 (IMA ADPCM)" : "1.0 of 2.0 seconds present"});
    User user([dpi](User& u) {
        HWND report = WaitForDialog("Conversion Problems");
        if (!report) {
            u.Fail("the report window did not open");
            return;
        }
        RECT outer, client;
        GetWindowRect(report, &outer);
        GetClientRect(report, &client);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(report, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT work = monitor.rcWork;
        if (outer.left < work.left || outer.top < work.top || outer.right > work.right || outer.bottom > work.bottom)
            u.Fail("the report window is not inside the work area");
        // Fifty rows and two headings take more than the work area: nine tenths of it.
        if (std::abs(Height(outer) - Height(work) * 9 / 10) > 1 || std::abs(Width(outer) - Width(work) * 9 / 10) > 1)
            u.Fail("the report window is " + std::to_string(Width(outer)) + "x" + std::to_string(Height(outer)) +
                   ", not nine tenths of the work area " + std::to_string(Width(work)) + "x" + std::to_string(Height(work)));
        RECT list;
        GetWindowRect(GetDlgItem(report, IDC_REPORTLIST), &list);
        MapWindowPoints(nullptr, report, reinterpret_cast<POINT*>(&list), 2);
        for (const int id : {IDC_REPORTCOPY, IDC_REPORTSAVE, IDOK}) {
            HWND button = GetDlgItem(report, id);
            RECT box;
            GetWindowRect(button, &box);
            MapWindowPoints(nullptr, report, reinterpret_cast<POINT*>(&box), 2);
            if (box.top < list.bottom || box.right > client.right || box.bottom > client.bottom || box.left < 0)
                u.Fail("button " + std::to_string(id) + " is not below the list inside the window");
            RECT inside;
            GetClientRect(button, &inside);
            const SIZE text = TextSize(button, WindowText(button), false);
            if (text.cx > inside.right || text.cy > inside.bottom)
                u.Fail("the text of button " + std::to_string(id) + " does not fit it");
        }
        if (list.left < 0 || list.top < 0 || list.right > client.right || Height(list) < Height(client) / 2)
            u.Fail("the list does not fill the window");
        if (FontOf(GetDlgItem(report, IDC_REPORTLIST)).tmHeight < MulDiv(8, static_cast<int>(dpi), 72))
            u.Fail("the list's font is smaller than 8 points at " + std::to_string(dpi) + " DPI");
        // Moved to a monitor of another DPI: the suggested rectangle, the controls laid
        // out inside it again.
        RECT suggested = {outer.left + 10, outer.top + 10, outer.left + 10 + Width(outer) * 3 / 4,
                          outer.top + 10 + Height(outer) * 3 / 4};
        const UINT other = dpi == 96 ? 144 : 96;
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(report, kWmDpiChanged, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&suggested),
                            SMTO_NORMAL, 10000, &ignored);
        RECT moved;
        GetWindowRect(report, &moved);
        GetClientRect(report, &client);
        RECT close;
        GetWindowRect(GetDlgItem(report, IDOK), &close);
        MapWindowPoints(nullptr, report, reinterpret_cast<POINT*>(&close), 2);
        if (!EqualRect(&moved, &suggested))
            u.Fail("after a change of DPI the report window is not at the suggested rectangle");
        if (close.right > client.right || close.bottom > client.bottom || close.left < client.right / 2)
            u.Fail("after a change of DPI the Close button is not at the bottom right");
        PressButton(report, IDOK);
        if (!WaitUntil([&] { return !IsWindow(report); }))
            u.Fail("the report window stayed open");
    });
    ShowConversionReport(MainWindow, rows);
    ReportUser(user);
}

} // namespace
