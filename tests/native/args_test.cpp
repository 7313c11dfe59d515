/*
 * Checks how JSON arguments become typed values or an exact error text. The first tests use the
 * Args accessors directly; the rest go through the window readers, which add rules for labels,
 * addresses, sizes and positions. Whole messages are compared for the accessors, since their
 * wording is part of the result, while refused window options are mostly matched by a fragment.
 * The last test follows numbers through refusal, rounding and limiting.
 */
#include <gtest/gtest.h>

#include "bridge/Args.h"
#include "windows/WindowOptions.h"

using quillory::bridge::Args;
using quillory::bridge::Json;

namespace {

struct ArgCase {
  const char* name;
  Json args;
  std::string expected;  // "" → accepted
};

// Gives "" when the value is accepted, so the outcome can be compared with a row's `expected`
// without a separate case for success.
std::string opacityError(const Json& args) {
  const Args a("set_overlay_glass", args);
  auto v = a.integer("opacity", 0, 255);
  return v ? "" : v.error();
}

}  // namespace

// Both ends of the range are accepted, and the type is judged before the range: 2.5 lies between 0
// and 255 but is refused as a floating point number. A null value is reported just like an absent
// key.
TEST(Args, IntegerRangeAndType) {
  const std::vector<ArgCase> cases = {
      {"zero", {{"opacity", 0}}, ""},
      {"top", {{"opacity", 255}}, ""},
      {"too large",
       {{"opacity", 300}},
       "invalid args `opacity` for command `set_overlay_glass`: invalid value: integer `300`, "
       "expected an integer from 0 to 255"},
      {"negative",
       {{"opacity", -1}},
       "invalid args `opacity` for command `set_overlay_glass`: invalid value: integer `-1`, "
       "expected an integer from 0 to 255"},
      {"fraction",
       {{"opacity", 2.5}},
       "invalid args `opacity` for command `set_overlay_glass`: invalid type: floating point "
       "`2.5`, expected an integer from 0 to 255"},
      {"string",
       {{"opacity", "5"}},
       "invalid args `opacity` for command `set_overlay_glass`: invalid type: string \"5\", "
       "expected an integer from 0 to 255"},
      {"missing", Json::object(),
       "invalid args `opacity` for command `set_overlay_glass`: missing required key opacity"},
      {"null counts as missing",
       {{"opacity", nullptr}},
       "invalid args `opacity` for command `set_overlay_glass`: missing required key opacity"},
  };
  for (const auto& c : cases) EXPECT_EQ(opacityError(c.args), c.expected) << c.name;
}

TEST(Args, BooleanAndString) {
  const Json args = {{"enabled", true}, {"kind", "screen"}, {"flag", 1}};
  const Args a("set_stealth_mode", args);
  EXPECT_TRUE(*a.boolean("enabled"));
  EXPECT_EQ(*a.string("kind"), "screen");
  // The number 1 is not taken as true; there is no conversion between types.
  EXPECT_EQ(a.boolean("flag").error(),
            "invalid args `flag` for command `set_stealth_mode`: invalid type: integer `1`, "
            "expected a boolean");
  EXPECT_EQ(a.string("enabled").error(),
            "invalid args `enabled` for command `set_stealth_mode`: invalid type: boolean `true`, "
            "expected a string");
  // Two layers: the read succeeded, and the optional inside it is empty. An absent optional key is
  // therefore not an error.
  EXPECT_FALSE(a.optionalBoolean("absent")->has_value());
  // Optional covers absence only; a key that is present with the wrong type still fails.
  EXPECT_FALSE(a.optionalString("flag").ok());
}

