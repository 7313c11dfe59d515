/*
 * Compares the names the native shell declares in ShellContract.h with those the interface
 * declares in shellContract.ts, so that a rename on one side alone fails here. The TypeScript is
 * read as plain text: readTsObject turns one exported object into pairs, shellSide gives a native
 * table the same shape, and the first test compares the two. The second test runs the reader on a
 * fixed string, which shows that it finds entries at all.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/ShellContract.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

/// The `key: 'value'` lines of `export const {name} = { ... }` in the interface's source.
Pairs readTsObject(const std::string& source, const std::string& name) {
  std::istringstream lines(source);
  const std::regex entry(R"(^\s*(\w+):\s*'([^']*)',?\s*$)");
  Pairs pairs;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (!inside) {
      inside = line.starts_with("export const " + name + " = {");
      continue;
    }
    // Ends at a brace in the first column, so both `};` and `} as const;` close the object.
    if (line.starts_with("}")) break;
    std::smatch match;
    if (std::regex_match(line, match, entry)) {
      pairs.emplace_back(match[1], match[2]);
    } else {
      // Blank lines and comments inside the object land here too, so no entry in another form goes
      // uncompared.
      ADD_FAILURE() << "unreadable line in " << name << ": " << line;
    }
  }
  return pairs;
}

// Keeps the table's order. Vector equality is ordered, so both sides must list their entries in
// the same sequence.
template <std::size_t N>
Pairs shellSide(const std::array<quillory::contract::Name, N>& names) {
  Pairs pairs;
  for (const auto& [key, value] : names) pairs.emplace_back(key, value);
  return pairs;
}

}  // namespace

TEST(ShellContract, LabelsAndEventsAreSpelledAsTheInterfaceSpellsThem) {
  std::ifstream file(QUILLORY_SOURCE_DIR "/overlay_windows/shellContract.ts");
  ASSERT_TRUE(file) << "cannot read overlay_windows/shellContract.ts";
  std::stringstream source;
  source << file.rdbuf();

  EXPECT_EQ(readTsObject(source.str(), "WINDOW_LABELS"),
            shellSide(quillory::contract::kWindowLabels));
  EXPECT_EQ(readTsObject(source.str(), "SHELL_EVENTS"),
            shellSide(quillory::contract::kShellEvents));
}

TEST(ShellContract, TheReaderSeesEveryEntryOfAnObject) {
  const std::string source =
      "export const OTHER = {\n  a: 'x',\n};\n"
      "export const SHELL_EVENTS = {\n  created: 'quillory://created',\n  deepLinkUrl: "
      "'deep-link-url'\n} as const;\n";
  EXPECT_EQ(readTsObject(source, "SHELL_EVENTS"),
            (Pairs{{"created", "quillory://created"}, {"deepLinkUrl", "deep-link-url"}}));
  EXPECT_TRUE(readTsObject(source, "WINDOW_LABELS").empty());
}
