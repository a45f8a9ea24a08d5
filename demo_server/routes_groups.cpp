// FakeHomeserver: groups of channels: channels and categories in the group's "zentor.channels" tree.
#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

namespace {

// The group's tree as the "zentor.channels" state holds it: root, categories, names.
Json channelTree(const Room& group) {
  // The result is a copy, so edits to it change nothing until the caller writes the tree back with
  // setState. A group without the state, or with content that is not an object, gets a default
  // tree whose root lists the group room's own id, which stands for the general channel.
  if (const Event* e = group.stateEvent("zentor.channels"); e && e->content.is_object()) return e->content;
  return JsonObject{{"root", JsonArray{group.roomId}}, {"categories", JsonArray{}}, {"names", JsonObject{}}};
}

// The array under a key of the tree, made empty when missing or not an array.
JsonArray& arrayAt(Json& tree, std::string_view key) {
  JsonObject& o = tree.as_object();
  // A value of the wrong type is replaced rather than refused, so callers can append or iterate
  // without checking. This can add a key to the tree, even on a plain lookup.
  if (!o.contains(key) || !o[key].is_array()) o[key] = JsonArray{};
  return o[key].as_array();
}

// Removes every occurrence of a string from a list.
void eraseString(JsonArray& list, const std::string& id) {
  for (auto it = list.begin(); it != list.end();) {
    if (it->is_string() && it->get_string() == id) {
      // erase returns the element after the removed one, so the loop must not advance here. With
      // ["a", "a", "b"] and "a", both copies go and the loop ends after "b".
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

// The category of an id in the tree, or null.
JsonObject* findCategory(Json& tree, const std::string& id) {
  // The pointer handed back leads into the caller's tree, so writing through it edits that tree.
  // It holds only while the list of categories is left unchanged.
  for (Json& c : arrayAt(tree, "categories")) {
    // An entry without an id does not match, not even when the id sought is empty.
    if (c.is_object() && optString(c, "id") == id) return &c.as_object();
  }
  return nullptr;
}

}  // namespace

// Makes a channel as a room of its own, then lists it in the group's tree. An unknown group or
// category throws before the room is created, so a failed call leaves no stray room behind.
std::string FakeHomeserver::createChannel(const std::string& groupId, const std::string& creator,
                                          const std::string& name, const std::string& kind,
                                          std::optional<std::string> categoryId) {
  Room* group = room(groupId);
  if (!group) throw std::runtime_error("fake homeserver: no room " + groupId);
  // Once the new room is made, the code below goes by this copy of the id and no longer touches
  // the group pointer.
  const std::string gid = group->roomId;
  Json tree = channelTree(*group);
  JsonArray* target = &arrayAt(tree, "root");
  if (categoryId) {
    JsonObject* c = findCategory(tree, *categoryId);
    if (!c) throw std::runtime_error("fake homeserver: no category " + *categoryId);
    // The list is put in place before its address is taken, since adding a key to the category
    // could move its values.
    if (!c->contains("channels") || !(*c)["channels"].is_array()) (*c)["channels"] = JsonArray{};
    // Replaces the pointer to the root list, so a channel goes either to the top level or into one
    // category, not both.
    target = &(*c)["channels"].as_array();
  }
  // The type, kind and parent go in as creation content, so the room has them from its create
  // event on. The false makes the room private.
  const std::string id = createRoomWith(newRoomId(), creator, name, false,
                                        std::nullopt,
                                        JsonObject{{"type", "zentor.channel"}, {"zentor.kind", kind}, {"zentor.parent", gid}});
  // The channel points back to its group here, and the group's tree names the channel below. Both
  // links use the same ids and have to agree.
  setState(id, creator, "m.space.parent", gid, JsonObject{{"canonical", true}});
  target->emplace_back(id);
  // The target pointer leads into this local tree, so the new id reaches the group's state only
  // through this write.
  setState(gid, creator, "zentor.channels", "", tree);
  return id;
}

// The routes that edit the tree share one pattern: check membership, take a copy of the tree,
// change the copy, and store it whole under the empty state key. Refusals return before the store,
// so a failed request leaves the tree as it was.
void FakeHomeserver::Impl::installGroupRoutes() {
  // Groups: the caller must have joined the group room. Changes land in its "zentor.channels".
  auto groupOf = [this](RecordedRequest& req, Account& a, std::optional<Reply>& refusal) {
    // A null room means that the refusal has been filled in, which is why the handlers dereference
    // it without a further check.
    return joinedRoom(req.params[0], a, refusal);
  };

  addAuthed("POST", productPath("/groups/{}/channels"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = objectBody(req);
    if (!body) return badJson();
    // A body without a kind makes a text channel.
    const std::string kind = optString(*body, "kind").value_or("text");
    if (kind != "text" && kind != "voice") return Reply::error(400, "M_INVALID_PARAM", "Tipo de canal inválido");
    auto category = optString(*body, "category_id");
    if (category) {
      Json tree = channelTree(*group);
      // Checked before createChannel, which throws on an unknown category; here the client gets a
      // 404 instead.
      if (!findCategory(tree, *category)) return Reply::error(404, "M_NOT_FOUND", "Categoria não encontrada");
    }
    std::string id =
        hs.createChannel(group->roomId, a.userId, optString(*body, "name").value_or(""), kind, category);
    return Reply::ok(JsonObject{{"room_id", id}});
  });

  addAuthed("POST", productPath("/groups/{}/categories"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = objectBody(req);
    if (!body) return badJson();
    Json tree = channelTree(*group);
    std::string id = nextId("cat");
    // The new category goes last and starts with an empty channel list.
    arrayAt(tree, "categories")
        .push_back(JsonObject{{"id", id}, {"name", optString(*body, "name").value_or("")}, {"channels", JsonArray{}}});
    hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
    return Reply::ok(JsonObject{{"id", id}});
  });

  addAuthed("PATCH", productPath("/groups/{}/channels/{}"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = objectBody(req);
    if (!body) return badJson();
    const std::string name = optString(*body, "name").value_or("");
    if (req.params[1] == group->roomId) {
      // The general channel is the group room itself: its name lives in the tree.
      Json tree = channelTree(*group);
      if (!tree.as_object().contains("names") || !tree.as_object()["names"].is_object()) {
        tree.as_object()["names"] = JsonObject{};
      }
      // Renaming the general channel changes this entry and leaves the group room's own
      // m.room.name alone.
      tree.as_object()["names"].as_object()[group->roomId] = name;
      hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
      return Reply::ok(JsonObject{});
    }
    Room* channel = hs.room(req.params[1]);
    if (!channel) return Reply::error(404, "M_NOT_FOUND", "Sala não encontrada");
    // Other channels are rooms of their own, so their name is ordinary room state and the tree is
    // not written.
    hs.setState(channel->roomId, a.userId, "m.room.name", "", JsonObject{{"name", name}});
    return Reply::ok(JsonObject{});
  });

  addAuthed("DELETE", productPath("/groups/{}/channels/{}"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    Json tree = channelTree(*group);
    // Only the listing goes: the id is taken out of the root and of the categories, while the
    // channel's room and its history stay.
    eraseString(arrayAt(tree, "root"), req.params[1]);
    for (Json& c : arrayAt(tree, "categories")) {
      // A category without a channel list is passed over, so that looking into it does not add
      // one.
      if (c.is_object() && c.as_object().contains("channels") && c.as_object()["channels"].is_array()) {
        eraseString(c.as_object()["channels"].as_array(), req.params[1]);
      }
    }
    hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
    return Reply::ok(JsonObject{});
  });

  addAuthed("PATCH", productPath("/groups/{}/categories/{}"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = objectBody(req);
    if (!body) return badJson();
    Json tree = channelTree(*group);
    // The pointer leads into the local tree, so the new name below is part of what setState
    // stores.
    JsonObject* c = findCategory(tree, req.params[1]);
    if (!c) return Reply::error(404, "M_NOT_FOUND", "Categoria não encontrada");
    (*c)["name"] = optString(*body, "name").value_or("");
    hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
    return Reply::ok(JsonObject{});
  });

  // A deleted category's channels move to the top level.
  addAuthed("DELETE", productPath("/groups/{}/categories/{}"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    Json tree = channelTree(*group);
    JsonArray& categories = arrayAt(tree, "categories");
    for (auto it = categories.begin(); it != categories.end(); ++it) {
      // Entries that are not objects or have another id are skipped; the first match is handled
      // and ends the request.
      if (!it->is_object() || optString(*it, "id") != req.params[1]) continue;
      JsonArray moved;
      // The channel ids are copied out first, because the erase destroys the category that holds
      // them.
      if (const JsonArray* channels = optArray(*it, "channels")) moved = *channels;
      categories.erase(it);
      // The ids keep their order and go after the present top level: root [g] and a category with
      // [x, y] give [g, x, y].
      for (Json& id : moved) arrayAt(tree, "root").push_back(std::move(id));
      hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
      // The erase has invalidated the iterator, so the loop must not go on from here.
      return Reply::ok(JsonObject{});
    }
    return Reply::error(404, "M_NOT_FOUND", "Categoria não encontrada");
  });

  // The client sends the tree without names; the server keeps its own.
  addAuthed("PUT", productPath("/groups/{}/structure"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = objectBody(req);
    // Both lists are required. Taking a missing one as empty would wipe that part of the tree.
    if (!body || !optArray(*body, "root") || !optArray(*body, "categories")) return badJson();
    // Starting from the stored tree keeps its names and other keys; just the two lists are
    // replaced, and a "names" in the body is ignored.
    Json tree = channelTree(*group);
    tree.as_object()["root"] = *optArray(*body, "root");
    tree.as_object()["categories"] = *optArray(*body, "categories");
    hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
    return Reply::ok(JsonObject{});
  });
}

}  // namespace tolvek::fake