TEST(WindowOptions, ReadsCreationOptionsAndRefusesBadOnes) {
  const Json good = {{"label", "overlay"},
                     {"url", "/desktop?overlay=overlay"},
                     {"width", 1040},
                     {"height", 560},
                     {"minWidth", 200},
                     {"minHeight", 120},
                     {"transparent", true},
                     {"decorations", false},
                     {"alwaysOnTop", true},
                     {"skipTaskbar", true},
                     {"resizable", false},
                     {"backgroundColor", "#00000000"},
                     {"x", 120},
                     {"y", 49}};
  auto options = quillory::windows::parseWindowOptions("window.create", good);
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ(options->label, "overlay");
  EXPECT_EQ(options->width, 1040);
  // Minimum sizes and positions are optional fields and need the dereference, while width and
  // height are plain values.
  EXPECT_EQ(*options->minHeight, 120);
  EXPECT_TRUE(options->transparent);
  EXPECT_FALSE(options->decorations);
  EXPECT_FALSE(options->resizable);
  EXPECT_EQ(*options->x, 120);

  // Each row breaks one rule: no label, a space in the label, an address outside the shell's own
  // pages, a size that is text, a negative size, and a flag that is text.
  const std::vector<std::pair<Json, std::string>> bad = {
      {Json::object(), "missing required key label"},
      {{{"label", "bad label"}}, "a label is"},
      {{{"label", "w"}, {"url", "https://example.com/"}}, "own pages"},
      {{{"label", "w"}, {"width", "wide"}}, "invalid type: string"},
      {{{"label", "w"}, {"height", -5}}, "expected a size"},
      {{{"label", "w"}, {"transparent", "yes"}}, "expected a boolean"},
  };
  for (const auto& [args, fragment] : bad) {
    auto result = quillory::windows::parseWindowOptions("window.create", args);
    // Stops here if the options were accepted, since there would be no error to read on the next
    // line.
    ASSERT_FALSE(result.ok()) << args.dump();
    EXPECT_NE(result.error().find(fragment), std::string::npos) << result.error();
  }
}

TEST(WindowOptions, SizesAndPositionsAreBroughtWithinTheWindowLimits) {
  using quillory::windows::kMaxWindowExtent;
  using quillory::windows::PositionArgs;
  using quillory::windows::SizeArgs;
  // A page asking for a 100000-pixel window gets the largest window the shell makes.
  auto huge = SizeArgs::read(Args("window.set_size", {{"width", 100000}, {"height", 720.6}}));
  ASSERT_TRUE(huge.ok()) << huge.error();
  EXPECT_EQ(huge->width, kMaxWindowExtent);
  // Fractions are rounded to the nearest whole number, not cut off: 720.6 becomes 721.
  EXPECT_EQ(huge->height, 721);
  // Sizes have two limits. Up to 100000 a request is accepted and lowered to kMaxWindowExtent;
  // 100001 is past the accepted range and is refused.
  EXPECT_EQ(SizeArgs::read(Args("window.set_size", {{"width", 100001}, {"height", 1}})).error(),
            "invalid args `width` for command `window.set_size`: expected sizes from 0 to 100000");
  EXPECT_EQ(SizeArgs::read(Args("window.set_size", {{"width", 10}})).error(),
            "invalid args `height` for command `window.set_size`: missing required key height");

  // Positions are limited and not refused, however large. 1e300 fits no integer type, so the limit
  // has to be applied before the value is converted.
  auto far = PositionArgs::read(Args("window.set_position", {{"x", 1e300}, {"y", -1e12}}));
  ASSERT_TRUE(far.ok()) << far.error();
  EXPECT_EQ(far->x, quillory::windows::kMaxWindowCoordinate);
  EXPECT_EQ(far->y, -quillory::windows::kMaxWindowCoordinate);
  auto near = PositionArgs::read(Args("window.set_position", {{"x", -20.4}, {"y", 49}}));
  ASSERT_TRUE(near.ok());
  EXPECT_EQ(near->x, -20);
  EXPECT_EQ(near->y, 49);

  // Unlike SizeArgs, a minimum size may leave out both keys, and the width then reads as 0.
  auto noMinimum =
      quillory::windows::MinSizeArgs::read(Args("window.set_min_size", Json::object()));
  ASSERT_TRUE(noMinimum.ok());
  EXPECT_EQ(noMinimum->size.width, 0);

  auto created = quillory::windows::parseWindowOptions(
      "window.create",
      {{"label", "big"}, {"width", 90000}, {"minHeight", 50000}, {"x", 1e9}, {"y", -3}});
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created->width, kMaxWindowExtent);
  // No height was given, so this is the default. The limits apply at creation as well: a width of
  // 90000 and a minimum height of 50000 both come down to kMaxWindowExtent, while y = -3 is within
  // range and stays.
  EXPECT_EQ(created->height, 600);
  EXPECT_EQ(*created->minHeight, kMaxWindowExtent);
  EXPECT_EQ(*created->x, quillory::windows::kMaxWindowCoordinate);
  EXPECT_EQ(*created->y, -3);
}
