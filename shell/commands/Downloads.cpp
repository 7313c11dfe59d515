#include "commands/Downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillory::commands {

namespace {

constexpr int kMaxNameLength = 200;

bool refusedInName(QChar c) {
  static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
  return c.unicode() < 0x20 || c.unicode() == 0x7f || kRefused.contains(c);
}

}  // namespace

QString safeFileName(std::string_view proposed) {
  QString name = QString::fromUtf8(proposed.data(), static_cast<qsizetype>(proposed.size()));
  // Only the last part of a path counts, whichever separator it uses.
  name = name.mid(std::max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  name.removeIf(refusedInName);
  name = name.trimmed();
  while (name.startsWith('.')) name.remove(0, 1);
  if (name.size() > kMaxNameLength) {
    const qsizetype dot = name.lastIndexOf('.');
    const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    name = name.left(kMaxNameLength - extension.size()).trimmed() + extension;
  }
  name = name.trimmed();
  return name.isEmpty() ? QStringLiteral("download") : name;
}

QString uniqueFilePath(const QString& folder, const QString& name) {
  const QDir dir(folder);
  if (!QFileInfo::exists(dir.filePath(name))) return dir.filePath(name);
  const qsizetype dot = name.lastIndexOf('.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  for (int n = 1;; ++n) {
    const QString candidate =
        dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

QString userDownloadFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QDir::home().filePath(QStringLiteral("Downloads"));
  return folder;
}

DownloadFolder::DownloadFolder(QString folder) : folder_(std::move(folder)) {}

Expected<std::uint64_t> DownloadFolder::begin(std::string_view proposedName) {
  if (pending_.size() >= kMaxOpen) return fail("too many downloads in progress");
  const QString folder = folder_.isEmpty() ? userDownloadFolder() : folder_;
  if (!QDir().mkpath(folder))
    return fail("cannot create the download folder " + folder.toStdString());
  auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(".quillory-download-XXXXXX"));
  if (!file->open()) {
    return fail("cannot write into the download folder: " + file->errorString().toStdString());
  }
  const std::uint64_t id = nextId_++;
  pending_.emplace(id, Pending{folder, safeFileName(proposedName), std::move(file)});
  return id;
}

Expected<DownloadFolder::Pending*> DownloadFolder::find(std::uint64_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return fail("no download in progress with id " + std::to_string(id));
  return &it->second;
}

Expected<std::monostate> DownloadFolder::append(std::uint64_t id, std::string_view base64) {
  auto pending = find(id);
  if (!pending) return Error{pending.error()};
  QTemporaryFile& file = *(*pending)->file;
  auto decoded = QByteArray::fromBase64Encoding(
      QByteArray(base64.data(), static_cast<qsizetype>(base64.size())),
      QByteArray::AbortOnBase64DecodingErrors);
  std::string error;
  if (!decoded) {
    error = "download data is not base64";
  } else if (file.size() + decoded.decoded.size() > kMaxBytes) {
    error = "download larger than " + std::to_string(kMaxBytes) + " bytes";
  } else if (file.write(decoded.decoded) != decoded.decoded.size()) {
    error = "writing the download failed: " + file.errorString().toStdString();
  }
  if (error.empty()) return std::monostate{};
  cancel(id);
  return fail(error);
}

Expected<std::string> DownloadFolder::finish(std::uint64_t id) {
  auto found = find(id);
  if (!found) return Error{found.error()};
  Pending& pending = **found;
  QTemporaryFile& file = *pending.file;
  const bool flushed = file.flush();
  file.close();
  // A rename never replaces an existing file, so a name taken meanwhile is simply retried.
  for (int attempt = 0; flushed && attempt < 100; ++attempt) {
    const QString target = uniqueFilePath(pending.folder, pending.name);
    if (file.rename(target)) {
      file.setAutoRemove(false);
      pending_.erase(id);
      return QFileInfo(target).absoluteFilePath().toStdString();
    }
    if (!QFileInfo::exists(target)) break;
  }
  const std::string error = "saving the download failed: " + file.errorString().toStdString();
  cancel(id);
  return fail(error);
}

void DownloadFolder::cancel(std::uint64_t id) { pending_.erase(id); }

}  // namespace quillory::commands
