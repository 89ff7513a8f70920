// The module's library loading ignores DLLs placed beside it or in the
// current folder (an installer runs from a downloads folder).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "tests/support/TestSupport.hpp"
#include "ui/DialogText.hpp"

namespace voksfx {
namespace {

std::string SystemFile(const char* name) {
  char folder[MAX_PATH];
  const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  EXPECT_GT(n, 0u);
  return std::string(folder, n) + "\\" + name;
}

TEST(SafeLoading, PlantedLibrariesAreNotLoaded) {
  test::ScratchFolder scratch;
  // A real library under a name that exists nowhere in the system folder.
  const std::string planted = scratch.file("voksfx-planted.dll");
  ASSERT_TRUE(CopyFileA(SystemFile("shlwapi.dll").c_str(), planted.c_str(), FALSE));
  char previous[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));

  // By bare name the library is taken from the current folder at first...
  HMODULE before = LoadLibraryA("voksfx-planted.dll");
  EXPECT_NE(before, nullptr);
  if (before != nullptr) FreeLibrary(before);

  // ... but neither after the search was limited nor by the system path.
  RestrictDllSearch();
  HMODULE after = LoadLibraryA("voksfx-planted.dll");
  EXPECT_EQ(after, nullptr);
  if (after != nullptr) FreeLibrary(after);
  EXPECT_EQ(LoadSystemLibrary("voksfx-planted.dll"), nullptr);

  // The rich edit libraries come from the system folder.
  HMODULE richEdit = LoadSystemLibrary("riched20.dll");
  EXPECT_NE(richEdit, nullptr);
  if (richEdit != nullptr) FreeLibrary(richEdit);

  SetCurrentDirectoryA(previous);
}

}  // namespace
}  // namespace voksfx
#endif
