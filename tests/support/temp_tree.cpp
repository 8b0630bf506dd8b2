#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include "platform/posix/native_path.h"
#endif

namespace fs = std::filesystem;

namespace {

std::string SafeName(std::string name) {
  for (char& c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
  }
  return name;
}

}  // namespace

TempTree::TempTree() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      info ? SafeName(std::string(info->test_suite_name()) + "." + info->name()) : std::string("pomiruka");
  fs::path base = fs::temp_directory_path() / "pomiruka-tests";
  fs::create_directories(base);
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = base / (name + "-" + std::to_string(std::rand() % 1000000) + "-" + std::to_string(attempt));
    if (fs::create_directory(candidate)) {
      root_ = candidate;
      break;
    }
  }
}

TempTree::~TempTree() {
  if (std::getenv("POMIRUKA_KEEP_TESTDIR")) return;
  std::error_code ignored;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

fs::path TempTree::At(std::string_view relative) const { return root_ / fs::u8path(relative.begin(), relative.end()); }

fs::path TempTree::Write(std::string_view relative, std::string_view content) {
  fs::path path = At(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(out.good()) << path;
  return path;
}

fs::path TempTree::WriteSized(std::string_view relative, uint64_t size, char fill, bool sparse) {
  fs::path path = At(relative);
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!sparse) {
      std::string block(1 << 16, fill);
      for (uint64_t left = size; left > 0;) {
        uint64_t n = left < block.size() ? left : block.size();
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    EXPECT_TRUE(out.good()) << path;
  }
  if (sparse) fs::resize_file(path, size);
  return path;
}

fs::path TempTree::MakeDir(std::string_view relative) {
  fs::path path = At(relative);
  fs::create_directories(path);
  return path;
}

WideString ToWide(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return NativeToWide(path.native());
#endif
}

fs::path FromWide(const WCHAR* wide) {
#ifdef _WIN32
  return fs::path(wide);
#else
  return fs::path(WideToNative(wide));
#endif
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Numbered(std::string_view prefix, uint64_t number) {
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}
