/*
 * Turns the JSON form of a grammar into a graph of Mode objects and answers simple questions about
 * it. A Reader first indexes the bodies under the top object's "refs", then reads modes
 * recursively, giving each ref key one shared Mode so that modes can be shared and can point back
 * to themselves. Child modes go into typed members and other keys are copied into Mode::fields,
 * where field and flag read them. Because the result may contain cycles, a walk over it has to
 * remember where it has been, as subLanguagesOf does.
 */
#include "core/highlight/grammar.h"

#include <boost/json/parse.hpp>
#include <boost/json/string.hpp>

#include <functional>
#include <stdexcept>

namespace tolvek {

namespace json = boost::json;

// A missing key and a key holding null give the same answer here; code that has to tell them apart
// must look in fields itself.
const json::value* Mode::field(std::string_view key) const {
  auto it = fields.find(key);
  if (it == fields.end() || it->value().is_null()) return nullptr;
  return &it->value();
}

// Follows JavaScript truthiness: "" and 0 are false, while an array or object is true even when
// empty.
bool Mode::flag(std::string_view key) const {
  const json::value* v = field(key);
  if (!v) return false;
  if (v->is_bool()) return v->as_bool();
  if (v->is_string()) return !v->as_string().empty();
  if (v->is_number()) return v->to_number<double>() != 0;
  return true;
}

std::optional<std::string> patternSource(const json::value& v) {
  if (v.is_string()) return std::string(v.as_string());
  if (v.is_object()) {
    if (auto* re = v.as_object().if_contains("re"); re && re->is_string()) return std::string(re->as_string());
  }
  return std::nullopt;
}

namespace {

// Serves one grammar: refBodies_ points into the JSON object given to the constructor, so that
// object has to outlive the Reader, and refs_ holds the modes already made from those bodies.
class Reader {
 public:
  explicit Reader(const json::object& top) {
    if (auto* refs = top.if_contains("refs"); refs && refs->is_object()) {
      for (const auto& [key, value] : refs->as_object()) {
        if (!value.is_object()) throw std::invalid_argument("grammar ref is not a mode");
        refBodies_[std::string(key)] = &value.as_object();
      }
    }
  }

  ModePtr read(const json::object& body) {
    auto mode = std::make_shared<Mode>();
    fill(*mode, body);
    return mode;
  }

 private:
  ModePtr resolve(const json::value& v) {
    if (!v.is_object()) throw std::invalid_argument("a child mode is not an object");
    const auto& obj = v.as_object();
    // An object counts as a reference when "ref" is its sole key; with further keys it is read as
    // an ordinary mode. A numeric ref is turned into text to match the object's keys, so 3 finds
    // "3".
    if (auto* ref = obj.if_contains("ref"); ref && obj.size() == 1) {
      const std::string key = ref->is_string() ? std::string(ref->as_string()) : std::to_string(ref->to_number<long>());
      if (auto it = refs_.find(key); it != refs_.end()) return it->second;
      auto body = refBodies_.find(key);
      if (body == refBodies_.end()) throw std::invalid_argument("unknown grammar ref " + key);
      auto mode = std::make_shared<Mode>();
      refs_[key] = mode;  // before filling, so cycles meet the same object
      fill(*mode, *body->second);
      return mode;
    }
    return read(obj);
  }

  void fill(Mode& mode, const json::object& body) {
    for (const auto& [key, value] : body) {
      if (key == "contains") {
        std::vector<ModeChild> children;
        if (value.is_array()) {
          for (const auto& c : value.as_array()) {
            // "self" is stored as a flag with a null mode, so code that walks the children must
            // expect null pointers.
            if (c.is_string() && c.as_string() == "self") children.push_back({nullptr, true});
            else children.push_back({resolve(c), false});
          }
        }
        // A "contains" that is not a list becomes a present but empty list, whereas "variants" of
        // the wrong kind stays unset.
        mode.contains = std::move(children);
      } else if (key == "variants") {
        if (value.is_array()) {
          std::vector<ModePtr> variants;
          for (const auto& c : value.as_array()) variants.push_back(resolve(c));
          mode.variants = std::move(variants);
        }
      } else if (key == "starts") {
        // Records that the key was written even when its value is null, which a null starts
        // pointer alone could not show.
        mode.startsSet = true;
        mode.starts = value.is_null() ? nullptr : resolve(value);
      } else if (key == "frozen") {
        mode.frozen = value.is_bool() && value.as_bool();
      } else if (key == "refs") {
        // The constructor has already indexed the top object's refs; a "refs" key deeper in the
        // tree is skipped without being indexed.
        continue;
      } else {
        mode.fields[key] = value;
      }
    }
  }

  std::map<std::string, const json::object*> refBodies_;
  std::map<std::string, ModePtr> refs_;
};

}  // namespace

GrammarPtr grammarFromJson(const json::object& top) {
  Reader reader(top);
  return reader.read(top);
}

GrammarPtr parseGrammar(std::string_view text) {
  json::value v = json::parse(text);
  if (!v.is_object()) throw std::invalid_argument("a grammar is a JSON object");
  return grammarFromJson(v.as_object());
}

std::vector<std::string> subLanguagesOf(const GrammarPtr& grammar) {
  std::vector<std::string> names;
  std::set<const Mode*> visited;
  auto note = [&](const std::string& name) {
    for (const auto& n : names) {
      if (n == name) return;
    }
    names.push_back(name);
  };
  std::function<void(const ModePtr&)> walk = [&](const ModePtr& mode) {
    // Stops at the null mode of a "self" entry and at a mode met before; without the visited set a
    // cyclic grammar would recurse without end.
    if (!mode || !visited.insert(mode.get()).second) return;
    if (const json::value* sub = mode->field("subLanguage")) {
      if (sub->is_string()) note(std::string(sub->as_string()));
      else if (sub->is_array()) {
        for (const auto& s : sub->as_array()) {
          if (s.is_string()) note(std::string(s.as_string()));
        }
      }
    }
    if (mode->contains) {
      for (const auto& c : *mode->contains) walk(c.mode);
    }
    if (mode->variants) {
      for (const auto& v : *mode->variants) walk(v);
    }
    walk(mode->starts);
  };
  walk(grammar);
  return names;
}

}  // namespace tolvek
