/*
 * Tests waiting on handle-table objects: events, a waitable timer that is never set, and
 * folder-change watchers. Each object is registered with AddHandle, and the returned number is
 * used with WaitForHandle or WaitForMultipleHandles. THandles keeps those numbers and closes each
 * one when the test ends. The tests check three things: an auto-reset event gives up its signal to
 * a wait, a multi-wait reports the lowest signalled index, and a folder watcher stays signalled
 * until Next re-arms it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../TestTempDir.h"
#include "Utils/uclsHandleTable.h"

using namespace Vesk;

namespace {

// Closes every number it added in its destructor, so a test that leaves early through a failed
// ASSERT still closes its handles.
struct THandles {
  std::vector<uint64_t> Numbers;
  ~THandles() {
    for (const uint64_t H : Numbers) CloseHandle(H);
  }
  uint64_t Add(std::shared_ptr<THandleObject> O) {
    EXPECT_TRUE(O);
    Numbers.push_back(AddHandle(std::move(O)));
    return Numbers.back();
  }
};

// The fixture supplies a temporary folder, reached through Path and WriteFile.
class HandleWaitDirectory : public Testing::TempDirTest {};

}  // namespace

TEST(HandleWaitEvents, ManualResetStaysSignalledAutoResetReleasesOneWait) {
  THandles H;
  // The first argument picks manual reset and the second the initial state, as the checks below
  // show: Manual starts unset and Auto starts set.
  const uint64_t Manual = H.Add(TEventObject::Create(true, false));
  const uint64_t Auto = H.Add(TEventObject::Create(false, true));
  EXPECT_EQ(WaitForHandle(Manual, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEventHandle(Manual));
  ASSERT_TRUE(SetEventHandle(Manual)) << "setting a set event changes nothing";
  EXPECT_EQ(WaitForHandle(Manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForHandle(Manual, 0), WAIT_OBJECT_0) << "a manual-reset event stays set";
  ASSERT_TRUE(ResetEventHandle(Manual));
  EXPECT_EQ(WaitForHandle(Manual, 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForHandle(Auto, 0), WAIT_OBJECT_0) << "created set";
  EXPECT_EQ(WaitForHandle(Auto, 0), WAIT_TIMEOUT) << "the wait took the one release";
  // Setting twice before any wait does not count up; it leaves one signal.
  SetEventHandle(Auto);
  SetEventHandle(Auto);
  EXPECT_EQ(WaitForHandle(Auto, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForHandle(Auto, 0), WAIT_TIMEOUT) << "two settings before a wait release it once";

  const uint64_t Timer = H.Add(TWaitableTimerObject::Create(true));
  EXPECT_FALSE(SetEventHandle(Timer)) << "a timer is no event";
  // A failed call leaves its reason in GetLastOSError.
  EXPECT_EQ(GetLastOSError(), 6u);
}

TEST(HandleWaitEvents, TheFirstSignalledInOrderWinsAndAutoResetSignalsOfOthersStay) {
  THandles H;
  const uint64_t A = H.Add(TEventObject::Create(false, false));
  const uint64_t B = H.Add(TEventObject::Create(false, true));
  const uint64_t C = H.Add(TEventObject::Create(true, true));
  const uint64_t Set[] = {A, B, C};
  // A is unset and B is set, so the wait returns index 1 and takes B's release. The next wait then
  // finds C, which is manual reset and still set, at index 2.
  EXPECT_EQ(WaitForMultipleHandles(Set, 3, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleHandles(Set, 3, false, 0), WAIT_OBJECT_0 + 2) << "B's release was taken";
  const uint64_t Two[] = {A, B};
  EXPECT_EQ(WaitForMultipleHandles(Two, 2, false, 20), WAIT_TIMEOUT);
  SetEventHandle(A);
  SetEventHandle(B);
  // A and B are both set, and the lower index wins; only A's release is taken.
  EXPECT_EQ(WaitForMultipleHandles(Two, 2, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForHandle(B, 0), WAIT_OBJECT_0) << "the losing auto-reset event kept its signal";
  SetEventHandle(A);
  SetEventHandle(B);
  // With the wait-all flag set, the call succeeds only when every handle is signalled. C is still
  // set because it is manual reset.
  EXPECT_EQ(WaitForMultipleHandles(Set, 3, true, 0), WAIT_OBJECT_0) << "all three signalled";
}

TEST(HandleWaitEvents, BadSetsFailWithTheirReason) {
  THandles H;
  const uint64_t E = H.Add(TEventObject::Create(true, true));
  std::vector<uint64_t> Many(MAXIMUM_WAIT_OBJECTS + 1, E);
  // The same handle repeated up to the limit is accepted; one more entry, or a count of zero,
  // fails.
  EXPECT_EQ(WaitForMultipleHandles(Many.data(), MAXIMUM_WAIT_OBJECTS, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleHandles(Many.data(), MAXIMUM_WAIT_OBJECTS + 1, false, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastOSError(), 87u);
  EXPECT_EQ(WaitForMultipleHandles(Many.data(), 0, false, 0), WAIT_FAILED);
  const uint64_t WithBad[] = {E, 0x3};
  // 0x3 was never returned by AddHandle in this test.
  EXPECT_EQ(WaitForMultipleHandles(WithBad, 2, false, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastOSError(), 6u);
}

TEST(HandleWaitEvents, AnEventSetOnAnotherThreadEndsAnEndlessWait) {
  THandles H;
  const uint64_t Timer = H.Add(TWaitableTimerObject::Create(true));
  const uint64_t E = H.Add(TEventObject::Create(true, false));
  std::thread Setter([E] {
    // The sleep gives the main thread time to block in the endless wait. The join happens before
    // THandles closes E.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEventHandle(E);
  });
  const uint64_t Set[] = {Timer, E};
  // The timer at index 0 is never set, so index 1 shows that E ended the wait.
  EXPECT_EQ(WaitForMultipleHandles(Set, 2, false, INFINITE), WAIT_OBJECT_0 + 1);
  Setter.join();
}

TEST_F(HandleWaitDirectory, AChangeSignalsUntilReArmedAndLaterChangesWaitForTheNextArming) {
  THandles H;
  auto Object =
      TDirectoryChangeObject::Create(Path("").c_str(), false, TDirectoryChangeObject::cNotifyFileName);
  ASSERT_TRUE(Object);
  const uint64_t D = H.Add(Object);
  EXPECT_EQ(WaitForHandle(D, 0), WAIT_TIMEOUT);
  WriteFile("a.txt", "1");
  EXPECT_EQ(WaitForHandle(D, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForHandle(D, 0), WAIT_OBJECT_0) << "signalled until re-armed";
  // Next re-arms the watcher; it then waits for a further name change.
  Object->Next();
  EXPECT_EQ(WaitForHandle(D, 20), WAIT_TIMEOUT);
  WriteFile("a.txt", "22");
  EXPECT_EQ(WaitForHandle(D, 20), WAIT_TIMEOUT) << "a write is no name change";
  std::filesystem::rename(Path("a.txt"), Path("b.txt"));
  EXPECT_EQ(WaitForHandle(D, 1000), WAIT_OBJECT_0);
}

TEST_F(HandleWaitDirectory, SubTreesAreWatchedAlsoInFoldersMadeLater) {
  THandles H;
  std::filesystem::create_directories(Path("x/y"));
  auto Flat =
      TDirectoryChangeObject::Create(Path("").c_str(), false, TDirectoryChangeObject::cNotifyFileName);
  // Deep also watches subfolders.
  auto Deep = TDirectoryChangeObject::Create(Path("").c_str(), true, TDirectoryChangeObject::cNotifyFileName);
  ASSERT_TRUE(Flat && Deep);
  const uint64_t F = H.Add(Flat), T = H.Add(Deep);
  WriteFile("x/y/in.txt", "1");
  EXPECT_EQ(WaitForHandle(T, 1000), WAIT_OBJECT_0);
  // Flat watches only the top folder, and the new file is in x/y.
  EXPECT_EQ(WaitForHandle(F, 20), WAIT_TIMEOUT) << "a file deep in the tree is no change of the folder";
  Deep->Next();
  std::filesystem::create_directory(Path("x/new"));
  EXPECT_EQ(WaitForHandle(T, 20), WAIT_TIMEOUT) << "a new folder is no file name change";
  // A file in a folder made after Create still signals Deep.
  WriteFile("x/new/late.txt", "1");
  EXPECT_EQ(WaitForHandle(T, 1000), WAIT_OBJECT_0);
}

TEST_F(HandleWaitDirectory, MissingFoldersAndBadFiltersAreRefused) {
  EXPECT_FALSE(TDirectoryChangeObject::Create(Path("none").c_str(), false, 1));
  EXPECT_EQ(GetLastOSError(), 2u) << "file not found: its folder exists";
  WriteFile("f", "x");
  // A path to a file is refused too; only a nonzero reason is checked.
  EXPECT_FALSE(TDirectoryChangeObject::Create(Path("f").c_str(), false, 1));
  EXPECT_NE(GetLastOSError(), 0u);
  // A zero filter and the 0x200 filter are both refused with the same reason.
  EXPECT_FALSE(TDirectoryChangeObject::Create(Path("").c_str(), false, 0));
  EXPECT_EQ(GetLastOSError(), 87u);
  EXPECT_FALSE(TDirectoryChangeObject::Create(Path("").c_str(), false, 0x200));
  EXPECT_EQ(GetLastOSError(), 87u);
}
