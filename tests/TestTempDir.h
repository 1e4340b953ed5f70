// A fresh directory under the tests' own temporary root (MORVANE_TEST_TMP), removed after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "Platform/Core/Strings.h"

namespace Vesk::Testing {

// Each test gets a new unique directory made by mkdtemp from a t-XXXXXX template under
// MORVANE_TEST_TMP, or under morvane-tests in the system temporary path when that variable is
// unset.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const char* root = std::getenv("MORVANE_TEST_TMP");
    fs::path base = root ? fs::path(root) : fs::temp_directory_path() / "morvane-tests";
    fs::create_directories(base);
    std::string tmpl = (base / "t-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside tmpl's own buffer, so tmpl holds the created path
    // afterwards; if it fails, the assertion ends SetUp.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    Dir = fs::path(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing when removal fails.
    std::filesystem::remove_all(Dir, ec);
  }
  std::string Path(std::string_view leaf) const { return (Dir / leaf).string(); }
  UnicodeString Name(std::string_view leaf) const { return U(Path(leaf)); }
  void WriteFile(std::string_view leaf, std::string_view bytes) const {
    // Writes the bytes unchanged and replaces any existing file; the temporary stream closes at
    // the end of the statement.
    std::ofstream(Path(leaf), std::ios::binary) << bytes;
  }
  std::string ReadFile(std::string_view leaf) const {
    std::ifstream f(Path(leaf), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::path Dir;
};

}  // namespace Vesk::Testing
