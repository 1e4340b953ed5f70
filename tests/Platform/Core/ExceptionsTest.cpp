/*
 * Checks the exception classes: their names and inheritance, messages built from a format and
 * arguments and returned as UTF-8 by what(), chains of inner exceptions built by ThrowOuter, and
 * the stack-information hooks that capture, share and release a token for each exception. It also
 * checks that RaiseCopy keeps the thrown object's class and fields, and that errno values map to
 * Windows error codes with matching system messages. The hook test installs counting hooks and
 * restores the previous ones afterwards, so the balance of captures and releases can be checked
 * once every exception is gone.
 */
#include "Platform/Core/Exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/Core/ComObj.h"
#include "Platform/Core/SysUtils.h"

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
  // %s is filled from the argument list, and what() then holds the UTF-8 bytes of the non-ASCII
  // character.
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
        // ThrowOuter raises the new exception with the one being handled as its inner exception.
        Exception::ThrowOuter(EListError(u"middle"));
      }
    } catch (const Exception&) {
      Exception::ThrowOuter(EStreamError(u"outer"));
    }
  } catch (const Exception& e) {
    ASSERT_NE(e.InnerException(), nullptr);
    // InnerException is the immediate inner exception; BaseException follows the chain to the
    // innermost one.
    EXPECT_EQ(e.InnerException()->Message(), u"middle");
    EXPECT_EQ(e.BaseException()->Message(), u"inner");
    EXPECT_EQ(e.BaseException()->ClassName(), u"EConvertError");
  }
}

// Hooks that hand out counted tokens, so that every capture and share must be released exactly once.
struct TTokenHooks {
  // Number of tokens captured or shared and not yet released; it must be 0 once every exception is
  // destroyed.
  static inline int Live = 0;
  static inline int Next = 0;
  static void* Capture() noexcept {
    ++Live;
    // Tokens are successive nonzero integers cast to pointers, so each capture is distinct and
    // Text can print it.
    return reinterpret_cast<void*>(static_cast<intptr_t>(++Next));
  }
  static void Share(void*) noexcept { ++Live; }
  static void Release(void*) noexcept { --Live; }
  static UnicodeString Text(void* Info) { return IntToStr(reinterpret_cast<intptr_t>(Info)); }
};
constexpr TExceptionStackInfoHooks cTokenHooks{&TTokenHooks::Capture, &TTokenHooks::Share, &TTokenHooks::Release,
                                               &TTokenHooks::Text};

TEST(ExceptionsTest, StackInformationIsCapturedSharedByCopiesAndReleasedOnce) {
  const TExceptionStackInfoHooks* Previous = SetExceptionStackInfoHooks(&cTokenHooks);
  try {
    EConvertError A(u"a");
    // Text renders a token as its number, so the trace equals the number of the latest capture.
    EXPECT_EQ(A.StackTrace(), IntToStr(TTokenHooks::Next));
    EListError B(u"b");
    EConvertError Copy(A);
    EXPECT_EQ(Copy.StackInfo(), A.StackInfo()) << "a copy shares the information";
    // Assignment through the base class takes A's stack information, shared rather than captured
    // anew.
    static_cast<Exception&>(B) = A;
    EXPECT_EQ(B.StackInfo(), A.StackInfo());
    try {
      Exception::ThrowOuter(EStreamError(u"outer"));
    } catch (const EStreamError& E) {
      EXPECT_NE(E.StackInfo(), nullptr);
    }
    // Throws a copy of A, caught below as EConvertError with A's message.
    A.RaiseCopy();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), u"a");
  }
  // The hooks are restored only after the try block, so every copy and the thrown object have been
  // released before Live is checked.
  SetExceptionStackInfoHooks(Previous);
  EXPECT_EQ(TTokenHooks::Live, 0);
  EXPECT_EQ(EConvertError(u"none").StackTrace(), u"") << "without hooks nothing is captured";
}

// A script raises the object it made as a copy: every class it can make comes out as itself, with the
// fields of its own, so that a handler of that class catches it.
TEST(ExceptionsTest, ARaisedCopyKeepsItsClass) {
  const EOSError OS(5, u"denied"_us);
  const EOleSysError Ole(u"failed"_us, HRESULT(0x80004005));
  const EOleError Plain(u"plain"_us);
  const Exception* Cases[] = {&OS, &Ole, &Plain};
  for (const Exception* E : Cases) {
    try {
      E->RaiseCopy();
    } catch (const Exception& Copy) {
      // The copy's ClassType must equal the original's, not that of a base class.
      EXPECT_EQ(Copy.ClassType(), E->ClassType()) << ToUTF8(E->ClassName());
      EXPECT_EQ(Copy.Message(), E->Message());
    }
  }
  try {
    OS.RaiseCopy();
  } catch (const EOSError& Copy) {
    // The copy keeps EOSError's own ErrorCode field.
    EXPECT_EQ(Copy.ErrorCode, 5u);
  }
}

TEST(OSErrorTest, ErrnoMapsToWindowsCodes) {
  char tmpl[] = "/tmp/morvane-os-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string missingFile = dir + "/missing.txt";
  std::string missingPath = dir + "/nodir/missing.txt";
  // ENOENT maps by whether the parent exists: a missing file in an existing directory is
  // file-not-found, and a file under a missing directory is path-not-found.
  EXPECT_EQ(WinErrorFromErrno(ENOENT, missingFile.c_str()), WinError::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WinErrorFromErrno(ENOENT, missingPath.c_str()), WinError::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(WinErrorFromErrno(EACCES), WinError::ERROR_ACCESS_DENIED);
  EXPECT_EQ(WinErrorFromErrno(EEXIST), WinError::ERROR_FILE_EXISTS);
  // EEXIST means the file exists, except when the operation is creating a directory.
  EXPECT_EQ(WinErrorFromErrno(EEXIST, nullptr, TOSOperation::osCreateDirectory), WinError::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WinErrorFromErrno(ENOTEMPTY), WinError::ERROR_DIR_NOT_EMPTY);
  // A real failing call.
  int fd = ::open(missingPath.c_str(), O_RDONLY);
  ASSERT_EQ(fd, -1);
  try {
    RaiseLastOSError(errno, missingPath.c_str());
    FAIL();
  } catch (const EOSError& e) {
    // open fails under the missing directory, so with that path the raised code is the
    // path-not-found code, 3.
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
  // Even code 0 raises an EOSError.
  EXPECT_THROW(RaiseLastOSError(0), EOSError);
  EXPECT_EQ(OSErrorMessage(5), u"System Error.  Code: 5.\r\nAccess is denied.");
  EXPECT_EQ(OSErrorMessage(183), u"System Error.  Code: 183.\r\nCannot create a file when that file already exists.");
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace Vesk
