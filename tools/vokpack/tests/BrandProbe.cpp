// brandprobe.exe FILE KEY...: what Windows itself reads from a program file's
// resources, for the branding tests under Wine. Prints, in UTF-8:
//   KEY=VALUE                      each string of the version information asked for
//   fixed file A.B.C.D product A.B.C.D
//   icon N: WxH R,G,B              the file's icon extracted at N pixels (16, 32,
//                                  48, 256): its size and centre pixel
// or "no version information"; exits 1 when the file has no icon.

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? size_t(n - 1) : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? size_t(n - 1) : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
  return out;
}

bool PrintIcon(int side, HICON icon) {
  ICONINFO info = {};
  if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor) return false;
  BITMAP shape = {};
  GetObjectW(info.hbmColor, sizeof shape, &shape);
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = shape.bmWidth;
  format.bmiHeader.biHeight = -shape.bmHeight;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<unsigned char> pixels(size_t(shape.bmWidth) * shape.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, UINT(shape.bmHeight), pixels.data(), &format,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != shape.bmHeight) return false;
  const unsigned char* p =
      &pixels[(size_t(shape.bmHeight / 2) * shape.bmWidth + size_t(shape.bmWidth / 2)) * 4];
  std::printf("icon %d: %ldx%ld %d,%d,%d\n", side, shape.bmWidth, shape.bmHeight, p[2], p[1], p[0]);
  return true;
}

bool PrintVersion(const std::wstring& file, int count, char** keys) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<unsigned char> data(size);
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return false;
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof *translation)
    return false;
  for (int i = 0; i < count; ++i) {
    wchar_t path[256];
    swprintf(path, 256, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
             translation->codePage, Wide(keys[i]).c_str());
    wchar_t* value = nullptr;
    if (VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &length) && value)
      std::printf("%s=%s\n", keys[i], Utf8(value).c_str());
    else
      std::printf("%s is missing\n", keys[i]);
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
    return false;
  std::printf(
      "fixed file %u.%u.%u.%u product %u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwFileVersionMS)),
      unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
      unsigned(LOWORD(fixed->dwFileVersionLS)), unsigned(HIWORD(fixed->dwProductVersionMS)),
      unsigned(LOWORD(fixed->dwProductVersionMS)), unsigned(HIWORD(fixed->dwProductVersionLS)),
      unsigned(LOWORD(fixed->dwProductVersionLS)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: brandprobe FILE KEY...\n");
    return 2;
  }
  const std::wstring file = Wide(argv[1]);
  if (!PrintVersion(file, argc - 2, argv + 2)) std::printf("no version information\n");
  // The file's first icon as the shell extracts it, at each size an icon
  // file commonly has.
  for (int side : {16, 32, 48, 256}) {
    HICON icon = nullptr;
    UINT id = 0;
    if (PrivateExtractIconsW(file.c_str(), 0, side, side, &icon, &id, 1, 0) != 1 ||
        !PrintIcon(side, icon)) {
      std::printf("no icon of %d pixels\n", side);
      return 1;
    }
    DestroyIcon(icon);
  }
  return 0;
}
