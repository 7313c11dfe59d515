/*
 * Follows a shortcut from its text to an X11 key. parseChord splits the text into a modifier mask
 * and a key name, canonical() gives equal chords one spelling, and keysymForCode looks the key
 * name up as a keysym. The last test joins the two halves, so that a key the parser accepts does
 * not end up without a keysym.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "platform/Chord.h"
#include "platform/linux/KeyCodes.h"

using quillory::platform::Chord;
using quillory::platform::CommandOrControl;
using quillory::platform::kAlt;
using quillory::platform::kControl;
using quillory::platform::kShift;
using quillory::platform::kSuper;
using quillory::platform::parseChord;
using quillory::platform::x11::keysymForCode;

namespace {

// Reports a refused chord but goes on with an empty one, because the fatal ASSERT macros cannot be
// used in a function that returns a value.
Chord parse(const std::string& text, CommandOrControl cmd = CommandOrControl::kControl) {
  auto chord = parseChord(text, cmd);
  EXPECT_TRUE(chord.ok()) << text << ": " << (chord ? "" : chord.error());
  return chord ? *chord : Chord{};
}

}  // namespace

TEST(ChordParsing, ReadsTheApplicationsChords) {
  struct Case {
    const char* text;
    std::uint8_t modifiers;
    const char* key;
  };
  // Several words set the same bit: Command, Cmd, Super and Meta all give kSuper, and Option gives
  // kAlt. Case is ignored on input, but the key comes out in its standard spelling, so "keyz"
  // reads as "KeyZ".
  const Case cases[] = {
      {"CommandOrControl+Alt+KeyA", kControl | kAlt, "KeyA"},
      {"CmdOrCtrl+Alt+Digit4", kControl | kAlt, "Digit4"},
      {"Control+Alt+Command+ArrowUp", kControl | kAlt | kSuper, "ArrowUp"},
      {"Ctrl+Alt+Cmd+KeyU", kControl | kAlt | kSuper, "KeyU"},
      {"Super+Shift+F12", kSuper | kShift, "F12"},
      {"Meta+Option+Backslash", kSuper | kAlt, "Backslash"},
      {"Shift+Enter", kShift, "Enter"},
      {"Space", 0, "Space"},
      {"ctrl+alt+keyz", kControl | kAlt, "KeyZ"},
      {"Alt+numpad5", kAlt, "Numpad5"},
  };
  for (const Case& c : cases) {
    const Chord chord = parse(c.text);
    EXPECT_EQ(chord.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord.key, c.key) << c.text;
  }
}

TEST(ChordParsing, CommandOrControlFollowsThePlatform) {
  EXPECT_EQ(parse("CommandOrControl+KeyA").modifiers, kControl);
  EXPECT_EQ(parse("CommandOrControl+KeyA", CommandOrControl::kCommand).modifiers, kSuper);
  EXPECT_EQ(parse("CmdOrCtrl+KeyA", CommandOrControl::kCommand).modifiers, kSuper);
}

TEST(ChordParsing, SpellingsOfOneChordShareTheCanonicalForm) {
  EXPECT_EQ(parse("Control+Alt+Command+KeyU").canonical(), "Ctrl+Alt+Super+KeyU");
  // Neither the order of the modifiers nor their spelling may show in the canonical form, or one
  // chord could pass for two.
  EXPECT_EQ(parse("Ctrl+Alt+Cmd+KeyU").canonical(), parse("Cmd+Ctrl+Alt+keyu").canonical());
  EXPECT_NE(parse("Ctrl+Alt+KeyU").canonical(), parse("Ctrl+Alt+Cmd+KeyU").canonical());
  EXPECT_EQ(parse("CommandOrControl+Alt+KeyA").canonical(), parse("Ctrl+Alt+KeyA").canonical());
}

TEST(ChordParsing, RefusesMalformedChords) {
  // Only the last part is read as a key, so "KeyA+KeyB" fails on `KeyA` as a modifier. Repeats are
  // found by meaning and not by spelling: Ctrl and Control are the same bit. Numbered keys end at
  // F24 and Digit9.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty shortcut"},
      {"Ctrl+Alt", "has no key"},
      {"Ctrl++KeyA", "empty part"},
      {"Ctrl+KeyA+", "empty part"},
      {"Hyper+KeyA", "unknown modifier `Hyper`"},
      {"KeyA+KeyB", "unknown modifier `KeyA`"},
      {"Ctrl+A", "unknown key `A`"},
      {"Ctrl+Key1", "unknown key"},
      {"Ctrl+F25", "unknown key"},
      {"Ctrl+F0", "unknown key"},
      {"Ctrl+Digit10", "unknown key"},
      {"Ctrl+Control+KeyA", "repeated"},
      {"Cmd+Super+KeyA", "repeated"},
  };
  for (const auto& [text, message] : cases) {
    const auto chord = parseChord(text, CommandOrControl::kControl);
    ASSERT_FALSE(chord.ok()) << text;
    EXPECT_NE(chord.error().find(message), std::string::npos) << text << ": " << chord.error();
  }
  EXPECT_FALSE(parseChord(std::string(200, 'a'), CommandOrControl::kControl).ok());
}

TEST(KeyCodes, EveryKeyTheParserAcceptsHasAKeysym) {
  // Letters map to the lower-case keysym, and keypad digits to the keysyms they give without Num
  // Lock, such as KP_Begin for 5.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"KeyA", XK_a},
      {"KeyZ", XK_z},
      {"Digit0", XK_0},
      {"Digit9", XK_9},
      {"F1", XK_F1},
      {"F24", XK_F24},
      {"ArrowUp", XK_Up},
      {"ArrowLeft", XK_Left},
      {"Enter", XK_Return},
      {"Space", XK_space},
      {"Backslash", XK_backslash},
      {"Numpad5", XK_KP_Begin},
      {"Numpad0", XK_KP_Insert},
      {"Quote", XK_apostrophe},
      {"Backquote", XK_grave},
  };
  for (const auto& [code, keysym] : cases) EXPECT_EQ(keysymForCode(code), keysym) << code;
  // Zero is X11's NoSymbol and means that no key has this name.
  EXPECT_EQ(keysymForCode("KeyAA"), 0U);
  EXPECT_EQ(keysymForCode("F25"), 0U);
  EXPECT_EQ(keysymForCode("Hyper"), 0U);

  for (const char* code :
       {"Minus",       "Equal",       "BracketLeft", "BracketRight", "Semicolon", "Comma",
        "Period",      "Slash",       "Tab",         "Escape",       "Backspace", "Delete",
        "Insert",      "Home",        "End",         "PageUp",       "PageDown",  "NumpadAdd",
        "NumpadEnter", "PrintScreen", "Pause",       "ScrollLock"}) {
    const auto chord = parseChord(std::string("Alt+") + code, CommandOrControl::kControl);
    ASSERT_TRUE(chord.ok()) << code;
    // Looks up the name the parser produced, not the text that went in, since that is the name a
    // parsed chord carries.
    EXPECT_NE(keysymForCode(chord->key), 0U) << code;
  }
}
