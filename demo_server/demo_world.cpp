// The demo world's cast and rooms; the rooms' histories are in demo_world_scenes_*.cpp.
#include "demo_world.h"

#include <stdexcept>

#include "base/json.h"
#include "demo_world_conversation.h"
#include "demo_world_scenes.h"
#include "fake_homeserver.h"

namespace tolvek::demo {

namespace {

struct Person {
  const char* username;
  const char* displayName;
  int hue;  // of the avatar
};

// The demo user first; then friends (a direct conversation each), then the others.
constexpr Person kDemoUser = {"demo", "Dani Moreira", 265};
// The order here sets the avatar variants and the order of friendIds. Being listed gives a person
// an account but no conversation: that takes a row in the scenes of addDirectConversations too,
// and a name there that is missing from the cast throws.
constexpr Person kFriends[] = {
    {"ana", "Ana Beatriz", 335},
    {"bruno", "Bruno Tavares", 205},
    {"carla", "Carla Nunes", 28},
    {"diego", "Diego Ramos", 140},
};
constexpr Person kOthers[] = {
    {"elisa", "Elisa Prado", 180},
    {"felipe", "Felipe Araújo", 52},  // asks the demo user to be friends
    {"gabi", "Gabi Santos", 300},
    {"hugo", "Hugo Lins", 95},
};

// Builds the world in one pass. People come first, because later steps look up ids in cast_ by
// user name. Setup events are stamped through tick() and messages through a Conversation's own
// clock; both set hs_.eventTime just before they call the server, so the two clocks can run weeks
// apart without disturbing each other.
class WorldBuilder {
 public:
  WorldBuilder(fake::FakeHomeserver& hs, const DemoWorldOptions& options)
      : hs_(hs), options_(options), random_(options.seed), calendar_{options.nowMs} {}

  // Can be called once per builder, as the result is moved out of world_ at the end.
  DemoWorld build() {
    if (hs_.serverName() != kDemoServerName) throw std::logic_error("the demo world lives on " + std::string(kDemoServerName));
    // The nine people take 09:01 to 09:09, so Ana's room is created at 09:10 and the demo user
    // joins it at 09:13.
    setupTime(35, 9);
    addPeople();
    addDirectConversations();
    addFriendRequest();
    addStudio();
    addTrails();
    // Lets go of the last scripted time, so that events sent after seeding are not stamped with
    // it.
    hs_.eventTime.reset();
    return std::move(world_);
  }

 private:
  // Rooms are set up in the past, a minute apart, before their first message.
  void setupTime(int daysAgo, int hour) { setupClock_ = calendar_.at(daysAgo, hour, 0); }
  void tick() {
    // Advances before stamping: after setupTime(30, 10) the first event is at 10:01. A
    // Conversation may have left eventTime weeks ahead, and this brings it back to the setup
    // clock.
    setupClock_ += 60 * 1000;
    hs_.eventTime = setupClock_;
  }

  // The server gives the full id; cast_ keeps it under the short name that the setup steps and the
  // scenes use.
  void addPerson(const Person& p, const std::string& password, uint32_t variant) {
    tick();
    const std::string id = hs_.addAccount(p.username, password, std::string(p.displayName));
    const Picture avatar = avatarPicture(p.hue, variant);
    hs_.account(id)->avatarUrl = hs_.putMedia(avatar.png, "image/png", std::string(p.username) + ".png");
    cast_.ids[p.username] = id;
  }

  void addPeople() {
    uint32_t variant = 0;
    addPerson(kDemoUser, options_.password, variant++);
    // markRead compares senders with this id, so it is set before any room is written.
    world_.demoUserId = cast_.id(kDemoUser.username);
    // Nobody else signs in: their passwords only have to be unguessable from outside.
    for (const Person& p : kFriends) {
      addPerson(p, "locked-" + std::to_string(random_.next()), variant++);
      world_.friendIds.push_back(cast_.id(p.username));
    }
    for (const Person& p : kOthers) addPerson(p, "locked-" + std::to_string(random_.next()), variant++);
  }

  Conversation conversation(const std::string& roomId) {
    return Conversation(hs_, random_, cast_, calendar_, roomId);
  }

