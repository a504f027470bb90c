// Both Windows programs carry their application manifest, where Windows
// looks for it: resource 1 of type RT_MANIFEST in the .exe. Read back from
// the built files as the system's loader reads it.

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

#include "tests/support.h"

namespace pageidx {
namespace {

// The manifest embedded in the program `exe`; empty when it has none.
std::string manifest_of(const std::string &exe) {
  HMODULE module =
      LoadLibraryExA(test::host_file(exe).c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  EXPECT_NE(module, nullptr) << "cannot load " << exe << ": " << GetLastError();
  if (module == nullptr)
    return "";
  std::string text;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void *bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes != nullptr)
    text.assign(static_cast<const char *>(bytes),
                SizeofResource(module, found));
  FreeLibrary(module);
  return text;
}

TEST(Manifest, BothProgramsTakeLongPathsAndNameTheirWindows) {
  for (const char *exe : {PAGEIDX_EXE, PAGEIDX_LIST_EXE}) {
    SCOPED_TRACE(exe);
    std::string manifest = manifest_of(exe);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft."
                            "com/SMI/2016/WindowsSettings\">true"
                            "</longPathAware>"),
              std::string::npos)
        << manifest;
    // Windows 10 and 11, then 7, the oldest named.
    for (const char *id : {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"})
      EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"),
                std::string::npos)
          << id;
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""),
              std::string::npos);
  }
}

} // namespace
} // namespace pageidx
