#pragma once
// The shell's application, URL opener, process and deep-link operations.
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "bridge/Dispatcher.h"

namespace quillory::process {

/// Addresses the URL opener accepts.
bool openerAllows(const std::string& url);

/// The deep-link service: launch URLs, later URLs, the current deep link.
class DeepLinkService {
 public:
  /// The URLs on the scheme among the launch arguments.
  void setLaunchArguments(const QStringList& arguments);
  /// A URL opened while the application runs; becomes the current deep link.
  void opened(const std::string& url);
  [[nodiscard]] bridge::Json current() const;

 private:
  std::vector<std::string> current_;
};

struct ProcessControl {
  std::function<void(int code)> exit;
  std::function<void()> restart;
};

void registerProcessOperations(bridge::Dispatcher& dispatcher, const DeepLinkService& deepLinks,
                               ProcessControl process);

}  // namespace quillory::process