  // A direct room as the client creates it: a trusted private chat with the direct flag.
  std::string directRoom(const std::string& creator, const std::string& other, bool otherJoins) {
    tick();
    const std::string roomId = hs_.createRoom(cast_.id(creator));
    // Both sides get power 100 and anyone else 0. The creator sends the power levels and the
    // invite; the join is the other person's own step, left out for a request that is still open.
    JsonObject power;
    power["users"] = JsonObject{{cast_.id(creator), 100}, {cast_.id(other), 100}};
    power["users_default"] = 0;
    tick();
    hs_.setState(roomId, cast_.id(creator), "m.room.power_levels", "", power);
    JsonObject invite;
    invite["membership"] = "invite";
    invite["is_direct"] = true;
    tick();
    hs_.setState(roomId, cast_.id(creator), "m.room.member", cast_.id(other), invite);
    if (otherJoins) {
      tick();
      hs_.setMembership(roomId, cast_.id(other), "join");
    }
    // Recorded for both sides, also when the other is only invited; addFriendRequest turns these
    // entries into account data.
    directs_[creator].push_back({cast_.id(other), roomId});
    directs_[other].push_back({cast_.id(creator), roomId});
    return roomId;
  }

  void addDirectConversations() {
    using Writer = void (*)(Conversation&);
    // The friend creates the room and the demo user joins it. Ana has to stay first: directRoomIds
    // follows this order, and index 0 below is the room that keeps unread lines.
    const std::pair<const char*, Writer> scenes[] = {
        {"ana", writeDirectWithAna},
        {"bruno", writeDirectWithBruno},
        {"carla", writeDirectWithCarla},
        {"diego", writeDirectWithDiego},
    };
    for (const auto& [friendName, write] : scenes) {
      const std::string roomId = directRoom(friendName, kDemoUser.username, true);
      world_.directRoomIds.push_back(roomId);
      Conversation c = conversation(roomId);
      write(c);
      world_.messages += c.messages();
    }
    // Ana's last two lines are still unread.
    markRead(world_.directRoomIds[0], 2);
    for (size_t i = 1; i < world_.directRoomIds.size(); ++i) markRead(world_.directRoomIds[i], 0);
  }

  void addFriendRequest() {
    // Yesterday evening: the room is created at 20:01 and the invite sent at 20:03. As the demo
    // user does not join, the room is not added to directRoomIds.
    setupTime(1, 20);
    directRoom("felipe", kDemoUser.username, false);
    // Each user's m.direct maps the other person's id to a list of rooms and is sent once, whole,
    // so this has to follow the last directRoom call. The demo user gets five keys, Ana just one.
    for (const auto& [username, rooms] : directs_) {
      JsonObject direct;
      for (const auto& [other, roomId] : rooms) {
        if (!direct.contains(other)) direct[other] = JsonArray{};
        direct[other].as_array().emplace_back(roomId);
      }
      hs_.setAccountData(cast_.id(username), "m.direct", direct);
    }
  }

  // A group room with its members joined and its general channel named.
  std::string group(const std::string& creator, const std::string& name, const std::string& topic,
                    const std::vector<std::string>& members) {
    tick();
    const std::string groupId = hs_.createRoom(cast_.id(creator), name);
    tick();
    hs_.setState(groupId, cast_.id(creator), "m.room.topic", "", JsonObject{{"topic", topic}});
    // The tree starts with the group room itself as its only root channel, named "geral".
    // addCategory reads this state, so it has to be there first.
    JsonObject tree;
    tree["root"] = JsonArray{groupId};
    tree["categories"] = JsonArray{};
    tree["names"] = JsonObject{{groupId, "geral"}};
    tick();
    hs_.setState(groupId, cast_.id(creator), "zentor.channels", "", tree);
    for (const std::string& m : members) {
      tick();
      hs_.setMembership(groupId, cast_.id(m), "join");
    }
    world_.groupIds.push_back(groupId);
    // Kept so that channel() can join the same people to the group's channels.
    groupMembers_[groupId] = members;
    return groupId;
  }

  void addCategory(const std::string& groupId, const std::string& creator, const std::string& categoryId,
                   const std::string& name) {
    // Changes a copy of the current tree and sends it whole, because a new state event replaces
    // the one before it; a tree built from scratch here would lose the entries already present.
    Json tree = hs_.room(groupId)->stateEvent("zentor.channels")->content;
    tree.as_object()["categories"].as_array().push_back(
        JsonObject{{"id", categoryId}, {"name", name}, {"channels", JsonArray{}}});
    tick();
    hs_.setState(groupId, cast_.id(creator), "zentor.channels", "", tree);
  }

  std::string channel(const std::string& groupId, const std::string& creator, const std::string& name,
                      const std::string& kind, std::optional<std::string> categoryId = std::nullopt) {
    tick();
    const std::string id = hs_.createChannel(groupId, cast_.id(creator), name, kind, categoryId);
    // With five members a channel takes six minutes of setup time, one for its creation and one
    // for each join.
    for (const std::string& m : groupMembers_[groupId]) {
      tick();
      hs_.setMembership(id, cast_.id(m), "join");
    }
    (kind == "voice" ? world_.voiceChannelIds : world_.textChannelIds).push_back(id);
    return id;
  }

