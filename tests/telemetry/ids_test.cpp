/*
 * Tests how a device id is derived and kept. persistent_device_id stores a random seed under the
 * telemetry root and returns its SHA-256. It reuses an existing seed that can serve, replaces one
 * that cannot, and gives the same answer to threads that start together. telemetry_root is checked
 * for building its path from HOME alone.
 */
#include "telemetry/ids.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/temp_home.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "telemetry/folder.h"

namespace tavo::telemetry {
namespace {

using testing::TempDir;

TEST(PersistentDeviceId, MakesASeedOnceAndKeepsIt) {
  TempDir dir;
  const auto root = dir.path() / "telemetry";
  auto first = persistent_device_id(root);
  ASSERT_TRUE(first) << first.error().message;
  const std::string seed = testing::read_text(root / "device-seed");
  // A new seed is 64 lowercase hex characters, and the id is the hex SHA-256 of exactly that text.
  EXPECT_EQ(seed.size(), 64u);
  EXPECT_EQ(seed.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*first, platform::sha256_hex(seed));
  EXPECT_EQ(persistent_device_id(root).value(), *first);
  // The temporary file is gone after the write, while the lock file that serialises seed creation
  // remains.
  EXPECT_FALSE(std::filesystem::exists(root / "device-seed.tmp"));
  EXPECT_TRUE(std::filesystem::exists(root / "device-seed.lock"));
}

TEST(PersistentDeviceId, ReplacesOnlySeedsThatCannotServe) {
  struct Case {
    const char* name;
    std::string stored;
    bool kept;
  };
  // Seeds shorter than 32 characters after trimming, or not valid UTF-8, are replaced; longer
  // UTF-8 text is kept whether it is hex or not.
  const Case cases[] = {
      {"ThirtyOneCharacters", std::string(31, 'a'), false},
      {"NotUtf8", std::string(40, 'a') + "\xff", false},
      {"FortyNonHexWithLineBreak", std::string(40, 'z') + "\n", true},
      {"ThirtyTwoAfterTrim", "  " + std::string(32, 'q') + " \n", true},
  };
  for (const auto& [name, stored, kept] : cases) {
    TempDir dir;
    testing::write_text(dir.path() / "device-seed", stored);
    auto id = persistent_device_id(dir.path());
    ASSERT_TRUE(id) << name;
    const std::string seed = testing::read_text(dir.path() / "device-seed");
    if (kept) {
      EXPECT_EQ(seed, stored) << name;
      // A kept seed is hashed after trimming, so surrounding blanks and line breaks do not change
      // the id.
      EXPECT_EQ(*id, platform::sha256_hex(text::trim(stored))) << name;
    } else {
      EXPECT_EQ(seed.size(), 64u) << name;
      EXPECT_EQ(*id, platform::sha256_hex(seed)) << name;
    }
  }
}

TEST(PersistentDeviceId, ThreadsStartingTogetherAgreeOnOneSeed) {
  TempDir dir;
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids) threads.emplace_back([&] { id = persistent_device_id(dir.path()).value_or("error"); });
  for (auto& thread : threads) thread.join();
  // All eight threads must end with the same id, and it must match the one seed left on disk.
  for (const auto& id : ids) EXPECT_EQ(id, ids.front());
  EXPECT_EQ(ids.front(), platform::sha256_hex(testing::read_text(dir.path() / "device-seed")));
}

TEST(TelemetryRoot, UsesHomeAloneAndFailsWithoutIt) {
  TempDir dir;
  testing::ScopedEnv home("HOME", dir.path().string());
  testing::ScopedEnv profile("USERPROFILE", "/elsewhere");
  // USERPROFILE is set but ignored; only HOME decides the root.
  EXPECT_EQ(telemetry_root().value(), dir.path() / "Library/Application Support/TAVO/Skiffwell/telemetry");

  testing::ScopedEnv no_home("HOME", std::nullopt);
  auto missing = telemetry_root();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "client telemetry storage unavailable");
}

TEST(TelemetryIds, DeviceIdIsTheSha256OfTheText) {
  EXPECT_EQ(device_id("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tavo::telemetry
