// A parsed document that owns the memory its values live in: how /sync answers are read.
#pragma once

#include <memory>
#include <string_view>

#include "base/json.h"

namespace tolvek {

// A document parsed into an arena that the document alone owns (a /sync answer): its values
// point at the arena without counting references, which makes building the tree and dropping
// it far cheaper than with parseJsonLarge, and the arena goes back as soon as the document goes.
// Values are read in place while the document lives. A plain copy of one of its values
// (Json x = v) shares the arena and must not outlive the document: what is kept is copied with a
// storage of its own, Json(v, {}).
class JsonDocument {
 public:
  JsonDocument(JsonDocument&& other) noexcept = default;
  // Moving a value between arenas would copy it: documents are moved, never assigned.
  JsonDocument& operator=(JsonDocument&&) = delete;
  ~JsonDocument();

  const Json& root() const { return root_; }
  Json& root() { return root_; }

 private:
  friend JsonDocument parseJsonDocument(std::string_view text);
  JsonDocument(std::unique_ptr<boost::json::memory_resource> arena, Json&& root)
      : arena_(std::move(arena)), root_(std::move(root)) {}

  std::unique_ptr<boost::json::memory_resource> arena_;
  Json root_;  // after arena_: goes first
};

// Before a large text (from 256 KiB on) is read into the model: grows the heap's free top to hold
// what will be built from it, in huge pages where the system gives them, and keeps glibc from
// trimming it back (each fresh page would cost a fault on first touch). The document parsers call
// it; nothing else needs to.
void jsonHeapRoomFor(size_t textSize);
// Asks for huge pages (2 MiB, where the system gives them) for the whole pages inside a block not
// yet touched: a large buffer then costs a fault per 2 MiB instead of one per 4 KiB.
void jsonAdviseHugePages(const void* block, size_t size);

// Parses text as parseJsonLarge does (same values, same mending, same errors) into a document.
JsonDocument parseJsonDocument(std::string_view text);

}  // namespace tolvek
