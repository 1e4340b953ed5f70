#include "Platform/Core/Exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Vesk {
namespace {

TEST(ExceptionsTest, HierarchyNamesAndMessages) {
  try {
    throw EZeroDivide(u"Floating point division by zero");
  } catch (const EMathError& e) {
    EXPECT_EQ(e.ClassName(), u"EZeroDivide");
    EXPECT_TRUE(e.InheritsFrom(EExternal::StaticClass()));
    EXPECT_EQ(e.Message(), u"Floating point division by zero");
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
  EConvertError fmt(u"'%s' is not a valid integer value", {UnicodeString(u"x\u00E9")});
  EXPECT_EQ(fmt.Message(), u"'x\u00E9' is not a valid integer value");
  EXPECT_STREQ(fmt.what(), "'x\xC3\xA9' is not a valid integer value");
}

TEST(ExceptionsTest, InnerExceptionChain) {
  try {
    try {
      try {
        throw EConvertError(u"inner");
      } catch (const Exception&) {
        Exception::ThrowOuter(EListError(u"middle"));
      }
    } catch (const Exception&) {
      Exception::ThrowOuter(EStreamError(u"outer"));
    }
  } catch (const Exception& e) {
    ASSERT_NE(e.InnerException(), nullptr);
    EXPECT_EQ(e.InnerException()->Message(), u"middle");
    EXPECT_EQ(e.BaseException()->Message(), u"inner");
    EXPECT_EQ(e.BaseException()->ClassName(), u"EConvertError");
  }
}

TEST(OSErrorTest, ErrnoMapsToWindowsCodes) {
  char tmpl[] = "/tmp/morvane-os-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string missingFile = dir + "/missing.txt";
  std::string missingPath = dir + "/nodir/missing.txt";
  EXPECT_EQ(WinErrorFromErrno(ENOENT, missingFile.c_str()), WinError::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WinErrorFromErrno(ENOENT, missingPath.c_str()), WinError::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(WinErrorFromErrno(EACCES), WinError::ERROR_ACCESS_DENIED);
  EXPECT_EQ(WinErrorFromErrno(EEXIST), WinError::ERROR_FILE_EXISTS);
  EXPECT_EQ(WinErrorFromErrno(EEXIST, nullptr, TOSOperation::osCreateDirectory), WinError::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WinErrorFromErrno(ENOTEMPTY), WinError::ERROR_DIR_NOT_EMPTY);
  // A real failing call.
  int fd = ::open(missingPath.c_str(), O_RDONLY);
  ASSERT_EQ(fd, -1);
  try {
    RaiseLastOSError(errno, missingPath.c_str());
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 3u);
    EXPECT_EQ(e.Message(), u"System Error.  Code: 3.\r\nThe system cannot find the path specified.");
  }
  const struct {
    uint32_t Code;
    const char16_t* Message;
  } raised[] = {
      {0, u"A call to an OS function failed"},  // a failure that left no error code
      {2, u"System Error.  Code: 2.\r\nThe system cannot find the file specified."},
      {80, u"System Error.  Code: 80.\r\nThe file exists."},
  };
  for (const auto& c : raised) {
    try {
      RaiseOSError(c.Code);
      ADD_FAILURE() << c.Code;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, c.Code);
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  EXPECT_THROW(RaiseLastOSError(0), EOSError);
  EXPECT_EQ(OSErrorMessage(5), u"System Error.  Code: 5.\r\nAccess is denied.");
  EXPECT_EQ(OSErrorMessage(183), u"System Error.  Code: 183.\r\nCannot create a file when that file already exists.");
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace Vesk
