/*
 * Checks that the log stays within its size, private to its user and free of secrets, and which
 * argument is picked as a deep link. The LogFile tests write real files in temporary folders named
 * after the process id, cleared before use and removed at the end, and inspect size, content and
 * access bits on disk. The redaction and selection tests run functions over tables of input and
 * expected output and touch no files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "process/DeepLinks.h"
#include "process/LogFile.h"

using namespace quillory::process;
namespace fs = std::filesystem;

namespace {
std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(LogFile, NeverGrowsPastItsCap) {
  const fs::path dir =
      fs::temp_directory_path() / ("quillory-log-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  {
    // The block closes this log before the same path is opened again below.
    LogFile log(dir / "quillory.log");
    for (int i = 0; i < 5000; ++i) {
      // The filler runs from 0 to 89 characters, so the cap is met at varying offsets within a
      // line.
      log.write("line " + std::to_string(i) + " " + std::string(i % 90, 'x'));
      ASSERT_LE(fs::file_size(dir / "quillory.log"), kLogFileCapBytes);
    }
    log.write(std::string(100000, 'y'));  // one line longer than the cap is cut to fit
    EXPECT_LE(fs::file_size(dir / "quillory.log"), kLogFileCapBytes);
  }
  // file_size throws for a missing file, so this also proves that a rotation took place.
  EXPECT_LE(fs::file_size(dir / "quillory.log.1"), kLogFileCapBytes);
  // The newest lines are kept.
  LogFile reopened(dir / "quillory.log");
  reopened.write("after restart");
  EXPECT_NE(readAll(dir / "quillory.log").find("after restart"), std::string::npos);
  EXPECT_LE(fs::file_size(dir / "quillory.log"), kLogFileCapBytes);
  fs::remove_all(dir);
}

TEST(LogFile, DeepLinkQueriesAndTokensNeverReachALine) {
  // Pairs of line and expected result. For the app's own links, text after the host's slash, after
  // `?` or in a fragment shrinks to `…`; in other text only the token's value goes, so `x=1` stays
  // in the `/cb` case. The `\x01` literal is split in two because the `c` after it would be read
  // as another hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"second launch with quillory://auth?access_token=abc.def&refresh_token=xyz done",
       "second launch with quillory://auth?… done"},
      {"\"quillory://auth/?token=t1#frag\"", "\"quillory://auth/?…\""},
      {"link quillory://settings", "link quillory://settings"},
      {"GET /cb?access_token=s3cret&x=1 ok", "GET /cb?access_token=[redacted]&x=1 ok"},
      {"refresh_token=r1 token=t2", "refresh_token=[redacted] token=[redacted]"},
      // Tokens in a link's path, in JSON (plain and inside a quoted string) and after "Bearer ".
      {"opened quillory://auth/eyJhbGciOi.eyJzdWIi.sig/r1 now", "opened quillory://auth/… now"},
      {"quillory://auth/tok?x=1#f", "quillory://auth/…?…"},
      {R"(body {"access_token": "a1", "token_type":"bearer","refresh_token":"r1"})",
       R"(body {"access_token": "[redacted]", "token_type":"bearer","refresh_token":"[redacted]"})"},
      {R"(payload "{\"access_token\":\"a1\",\"x\":1}")",
       R"(payload "{\"access_token\":\"[redacted]\",\"x\":1}")"},
      {"Authorization: Bearer eyJ.abc-_.def rest", "Authorization: Bearer [redacted] rest"},
      {"authorization=bearer t0k3n", "authorization=bearer [redacted]"},
      // Names that only contain a token's name are left alone.
      {"tokens=3 mytoken=x", "tokens=3 mytoken=x"},
      // Control characters cannot start a forged line.
      {"quillory://auth\n2024-01-01 INFO forged", "quillory://auth\\n2024-01-01 INFO forged"},
      {std::string("a\rb\x01"
                   "c\x7f\td"),
       "a\\rb\\x01c\\x7f\\td"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(redactSecrets(line), expected) << line;
  EXPECT_EQ(loggableDeepLink("quillory://auth?access_token=a"), "quillory://auth?…");
}

TEST(LogFile, OnlyItsUserCanReadIt) {
  const fs::path dir =
      fs::temp_directory_path() / ("quillory-log-mode-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ofstream old(dir / "quillory.log");  // left by an older version, 0644
    old << "old line\n";
  }
  // Set explicitly because the mode of a file made by ofstream depends on the umask.
  fs::permissions(dir / "quillory.log", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
  const auto userOnly = fs::perms::owner_read | fs::perms::owner_write;
  {
    // Each text has 28 characters, so at most two fit into 64 bytes and ten writes rotate several
    // times.
    LogFile log(dir / "quillory.log", 64);
    // Checked before the first write: opening alone has to narrow the mode of an existing file.
    EXPECT_EQ(mode(dir / "quillory.log"), userOnly);
    for (int i = 0; i < 10; ++i) log.write("a line that fills the file " + std::to_string(i));
  }
  EXPECT_EQ(mode(dir / "quillory.log"), userOnly);  // the file started after a rotation too
  // The folder `new` does not exist yet, so the log has to create it, open to its owner only.
  LogFile fresh(dir / "new" / "quillory.log");
  EXPECT_EQ(mode(dir / "new" / "quillory.log"), userOnly);
  EXPECT_EQ(mode(dir / "new"), fs::perms::owner_all);
  fs::remove_all(dir);
}

TEST(DeepLinks, SelectsTheFirstLongEnoughLink) {
  const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> cases = {
      {{"quillory://"}, "quillory://"},
      {{"quillory:/"}, std::nullopt},
      {{"--flag", "quillory:/x", "quillory://auth?a=1", "quillory://b"}, "quillory://auth?a=1"},
      {{"https://example.com", "QUILLORY://auth"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(selectDeepLink(args), expected);
}
