// The emotes editor's decisions: the pack limit, the file checks, the suggested name and the
// name prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/emotes_editor_logic.h"
#include "l10n/l10n_choice.h"

namespace tolvek {
namespace {

// The eight-byte PNG signature. It is enough for the type check, so the tests need no real
// picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);

TEST(EmotesEditorLogic, AddButtonAtTheLimit) {
  // Labels follow this process-wide choice, so it has to be set before the call whose text is
  // compared.
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(emoteAddButton(49, false).label, "Adicionar emote");
  EXPECT_TRUE(emoteAddButton(49, false).enabled);
  EXPECT_FALSE(emoteAddButton(49, true).enabled);
  EXPECT_EQ(emoteAddButton(50, false).label, "Limite de 50 emotes");
  EXPECT_FALSE(emoteAddButton(50, false).enabled);
  L10n::choice = AppLocale::en;
  EXPECT_EQ(emoteAddButton(50, false).label, "Limit of 50 emotes");
}

TEST(EmotesEditorLogic, FileTypeBySignatureAndSizeLimit) {
  L10n::choice = AppLocale::en;
  // Padded to exactly the limit, signature included: the limit itself is accepted and one byte
  // more is refused.
  const std::string exact = kPng + std::string(kMaxEmoteBytes - kPng.size(), '\0');
  EXPECT_FALSE(checkEmoteFile("a.png", exact).refusal);
  EXPECT_EQ(checkEmoteFile("a.png", exact).mimeType, "image/png");
  EXPECT_EQ(checkEmoteFile("a.png", exact + "x").refusal, "Emote too big (up to 1 MB).");
  // The .png ending does not help; the content decides.
  EXPECT_EQ(checkEmoteFile("notes.png", "just some text, not a picture").refusal,
            "The emote must be PNG, JPEG, GIF or WebP.");
  struct Case {
    std::string bytes;
    std::string type;
  };
  // The RIFF sample gives its length, 16, because its four zero bytes would otherwise end the
  // string early.
  const std::vector<Case> cases = {
      {std::string("\xff\xd8\xff\xe0", 4), "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
  };
  for (const Case& c : cases) EXPECT_EQ(checkEmoteFile("x.bin", c.bytes).mimeType, c.type);
}

TEST(EmotesEditorLogic, SuggestedNames) {
  struct Case {
    std::string file;
    std::string name;
  };
  // The name stops at the first dot, is lower-cased, and each run of other characters becomes one
  // underscore, with none left at the ends. "x" is below the minimum of 2 and gives nothing; 40
  // letters are cut to 32.
  const std::vector<Case> cases = {
      {"My Cat!.png", "my_cat"},
      {"x.png", ""},
      {"__Party--Time__.tar.gz", "party_time"},
      {std::string(40, 'a') + ".png", std::string(32, 'a')},
      {"Café.gif", "caf"},
  };
  for (const Case& c : cases) EXPECT_EQ(suggestEmoteName(c.file), c.name) << c.file;
}

TEST(EmotesEditorLogic, NamePrompt) {
  L10n::choice = AppLocale::en;
  // Outer blanks are ignored and capitals allowed, but an inner blank is refused.
  EXPECT_TRUE(emoteNameAccepted("  PartyCat "));
  EXPECT_FALSE(emoteNameAccepted("a"));
  EXPECT_FALSE(emoteNameAccepted("has space"));
  // An empty field shows no hint, so the prompt does not open with a complaint.
  EXPECT_FALSE(emoteNameHint(""));
  EXPECT_FALSE(emoteNameHint("good_name"));
  EXPECT_EQ(emoteNameHint("bad-name"), "2 to 32 letters, digits or _");
}

}  // namespace
}  // namespace tolvek
