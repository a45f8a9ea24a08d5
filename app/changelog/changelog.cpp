/*
 * Loads the release notes from JSON files and turns them into checked values, throwing FormatError
 * when a rule is broken. The Changelog coroutines read a file, parse it and pass it to parseIndex
 * or ChangelogEntry::fromJson, which builds its items through ChangeItem::fromJson. parseVersion
 * decides what counts as a version for the index, the entries and the file names alike, and
 * compareVersions gives the index its order.
 */
#include "changelog/changelog.h"

#include <glib.h>

#include <algorithm>
#include <charconv>

#include "base/files.h"
#include "base/text.h"

namespace tolvek {

std::string_view changeKindKey(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::added: return "new";
    case ChangeKind::improved: return "improvements";
    case ChangeKind::fixed: return "fixes";
  }
  // Reached only by a value outside the enum.
  return "new";
}

std::optional<std::vector<int64_t>> parseVersion(std::string_view text) {
  std::string t = trimmed(text);
  std::string_view core(t);
  // Whatever follows the first plus sign is dropped without a check, and a text that starts with
  // one has no numbers left and is refused.
  if (auto plus = core.find('+'); plus != std::string_view::npos) core = core.substr(0, plus);
  if (core.empty()) return std::nullopt;
  std::vector<int64_t> out;
  size_t start = 0;
  while (true) {
    const size_t dot = core.find('.', start);
    const std::string_view piece = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // The empty test refuses "1..2" and "1.", the end test refuses "1.4b", and ec reports a number
    // too large for int64_t. from_chars also reads a minus sign, so "-1" needs the test for
    // negatives.
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size() || n < 0) return std::nullopt;
    out.push_back(n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// An unreadable version ranks below a readable one, and two unreadable ones are equal, so the
// order holds for arbitrary text.
int compareVersions(std::string_view a, std::string_view b) {
  auto va = parseVersion(a), vb = parseVersion(b);
  if (!va && !vb) return 0;
  if (!va) return -1;
  if (!vb) return 1;
  const size_t n = std::max(va->size(), vb->size());
  for (size_t i = 0; i < n; ++i) {
    // Missing numbers count as zero: 1.2 against 1.2.1 compares 0 with 1 in the third place and
    // gives -1.
    const int64_t x = i < va->size() ? (*va)[i] : 0, y = i < vb->size() ? (*vb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::vector<std::string> parseIndex(const Json& value) {
  const JsonArray* list = optArray(value, "versions");
  const FormatError bad("changelog: index.json sem \"versions\" válido");
  if (!list) throw bad;
  std::vector<std::string> out;
  for (const Json& v : *list) {
    if (!v.is_string() || !parseVersion(sv(v.as_string()))) throw bad;
    std::string text(sv(v.as_string()));
    // Duplicates are matched by their text, so "1.2" and "1.2.0" both stay. They compare as equal,
    // and the stable sort below leaves them in file order.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return compareVersions(a, b) > 0;
  });
  return out;
}

ChangeItem ChangeItem::fromJson(const Json& value, const std::string& location) {
  if (!value.is_object()) throw FormatError(location + ": item não é objeto");
  ChangeItem item;
  // The pairs point at the item's own fields, so one loop checks and fills all four and the error
  // can name the key.
  for (auto [key, slot] : {std::pair{"title_pt", &item.titlePt}, std::pair{"body_pt", &item.bodyPt},
                           std::pair{"title_en", &item.titleEn}, std::pair{"body_en", &item.bodyEn}}) {
    auto text = optString(value, key);
    // A text of nothing but white space counts as empty.
    if (!text || trimmed(*text).empty()) throw FormatError(location + ": \"" + key + "\" ausente ou vazio");
    *slot = trimmed(*text);
  }
  return item;
}

namespace {

// A calendar date GLib accepts, from "YYYY-MM-DD".
bool readDate(const std::string& text, int& year, int& month, int& day) {
  // The shape is checked before the conversions because std::stoi throws on text without digits
  // and would accept a sign or leading spaces.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!g_ascii_isdigit(text[i])) return false;
  year = std::stoi(text.substr(0, 4));
  month = std::stoi(text.substr(5, 2));
  day = std::stoi(text.substr(8, 2));
  // Refuses days the calendar lacks, such as 2026-02-30.
  return g_date_valid_dmy(GDateDay(day), GDateMonth(month), GDateYear(year));
}

}  // namespace

ChangelogEntry ChangelogEntry::fromJson(const Json& value) {
  if (!value.is_object()) throw FormatError("changelog: raiz não é objeto");
  ChangelogEntry entry;
  const std::string shown = optString(value, "version").value_or("");
  if (!optString(value, "version") || !parseVersion(shown))
    throw FormatError("changelog: \"version\" inválida: " + shown);
  entry.version = shown;
  // The build number has to be an integer, but the entry does not keep it.
  if (!optInt(value, "build")) throw FormatError(shown + ": \"build\" não é inteiro");
  const std::string date = optString(value, "date").value_or("");
  if (!readDate(date, entry.year, entry.month, entry.day))
    throw FormatError(shown + ": \"date\" não é AAAA-MM-DD: " + date);
  // The art name may be left out; once the key is present it must be a non-empty string.
  if (const Json* art = field(value, "art")) {
    if (!art->is_string() || art->as_string().empty()) throw FormatError(shown + ": \"art\" inválida");
    entry.art = std::string(sv(art->as_string()));
  }
  const JsonObject* sections = optObject(value, "sections");
  if (!sections) throw FormatError(shown + ": \"sections\" ausente");
  // Gathers the unknown keys before failing, so one error names them all, as in "foo, bar".
  std::string unknown;
  for (const auto& kv : *sections) {
    // The key's own characters: sv() takes a JSON string, and would view a temporary copy here.
    const std::string_view key(kv.key().data(), kv.key().size());
    if (key == "new" || key == "improvements" || key == "fixes") continue;
    unknown += (unknown.empty() ? "" : ", ") + std::string(key);
  }
  if (!unknown.empty()) throw FormatError(shown + ": seção desconhecida " + unknown);
  // Sections are read in the order of kChangeKinds, not of the file. A missing one leaves its list
  // empty, and size_t(kind) picks the list, so the array needs a place for each kind.
  for (ChangeKind kind : kChangeKinds) {
    const std::string key(changeKindKey(kind));
    auto it = sections->find(key);
    if (it == sections->end()) continue;
    if (!it->value().is_array()) throw FormatError(shown + ": \"" + key + "\" não é lista");
    size_t i = 0;
    for (const Json& item : it->value().as_array())
      entry.sections[size_t(kind)].push_back(ChangeItem::fromJson(item, shown + " " + key + "[" + std::to_string(i++) + "]"));
  }
  return entry;
}

Task<std::vector<std::string>> Changelog::index() const {
  std::string text = co_await readFile(root_ / "assets" / "changelog" / "index.json");
  co_return parseIndex(parseJson(text));
}

Task<ChangelogEntry> Changelog::entry(std::string version) const {
  // The version names a file: it must stay a plain name in the notes folder.
  const std::string name = version + ".json";
  // parseVersion ignores what follows a plus sign, so the whole file name needs a check of its own
  // before it joins the path.
  if (!parseVersion(version) || !isSafeFileName(name)) throw FormatError("changelog: \"version\" inválida: " + version);
  std::string text = co_await readFile(root_ / "assets" / "changelog" / name);
  co_return ChangelogEntry::fromJson(parseJson(text));
}

// The list is taken by value, so the coroutine keeps it alive across the awaits. The Changelog
// itself must outlive the task, since entry reads root_. The result has the order of the given
// versions.
Task<std::vector<ChangelogEntry>> Changelog::entries(std::vector<std::string> versions) const {
  // One after another: the files are small, and the first failure ends the load with nothing
  // left running.
  std::vector<ChangelogEntry> out;
  for (const std::string& v : versions) out.push_back(co_await entry(v));
  co_return out;
}

}  // namespace tolvek
