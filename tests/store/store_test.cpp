/*
 * Runs DirectoryStore against real files in a temporary folder. Each test opens a named store
 * before getting or setting values, and flush reports whether they reached the disk. The cases
 * cover reloading through a second instance, damaged content, hostile names and a folder that
 * cannot be created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/store/directory_store.h"

namespace vx {
namespace {

class DirectoryStoreTest : public ::testing::Test {
 protected:
  // Process id plus test name keeps concurrent runs out of each other's folders.
  DirectoryStoreTest()
      : dir(std::filesystem::temp_directory_path() /
            ("vexalo-store-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Process ids recur, so a run that died may have left this folder behind.
    std::filesystem::remove_all(dir);
  }
  ~DirectoryStoreTest() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(DirectoryStoreTest, WhatIsFlushedIsThereAtTheNextLaunch) {
  {
    DirectoryStore s(dir);
    s.open("IpSalvo");
    EXPECT_FALSE(s.get("tempofinal"));
    s.set("tempofinal", "01 : 02 : 03");
    // The equals sign, line break and backslash would corrupt plain key=value lines unless they
    // are escaped.
    s.set("odd=key", "line\nbreak \\ and =");
    ASSERT_TRUE(s.flush());
  }
  // A new instance holds nothing in memory from the first, so these values must come from disk.
  DirectoryStore again(dir);
  again.open("IpSalvo");
  EXPECT_EQ(again.get("tempofinal"), "01 : 02 : 03");
  EXPECT_EQ(again.get("odd=key"), "line\nbreak \\ and =");
  EXPECT_FALSE(std::filesystem::exists(again.file().string() + ".tmp"));
}

TEST_F(DirectoryStoreTest, ADamagedFileIsReadAsFarAsItMakesSense) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "IpSalvo.store") << "garbage without equals\n\x01\x02\ntempofinal=12 : 00";
  DirectoryStore s(dir);
  s.open("IpSalvo");
  EXPECT_EQ(s.get("tempofinal"), "12 : 00");  // the game checks the value's form itself
}

TEST_F(DirectoryStoreTest, StoreNamesCannotLeaveTheFolder) {
  DirectoryStore s(dir);
  s.open("../../etc/passwd");
  EXPECT_EQ(s.file().parent_path(), dir);
  s.set("k", "v");
  EXPECT_TRUE(s.flush());
}

TEST_F(DirectoryStoreTest, AFailedFlushSaysSoAndKeepsTheValue) {
  std::filesystem::create_directories(dir.parent_path());
  // The temporary stream closes at the end of this statement, leaving a regular file at the
  // folder's path, so flush has nowhere to write.
  std::ofstream(dir) << "a file where the folder should be";
  DirectoryStore s(dir);
  s.open("IpSalvo");
  s.set("tempofinal", "00 : 00 : 01");
  EXPECT_FALSE(s.flush());
  EXPECT_EQ(s.get("tempofinal"), "00 : 00 : 01");
  std::filesystem::remove(dir);
}

}  // namespace
}  // namespace vx
