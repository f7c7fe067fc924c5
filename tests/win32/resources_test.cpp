// vesk.exe's resources as the system reads them: the icon group with its
// nine sizes, the version and the manifest.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config.hpp"
#include "support.hpp"

namespace vesk::test {
namespace {

#pragma pack(push, 2)
// One entry of an icon group resource. Packing to 2 bytes keeps each entry at 14 bytes, matching
// the resource data.
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(WinResources, IconGroupVersionAndManifest) {
  HMODULE exe =
      ::LoadLibraryExW(toWide(VESK_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr) << VESK_EXE;

  HRSRC group = ::FindResourceW(exe, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  // The group begins with three WORDs, the third being the entry count, and the entries follow
  // directly after.
  const auto* header = static_cast<const WORD*>(::LockResource(::LoadResource(exe, group)));
  ASSERT_NE(header, nullptr);
  const auto* entries = reinterpret_cast<const GroupEntry*>(header + 3);
  std::set<int> sizes;
  for (WORD i = 0; i < header[2]; ++i) {
    EXPECT_EQ(entries[i].bits, 32);
    // A width byte of 0 stands for 256.
    sizes.insert(entries[i].width == 0 ? 256 : entries[i].width);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 128, 256}));

  HRSRC version = ::FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  ASSERT_NE(version, nullptr);
  const void* data = ::LockResource(::LoadResource(exe, version));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query "\\" answers the fixed version block at the root of the resource.
  ASSERT_TRUE(::VerQueryValueW(data, L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The project's version, as major.minor.patch.0.
  using config::versionPart;
  // Each 32-bit field holds two 16-bit parts. For example, version 1.2.3 gives 0x00010002 in MS
  // and 0x00030000 in LS, with the fourth part 0.
  EXPECT_EQ(fixed->dwFileVersionMS, versionPart(0) << 16 | versionPart(1));
  EXPECT_EQ(fixed->dwFileVersionLS, versionPart(2) << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  wchar_t* product = nullptr;
  ASSERT_TRUE(
      ::VerQueryValueW(data, L"\\StringFileInfo\\040904B0\\ProductName", reinterpret_cast<void**>(&product), &length));
  EXPECT_EQ(std::wstring(product), L"Vesk");

  HRSRC manifest = ::FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(manifest, nullptr);
  // The manifest bytes carry no terminator, so their length comes from SizeofResource.
  const std::string text(static_cast<const char*>(::LockResource(::LoadResource(exe, manifest))),
                         ::SizeofResource(exe, manifest));
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(text.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(
      text.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"),
      std::string::npos);
  // The manifest's identity version is the project version with ".0" appended, matching the
  // four-part form.
  EXPECT_NE(text.find("name=\"Vesk.Workbench\" version=\"" + std::string(VESK_VERSION) + ".0\""), std::string::npos);
  ::FreeLibrary(exe);
}

}  // namespace
}  // namespace vesk::test
