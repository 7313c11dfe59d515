// The updater against hostile releases: packages and signatures are made with the minisign tool,
// served by a small HTTP server on loopback, and every refused update must leave the installed
// application folder exactly as it was.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "updater/Minisign.h"
#include "updater/PackageArchive.h"
#include "updater/Release.h"
#include "updater/Updater.h"

using namespace quillory;
using namespace quillory::updater;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Used for the updater's own platform, the manifest entry and the signed file name, so these agree
// unless a case changes one on purpose.
constexpr const char* kPlatform = "linux-x86_64";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// text comparison.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next line runs. An existing file is replaced.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The generator is seeded once per process and each call draws a new 64-bit number, so folders of
// one run, or of runs side by side, do not meet. The caller removes the folder.
fs::path freshFolder() {
  static std::mt19937_64 random(std::random_device{}());
  const fs::path path =
      fs::temp_directory_path() / ("quillory-updater-" + std::to_string(random()));
  fs::create_directories(path);
  return path;
}

// ASSERT_EQ can only be used in a function returning void. When it fails it leaves run alone, not
// the caller, which carries on in a test already marked as failed.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Quotes a path for the shell that std::system starts. This holds as long as the path itself has
// no single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

/// One entry of a crafted archive.
struct Entry {
  std::string path;
  std::string content;
  unsigned type = AE_IFREG;
  unsigned mode = 0644;
  std::string link;      // symbolic link target
  std::string hardlink;  // hard link target
};

Entry file(std::string path, std::string content, unsigned mode = 0644) {
  return {std::move(path), std::move(content), AE_IFREG, mode, {}, {}};
}
Entry folder(std::string path) { return {std::move(path), {}, AE_IFDIR, 0755, {}, {}}; }
Entry symbolicLink(std::string path, std::string target) {
  return {std::move(path), {}, AE_IFLNK, 0777, std::move(target), {}};
}
// libarchive knows a hard link by its link target and not by a file type of its own, so the type
// stays that of a regular file.
Entry hardlink(std::string path, std::string target) {
  return {std::move(path), {}, AE_IFREG, 0644, {}, std::move(target)};
}
Entry special(std::string path, unsigned type) { return {std::move(path), {}, type, 0644, {}, {}}; }

/// A .tar.gz written entry by entry, so that it may hold what `tar` would refuse to write.
std::string tarGz(const std::vector<Entry>& entries) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  // The finished archive has to fit in this 1 MiB, since libarchive writes into the buffer it is
  // given and does not enlarge it.
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    // A tar header comes before the data and states its length, so the size must be set before the
    // header is written.
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    archive_write_header(writer, entry);
    if (!e.content.empty()) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor's last bytes and the end of the archive. Until then used does
  // not hold the final length that the return below relies on.
  archive_write_close(writer);
  archive_write_free(writer);
  return {buffer.data(), used};
}

// A small but complete package: an executable, a data file and a relative link to it. The version
// appears in both files' text, so a test can tell which release is on disk, directly and through
// the link.
std::vector<Entry> application(const std::string& version) {
  return {folder("quillory/"), file("quillory/quillory", "#!/bin/sh\necho " + version + "\n", 0755),
          folder("quillory/lib/"), file("quillory/lib/data.txt", "data of " + version + "\n"),
          symbolicLink("quillory/current", "lib/data.txt")};
}

/// A minisign key pair made by the minisign tool.
struct Signer {
  // Holds the key pair and also the last package signed with its signature. Whoever made the
  // signer removes the folder.
  fs::path folder;
  // The setting is the entire key.pub file in base64, its comment line included, and not just the
  // key.
  [[nodiscard]] std::string publicKeySetting() const {
    return encodeBase64(readText(folder / "key.pub"));
  }
  /// The signature file the tool writes for `bytes` with `comment` as its trusted comment.
  [[nodiscard]] std::string sign(const std::string& bytes, const std::string& comment,
                                 bool legacy = false) const {
    // Each call overwrites the package and the signature of the one before, so the result is read
    // back at once. The comment is put between single quotes for the shell and must not contain
    // one. With legacy set, the tool signs the bytes themselves instead of their hash.
    writeText(folder / "package", bytes);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(folder / "key.sec") +
        " -m " + quoted(folder / "package") + " -x " + quoted(folder / "package.minisig") +
        " -t '" + comment + "'");
    return readText(folder / "package.minisig");
  }
  // The trusted comment names the package file, so the signature covers version and platform as
  // well as bytes. For 1.0.2 on linux-x86_64 it holds file:Quillory_1.0.2_linux-x86_64.tar.gz,
  // which the updater compares with the release it was offered.
  [[nodiscard]] std::string signRelease(const std::string& bytes, const std::string& version,
                                        const std::string& platform = kPlatform) const {
    return sign(bytes,
                "timestamp:1765800000\tfile:" + packageFileName(version, platform) + "\thashed");
  }
};

