// The certificates the native client is told to trust (the stand-in services' in the
// default build, the mocks' in the tests) vouch for 127.0.0.1 and localhost alone: a
// certificate made with their key for any other host is refused.

#include <gtest/gtest.h>

#include "context.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "platform/https.h"
#include "platform/process.h"

namespace tavo::testing {
namespace {

// A certificate for `host`, signed with the trusted certificate's key as if it were a CA.
TestCertificate signed_by(const TestCertificate& trusted, const std::string& host, const std::filesystem::path& folder) {
  TestCertificate made{folder / "minted.pem", folder / "minted-key.pem"};
  platform::ProcessSpec spec{.program = "openssl",
                             .args = {"req", "-x509", "-CA", trusted.cert_file.string(), "-CAkey",
                                      trusted.key_file.string(), "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                      "-subj", "/CN=" + host, "-addext", "subjectAltName=IP:" + host, "-keyout",
                                      made.key_file.string(), "-out", made.cert_file.string()}};
  const auto output = platform::run(spec);
  EXPECT_TRUE(output && output->status.success()) << (output ? output->stderr_bytes : output.error());
  return made;
}

// Whether a GET to the server gets an answer from a client that trusts `trusted`.
bool answered(MockServer& server, const TestCertificate& trusted) {
  server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  server.start();
  Context context;
  context.settings.extra_ca_file = trusted.cert_file.string();
  ScopedContext scoped(std::move(context));
  platform::https::Request request{.url = server.origin() + "/", .redirects = platform::https::Redirects::None};
  request.connect_timeout = std::chrono::seconds(10);
  request.proxy = platform::https::ProxyPolicy::Off;
  const auto outcome = platform::https::perform(request);
  return outcome && outcome->status == 200;
}

TEST(TrustedCertificateTest, VouchesForTheLoopbackNamesAndForNothingItsKeySigns) {
  const TestCertificate trusted_ones[] = {
      {TAVO_STANDIN_CERT_FILE, TAVO_STANDIN_KEY_FILE},
      test_certificate(),
  };
  for (const auto& trusted : trusted_ones) {
    SCOPED_TRACE(trusted.cert_file.string());
    MockServer itself(trusted, "127.0.0.1");
    EXPECT_TRUE(answered(itself, trusted));

    MockServer elsewhere(trusted, "127.0.0.2");
    EXPECT_FALSE(answered(elsewhere, trusted)) << "its own names do not cover another host";

    TempDir folder;
    MockServer minted(signed_by(trusted, "127.0.0.2", folder.path()), "127.0.0.2");
    EXPECT_FALSE(answered(minted, trusted)) << "a certificate its key signed for another host";
  }
}

}  // namespace
}  // namespace tavo::testing
