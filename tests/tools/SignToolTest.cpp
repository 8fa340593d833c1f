// vornaskctl keygen, publish --sign and verify, as an operator runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

#include "tests/common/Forge.h"
#include "tests/common/NginxServer.h"
#include "tests/common/Sandbox.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string output;  // standard output and error
};

class SignToolTest : public vtest::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    tool_ = (vtest::buildDir() / "tools" / "vornaskctl").string();
    if (!fs::exists(tool_)) GTEST_SKIP() << "vornaskctl is not built";
  }

  Result ctl(const std::string& args) {
    Result result;
    FILE* pipe = ::popen(("cd '" + dir().string() + "' && '" + tool_ + "' " + args + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // A key pair; the public key as keygen printed it.
  std::string keygen(const std::string& file) {
    const Result r = ctl("keygen " + file);
    EXPECT_EQ(0, r.status) << r.output;
    return r.output.substr(0, r.output.find('\n'));
  }

  void game() {
    writeFile("www/main.swf", "movie\n");
    writeFile("www/data/map.bin", vtest::randomBytes(4000, 1));
  }

  std::string tool_;
};

}  // namespace

TEST_F(SignToolTest, KeygenWritesAPrivateFileOnceAndPrintsThePublicKey) {
  const std::string key = keygen("key.pem");
  EXPECT_EQ(44u, key.size());
  EXPECT_EQ('=', key.back());
  struct stat st {};
  ASSERT_EQ(0, ::stat(path("key.pem").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string pem = readFile("key.pem");
  EXPECT_EQ(0u, pem.find("-----BEGIN PRIVATE KEY-----"));

  const Result again = ctl("keygen key.pem");
  EXPECT_NE(0, again.status);
  EXPECT_EQ(pem, readFile("key.pem"));  // never overwritten
}

TEST_F(SignToolTest, PublishedFolderVerifiesUntilSomethingChanges) {
  const std::string key = keygen("key.pem");
  const std::string otherKey = keygen("other.pem");
  game();
  const Result published = ctl("publish www --sign key.pem --serial 42");
  ASSERT_EQ(0, published.status) << published.output;
  EXPECT_NE(std::string::npos, published.output.find("key=" + key + " serial=42\n"));
  writeFile("key.pub", key + "\n");

  const std::string map = readFile("www/data/map.bin");
  const std::string list = readFile("www/library/crc.txt");
  const std::string signature = readFile("www/library/crc.txt.sig");
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string key;
    int status;
    std::string output;
  } cases[] = {
      {"as published", [] {}, key, 0, "ok serial=42\n"},
      {"the key from a file", [] {}, "key.pub", 0, "ok serial=42\n"},
      {"another key", [] {}, otherKey, 1, "FAIL library/crc.txt.sig: not signed by this key\n"},
      {"a file forged to the same size and CRC-32",
       [&] {
         writeFile("www/data/map.bin", vtest::forgeCrc(vtest::randomBytes(4000, 2), vtest::crc32(map)));
       },
       key, 1, "FAIL data/map.bin: SHA-256 differs from the signed one\n"},
      {"a changed file", [&] { writeFile("www/main.swf", "movie2\n"); }, key, 1,
       "FAIL main.swf: missing, or size or CRC-32 differs from crc.txt\n"},
      {"a list changed after signing", [&] { writeFile("www/library/crc.txt", list + "c.txt:0:1:0\n"); }, key,
       1, "FAIL library/crc.txt.sig: crc.txt does not match its signed SHA-256\n"},
      {"no signature", [&] { fs::remove(path("www/library/crc.txt.sig")); }, key, 1,
       "FAIL library/crc.txt.sig: cannot be read\n"},
      {"republished without signing", [&] { ASSERT_EQ(0, ctl("publish www").status); }, key, 0,
       "ok serial=42\n"},
      {"not a key", [] {}, "c2hvcnQ=", 2, ""},
  };
  for (const Case& c : cases) {
    c.change();
    const Result r = ctl("verify www --key " + c.key);
    EXPECT_EQ(c.status, r.status) << c.what << ": " << r.output;
    if (!c.output.empty()) {
      EXPECT_EQ(c.output, r.output) << c.what;
    }
    writeFile("www/data/map.bin", map);
    writeFile("www/main.swf", "movie\n");
    writeFile("www/library/crc.txt", list);
    writeFile("www/library/crc.txt.sig", signature);
  }
}

TEST_F(SignToolTest, SerialIsTheTimeUnlessGivenAndMustBeANumber) {
  keygen("key.pem");
  game();
  const long before = static_cast<long>(std::time(nullptr));
  const Result r = ctl("publish www --sign key.pem");
  ASSERT_EQ(0, r.status) << r.output;
  const size_t at = r.output.find(" serial=");
  ASSERT_NE(std::string::npos, at);
  const long serial = std::stol(r.output.substr(at + 8));
  EXPECT_GE(serial, before);
  EXPECT_LE(serial, before + 60);

  for (const char* args : {"publish www --serial 5", "publish www --sign key.pem --serial x",
                           "publish www --sign key.pem --serial -1", "verify www", "publish"})
    EXPECT_EQ(2, ctl(args).status) << args;
  EXPECT_EQ(1, ctl("publish www --sign missing.pem").status);
}