Signer makeSigner() {
  Signer signer{freshFolder()};
  // -W makes a key without a password; otherwise the tool would wait for one to be typed.
  run("minisign -G -W -p " + quoted(signer.folder / "key.pub") + " -s " +
      quoted(signer.folder / "key.sec"));
  return signer;
}

/// Serves fixed answers by path on loopback, one request per connection.
class FileServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::optional<std::size_t> claimedLength;  // a Content-Length other than the body's
  };

  // No port is named, so the system picks a free one and url() asks for it. The server lives on
  // the test's own thread and answers only while an event loop runs, so a test must wait through a
  // loop and never block.
  FileServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One signal may stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { serve(*socket); });
      }
    });
  }
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  // Looked up at the moment of each request, so a test may swap an answer between two steps.
  std::map<std::string, Answer> answers;

 private:
  void serve(QTcpSocket& socket) {
    const QByteArray request = socket.readAll();
    // The path is the second word of the request line, as in GET /downloads/latest.json HTTP/1.1.
    // The first read must therefore contain that line.
    const std::string path = request.split(' ').value(1).toStdString();
    const auto it = answers.find(path);
    const Answer answer = it == answers.end() ? Answer{404, "not found", {}} : it->second;
    std::ostringstream head;
    head << "HTTP/1.1 " << answer.status << " X\r\nConnection: close\r\n";
    // A 204 answer has no body, and so it must not carry a Content-Length.
    if (answer.status != 204) {
      head << "Content-Length: " << answer.claimedLength.value_or(answer.body.size()) << "\r\n";
    }
    head << "\r\n";
    socket.write(QByteArray::fromStdString(head.str() + answer.body));
    // Qt sends what is still waiting to be written before it closes. When claimedLength is larger
    // than the body, the client sees the connection end too early.
    socket.disconnectFromHost();
  }
  QTcpServer server_;
};

