// Saving the interface's files into a download folder: safe names, unique names, parts, refusals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "commands/Downloads.h"

using quillory::commands::DownloadFolder;
using quillory::commands::safeFileName;
using quillory::commands::uniqueFilePath;

namespace {

// A file that cannot be opened fails the test but still returns, with empty bytes.
QByteArray readFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  return file.readAll();
}

std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// Hidden entries are included so that a leftover part file shows up even if its name starts with a
// dot.
QStringList visibleAndHidden(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(SafeFileName, KeepsOnlyOneFileName) {
  // Pairs of proposed name and expected result. Both kinds of slash separate folders and only the
  // last piece stays; its leading dots go, so `../../.bashrc` gives `bashrc`. Control characters
  // and the punctuation in the `a:b*c` case are dropped, not replaced. A name with nothing left
  // becomes `download`, while letters outside ASCII are kept.
  const std::pair<const char*, const char*> cases[] = {
      {"Acme-2026-01-05.pdf", "Acme-2026-01-05.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Windows\\evil.exe", "evil.exe"},
      {"report\n\t.pdf", "report.pdf"},
      {"a:b*c?d\"e<f>g|h.pdf", "abcdefgh.pdf"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      {"Отчёт 面接.pdf", "Отчёт 面接.pdf"},
  };
  for (const auto& [proposed, expected] : cases) {
    EXPECT_EQ(safeFileName(proposed).toStdString(), expected) << proposed;
  }
  // 504 characters are cut to 200 from the stem, not the end: 196 times `x` and then `.pdf`.
  const QString longName = safeFileName(std::string(500, 'x') + ".pdf");
  EXPECT_EQ(longName.size(), 200);
  EXPECT_TRUE(longName.endsWith(".pdf"));
}

TEST(UniqueFilePath, NumbersTakenNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EQ(uniqueFilePath(dir.path(), "a.pdf"), dir.filePath("a.pdf"));
  // The temporary QFile closes at the end of the statement and leaves an empty file, which is
  // enough to take the name.
  QFile(dir.filePath("a.pdf")).open(QIODevice::WriteOnly);
  QFile(dir.filePath("a (1).pdf")).open(QIODevice::WriteOnly);
  // The number goes before the extension and skips taken ones: with `a.pdf` and `a (1).pdf`
  // present, the next is `a (2).pdf`.
  EXPECT_EQ(uniqueFilePath(dir.path(), "a.pdf"), dir.filePath("a (2).pdf"));
  QFile(dir.filePath("notes")).open(QIODevice::WriteOnly);
  EXPECT_EQ(uniqueFilePath(dir.path(), "notes"), dir.filePath("notes (1)"));
}

TEST(DownloadFolder, WritesPartsUnderAUniqueNameWithoutOverwriting) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath("Downloads");  // created on the first download
  DownloadFolder downloads(folder);

  auto first = downloads.begin("../Session.pdf");
  ASSERT_TRUE(first) << first.error();
  // Each part is base64 encoded on its own, and the finished file must hold the decoded parts in
  // the order they were appended.
  ASSERT_TRUE(downloads.append(*first, base64("%PDF-1.7 first ")));
  ASSERT_TRUE(downloads.append(*first, base64("and second part")));
  // Nothing under the final name until every part has arrived.
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath("Session.pdf")));
  auto path = downloads.finish(*first);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, QDir(folder).filePath("Session.pdf").toStdString());
  EXPECT_EQ(readFile(*path), "%PDF-1.7 first and second part");

  auto second = downloads.begin("Session.pdf");
  ASSERT_TRUE(second);
  ASSERT_TRUE(downloads.append(*second, base64("other")));
  auto secondPath = downloads.finish(*second);
  ASSERT_TRUE(secondPath);
  EXPECT_EQ(*secondPath, QDir(folder).filePath("Session (1).pdf").toStdString());
  // The second download had the same name, so this shows that the first file was not touched.
  EXPECT_EQ(readFile(*path), "%PDF-1.7 first and second part");
  // No part file may remain next to the two results. The list is sorted by name, and a space sorts
  // before a dot, so the numbered file comes first.
  EXPECT_EQ(visibleAndHidden(folder), (QStringList{"Session (1).pdf", "Session.pdf"}));
}

TEST(DownloadFolder, RefusalsLeaveNoFileBehind) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  DownloadFolder downloads(dir.path());

  auto bad = downloads.begin("bad.pdf");
  ASSERT_TRUE(bad);
  // The spaces and exclamation marks are outside the base64 alphabet.
  auto refused = downloads.append(*bad, "not base64 !!");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "download data is not base64");
  // A failed append ends the whole download, so its id is no longer known to finish.
  EXPECT_FALSE(downloads.finish(*bad)) << "a refused download is over";

  auto cancelled = downloads.begin("cancelled.pdf");
  ASSERT_TRUE(cancelled);
  ASSERT_TRUE(downloads.append(*cancelled, base64("partial")));
  downloads.cancel(*cancelled);

  EXPECT_EQ(downloads.finish(99).error(), "no download in progress with id 99");
  EXPECT_TRUE(visibleAndHidden(dir.path()).isEmpty());

  std::vector<std::uint64_t> open;
  // All of these can open only if the refused and the cancelled download above gave their places
  // back; the next begin is then one over the limit.
  for (std::size_t i = 0; i < DownloadFolder::kMaxOpen; ++i) open.push_back(*downloads.begin("x"));
  EXPECT_EQ(downloads.begin("one too many").error(), "too many downloads in progress");
  for (auto id : open) downloads.cancel(id);
  EXPECT_TRUE(visibleAndHidden(dir.path()).isEmpty());
}

TEST(DownloadFolder, UnwritableFolderIsAnError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile blocker(dir.filePath("file"));
  // A regular file stands where a parent folder is needed, so creating the folder fails even for
  // root, which permission bits would not stop.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  DownloadFolder downloads(dir.filePath("file/Downloads"));
  auto begun = downloads.begin("a.pdf");
  ASSERT_FALSE(begun);
  EXPECT_NE(begun.error().find("cannot create the download folder"), std::string::npos);
}
