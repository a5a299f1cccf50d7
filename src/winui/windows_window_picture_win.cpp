#include "winui/windows_window_picture.h"

// GDI+ needs the system's own min and max and the GDI types before it.
#include <objidl.h>
// clang-format off
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
// clang-format on

#include <cstring>
#include <vector>

namespace migrel {
namespace {

// GDI+ for the length of one picture.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (ok_) Gdiplus::GdiplusShutdown(token_);
  }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool ok() const { return ok_; }

 private:
  ULONG_PTR token_ = 0;
  bool ok_ = false;
};

bool pngEncoder(CLSID& encoder) {
  UINT count = 0;
  UINT bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<unsigned char> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wcscmp(encoders[i].MimeType, L"image/png") == 0) {
      encoder = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

// The window's pixels on the screen, frame included, copied into a bitmap
// the caller deletes: asking the window to print itself leaves its controls
// out on some systems. The window must be on top.
HBITMAP copyWindow(HWND window) {
  RECT frame{};
  if (!GetWindowRect(window, &frame)) return nullptr;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC source = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
  SelectObject(memory, previous);
  DeleteDC(memory);
  ReleaseDC(window, source);
  if (!copied) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace

std::vector<std::uint32_t> windowPixels(HWND window, SIZE& size) {
  HBITMAP drawn = copyWindow(window);
  if (drawn == nullptr) return {};
  BITMAP bitmap{};
  GetObjectW(drawn, sizeof bitmap, &bitmap);
  size = {bitmap.bmWidth, bitmap.bmHeight};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) *
                                    static_cast<std::size_t>(bitmap.bmHeight));
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, drawn, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(),
                             &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(drawn);
  if (rows != bitmap.bmHeight) return {};
  for (std::uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;
  return pixels;
}

bool saveWindowPicture(HWND window, const std::filesystem::path& file) {
  GdiplusSession gdiplus;
  CLSID encoder{};
  if (!gdiplus.ok() || !pngEncoder(encoder)) return false;
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  HBITMAP drawn = copyWindow(window);
  if (drawn == nullptr) return false;
  bool saved = false;
  {
    Gdiplus::Bitmap picture(drawn, nullptr);
    saved = picture.Save(file.wstring().c_str(), &encoder, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(drawn);
  return saved;
}

}  // namespace migrel