// Turns a call that answers through a callback into one that returns its answer, by running a
// local event loop until the callback comes. T must be named by the caller, as it cannot be worked
// out from a lambda.
template <typename T>
T await(const std::function<void(std::function<void(T)>)>& start) {
  std::optional<T> result;
  QEventLoop loop;
  start([&](T value) {
    result = std::move(value);
    loop.quit();
  });
  // The callback may already have run inside start. Its quit() then came before the loop began and
  // had no effect, so entering the loop now would only wait for the timer.
  if (!result) {
    // Stops the wait after 20 seconds, so a lost answer becomes an exception and a failed test
    // instead of a run that hangs.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!result) throw std::runtime_error("the updater never answered");
  return *result;
}

/// An installed application, a release server and an updater between them.
class UpdaterTest : public ::testing::Test {
 protected:
  // The application folder is the only thing in root_, so that anything an update leaves beside it
  // can be seen. The text in its executable serves as a mark that the old release is still there.
  void SetUp() override {
    root_ = freshFolder();
    installed_ = root_ / "Quillory";
    fs::create_directories(installed_);
    writeText(installed_ / "quillory", "installed 1.0.0\n");
    fs::permissions(installed_ / "quillory", fs::perms::owner_all);
  }
  // signer_ makes its key folder when the fixture is constructed, outside root_, so it has to be
  // removed separately.
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove_all(signer_.folder);
  }

  // Builds an updater for an installed 1.0.0, which decides what counts as newer. It works with
  // network_ and the fixture's folders, so it must not outlive the test. An empty endpoint means
  // the local server.
  Updater makeUpdater(const std::string& key, const std::string& endpoint = {}) {
    return Updater(
        UpdaterSettings{
            .endpoint = endpoint.empty() ? server_.url("/downloads/latest.json") : endpoint,
            .publicKey = key,
            .installedVersion = "1.0.0",
            .platformKey = kPlatform,
            .applicationFolder = installed_,
            .executableName = "quillory",
            .downloadFolder = root_ / "downloads"},
        network_);
  }

  /// Publishes `package` with `signature` under a manifest saying `version`.
  void publish(const std::string& version, const std::string& package, const std::string& signature,
               const std::string& url = {}) {
    // A given url changes only what the manifest says; the package is still served at the usual
    // local path.
    const std::string packageUrl = url.empty() ? server_.url("/downloads/package.tar.gz") : url;
    Json entry = {{"url", packageUrl}};
    // An empty signature leaves the field out altogether instead of sending an empty one.
    // Otherwise the field is the whole signature file in base64.
    if (!signature.empty()) entry["signature"] = encodeBase64(signature);
    // The version is published with a leading v, so the checks also show that the prefix is
    // handled.
    server_.answers["/downloads/latest.json"] = {200,
                                                 Json{{"version", "v" + version},
                                                      {"notes", "notes"},
                                                      {"pub_date", "2026-01-05T10:00:00Z"},
                                                      {"platforms", {{kPlatform, entry}}}}
                                                     .dump(),
                                                 {}};
    // Package and signature are taken as given and need not belong together, which is how the
    // mismatched releases are made.
    server_.answers["/downloads/package.tar.gz"] = {200, package, {}};
  }

  /// Runs check, download and install as the interface does; the first failure's text, or
  /// "installed", or "no update".
  std::string update(const std::string& key) {
    // A new updater for every call, so that no earlier check or download carries over.
    Updater updater = makeUpdater(key);
    const auto found = await<Expected<Json>>([&](auto done) { updater.check(done); });
    if (!found) return found.error();
    // A successful check with a null value means that nothing newer is offered, which is different
    // from an error.
    if (found->is_null()) return "no update";
    // This number ties the download and the installation to the release found by the check.
    const auto rid = (*found)["rid"].get<std::uint64_t>();
    const auto downloaded = await<Expected<std::monostate>>([&](auto done) {
      updater.download(
          rid, [](const Json&) {}, done);
    });
    if (!downloaded) return downloaded.error();
    const auto installed =
        await<Expected<std::monostate>>([&](auto done) { updater.install(rid, done); });
    return installed ? "installed" : installed.error();
  }

  // Looks at the installed file and also at its surroundings. A staging folder or a backup left in
  // root_ would raise the count, and a partly fetched package would show in the downloads folder,
  // which may exist but has to be empty.
  void expectInstallUntouched() {
    EXPECT_EQ(readText(installed_ / "quillory"), "installed 1.0.0\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root_)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left.size(), fs::exists(root_ / "downloads") ? 2U : 1U) << "left beside the install";
    if (fs::exists(root_ / "downloads")) {
      EXPECT_TRUE(fs::is_empty(root_ / "downloads"));
    }
  }

  Signer signer_ = makeSigner();
  FileServer server_;
  QNetworkAccessManager network_;
  fs::path root_;
  fs::path installed_;
};

}  // namespace

// Parts compare as numbers, so 1.10.0 is above 1.9.9, and missing parts count as zero, so 1.0.0 is
// not above 1.0. A leading v in either case and outer spaces are ignored. When either side cannot
// be read, as with 1.x, 1..0 or an empty text, the answer is false, so a malformed version never
// leads to an update.
TEST(Versions, ComparePartByPart) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // The type is written out on the first entry because the loop takes the list's element type from
  // it; bare braces alone would give it nothing to go by.
  for (const Case c : {Case{"v1.2", "1.1.9", true},
                       {"1.0.0", "1.0", false},
                       {"1.0.1", "1.0", true},
                       {"1.x", "1.0", false},
                       {"", "1.0", false},
                       {"1.10.0", "1.9.9", true},
                       {"V2", "1.99", true},
                       {" 1.0.1 ", "1.0.0", true},
                       {"1.0.0", "1.0.1", false},
                       {"1..0", "0.1", false},
                       {"1.0.1-beta", "1.0.0", false},
                       {"1.0.0", "", false}}) {
    EXPECT_EQ(isVersionNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  }
}

