#pragma once
// Files the interface hands to the user: written into the user's download folder under the name
// the page proposed, reduced to a safe file name and made unique so that nothing is overwritten.
// The bytes arrive in parts (a bridge message has a size limit) into a hidden temporary file in
// the same folder, which becomes the final file only when every part has arrived.
#include <QString>
#include <QTemporaryFile>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/Expected.h"

namespace quillory::commands {

/// A proposed name as one file name: no folder parts, no control characters or characters other
/// systems refuse, no leading dots, at most 200 characters; "download" when nothing is left.
QString safeFileName(std::string_view proposed);

/// `folder/name` when no such file exists, else the first free `folder/stem (n).ext`.
QString uniqueFilePath(const QString& folder, const QString& name);

/// The user's download folder (the XDG download folder on Linux, else ~/Downloads).
QString userDownloadFolder();

class DownloadFolder {
 public:
  static constexpr std::size_t kMaxOpen = 8;
  static constexpr qint64 kMaxBytes = qint64{512} * 1024 * 1024;

  /// An empty `folder` means the user's download folder, looked up at each download.
  explicit DownloadFolder(QString folder = {});

  /// Starts a download of `proposedName`; answers its id.
  Expected<std::uint64_t> begin(std::string_view proposedName);
  /// Appends base64 `data` to download `id`; a bad part ends the download.
  Expected<std::monostate> append(std::uint64_t id, std::string_view base64);
  /// Moves the finished download to its unique final name; answers the final path.
  Expected<std::string> finish(std::uint64_t id);
  /// Drops an unfinished download and its temporary file.
  void cancel(std::uint64_t id);

 private:
  struct Pending {
    QString folder;
    QString name;
    std::unique_ptr<QTemporaryFile> file;
  };
  Expected<Pending*> find(std::uint64_t id);

  QString folder_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace quillory::commands
