// The resources linked into the program: two icon groups of one 24-bit image
// each and a manifest that asks for nothing but running as the invoker.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/ui/ui_test_support.h"

namespace {

#pragma pack(push, 2)
// Two-byte packing matters here: an entry takes 14 bytes and the directory's entries start at
// offset 6, where default alignment would put them at 8 and shift every field read.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colourCount;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytesInResource;
  // Names the RT_ICON resource that holds the image; the test looks it up with this number.
  WORD id;
};
struct GroupIconDirectory {
  WORD reserved;
  WORD type;
  WORD count;
  GroupIconEntry entries[1];
};
#pragma pack(pop)

// Returns a pointer into the module's own data, so callers free nothing. When the resource isn't
// found, *size is left untouched, which is why callers start it at 0 and check the pointer first.
const void* ResourceData(LPCWSTR type, int id, DWORD* size) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return nullptr;
  *size = SizeofResource(module, found);
  return LockResource(LoadResource(module, found));
}

TEST(ResourcesTest, EachIconGroupHoldsOneImageOfItsSizeAt24Bits) {
  struct Case {
    int id;
    int size;
  };
  for (Case c : {Case{3001, 32}, Case{3002, 16}}) {
    SCOPED_TRACE(c.id);
    DWORD bytes = 0;
    auto* group = static_cast<const GroupIconDirectory*>(ResourceData(RT_GROUP_ICON, c.id, &bytes));
    ASSERT_NE(group, nullptr);
    // Covers the header and one entry, 20 bytes, so entries[0] can be read below.
    ASSERT_GE(bytes, sizeof(GroupIconDirectory));
    EXPECT_EQ(group->type, 1);
    ASSERT_EQ(group->count, 1);
    const GroupIconEntry& entry = group->entries[0];
    EXPECT_EQ(entry.width, c.size);
    EXPECT_EQ(entry.height, c.size);
    EXPECT_EQ(entry.bitCount, 24);
    // The image itself: a DIB of that size and depth, with a mask.
    DWORD imageBytes = 0;
    auto* header = static_cast<const BITMAPINFOHEADER*>(ResourceData(RT_ICON, entry.id, &imageBytes));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biWidth, c.size);
    // An icon's DIB height counts the colour rows and the mask rows stacked on them, hence twice
    // the size.
    EXPECT_EQ(header->biHeight, 2 * c.size);
    EXPECT_EQ(header->biBitCount, 24);
    // Rows are padded to four bytes: 96 for 32 pixels, 48 for 16. The one-bit mask row takes 4
    // bytes in both, giving 40 + 100 * 32 = 3240 and 40 + 52 * 16 = 872 bytes.
    const DWORD colourRow = (c.size * 3 + 3) & ~3u;
    const DWORD maskRow = ((c.size + 31) / 32) * 4;
    EXPECT_EQ(imageBytes, sizeof(BITMAPINFOHEADER) + (colourRow + maskRow) * c.size);
  }
}

// A picture, not a blank: opaque pixels of more than one colour, and a
// transparent background at the corners.
TEST(ResourcesTest, IconsShowAPictureOnATransparentBackground) {
  for (int id : {3001, 3002}) {
    SCOPED_TRACE(id);
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info = {};
    // GetIconInfo creates both bitmaps for the caller, who must delete them apart from the icon.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask = {};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    HDC dc = CreateCompatibleDC(nullptr);
    // In the mask, black marks opaque pixels and white those where the background shows through.
    HGDIOBJ old = SelectObject(dc, info.hbmMask);
    const int size = mask.bmWidth;
    int transparent = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (GetPixel(dc, x, y) != RGB(0, 0, 0)) ++transparent;
    EXPECT_NE(GetPixel(dc, size - 1, 0), RGB(0, 0, 0));  // a corner shows through
    EXPECT_GT(transparent, 0);
    EXPECT_LT(transparent, size * size / 2);
    SelectObject(dc, info.hbmColor);
    std::vector<COLORREF> colours;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        COLORREF colour = GetPixel(dc, x, y);
        if (std::find(colours.begin(), colours.end(), colour) == colours.end()) colours.push_back(colour);
      }
    // The scan covers transparent pixels too, so their colour counts towards the four.
    EXPECT_GE(colours.size(), 4u);
    // The bitmap must leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(ResourcesTest, TheManifestAsksOnlyToRunAsTheInvoker) {
  DWORD bytes = 0;
  auto* data = static_cast<const char*>(ResourceData(MAKEINTRESOURCEW(24), 1, &bytes));
  ASSERT_NE(data, nullptr);
  // Built with the byte count, as resource data need not end in a null.
  const std::string manifest(data, bytes);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << manifest;
  // Plain substring search over the whole text, so even a mention inside an XML comment would
  // fail.
  for (const char* absent :
       {"dependency", "Common-Controls", "dpiAware", "dpiAwareness", "supportedOS", "requireAdministrator"})
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
}

}  // namespace