// Plain http is accepted for localhost, ::1 and 127.x addresses only. A private network address
// does not count as loopback, nor does a host name that merely begins with 127.0.0.1. A user name
// in the address or an empty host is refused even with https.
TEST(UpdateAddresses, HttpsOrLoopbackOnly) {
  for (const char* url : {"https://example.com/downloads/latest.json", "http://127.0.0.1:8080/x",
                          "http://localhost/x", "http://[::1]:9/x", "http://127.8.0.1/x"}) {
    EXPECT_TRUE(updateUrlAllowed(url)) << url;
  }
  for (const char* url : {"http://example.com/x", "http://10.0.0.1/x", "ftp://127.0.0.1/x",
                          "file:///tmp/x", "https://user:pw@example.com/x",
                          "http://127.0.0.1.example.com/x", "https:///x", "not a url"}) {
    EXPECT_FALSE(updateUrlAllowed(url)) << url;
  }
}

TEST(Signatures, MinisignToolSignaturesVerifyAndTamperingIsCaught) {
  const Signer signer = makeSigner();
  const auto key = parsePublicKeySetting(signer.publicKeySetting());
  ASSERT_TRUE(key) << key.error();
  const std::string package = "package bytes";
  const std::string signatureText = signer.sign(package, "file:Quillory_1.0.1_linux-x86_64.tar.gz");
  // The package is verified through its digest, so the hasher can be fed in pieces and the
  // signature check does not need the bytes themselves.
  const auto digestOf = [](const std::string& bytes) {
    PackageHasher hasher;
    hasher.update(bytes);
    return hasher.finish();
  };
  const auto signature = parseSignatureFile(signatureText);
  ASSERT_TRUE(signature) << signature.error();
  const auto comment = verifyPackage(*key, *signature, digestOf(package));
  ASSERT_TRUE(comment) << comment.error();
  // A successful check returns the trusted comment, from which a caller learns which package the
  // signature was made for.
  EXPECT_EQ(*comment, "file:Quillory_1.0.1_linux-x86_64.tar.gz");

  // Only the case of the last letter differs, which is enough to change the digest.
  EXPECT_EQ(verifyPackage(*key, *signature, digestOf("package byteS")).error(),
            "the package signature does not match its contents");
  // Here the package still matches, so only the separate signature over the trusted comment can
  // catch the change. Without that check an old package could be passed off as version 9.0.0.
  auto altered = *signature;
  altered.trustedComment = "file:Quillory_9.0.0_linux-x86_64.tar.gz";
  EXPECT_EQ(verifyPackage(*key, altered, digestOf(package)).error(),
            "the signature's trusted comment was altered");
  const auto otherKey = parsePublicKeySetting(makeSigner().publicKeySetting());
  EXPECT_EQ(verifyPackage(*otherKey, *signature, digestOf(package)).error(),
            "the package was signed with another key");
  // Refused while the file is parsed, before any key or package is involved.
  EXPECT_EQ(parseSignatureFile(signer.sign(package, "legacy", true)).error(),
            "the signature does not use the pre-hashed algorithm");
  fs::remove_all(signer.folder);
}

