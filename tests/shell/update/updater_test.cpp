/*
 * Drives Updater end to end against a loopback MockServer whose certificate the test Context is
 * told to trust. The server serves a JSON manifest and a package. Each test starts with a small
 * shell script written as the installed executable. offer() sets both the served package and a
 * manifest whose signature is made over the package passed in, so a test can later serve different
 * bytes. The tests check that check() reports only a strictly newer version. They check that
 * download_and_install reports Started, Progress and Finished, replaces the file while keeping its
 * mode, and leaves the old script and no stray file after any refusal. They also check that
 * RestartService runs the new script.
 */
#include "shell/update/updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "context.h"
#include "fakes/mock_server.h"
#include "fakes/signing_key.h"
#include "fakes/temp_home.h"
#include "shell/restart.h"

namespace tavo::shell {
namespace {

using namespace std::chrono_literals;
using testing::MockServer;
using testing::SigningKey;
using testing::TempDir;

// Each script writes its version into the file named by its first argument; the restart test reads
// that file to see which program ran.
const std::string kOldProgram = "#!/bin/sh\necho 0.1.197 > \"$1\"\n";
const std::string kNewProgram = "#!/bin/sh\necho 0.1.198 > \"$1\"\n";

// An update endpoint on loopback offering one package, and an "installed executable"
// (a small script) for the updater to replace.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Context test_context;
    test_context.settings.extra_ca_file = testing::test_certificate().cert_file.string();
    // Held for the whole test so the Updater's requests trust the test certificate.
    scoped_context_.emplace(std::move(test_context));
    executable_ = dir_.path() / "tavo-connect";
    testing::write_text(executable_, kOldProgram);
    // Set so the install test can confirm the replaced file keeps mode 0750.
    std::filesystem::permissions(executable_, std::filesystem::perms(0750));

    server_.server().Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(manifest_.dump(), "application/json");
    });
    server_.server().Get("/packages/tavo-connect", [this](const httplib::Request&, httplib::Response& response) {
      // When a test sets package_gate_, the handler blocks until the gate's promise is fulfilled,
      // holding an install in the middle of its download.
      if (package_gate_) package_gate_->wait();
      response.set_content(served_package_, "application/octet-stream");
    });
    // Sends the package's first byte, then nothing for four seconds.
    server_.server().Get("/packages/stalling", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(served_package_.size(), "application/octet-stream",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // The call at offset 0 writes one byte; the next call waits
                                      // four seconds before sending the rest, longer than the
                                      // one-second limit the stall test gives.
                                      if (offset > 0) std::this_thread::sleep_for(4s);
                                      sink.write(served_package_.data() + offset, offset == 0 ? 1 : served_package_.size() - offset);
                                      return true;
                                    });
    });
    server_.start();
    // Every test begins with version 0.1.198 offered to an updater that reports 0.1.197.
    offer(kNewProgram, "0.1.198");
  }

  void offer(const std::string& package, const std::string& version) {
    served_package_ = package;
    // The signature is always made over `package`, so replacing served_package_ afterwards makes
    // the served bytes disagree with it.
    manifest_ = {{"version", version},
                 {"notes", "Fixes"},
                 {"date", "2026-12-01T08:00:00Z"},
                 {"url", server_.origin() + "/packages/tavo-connect"},
                 {"signature", key_.sign(package)}};
  }

  Updater updater(const SigningKey& key) {
    // The current version is fixed at 0.1.197. The key given decides whether the package's
    // signature is accepted.
    return Updater({server_.origin() + "/updates/latest.json", key.encoded_public_key()}, "0.1.197", executable_);
  }

  static SigningKey& key_of_test() {
    // A function-local static, so one key is generated for the test program and shared by every
    // fixture instance.
    static SigningKey key;
    return key;
  }

  TempDir dir_;
  std::optional<ScopedContext> scoped_context_;
  std::filesystem::path executable_;
  MockServer server_;
  SigningKey& key_ = key_of_test();
  json::Value manifest_;
  std::string served_package_;
  // Non-owning pointer to a gate that the test owns; when it is null, packages are served at once.
  std::shared_future<void> const* package_gate_ = nullptr;
};

TEST_F(UpdaterTest, CheckOffersANewerVersionOnly) {
  auto found = updater(key_).check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->to_json(), json::Ordered::parse(R"({"version":"0.1.198","currentVersion":"0.1.197",
                                                          "notes":"Fixes","date":"2026-12-01T08:00:00Z"})"));
  // Equal, older and pre-release forms of the current version are not newer, so check() succeeds
  // with an empty optional.
  for (const char* version : {"0.1.197", "0.1.196", "0.1.197-rc.1"}) {
    offer(kNewProgram, version);
    auto none = updater(key_).check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value()) << version;
  }
}

