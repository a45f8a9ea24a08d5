// FakeHomeserver: call regions with their probes, and call tokens.
#include <algorithm>

#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// The path must match the "/_probe/{}" route below, which takes the last part as the region id.
std::string FakeHomeserver::probeUrl(const std::string& regionId) const {
  return baseUrl() + "/_probe/" + regionId;
}

void FakeHomeserver::Impl::installCallRoutes() {
  // Probes answer after their region's delay, or never.
  addBuiltin("GET", "/_probe/{}", [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    for (const CallRegion& region : hs.callRegions) {
      if (region.id != req.params[0]) continue;
      // A region set not to answer leaves the request open instead of sending an error, so a
      // client's own timeout can be tested.
      if (!region.probeAnswers) return Reply::hanging();
      return Reply::delayed(region.probeDelayMs, Reply::text(200, "ok"));
    }
    return Reply::error(404, "M_NOT_FOUND", "Região desconhecida");
  });

  addAuthed("GET", productPath("/rtc/regions"), [this](RecordedRequest&, Account&) {
    JsonArray regions;
    for (const CallRegion& r : hs.callRegions) {
      // Both addresses are built from the region id: the call server's address plus "/" and the
      // id, and the probe address on this server.
      regions.push_back(JsonObject{{"id", r.id},
                                   {"name", r.name},
                                   {"url", hs.callServerUrl + "/" + r.id},
                                   {"probe_url", hs.probeUrl(r.id)}});
    }
    return Reply::ok(JsonObject{{"regions", std::move(regions)}});
  });

  // A token for a joined room; a null region lets the server pick its first one.
  addAuthed("POST", productPath("/rtc/token"), [this](RecordedRequest& req, Account& a) {
    auto body = objectBody(req);
    if (!body) return badJson();
    std::optional<Reply> refusal;
    Room* r = joinedRoom(optString(*body, "room_id").value_or(""), a, refusal);
    // joinedRoom gives null when it refuses and puts the answer in refusal. A missing room_id is
    // passed on as an empty string.
    if (!r) return *refusal;
    // This check must come before front() below, which is undefined for an empty list.
    if (hs.callRegions.empty()) return Reply::error(400, "M_UNKNOWN", "Este servidor não tem voz configurada");
    const Json* asked = field(*body, "region");
    std::string region = hs.callRegions.front().id;
    // An absent region and an explicit null both keep the first region chosen above. A value that
    // is not a string is a malformed body, while an unlisted id is an invalid parameter.
    if (asked && !asked->is_null()) {
      if (!asked->is_string()) return badJson();
      region = std::string(sv(asked->get_string()));
      const bool known = std::any_of(hs.callRegions.begin(), hs.callRegions.end(),
                                     [&](const CallRegion& c) { return c.id == region; });
      if (!known) return Reply::error(400, "M_INVALID_PARAM", "Região desconhecida");
    }
    // The number from nextId makes each token different, even for the same user and region. With
    // the counter at 8 and the user "ana", the token is "rtc_t9_ana".
    return Reply::ok(JsonObject{{"url", hs.callServerUrl + "/" + region},
                                {"token", "rtc_" + nextId("t") + "_" + a.username},
                                {"region", region}});
  });
}

}  // namespace tolvek::fake