// The expected texts are only the start of each error, because the updater may add the path
// concerned. Link targets count as well as entry paths: from inside quillory, ../../etc climbs out
// of the unpacking folder.
TEST(PackageArchives, RefuseEntriesThatReachOutsideOrAreNotPlainFiles) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"dot-dot", {file("quillory/../escaped", "x")}, "the update package has an unsafe path"},
      {"dot-dot at the start", {file("../escaped", "x")}, "the update package has an unsafe path"},
      {"absolute path",
       {file("/tmp/quillory-escaped", "x")},
       "the update package has an unsafe path"},
      {"link leaving the folder",
       {folder("quillory/"), symbolicLink("quillory/etc", "../../etc")},
       "the update package links outside itself"},
      {"absolute link",
       {folder("quillory/"), symbolicLink("quillory/etc", "/etc")},
       "the update package links outside itself"},
      {"hard link to outside",
       {folder("quillory/"), hardlink("quillory/pw", "/etc/passwd")},
       "the update package links outside itself"},
      {"device",
       {folder("quillory/"), special("quillory/null", AE_IFCHR)},
       "the update package holds a special file"},
      {"fifo",
       {folder("quillory/"), special("quillory/pipe", AE_IFIFO)},
       "the update package holds a special file"},
      {"two folders",
       {file("quillory/a", "x"), file("other/b", "y")},
       "the update package has more than one top-level folder"},
      {"loose file", {file("quillory", "x")}, "the update package must hold one top-level folder"},
  };
  for (const Case& c : cases) {
    const fs::path root = freshFolder();
    // Unpacking goes one level below root, so an entry called ../escaped would land in root, where
    // the check further down looks for it.
    fs::create_directories(root / "into");
    writeText(root / "package.tar.gz", tarGz(c.entries));
    const auto result = extractPackage(root / "package.tar.gz", root / "into");
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    EXPECT_FALSE(fs::exists(root / "escaped")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/quillory-escaped")) << c.name;
    fs::remove_all(root);
  }
}

// The counterpart of the refusals: links that stay inside the package must still work, both
// symbolic and hard.
TEST(PackageArchives, UnpacksTheApplicationFolderWithLinksInsideAndNoSetId) {
  const fs::path root = freshFolder();
  fs::create_directories(root / "into");
  auto entries = application("1.0.1");
  // Archives made from the current folder begin with such an entry. It must not count as a
  // top-level folder of its own.
  entries.insert(entries.begin(), folder("./"));
  entries.push_back(file("quillory/lib/helper", "#!/bin/sh\n", 04755));
  // A hard link names its target from the root of the archive, while the symbolic link in
  // application() is relative to its own folder.
  entries.push_back(hardlink("quillory/lib/same", "quillory/lib/data.txt"));
  writeText(root / "package.tar.gz", tarGz(entries));
  const auto folder = extractPackage(root / "package.tar.gz", root / "into");
  ASSERT_TRUE(folder) << folder.error();
  // The expected path is made canonical because the temporary folder may itself be reached through
  // a link.
  EXPECT_EQ(*folder, fs::canonical(root / "into") / "quillory");
  EXPECT_EQ(readText(*folder / "current"), "data of 1.0.1\n");
  EXPECT_EQ(readText(*folder / "lib/same"), "data of 1.0.1\n");
  EXPECT_TRUE(fs::is_symlink(*folder / "current"));
  const auto helper = fs::status(*folder / "lib/helper").permissions();
  // The entry was packed with mode 04755: the set-user-id bit has to go, while the right to
  // execute has to stay, or the helper could not be started.
  EXPECT_EQ(helper & fs::perms::set_uid, fs::perms::none);
  EXPECT_NE(helper & fs::perms::owner_exec, fs::perms::none);
  fs::remove_all(root);
}

TEST_F(UpdaterTest, InstallsASignedNewerReleaseInPlaceOfTheOldFolder) {
  const std::string package = tarGz(application("1.0.1"));
  publish("1.0.1", package, signer_.signRelease(package, "1.0.1"));
  Updater updater = makeUpdater(signer_.publicKeySetting());

  // Checks made while one runs share its answer.
  std::vector<Expected<Json>> answers;
  QEventLoop loop;
  // Both checks start before the loop runs, so the second is made while the first still waits for
  // the server. The loop ends when both have answered.
  for (int i = 0; i < 2; ++i) {
    updater.check([&](const Expected<Json>& found) {
      answers.push_back(found);
      if (answers.size() == 2) loop.quit();
    });
  }
  loop.exec();
  ASSERT_TRUE(answers[0]) << answers[0].error();
  EXPECT_EQ((*answers[0])["version"], "1.0.1");
  EXPECT_EQ((*answers[0])["currentVersion"], "1.0.0");
  // The reported version has lost its v, while rawJson keeps the manifest's own spelling.
  EXPECT_EQ((*answers[0])["rawJson"]["version"], "v1.0.1");
  // The same number in both answers shows that they came from one shared check.
  EXPECT_EQ((*answers[1])["rid"], (*answers[0])["rid"]);

  const auto rid = (*answers[0])["rid"].get<std::uint64_t>();
  std::vector<Json> events;
  const auto downloaded = await<Expected<std::monostate>>([&](auto done) {
    updater.download(
        rid, [&](const Json& e) { events.push_back(e); }, done);
  });
  ASSERT_TRUE(downloaded) << downloaded.error();
  // At least a start, one chunk and a finish, which the loop below relies on when it leaves out
  // the first and last event.
  ASSERT_GE(events.size(), 3U);
  EXPECT_EQ(events.front(),
            (Json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  std::size_t total = 0;
  // Written as i + 1 < size so that nothing is subtracted from an unsigned size. The chunk lengths
  // are increments, not running totals, and add up to the whole package.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    total += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, package.size());

  const auto installed =
      await<Expected<std::monostate>>([&](auto done) { updater.install(rid, done); });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(readText(installed_ / "quillory"), "#!/bin/sh\necho 1.0.1\n");
  // Read through the packaged link, so it also shows that the link still leads to its target after
  // the folder was put in place.
  EXPECT_EQ(readText(installed_ / "current"), "data of 1.0.1\n");
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(root_)) {
    beside.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared. Neither the old folder nor a staging folder may remain.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"Quillory", "downloads"}));
}