  void voiceLimit(const std::string& channelId, const std::string& creator, int limit) {
    tick();
    hs_.setState(channelId, cast_.id(creator), "zentor.voice", "", JsonObject{{"limit", limit}});
  }

  template <typename Write>
  void write(const std::string& roomId, Write write, int unread) {
    // A new Conversation knows nothing of earlier clocks, threads or pins, so a room's whole
    // history goes into one call. The read marker is set last because it is counted back from the
    // newest message.
    Conversation c = conversation(roomId);
    write(c);
    world_.messages += c.messages();
    markRead(roomId, unread);
  }

  void addStudio() {
    setupTime(30, 10);
    const std::string g = group("ana", "Estúdio Aurora", "Produto, código e café. Reunião diária às 10h.",
                                {"demo", "bruno", "carla", "gabi", "hugo"});
    const std::string code = channel(g, "ana", "código", "text");
    const std::string design = channel(g, "ana", "design", "text");
    const std::string releases = channel(g, "ana", "lançamentos", "text");
    // Comes before the channels that name "projetos" as their category.
    addCategory(g, "ana", "projetos", "Projetos");
    const std::string desktop = channel(g, "ana", "app-desktop", "text", std::string("projetos"));
    voiceLimit(channel(g, "ana", "Sala de reunião", "voice"), "ana", 8);
    channel(g, "ana", "Foco", "voice", std::string("projetos"));

    // This writer also needs the random source, hence the lambda. The last argument is the number
    // of messages from others left unread.
    write(g, [&](Conversation& c) { writeStudioGeneral(c, random_); }, 3);
    write(code, writeStudioCode, 0);
    write(design, writeStudioDesign, 0);
    write(releases, writeStudioReleases, 0);
    write(desktop, writeStudioDesktopApp, 4);
  }

  void addTrails() {
    setupTime(28, 19);
    const std::string g = group("diego", "Trilhas de Domingo", "Roteiros, caronas e fotos das trilhas do fim de semana.",
                                {"demo", "elisa", "carla", "hugo"});
    const std::string routes = channel(g, "diego", "roteiros", "text");
    const std::string photos = channel(g, "diego", "fotos", "text");
    voiceLimit(channel(g, "diego", "Resenha", "voice"), "diego", 10);

    write(g, [&](Conversation& c) { writeTrailsGeneral(c, random_); }, 5);
    write(routes, writeTrailsRoutes, 0);
    write(photos, writeTrailsPhotos, 2);
  }

  // The demo user has read the room up to its last `unread` messages from others.
  void markRead(const std::string& roomId, int unread) {
    // Walks back from the newest event. Reactions and pins are passed over; edits and thread
    // messages count as messages. A message of the demo user ends the walk, so fewer may stay
    // unread than asked: with own, ana, ana and unread 2 the marker lands on "own", but with ana,
    // own, ana only the last line stays unread.
    const fake::Room* room = hs_.room(roomId);
    const std::string& me = world_.demoUserId;
    std::optional<std::string> readUpTo;
    int skipped = 0;
    for (auto it = room->timeline.rbegin(); it != room->timeline.rend(); ++it) {
      if (it->type != "m.room.message") continue;
      if (it->sender != me && skipped < unread) {
        ++skipped;
        continue;
      }
      readUpTo = it->eventId;
      break;
    }
    // When the walk runs out of messages, no marker is set and the whole room stays unread.
    if (readUpTo) hs_.setReadMarkers(room->roomId, me, readUpTo, readUpTo);
  }

  fake::FakeHomeserver& hs_;
  // A reference, so the options must outlive build(); seedDemoWorld creates and uses the builder
  // within one expression.
  const DemoWorldOptions& options_;
  // One stream serves the setup and the scenes: an extra draw anywhere changes the numbers of
  // everything after it.
  DemoRandom random_;
  DemoCalendar calendar_;
  DemoCast cast_;
  DemoWorld world_;
  int64_t setupClock_ = 0;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> directs_;  // user -> (other, room)
  std::map<std::string, std::vector<std::string>> groupMembers_;                      // joined besides the creator
};

}  // namespace

DemoWorld seedDemoWorld(fake::FakeHomeserver& hs, const DemoWorldOptions& options) {
  return WorldBuilder(hs, options).build();
}

}  // namespace tolvek::demo