TEST_F(UpdaterTest, CheckFailsCleanlyWithoutAValidKeyOrManifest) {
  Updater keyless({server_.origin() + "/updates/latest.json", ""}, "0.1.197", executable_);
  EXPECT_EQ(keyless.check().error(), "the update public key is not a valid minisign public key");
  // A manifest without url fails to parse, and this is reported as check()'s error rather than as
  // no update.
  manifest_.erase("url");
  EXPECT_EQ(updater(key_).check().error(), "the update manifest is invalid: missing field `url`");
}

TEST_F(UpdaterTest, InstallsTheVerifiedPackageAndTheRestartRunsIt) {
  std::vector<json::Ordered> events;
  auto installed = updater(key_).download_and_install([&](const DownloadEvent& event) { events.push_back(event.to_json()); });
  ASSERT_TRUE(installed) << installed.error();

  // At least Started, one Progress and Finished; the chunk lengths of the Progress events in
  // between must add up to the package size.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), json::Ordered::parse(R"({"event":"Started","data":{"contentLength":)" +
                                                 std::to_string(kNewProgram.size()) + "}}"));
  EXPECT_EQ(events.back(), json::Ordered::parse(R"({"event":"Finished","data":{}})"));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, kNewProgram.size());

  EXPECT_EQ(testing::read_text(executable_), kNewProgram);
  EXPECT_EQ(testing::file_mode(executable_), 0750u);
  // Only the replaced executable remains in the folder, so any download temporary file has been
  // removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << "no temporary file is left";

  const auto marker = dir_.path() / "ran";
  RestartService restart(executable_, {marker.string()}, [] {});
  ASSERT_TRUE(restart.relaunch());
  // Polls up to 200 times at 10 ms, about two seconds, for the relaunched script to create the
  // marker, then waits 20 ms so its write has finished.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(testing::read_text(marker), "0.1.198\n");
}

TEST_F(UpdaterTest, LeavesTheExecutableUntouchedWhenThePackageCannotBeTrusted) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool other_key;
    const char* error_start;
  };
  const Case cases[] = {
      {"flipped byte",
       [&] {
         std::string flipped = kNewProgram;
         // The manifest is signed over the original script, but the served bytes differ in one
         // bit, so verification reports a mismatch.
         flipped[12] ^= 0x01;
         offer(kNewProgram, "0.1.198");
         served_package_ = flipped;
       },
       false, "the update package's signature is not valid: the signature does not match"},
      {"wrong key", [&] { offer(kNewProgram, "0.1.198"); }, true,
       "the update package's signature is not valid: the signature was made with another key"},
      {"no newer version", [&] { offer(kNewProgram, "0.1.197"); }, false, "no newer version is offered"},
  };
  SigningKey other_key;
  for (const auto& test : cases) {
    test.arrange();
    // An Updater built with other_key checks a signature made by key_, which gives the another-key
    // error.
    auto installed = updater(test.other_key ? other_key : key_).download_and_install([](const DownloadEvent&) {});
    ASSERT_FALSE(installed) << test.name;
    EXPECT_EQ(installed.error(), test.error_start) << test.name;
    EXPECT_EQ(testing::read_text(executable_), kOldProgram) << test.name;
    // The cases share one fixture and run in order; after each refusal the old script and a single
    // folder entry must remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << test.name;
  }
}

TEST_F(UpdaterTest, AStalledDownloadFailsAndInstallsNothing) {
  manifest_["url"] = server_.origin() + "/packages/stalling";
  // The final argument is a one-second limit, shorter than the stalling handler's four-second
  // pause.
  Updater stalling({server_.origin() + "/updates/latest.json", key_.encoded_public_key()}, "0.1.197", executable_, 1s);
  std::vector<std::string> events;
  auto installed = stalling.download_and_install([&](const DownloadEvent& event) {
    events.push_back(event.to_json()["event"].get<std::string>());
  });
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("the update package could not be downloaded: ")) << installed.error();
  // Only Started and one Progress for the single byte arrive before the failure, with no Finished.
  EXPECT_EQ(events, (std::vector<std::string>{"Started", "Progress"}));
  EXPECT_EQ(testing::read_text(executable_), kOldProgram);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(UpdaterTest, RefusesASecondInstallWhileOneRuns) {
  std::promise<void> release;
  const std::shared_future<void> gate = release.get_future().share();
  package_gate_ = &gate;
  Updater shared = updater(key_);
  // Runs the first install on another thread, where it blocks inside the package handler until
  // release is set.
  auto first = std::async(std::launch::async, [&] { return shared.download_and_install([](const DownloadEvent&) {}); });
  // The first install is waiting for its package.
  std::this_thread::sleep_for(200ms);
  // A second call on the same Updater is refused at once while the first still holds the install.
  EXPECT_EQ(shared.download_and_install([](const DownloadEvent&) {}).error(),
            "an update is already being downloaded and installed");
  release.set_value();
  // Once the gate opens, the first install completes and the new script is in place.
  EXPECT_TRUE(first.get());
  EXPECT_EQ(testing::read_text(executable_), kNewProgram);
}

}  // namespace
}  // namespace tavo::shell