TEST_F(UpdaterTest, NoUpdateWhenNothingNewerIsPublished) {
  server_.answers["/downloads/latest.json"] = {204, "", {}};
  EXPECT_EQ(update(signer_.publicKeySetting()), "no update");
  for (const char* version : {"1.0.0", "0.9.0"}) {
    // These packages are signed correctly, so the version alone is the reason that no update is
    // offered.
    const std::string package = tarGz(application(version));
    publish(version, package, signer_.signRelease(package, version));
    EXPECT_EQ(update(signer_.publicKeySetting()), "no update") << version;
  }
  expectInstallUntouched();
}

// Every case starts from a release that looks newer than 1.0.0, so the refusal has to come from a
// later step than the version comparison.
TEST_F(UpdaterTest, RefusesHostileReleasesAndLeavesTheInstallAlone) {
  const std::string good = tarGz(application("1.0.2"));
  const std::string goodSignature = signer_.signRelease(good, "1.0.2");
  std::string flipped = good;
  // Changes a single bit in the middle while the signature stays that of the intact package. The
  // expected error is the signature's and not the archive reader's, so the bytes must be verified
  // before they are unpacked.
  flipped[flipped.size() / 2] ^= 0x01;
  // This package and the next three are signed with the right key, but for another version or
  // platform. For instance, a manifest saying 2.0.0 passes the version comparison, yet the signed
  // comment names the 0.9.0 file and the updater wants Quillory_2.0.0_linux-x86_64.tar.gz.
  const std::string older = tarGz(application("0.9.0"));
  const std::string previous = tarGz(application("1.0.1"));
  const std::string arm = tarGz(application("1.0.2-arm"));
  const std::string sameAsInstalled = tarGz(application("1.0.0"));
  const Signer other = makeSigner();
  // This archive and the two after it get proper signatures, so only the checks made on the
  // contents can refuse them.
  const auto climbing = tarGz({folder("quillory/"), file("quillory/quillory", "x", 0755),
                               file("quillory/../../escaped", "x")});
  const auto absolute =
      tarGz({file("quillory/quillory", "x", 0755), file("/tmp/quillory-escaped", "x")});
  const auto noExecutable = tarGz({file("quillory/README.txt", "x")});

  struct Case {
    std::string name;
    std::string version;
    std::string package;
    std::string signature;
    std::string error;
    // Left empty, the package comes from the local server; one case sets it to point the manifest
    // at another machine.
    std::string url = {};
  };
  const std::vector<Case> cases = {
      {"a flipped byte", "1.0.2", flipped, goodSignature,
       "the package signature does not match its contents"},
      {"another key", "1.0.2", good, other.signRelease(good, "1.0.2"),
       "the package was signed with another key"},
      {"no signature", "1.0.2", good, "", std::string(kInvalidReleaseJson)},
      {"another package's signature", "1.0.2", good, signer_.signRelease(previous, "1.0.1"),
       "the package signature does not match its contents"},
      {"another platform's package", "1.0.2", arm,
       signer_.signRelease(arm, "1.0.2", "linux-aarch64"),
       "the signature vouches for another package than Quillory_1.0.2_linux-x86_64.tar.gz"},
      {"a downgrade under a newer manifest version", "2.0.0", older,
       signer_.signRelease(older, "0.9.0"),
       "the signature vouches for another package than Quillory_2.0.0_linux-x86_64.tar.gz"},
      {"the installed version under a newer manifest version", "1.0.3", sameAsInstalled,
       signer_.signRelease(sameAsInstalled, "1.0.0"),
       "the signature vouches for another package than Quillory_1.0.3_linux-x86_64.tar.gz"},
      {"plain http to another machine", "1.0.2", good, goodSignature,
       "the update package address must use https: http://example.com/p.tar.gz",
       "http://example.com/p.tar.gz"},
      {"an archive with ..", "1.0.2", climbing, signer_.signRelease(climbing, "1.0.2"),
       "the update package has an unsafe path: quillory/../../escaped"},
      {"an archive with an absolute path", "1.0.2", absolute,
       signer_.signRelease(absolute, "1.0.2"),
       "the update package has an unsafe path: /tmp/quillory-escaped"},
      {"no application inside", "1.0.2", noExecutable, signer_.signRelease(noExecutable, "1.0.2"),
       "the update package holds no quillory executable"},
  };
  // All cases run against the same installation, so each has to leave it as it was for the next
  // one to mean anything.
  for (const Case& c : cases) {
    publish(c.version, c.package, c.signature, c.url);
    const std::string outcome = update(signer_.publicKeySetting());
    EXPECT_TRUE(outcome.starts_with(c.error)) << c.name << ": " << outcome;
    expectInstallUntouched();
    EXPECT_FALSE(fs::exists("/tmp/quillory-escaped")) << c.name;
    EXPECT_FALSE(fs::exists(root_.parent_path() / "escaped")) << c.name;
  }
  fs::remove_all(other.folder);
}

TEST_F(UpdaterTest, RefusesATruncatedDownload) {
  const std::string package = tarGz(application("1.0.2"));
  publish("1.0.2", package, signer_.signRelease(package, "1.0.2"));
  // Sends half the package under the full Content-Length. The error has to begin with the
  // download's own words, which shows that the shortfall is noticed there and not left to the
  // signature.
  server_.answers["/downloads/package.tar.gz"] = {200, package.substr(0, package.size() / 2),
                                                  package.size()};
  const std::string outcome = update(signer_.publicKeySetting());
  EXPECT_TRUE(outcome.starts_with("the update download")) << outcome;
  expectInstallUntouched();
}

// The address rule also holds for the endpoint itself: the check reports it as its error and names
// the address.
TEST_F(UpdaterTest, RefusesAPlainHttpEndpointOnAnotherMachine) {
  Updater updater =
      makeUpdater(signer_.publicKeySetting(), "http://example.com/downloads/latest.json");
  const auto found = await<Expected<Json>>([&](auto done) { updater.check(done); });
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            "the update endpoint must use https: http://example.com/downloads/latest.json");
}

TEST_F(UpdaterTest, ManifestProblemsUseTheTextsTheInterfaceRecognises) {
  server_.answers["/downloads/latest.json"] = {200, "{not json", {}};
  EXPECT_TRUE(update(signer_.publicKeySetting()).starts_with(kInvalidReleaseJson));
  // The body is proper JSON here, so the status alone must make the check fail.
  server_.answers["/downloads/latest.json"] = {500, "{}", {}};
  EXPECT_TRUE(update(signer_.publicKeySetting()).starts_with(kInvalidReleaseJson));
  // Version 1.0.2 is newer than the installed one, but the manifest has an entry for another
  // platform only. The error names the platform that was looked for.
  server_.answers["/downloads/latest.json"] = {
      200, Json{{"version", "1.0.2"}, {"platforms", {{"darwin-aarch64", {}}}}}.dump(), {}};
  EXPECT_EQ(update(signer_.publicKeySetting()),
            "the platform `linux-x86_64` was not found in the response `platforms` object");
  expectInstallUntouched();
}

// Sockets, timers and the event loops in await need an application object, so it is created before
// any test runs. No windows are involved, so the core class is enough.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
