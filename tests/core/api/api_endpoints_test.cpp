// The endpoint catalogue against the recorder: method, path as sent, query order, body text
// (so key order) and the record read back from a scripted answer.
#include <functional>
#include <sstream>

#include "support/api_test_util.h"
#include "base/text.h"
#include "core/model/group_structure.h"
#include "core/model/media_policy.h"
#include "core/model/people.h"

namespace tolvek {
namespace {

// Turns a table of API calls into tests: each catalogue entry runs one call against a scripted
// home server and compares the request on the wire and the value read back. The describe overloads
// flatten records into "|"-separated text, so one string comparison covers a whole record. Both
// fixtures use the recorder hs, whose request list and scripted answers are shared state, so a
// test that counts requests clears the list before it reuses the recorder. Further tests cover
// answers that must be refused, the shapes of invite link lists, the names People picks up from
// answers, and registration, where a 401 leads to a second request carrying an auth object.
std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }
std::string opt(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "-"; }
// The brackets keep an empty list visible as "[]", distinct from the "-" that opt gives for an
// absent value.
std::string joined(const std::vector<std::string>& v) { return "[" + join(v, ",") + "]"; }

std::string describe(const Session& s) {
  return s.homeserver + "|" + s.userId + "|" + s.deviceId + "|" + s.accessToken + "|" + opt(s.username) + "|" +
         (s.emailVerified ? "verified" : "unverified") + "|" + opt(s.email);
}
// Uses and limit are joined as "2/5". The text before the redeemers ends in "|", so a code nobody
// has redeemed still ends with that bar, as in "C2|-|0/0|inactive|-|".
std::string describe(const AdminInviteCode& c) {
  std::string out = c.code + "|" + opt(c.label) + "|" + std::to_string(c.uses) + "/" + std::to_string(c.maxUses) +
                    "|" + (c.active ? "active" : "inactive") + "|" + opt(c.createdByUsername) + "|";
  // Each redeemer closes with ";", so two of them cannot run together in the expected text.
  for (const Member& m : c.redeemedBy) out += m.userId + "=" + opt(m.username) + ";";
  return out;
}
std::string describe(const AdminUserHit& h) {
  return h.userId + "|" + opt(h.displayname) + "|" + opt(h.username) + "|" + joined(h.badges) + "|" +
         (h.isBot ? "bot" : "user");
}
// Expiry and limit are optional and show "-" when absent; the use count is a plain number and
// shows 0.
std::string describe(const InviteLink& l) {
  return l.code + "|" + l.url + "|" + opt(l.expiresTs) + "|" + opt(l.maxUses) + "|" + std::to_string(l.uses);
}
std::string describe(const UserHit& h) {
  return h.userId + "|" + opt(h.displayName) + "|" + opt(h.avatarUrl) + "|" + opt(h.username) + "|" +
         joined(h.badges) + "|" + (h.isBot ? "bot" : "user");
}
// Wraps each record in braces, so the number of records and their borders are part of the
// comparison, and an empty list gives "". A describe overload for a new type has to be declared
// above this template: argument-dependent lookup does not search the unnamed namespace these
// overloads live in.
template <typename T>
std::string describeAll(const std::vector<T>& items) {
  std::string out;
  for (const auto& i : items) out += "{" + describe(i) + "}";
  return out;
}

// Values for the coroutine lambdas below, built outside them (GCC 12 cannot compile braced
// lists of string literals inside a coroutine).
JsonObject obj(std::string_view text) { return parseJson(text).as_object(); }
// The order of the text is kept: "b,a" gives b, then a, which setMyBadges must send in that same
// order.
std::vector<std::string> strs(std::string_view csv) { return split(csv, ","); }
// The group's own id sits in the root list beside "!a:s", and category k1 holds "!b:s". The names
// are a separate map, and the expected body of putGroupStructure has no trace of them.
GroupStructure sampleStructure() {
  return GroupStructure("!g:s", std::vector<std::string>{"!g:s", "!a:s"},
                        std::vector<GroupCategory>{GroupCategory{"k1", "Texto", {"!b:s"}}},
                        GroupStructure::Names{{"!g:s", "geral"}, {"!a:s", "lobby"}});
}
// Fills the fields by position, in the order scope, id, q, from, order, sender, before, after,
// has. The two numbers are neighbours of the same type, so swapping them would still compile; the
// expected query, with before=200 and after=100, would catch it. No limit is given, yet the query
// carries limit=25.
Api::SearchQuery fullQuery() {
  return Api::SearchQuery{"group", std::string("!g:s"), "x", std::string("f1"), "relevant", std::string("@a:s"),
                          int64_t{200}, int64_t{100}, std::string("image")};
}

using Call = std::function<Task<std::string>(Api&, std::string)>;

// One row of the catalogue. The call receives both a signed-in client and the base URL, because
// the static sign-in and sign-up calls need the URL and the others need the client. Rows are
// filled by position, so a new field belongs at the end with a default, or every row has to
// change.
struct EndpointCase {
  std::string name;
  Call call;
  std::string method;
  // Percent-encoded just as it goes over the wire. The same text also yields the route for the
  // scripted answer, through routeOf.
  std::string rawPath;
  std::string query;  // raw query text
  std::string body;   // exact body text; "" for none
  Json answer;        // scripted answer
  // The word BASE in this text is replaced by the server's base URL before the comparison, so it
  // cannot be used as ordinary expected text.
  std::string result;
  // States whether the request must carry an authorization header. The calls made before sign-in
  // set it to false.
  bool authed = true;
};

// A std::string rather than a character array, so that kZ + "/path" in the rows below
// concatenates.
const std::string kZ = "/_matrix/client/unstable/zentor";

// Builds the rows afresh on each call. Many scripted answers contain a wrong-typed or missing
// member on purpose, so the expected result also records how lenient the reader is.
std::vector<EndpointCase> catalogue() {
  // Shared by login and signupActivate, which must read a session the same way. The explicit false
  // for the e-mail flag is what makes the result say "unverified".
  const Json session = JsonObject{{"user_id", "@bob:s"},       {"device_id", "DV"},
                                  {"access_token", "tk"},       {"zentor.username", "bob"},
                                  {"zentor.email", "b@x.org"},  {"zentor.email_verified", false}};
  // Two irregular values are planted here: uses is 2.9 and must be read as 2, and the redeemer
  // list ends in the number 3, which must be skipped. The expected text is
  // "C1|L|2/5|active|root|@r:s=rr;".
  const Json code = JsonObject{{"code", "C1"},         {"label", "L"},
                               {"uses", 2.9},          {"max_uses", 5},
                               {"active", true},       {"created_by_username", "root"},
                               {"redeemed_by", JsonArray{JsonObject{{"user_id", "@r:s"}, {"username", "rr"}}, 3}}};
  // The number among the badges must be dropped, leaving [a,b], and the kind "bot" must set the
  // bot flag.
  const Json userHit = JsonObject{{"user_id", "@u:s"}, {"displayname", "U"}, {"zentor.username", "uu"},
                                  {"badges", JsonArray{"a", 1, "b"}}, {"kind", "bot"}};
  // The lambdas capture nothing. A coroutine lambda keeps its captures in the closure object,
  // which may be gone when the body resumes, whereas parameters are held in the coroutine frame.
  // The base URL is therefore taken by value; the client is a reference and has to outlive the
  // run.
  return {
      // Sign-in and registration.
      {"login", [](Api&, std::string base) -> Task<std::string> {
         // A static call, made without the client, so no authorization header may appear. The
         // device name is passed last and also comes last in the body.
         co_return describe(co_await Api::login(base, "bob", "pw", "Tolvek on Linux"));
       },
       "POST", "/_matrix/client/v3/login", "",
       R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bob"},"password":"pw","initial_device_display_name":"Tolvek on Linux"})",
       session, "BASE|@bob:s|DV|tk|bob|unverified|b@x.org", false},
      {"loginWithToken", [](Api&, std::string base) -> Task<std::string> {
         // The answer has no e-mail flag here, and a session without it counts as verified, hence
         // "verified" beside an e-mail of "-".
         co_return describe(co_await Api::loginWithToken(base, "LT", "Dev"));
       },
       "POST", "/_matrix/client/v3/login", "", R"({"type":"m.login.token","token":"LT","initial_device_display_name":"Dev"})",
       JsonObject{{"user_id", "@b:s"}, {"device_id", "D"}, {"access_token", "t"}}, "BASE|@b:s|D|t|-|verified|-", false},
      {"logout", [](Api& api, std::string) -> Task<std::string> {
         // Returns nothing, so the row checks just the request: a POST without parameters still
         // sends the body "{}".
         co_await api.logout();
         co_return "";
       },
       "POST", "/_matrix/client/v3/logout", "", "{}", JsonObject{}, ""},
      {"whoami", [](Api& api, std::string) -> Task<std::string> { co_return toJson(co_await api.whoami()); },
       "GET", "/_matrix/client/v3/account/whoami", "", "", JsonObject{{"user_id", "@a:s"}}, R"({"user_id":"@a:s"})"},

      // Sign-up flow.
      {"features", [](Api&, std::string base) -> Task<std::string> {
         // Only a real boolean true switches a feature on. Of the three entries, "zentor.signup"
         // is false and "y" is the text "true", so "[x]" remains.
         auto f = co_await Api::features(base);
         co_return joined(std::vector<std::string>(f.begin(), f.end()));
       },
       "GET", "/_matrix/client/versions", "", "",
       JsonObject{{"unstable_features", JsonObject{{"zentor.signup", false}, {"x", true}, {"y", "true"}}}}, "[x]", false},
      {"features without map", [](Api&, std::string base) -> Task<std::string> {
         // Shows one "?" per feature found. The answer holds a list where a map belongs, which
         // must read as no features rather than as an error.
         co_return joined(std::vector<std::string>((co_await Api::features(base)).size(), "?"));
       },
       "GET", "/_matrix/client/versions", "", "", JsonObject{{"unstable_features", JsonArray{"x"}}}, "[]", false},
      {"usernameAvailable", [](Api&, std::string base) -> Task<std::string> {
         // The space must be sent as %20, not as a plus sign.
         co_await Api::usernameAvailable(base, "bo b");
         co_return "";
       },
       "GET", "/_matrix/client/v3/register/available", "username=bo%20b", "", JsonObject{{"available", true}}, "", false},
      {"signupStart", [](Api&, std::string base) -> Task<std::string> {
         // The arguments run e-mail, language, username, but the body is written e-mail, username,
         // lang. An empty answer falls back to the status "waitlist" and to the username that was
         // asked for.
         auto r = co_await Api::signupStart(base, "a@b.c", "pt", "ana");
         co_return r.status + "|" + r.username;
       },
       "POST", kZ + "/signup/start", "", R"({"email":"a@b.c","username":"ana","lang":"pt"})", JsonObject{},
       "waitlist|ana", false},
      {"signupStart answered", [](Api&, std::string base) -> Task<std::string> {
         // When the answer names a username it wins over the requested one: "ana" goes out and
         // "ana2" comes back.
         auto r = co_await Api::signupStart(base, "a@b.c", "en", "ana");
         co_return r.status + "|" + r.username;
       },
       "POST", kZ + "/signup/start", "", R"({"email":"a@b.c","username":"ana","lang":"en"})",
       JsonObject{{"status", "invited"}, {"username", "ana2"}}, "invited|ana2", false},
      {"signupStatus", [](Api&, std::string base) -> Task<std::string> {
         // An ampersand left as it is would end the parameter early, so "T&1" has to travel as
         // T%261.
         auto s = co_await Api::signupStatus(base, "T&1");
         co_return s.username + "|" + opt(s.emailMasked);
       },
       "GET", kZ + "/signup/status", "token=T%261", "", JsonObject{{"username", "ana"}, {"email_masked", "a***@b.c"}},
       "ana|a***@b.c", false},
      {"signupActivate", [](Api&, std::string base) -> Task<std::string> {
         // The answer is read by the same rules as a login answer, so this row expects the same
         // text as the login row.
         co_return describe(co_await Api::signupActivate(base, "T", "pw", "Dev"));
       },
       "POST", kZ + "/signup/activate", "", R"({"token":"T","password":"pw","initial_device_display_name":"Dev"})", session,
       "BASE|@bob:s|DV|tk|bob|unverified|b@x.org", false},
      {"signupResend email", [](Api&, std::string base) -> Task<std::string> {
         // The identifier "x@y" travels under the key email here, whereas signupInvite in the next
         // row sends "ana" under username, ahead of the code.
         co_await Api::signupResend(base, "x@y");
         co_return "";
       },
       "POST", kZ + "/signup/resend", "", R"({"email":"x@y"})", JsonObject{}, "", false},
      {"signupInvite username", [](Api&, std::string base) -> Task<std::string> {
         co_await Api::signupInvite(base, "ana", "INV");
         co_return "";
       },
       "POST", kZ + "/signup/invite", "", R"({"username":"ana","code":"INV"})", JsonObject{}, "", false},

      // E-mail.
      {"emailStatus", [](Api& api, std::string) -> Task<std::string> {
         // The flag comes as the text "true", which does not count as verified here. A session
         // treats odd values the other way round and takes anything but false as verified.
         auto s = co_await api.emailStatus();
         co_return std::string(s.verified ? "yes" : "no") + "|" + opt(s.email) + "|" + opt(s.pendingEmail);
       },
       "GET", kZ + "/email/status", "", "", JsonObject{{"email_verified", "true"}, {"pending_email", "n@x"}}, "no|-|n@x"},
      {"setEmail", [](Api& api, std::string) -> Task<std::string> { co_return opt(co_await api.setEmail("  n@x ")); },
       "PUT", kZ + "/email", "", R"({"email":"n@x"})", JsonObject{{"email", "n@x"}}, "n@x"},
      {"resendEmail", [](Api& api, std::string) -> Task<std::string> { co_return opt(co_await api.resendEmail()); },
       "POST", kZ + "/email/resend", "", "{}", JsonObject{}, "-"},

      // Profile and account data.
      {"profile", [](Api& api, std::string) -> Task<std::string> { co_return toJson(co_await api.profile("@u:s")); },
       "GET", "/_matrix/client/v3/profile/@u:s", "", "", JsonObject{{"displayname", "U"}}, R"({"displayname":"U"})"},
      {"setDisplayName", [](Api& api, std::string) -> Task<std::string> {
         co_await api.setDisplayName("@u:s", "Ü");
         co_return "";
       },
       "PUT", "/_matrix/client/v3/profile/@u:s/displayname", "", R"({"displayname":"Ü"})", JsonObject{}, ""},
      {"setAvatar removes", [](Api& api, std::string) -> Task<std::string> {
         // Removing an avatar sends the key with an empty text; the key is not left out.
         co_await api.setAvatar("@u:s", "");
         co_return "";
       },
       "PUT", "/_matrix/client/v3/profile/@u:s/avatar_url", "", R"({"avatar_url":""})", JsonObject{}, ""},
      {"setAccountData", [](Api& api, std::string) -> Task<std::string> {
         // The keys are deliberately out of alphabetical order: "z" must still precede "a" in the
         // body, which shows that the caller's order survives.
         co_await api.setAccountData("@u:s", "m.direct", obj(R"({"z":1,"a":["!r:s"]})"));
         co_return "";
       },
       "PUT", "/_matrix/client/v3/user/@u:s/account_data/m.direct", "", R"({"z":1,"a":["!r:s"]})", JsonObject{}, ""},

      // Badges and invite codes.
      {"myBadges", [](Api& api, std::string) -> Task<std::string> {
         // The number 2 is dropped from the full list, and the missing "shown" list reads as
         // empty, giving "[a,b][]".
         auto b = co_await api.myBadges();
         co_return joined(b.all) + joined(b.shown);
       },
       "GET", kZ + "/account/badges", "", "", JsonObject{{"all", JsonArray{"a", 2, "b"}}}, "[a,b][]"},
      {"setMyBadges", [](Api& api, std::string) -> Task<std::string> {
         // The result is read from the answer, not echoed from the argument. The answer orders its
         // two lists differently, so mixing them up would show.
         auto b = co_await api.setMyBadges(strs("b,a"));
         co_return joined(b.all) + joined(b.shown);
       },
       "PUT", kZ + "/account/badges", "", R"({"shown":["b","a"]})",
       JsonObject{{"all", JsonArray{"a", "b"}}, {"shown", JsonArray{"b", "a"}}}, "[a,b][b,a]"},
      {"invites", [](Api& api, std::string) -> Task<std::string> {
         std::string out;
         // The codes come back as JSON objects and are printed whole; the text "junk" in the list
         // must be skipped.
         for (const auto& c : co_await api.invites()) out += toJson(c);
         co_return out;
       },
       "GET", kZ + "/invites", "", "", JsonObject{{"codes", JsonArray{JsonObject{{"code", "A"}}, "junk"}}},
       R"({"code":"A"})"},

      // Administration.
      {"adminInvites", [](Api& api, std::string) -> Task<std::string> { co_return describeAll(co_await api.adminInvites()); },
       "GET", kZ + "/admin/invites", "", "", JsonObject{{"codes", JsonArray{code, 7, JsonObject{{"code", "C2"}}}}},
       "{C1|L|2/5|active|root|@r:s=rr;}{C2|-|0/0|inactive|-|}"},
      {"adminCreateInvites", [](Api& api, std::string) -> Task<std::string> {
         // The arguments are count, label and uses, while the body puts uses first, so 3 and 10
         // must not trade places. The label is trimmed to "beta". An empty answer gives an empty
         // list, hence the empty result.
         co_return describeAll(co_await api.adminCreateInvites(3, "  beta ", 10));
       },
       "POST", kZ + "/admin/invites", "", R"({"uses":10,"count":3,"label":"beta"})", JsonObject{}, ""},
      {"adminCreateInvites blank label", [](Api& api, std::string) -> Task<std::string> {
         // A label of blanks counts as none: its key is left out of the body instead of being sent
         // empty.
         co_return describeAll(co_await api.adminCreateInvites(1, "   ", 1));
       },
       "POST", kZ + "/admin/invites", "", R"({"uses":1,"count":1})", JsonObject{{"codes", JsonArray{JsonObject{{"code", "N"}}}}},
       "{N|-|0/0|inactive|-|}"},
      {"adminDeactivateInvite", [](Api& api, std::string) -> Task<std::string> {
         // The slash in the code must be sent as %2F to stay inside one path segment. This is the
         // row for which routeOf yields "{}".
         co_return describe(co_await api.adminDeactivateInvite("C/1"));
       },
       "DELETE", kZ + "/admin/invites/C%2F1", "", "", JsonObject{{"code", "C/1"}, {"active", false}},
       "C/1|-|0/0|inactive|-|"},
      {"adminSearchUsers", [](Api& api, std::string) -> Task<std::string> {
         // The space in the search text becomes %20, and the text "x" among the users is skipped.
         co_return describeAll(co_await api.adminSearchUsers("ana b"));
       },
       "GET", kZ + "/admin/users", "q=ana%20b", "", JsonObject{{"users", JsonArray{userHit, "x"}}},
       "{@u:s|U|uu|[a,b]|bot}"},
      {"adminSetBot", [](Api& api, std::string) -> Task<std::string> { co_return describe(co_await api.adminSetBot("@u:s", true)); },
       "PUT", kZ + "/admin/users/@u:s/kind", "", R"({"kind":"bot"})", userHit, "@u:s|U|uu|[a,b]|bot"},
      {"adminSetBot off", [](Api& api, std::string) -> Task<std::string> { co_return describe(co_await api.adminSetBot("@u:s", false)); },
       "PUT", kZ + "/admin/users/@u:s/kind", "", R"({"kind":"user"})", JsonObject{{"user_id", "@u:s"}}, "@u:s|-|-|[]|user"},
      {"adminSetBadges", [](Api& api, std::string) -> Task<std::string> {
         // One badge, "x", is sent, yet the result shows [a,b]: the record is built from the
         // answer and not from what was asked.
         co_return describe(co_await api.adminSetBadges("@u:s", strs("x")));
       },
       "PUT", kZ + "/admin/users/@u:s/badges", "", R"({"badges":["x"]})", userHit, "@u:s|U|uu|[a,b]|bot"},
      {"adminCreateBot", [](Api& api, std::string) -> Task<std::string> {
         // Both names lose their surrounding blanks before they are sent.
         auto b = co_await api.adminCreateBot(" helper ", " Helper ");
         co_return b.username + "|" + b.accessToken;
       },
       "POST", kZ + "/admin/bots", "", R"({"username":"helper","displayname":"Helper"})",
       JsonObject{{"user_id", "@helper:s"}, {"access_token", "BT"}, {"zentor.username", "helper"}}, "helper|BT"},
      {"adminCreateBot blank name", [](Api& api, std::string) -> Task<std::string> {
         // A blank display name leaves its key out. The answer has no username, which is tolerated
         // and reads as an empty text, so the result begins with the bar: "|BT".
         auto b = co_await api.adminCreateBot("h", "  ");
         co_return b.username + "|" + b.accessToken;
       },
       "POST", kZ + "/admin/bots", "", R"({"username":"h"})", JsonObject{{"user_id", "@h:s"}, {"access_token", "BT"}}, "|BT"},

      // Timeline and events.
      {"messages", [](Api& api, std::string) -> Task<std::string> { co_return toJson(co_await api.messages("!r:s")); },
       "GET", "/_matrix/client/v3/rooms/!r:s/messages", "dir=b&limit=40", "", JsonObject{{"chunk", JsonArray{}}},
       R"({"chunk":[]})"},
      {"messages from", [](Api& api, std::string) -> Task<std::string> {
         // The optional start token is appended after dir and limit, and its space is escaped.
         co_return toJson(co_await api.messages("!r:s", std::string("t 1")));
       },
       "GET", "/_matrix/client/v3/rooms/!r:s/messages", "dir=b&limit=40&from=t%201", "", JsonObject{}, "{}"},
      {"send", [](Api& api, std::string) -> Task<std::string> {
         // The third argument becomes the last path segment, and the returned text is the event_id
         // of the answer.
         co_return co_await api.send("!r:s", "m.room.message", "tvk17", obj(R"({"msgtype":"m.text","body":"oi"})"));
       },
       "PUT", "/_matrix/client/v3/rooms/!r:s/send/m.room.message/tvk17", "", R"({"msgtype":"m.text","body":"oi"})",
       JsonObject{{"event_id", "$e"}}, "$e"},
      {"sendState", [](Api& api, std::string) -> Task<std::string> {
         // The empty state key still leaves its slash, so the path ends in "/". Dropping that
         // slash would fail the exact path comparison.
         co_return toJson(co_await api.sendState("!r:s", "zentor.channels", "", obj(R"({"root":[]})")));
       },
       "PUT", "/_matrix/client/v3/rooms/!r:s/state/zentor.channels/", "", R"({"root":[]})", JsonObject{{"event_id", "$s"}},
       R"({"event_id":"$s"})"},
      {"redact", [](Api& api, std::string) -> Task<std::string> {
         // The "$" and ":" of the event id stay unescaped in the path, and the body is an empty
         // object.
         co_await api.redact("!r:s", "$e:s", "tvk9");
         co_return "";
       },
       "PUT", "/_matrix/client/v3/rooms/!r:s/redact/$e:s/tvk9", "", "{}", JsonObject{}, ""},
      {"typing off", [](Api& api, std::string) -> Task<std::string> {
         // The timeout is sent even when typing is switched off.
         co_await api.typing("!r:s", "@a:s", false);
         co_return "";
       },
       "PUT", "/_matrix/client/v3/rooms/!r:s/typing/@a:s", "", R"({"typing":false,"timeout":20000})", JsonObject{}, ""},
      {"readReceipt", [](Api& api, std::string) -> Task<std::string> {
         // One event id fills both markers, with m.read written first.
         co_await api.readReceipt("!r:s", "$e");
         co_return "";
       },
       "POST", "/_matrix/client/v3/rooms/!r:s/read_markers", "", R"({"m.read":"$e","m.fully_read":"$e"})", JsonObject{}, ""},
      {"threadReplies", [](Api& api, std::string) -> Task<std::string> {
         // This path is under v1, unlike the v3 paths of the other room calls, and replies are
         // asked for with dir=f where messages uses dir=b.
         co_return toJson(co_await api.threadReplies("!r:s", "$root", std::string("nx")));
       },
       "GET", "/_matrix/client/v1/rooms/!r:s/relations/$root/m.thread", "dir=f&limit=100&from=nx", "",
       JsonObject{{"chunk", JsonArray{}}}, R"({"chunk":[]})"},
      {"roomContext", [](Api& api, std::string) -> Task<std::string> {
         co_return toJson(co_await api.roomContext("!r:s", "$e", 12));
       },
       "GET", "/_matrix/client/v3/rooms/!r:s/context/$e", "limit=12", "", JsonObject{{"event", JsonObject{}}},
       R"({"event":{}})"},
      {"full state", [](Api& api, std::string) -> Task<std::string> {
         // Uses the general get with a path built by roomStatePath. The answer is a list at the
         // top level, so get must not insist on an object.
         co_return toJson(co_await api.get(Api::roomStatePath("!r:s")));
       },
       "GET", "/_matrix/client/v3/rooms/!r:s/state", "", "", JsonArray{}, "[]"},

      // Rooms and membership.
      {"createRoom", [](Api& api, std::string) -> Task<std::string> {
         // The caller's object is sent unchanged, with its key order and its empty invite list
         // intact.
         co_return co_await api.createRoom(obj(R"({"preset":"private_chat","name":"G","invite":[]})"));
       },
       "POST", "/_matrix/client/v3/createRoom", "", R"({"preset":"private_chat","name":"G","invite":[]})",
       JsonObject{{"room_id", "!new:s"}}, "!new:s"},
      {"join", [](Api& api, std::string) -> Task<std::string> {
         co_await api.join("!r:s");
         co_return "";
       },
       "POST", "/_matrix/client/v3/join/!r:s", "", "{}", JsonObject{}, ""},
      {"leave", [](Api& api, std::string) -> Task<std::string> {
         co_await api.leave("!r:s");
         co_return "";
       },
       "POST", "/_matrix/client/v3/rooms/!r:s/leave", "", "{}", JsonObject{}, ""},
      {"forget", [](Api& api, std::string) -> Task<std::string> {
         co_await api.forget("!r:s");
         co_return "";
       },
       "POST", "/_matrix/client/v3/rooms/!r:s/forget", "", "{}", JsonObject{}, ""},
      {"invite", [](Api& api, std::string) -> Task<std::string> {
         co_await api.invite("!r:s", "@b:s");
         co_return "";
       },
       "POST", "/_matrix/client/v3/rooms/!r:s/invite", "", R"({"user_id":"@b:s"})", JsonObject{}, ""},
      {"kick", [](Api& api, std::string) -> Task<std::string> {
         co_await api.kick("!r:s", "@b:s");
         co_return "";
       },
       "POST", "/_matrix/client/v3/rooms/!r:s/kick", "", R"({"user_id":"@b:s"})", JsonObject{}, ""},

      // Directories.
      {"publicRooms", [](Api& api, std::string) -> Task<std::string> {
         // The search text is trimmed to "ga" before it is nested in the filter, and "since"
         // precedes the filter. The entry "x" is no room and must be skipped.
         auto page = co_await api.publicRooms(std::string("  ga  "), std::string("nb"));
         std::string out = opt(page.next) + "|";
         for (const auto& r : page.rooms) out += r.roomId + ":" + opt(r.name) + ":" + std::to_string(r.joinedMembers) + ";";
         co_return out;
       },
       "POST", "/_matrix/client/v3/publicRooms", "", R"({"limit":25,"since":"nb","filter":{"generic_search_term":"ga"}})",
       JsonObject{{"next_batch", "n2"},
                  {"chunk", JsonArray{JsonObject{{"room_id", "!p:s"}, {"name", "Games"}, {"num_joined_members", 4}}, "x"}}},
       "n2|!p:s:Games:4;"},
      {"publicRooms blank search", [](Api& api, std::string) -> Task<std::string> {
         // Blanks alone mean no search: the filter key disappears altogether. The empty answer
         // reads as no next page and no rooms.
         auto page = co_await api.publicRooms(std::string("   "));
         co_return opt(page.next) + "|" + std::to_string(page.rooms.size());
       },
       "POST", "/_matrix/client/v3/publicRooms", "", R"({"limit":25})", JsonObject{}, "-|0"},
      {"searchUsers", [](Api& api, std::string) -> Task<std::string> {
         // The search text keeps its blanks here, in contrast to publicRooms, which trims.
         co_return describeAll(co_await api.searchUsers(" an "));
       },
       "POST", "/_matrix/client/v3/user_directory/search", "", R"({"search_term":" an ","limit":20})",
       JsonObject{{"results", JsonArray{JsonObject{{"user_id", "@an:s"}, {"display_name", "An"}, {"avatar_url", "mxc://s/a"},
                                                   {"zentor.username", "an"}, {"zentor.badges", JsonArray{"v"}},
                                                   {"zentor.bot", true}}}}},
       "{@an:s|An|mxc://s/a|an|[v]|bot}"},

      // Groups.
      {"createChannel", [](Api& api, std::string) -> Task<std::string> {
         // The arguments run category, kind, name, but the body is written name, kind,
         // category_id. Kind and name are both texts, so only the expected body would reveal a
         // swap.
         co_return co_await api.createChannel("!g:s", std::string("cat1"), "voice", "Sala");
       },
       "POST", kZ + "/groups/!g:s/channels", "", R"({"name":"Sala","kind":"voice","category_id":"cat1"})",
       JsonObject{{"room_id", "!c:s"}}, "!c:s"},
      {"createChannel root", [](Api& api, std::string) -> Task<std::string> {
         // Without a category the key is left out. rtcToken differs: it sends an explicit null for
         // a missing region.
         co_return co_await api.createChannel("!g:s", std::nullopt, "text", "geral-2");
       },
       "POST", kZ + "/groups/!g:s/channels", "", R"({"name":"geral-2","kind":"text"})", JsonObject{{"room_id", "!c2:s"}},
       "!c2:s"},
      {"createCategory", [](Api& api, std::string) -> Task<std::string> { co_return co_await api.createCategory("!g:s", "Voz"); },
       "POST", kZ + "/groups/!g:s/categories", "", R"({"name":"Voz"})", JsonObject{{"id", "k9"}}, "k9"},
      {"renameChannel", [](Api& api, std::string) -> Task<std::string> {
         co_await api.renameChannel("!g:s", "!c:s", "n");
         co_return "";
       },
       "PATCH", kZ + "/groups/!g:s/channels/!c:s", "", R"({"name":"n"})", JsonObject{}, ""},
      {"deleteChannel", [](Api& api, std::string) -> Task<std::string> {
         // A DELETE has no body at all, not even "{}", so the request must not carry a content
         // type either.
         co_await api.deleteChannel("!g:s", "!c:s");
         co_return "";
       },
       "DELETE", kZ + "/groups/!g:s/channels/!c:s", "", "", JsonObject{}, ""},
      {"renameCategory", [](Api& api, std::string) -> Task<std::string> {
         co_await api.renameCategory("!g:s", "k9", "m");
         co_return "";
       },
       "PATCH", kZ + "/groups/!g:s/categories/k9", "", R"({"name":"m"})", JsonObject{}, ""},
      {"deleteCategory", [](Api& api, std::string) -> Task<std::string> {
         co_await api.deleteCategory("!g:s", "k9");
         co_return "";
       },
       "DELETE", kZ + "/groups/!g:s/categories/k9", "", "", JsonObject{}, ""},
      {"putGroupStructure", [](Api& api, std::string) -> Task<std::string> {
         // The body lists root before categories, and each category as id, name, channels.
         GroupStructure s = sampleStructure();
         co_await api.putGroupStructure("!g:s", s);
         co_return "";
       },
       "PUT", kZ + "/groups/!g:s/structure", "",
       R"({"root":["!g:s","!a:s"],"categories":[{"id":"k1","name":"Texto","channels":["!b:s"]}]})", JsonObject{}, ""},

      // Invite links.
      {"createRoomInviteLink", [](Api& api, std::string) -> Task<std::string> {
         // The answer gives the expiry as 1.7e12, which must come out as the whole number
         // 1700000000000. It has no url, so the link is built from the code, and the missing use
         // count reads as 0.
         co_return describe(co_await api.createRoomInviteLink("!r:s"));
       },
       "POST", kZ + "/rooms/!r:s/invite_links", "", "{}", JsonObject{{"code", "abc"}, {"expires_ts", 1.7e12}, {"max_uses", 3}},
       "abc|https://tolvek.app/i/abc|1700000000000|3|0"},
      {"roomInviteLinks", [](Api& api, std::string) -> Task<std::string> {
         // A url in the answer is kept as it is instead of being built from the code. The number 5
         // in the list is skipped.
         co_return describeAll(co_await api.roomInviteLinks("!r:s"));
       },
       "GET", kZ + "/rooms/!r:s/invite_links", "", "",
       JsonObject{{"items", JsonArray{JsonObject{{"code", "x"}, {"url", "https://t/i/x"}, {"uses", 2}}, 5}}},
       "{x|https://t/i/x|-|-|2}"},
      {"revokeInviteLink", [](Api& api, std::string) -> Task<std::string> {
         co_await api.revokeInviteLink("x");
         co_return "";
       },
       "DELETE", kZ + "/invite_links/x", "", "", JsonObject{}, ""},
      {"invitePreview", [](Api& api, std::string) -> Task<std::string> {
         // The answer carries no code, so the "cd" of the request is used. The name and slug come
         // from the nested community object, and the description becomes the topic.
         auto p = co_await api.invitePreview("cd");
         co_return p.code + "|" + (p.kind == InviteKind::community ? "community" : "group") + "|" + p.name + "|" +
                   opt(p.topic) + "|" + std::to_string(p.memberCount) + "|" + (p.alreadyMember ? "member" : "new") + "|" +
                   opt(p.roomId) + "|" + opt(p.slug);
       },
       "GET", kZ + "/invites/cd", "", "",
       JsonObject{{"kind", "community"}, {"description", "D"}, {"member_count", 7}, {"already_member", true},
                  {"community", JsonObject{{"name", "Club"}, {"slug", "club"}}}},
       "cd|community|Club|D|7|member|-|club"},
      {"joinInvite", [](Api& api, std::string) -> Task<std::string> { co_return toJson(co_await api.joinInvite("cd")); },
       "POST", kZ + "/invites/cd/join", "", "{}", JsonObject{{"room_id", "!j:s"}}, R"({"room_id":"!j:s"})"},

      // Search and previews.
      {"search minimal", [](Api& api, std::string) -> Task<std::string> {
         // Just scope and text are set, which brings out the defaults limit=25 and order=recent;
         // unset fields must not appear as empty parameters. The accented letter is escaped as its
         // two UTF-8 bytes, %C3%A1.
         Api::SearchQuery q;
         q.scope = "room";
         q.q = "olá";
         co_return toJson(co_await api.search(q));
       },
       "GET", kZ + "/search", "scope=room&q=ol%C3%A1&limit=25&order=recent", "", JsonObject{}, "{}"},
      {"search full", [](Api& api, std::string) -> Task<std::string> {
         // Query values are escaped more strictly than paths: "!g:s" becomes %21g%3As here but
         // stays as it is in a path segment.
         co_return toJson(co_await api.search(fullQuery()));
       },
       "GET", kZ + "/search",
       "scope=group&id=%21g%3As&q=x&from=f1&limit=25&order=relevant&sender=%40a%3As&before=200&after=100&has=image", "",
       JsonObject{{"results", JsonArray{}}}, R"({"results":[]})"},
      {"linkPreview", [](Api& api, std::string) -> Task<std::string> {
         // The whole address is one parameter value, so its own "?", "=" and slashes must all be
         // escaped.
         co_return toJson(co_await api.linkPreview("https://e.org/a?b=1"));
       },
       "GET", kZ + "/preview", "url=https%3A%2F%2Fe.org%2Fa%3Fb%3D1", "", JsonObject{{"title", "T"}}, R"({"title":"T"})"},

      // Media configuration.
      {"mediaPolicy", [](Api& api, std::string) -> Task<std::string> {
         auto p = co_await api.mediaPolicy();
         co_return p ? std::to_string(p->maxUpload()) : "none";
       },
       "GET", "/_matrix/client/v1/media/config", "", "", JsonObject{{"m.upload.size", 1000}}, "1000"},
      {"mediaPolicy none", [](Api& api, std::string) -> Task<std::string> {
         // With no upload size in the answer there is no policy at all, rather than a policy with
         // a limit of 0.
         auto p = co_await api.mediaPolicy();
         co_return p ? std::to_string(p->maxUpload()) : "none";
       },
       "GET", "/_matrix/client/v1/media/config", "", "", JsonObject{}, "none"},

      // Calls.
      {"rtcRegions", [](Api& api, std::string) -> Task<std::string> {
         std::string out;
         // The region has both a url and a probe_url; the result must show the second one.
         for (const auto& r : co_await api.rtcRegions()) out += r.id + ":" + r.name + ":" + r.probeUrl + ";";
         co_return out;
       },
       "GET", kZ + "/rtc/regions", "", "",
       JsonObject{{"regions", JsonArray{JsonObject{{"id", "sa"}, {"name", "São Paulo"}, {"url", "wss://sa"},
                                                   {"probe_url", "https://sa/p"}}}}},
       "sa:São Paulo:https://sa/p;"},
      {"rtcToken without region", [](Api& api, std::string) -> Task<std::string> {
         // A missing region is sent as null, not left out. The region in use is then read from the
         // answer, here "sa".
         auto t = co_await api.rtcToken("!v:s", std::nullopt);
         co_return t.url + "|" + t.token + "|" + t.region;
       },
       "POST", kZ + "/rtc/token", "", R"({"room_id":"!v:s","region":null})",
       JsonObject{{"url", "wss://sfu"}, {"token", "jwt"}, {"region", "sa"}}, "wss://sfu|jwt|sa"},
      {"rtcToken with region", [](Api& api, std::string) -> Task<std::string> {
         auto t = co_await api.rtcToken("!v:s", std::string("eu"));
         co_return t.region;
       },
       "POST", kZ + "/rtc/token", "", R"({"room_id":"!v:s","region":"eu"})",
       JsonObject{{"url", "wss://sfu"}, {"token", "jwt"}, {"region", "eu"}}, "eu"},

      // Reports.
      {"sendDiagnostics", [](Api& api, std::string) -> Task<std::string> {
         // The answer is a list where one might expect an object; this call ignores its content
         // and must not fail.
         co_await api.sendDiagnostics(obj(R"({"kind":"crash","app":{}})"));
         co_return "";
       },
       "POST", kZ + "/diagnostics", "", R"({"kind":"crash","app":{}})", JsonArray{}, ""},
      {"sendDiagnosticsWithId", [](Api& api, std::string) -> Task<std::string> {
         co_return co_await api.sendDiagnosticsWithId(obj(R"({"kind":"user"})"));
       },
       "POST", kZ + "/diagnostics", "", R"({"kind":"user"})", JsonObject{{"report_id", "R7"}}, "R7"},
      {"sendDiagnosticsWithId without id", [](Api& api, std::string) -> Task<std::string> {
         // An answer without a usable report_id gives an empty text instead of an error. The
         // brackets make that empty text visible as "[]".
         co_return "[" + co_await api.sendDiagnosticsWithId(obj(R"({"kind":"user"})")) + "]";
       },
       "POST", kZ + "/diagnostics", "", R"({"kind":"user"})", JsonArray{"R7"}, "[]"},
      {"sendTelemetry", [](Api& api, std::string) -> Task<std::string> {
         co_await api.sendTelemetry(obj(R"({"events":[]})"));
         co_return "";
       },
       "POST", kZ + "/telemetry", "", R"({"events":[]})", JsonObject{}, ""},
  };
}

// The script pattern of a raw path: decoded segments, "{}" for one that holds "/".
std::string routeOf(const std::string& rawPath) {
  std::vector<std::string> out;
  // Splitting comes before decoding. The other way round, "C%2F1" would turn into two segments and
  // the route would no longer match.
  for (const std::string& seg : split(rawPath, "/")) {
    std::string d = percentDecode(seg);
    out.push_back(d.find('/') == std::string::npos ? d : "{}");
  }
  return join(out, "/");
}

class ApiEndpoints : public ApiFixture {};

// Runs the catalogue against one client and one recorder, so the rows must not depend on each
// other.
TEST_F(ApiEndpoints, EveryEntrySendsItsExactRequestAndReadsItsAnswer) {
  for (const EndpointCase& c : catalogue()) {
    SCOPED_TRACE(c.name);
    // Without this the count below would include the requests of earlier rows.
    hs.clearRequests();
    // The answer has to be in place before the call runs.
    hs.script(c.method, routeOf(c.rawPath), Reply::ok(c.answer));
    std::string result;
    try {
      result = run(c.call(*api, hs.baseUrl()));
    } catch (const std::exception& e) {
      // A call that throws is recorded as a failure and the loop goes on, so one broken endpoint
      // does not hide the rest.
      ADD_FAILURE() << "failed: " << e.what();
      continue;
    }
    // An assertion rather than an expectation, because last() below is meaningful only once a
    // request has arrived. It also ends the whole test, so the rows after a wrong count are not
    // run.
    ASSERT_EQ(hs.requests().size(), 1u);
    const auto& req = hs.last();
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.rawPath, c.rawPath);
    EXPECT_EQ(req.query, c.query);
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.header("authorization").has_value(), c.authed);
    // The content type must be present exactly when there is a body; a bare GET or DELETE must not
    // send one.
    EXPECT_EQ(req.header("content-type").has_value(), !c.body.empty());
    // The server's address is known only at run time, so the rows write BASE and it is filled in
    // here.
    EXPECT_EQ(result, replaceAll(c.result, "BASE", hs.baseUrl()));
  }
}

// The strict counterpart of the catalogue: a required text that is missing or of another type must
// raise FormatError even though the server answered with success. Optional members and stray list
// entries are tolerated in the catalogue above.
TEST_F(ApiEndpoints, RecordsFailOnMissingOrWrongTypedRequiredTexts) {
  struct Case {
    std::string name;
    Call call;
    std::string method;
    std::string path;
    Json answer;
  };
  const std::vector<Case> cases = {
      {"send without event_id", [](Api& api, std::string) -> Task<std::string> {
         co_return co_await api.send("!r:s", "m.room.message", "t", JsonObject{});
       },
       "PUT", "/_matrix/client/v3/rooms/!r:s/send/m.room.message/t", JsonObject{}},
      {"send with numeric event_id", [](Api& api, std::string) -> Task<std::string> {
         // A number is not converted to text: 5 must fail instead of being returned as "5".
         co_return co_await api.send("!r:s", "m.room.message", "t", JsonObject{});
       },
       "PUT", "/_matrix/client/v3/rooms/!r:s/send/m.room.message/t", JsonObject{{"event_id", 5}}},
      {"login without access_token", [](Api&, std::string base) -> Task<std::string> {
         co_return describe(co_await Api::login(base, "a", "b", "c"));
       },
       "POST", "/_matrix/client/v3/login", JsonObject{{"user_id", "@a:s"}, {"device_id", "D"}}},
      {"login answer is a list", [](Api&, std::string base) -> Task<std::string> {
         co_return describe(co_await Api::login(base, "a", "b", "c"));
       },
       "POST", "/_matrix/client/v3/login", JsonArray{}},
      {"rtcToken without token", [](Api& api, std::string) -> Task<std::string> {
         // Just the url is read here, and the answer has it; the call still has to fail, because
         // the whole record is checked before it is handed over.
         co_return (co_await api.rtcToken("!v:s", std::nullopt)).url;
       },
       "POST", "/_matrix/client/unstable/zentor/rtc/token", JsonObject{{"url", "u"}, {"region", "r"}}},
      {"region without url", [](Api& api, std::string) -> Task<std::string> {
         // One region without its url fails the whole list instead of being dropped, although its
         // other three members are present.
         co_return std::to_string((co_await api.rtcRegions()).size());
       },
       "GET", "/_matrix/client/unstable/zentor/rtc/regions",
       JsonObject{{"regions", JsonArray{JsonObject{{"id", "a"}, {"name", "A"}, {"probe_url", "p"}}}}}},
      {"bot without user_id", [](Api& api, std::string) -> Task<std::string> {
         // The access token that the lambda reads is present, but the missing user_id makes the
         // answer unusable.
         co_return (co_await api.adminCreateBot("b", "")).accessToken;
       },
       "POST", "/_matrix/client/unstable/zentor/admin/bots", JsonObject{{"access_token", "t"}}},
      {"signup status with numeric username", [](Api&, std::string base) -> Task<std::string> {
         co_return (co_await Api::signupStatus(base, "t")).username;
       },
       "GET", "/_matrix/client/unstable/zentor/signup/status", JsonObject{{"username", 1}}},
      {"whoami answer is text", [](Api& api, std::string) -> Task<std::string> { co_return toJson(co_await api.whoami()); },
       "GET", "/_matrix/client/v3/account/whoami", "hello"},
      {"invite code without code", [](Api& api, std::string) -> Task<std::string> {
         // An entry that is no object is skipped, as the 7 in the catalogue shows, but an object
         // without its code is an error.
         co_return std::to_string((co_await api.adminInvites()).size());
       },
       "GET", "/_matrix/client/unstable/zentor/admin/invites", JsonObject{{"codes", JsonArray{JsonObject{{"uses", 1}}}}}},
      {"redeemer without user id", [](Api& api, std::string) -> Task<std::string> {
         // The same rule one level down: the number 3 among the redeemers is ignored in the
         // catalogue, whereas an empty object here fails the whole answer.
         co_return std::to_string((co_await api.adminInvites()).size());
       },
       "GET", "/_matrix/client/unstable/zentor/admin/invites",
       JsonObject{{"codes", JsonArray{JsonObject{{"code", "c"}, {"redeemed_by", JsonArray{JsonObject{}}}}}}}},
  };
  for (const auto& c : cases) {
    hs.script(c.method, c.path, Reply::ok(c.answer));
    // Failures are expectations labelled with the case name, so the remaining cases still run.
    EXPECT_THROW(run(c.call(*api, hs.baseUrl())), FormatError) << c.name;
  }
}

// The list may come bare or under links, items or invite_links. Anything else reads as an empty
// list and must not throw.
TEST_F(ApiEndpoints, ParseInviteLinksAcceptsEveryShapeTheServersUse) {
  const Json link = JsonObject{{"code", "k"}};
  // Each element is spelled out as Json because a loop over a braced list needs a single element
  // type. The 3 in the items variant must be skipped, which is why every variant expects exactly
  // one link.
  for (const Json& answer : {Json(JsonArray{link}), Json(JsonObject{{"links", JsonArray{link}}}),
                             Json(JsonObject{{"items", JsonArray{link, 3}}}),
                             Json(JsonObject{{"invite_links", JsonArray{link}}})}) {
    auto links = Api::parseInviteLinks(answer);
    ASSERT_EQ(links.size(), 1u) << toJson(answer);
    // The link holds just a code, so the url has to be built from it.
    EXPECT_EQ(links[0].url, "https://tolvek.app/i/k");
  }
  EXPECT_TRUE(Api::parseInviteLinks("text").empty());
  EXPECT_TRUE(Api::parseInviteLinks(5).empty());
  EXPECT_TRUE(Api::parseInviteLinks(JsonObject{{"other", JsonArray{link}}}).empty());
}

// Reading user records has a side effect: the names in them are stored in People, where they can
// later be looked up by user id.
TEST_F(ApiEndpoints, RecordsTeachPeopleTheirNames) {
  // People is a single shared instance, so names left by an earlier test could make the checks
  // below pass for the wrong reason.
  People::instance().clear();
  hs.script("POST", "/_matrix/client/v3/user_directory/search",
            Reply::ok(JsonObject{{"results", JsonArray{JsonObject{{"user_id", "@42:s"}, {"zentor.username", "zeca"}},
                                                       JsonObject{{"user_id", "@43:s"}, {"display_name", "Ana"}}}}}));
  auto hits = run(api->searchUsers("z"));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(People::instance().usernameOf("@42:s"), "zeca");
  EXPECT_EQ(hits[0].name(), "zeca");  // no display name: the handle
  EXPECT_EQ(hits[1].name(), "Ana");
  EXPECT_EQ(People::instance().nameOf("@43:s"), "Ana");
  JsonObject withAvatar{{"user_id", "@44:s"}, {"avatar_url", "mxc://s/a"}, {"zentor.bot", true}};
  // A directory hit says nothing about room membership, so the member made from it is marked as
  // having left. The avatar is not carried over even though the record has one; the bot flag is.
  Member m = UserHit::fromJson(withAvatar).asMember();
  EXPECT_EQ(m.membership, Membership::leave);
  EXPECT_FALSE(m.avatar);
  EXPECT_TRUE(m.isBot);

  hs.script("GET", "/_matrix/client/unstable/zentor/admin/invites",
            Reply::ok(JsonObject{{"codes", JsonArray{JsonObject{
                                     {"code", "c"}, {"redeemed_by", JsonArray{JsonObject{{"user_id", "@77:s"}, {"username", "rui"}}}}}}}}));
  // The returned codes are not needed; the call is made for its effect on People, since redeemers
  // are recorded there as well.
  run(api->adminInvites());
  EXPECT_EQ(People::instance().usernameOf("@77:s"), "rui");
  // Leaves the shared instance empty for the tests that follow.
  People::instance().clear();
}

// ---- registration with interactive authentication ----

class ApiRegister : public ApiFixture {
 protected:
  // Fixes the username, password and device name, so a test varies just the invite code and the
  // e-mail. The call is static and needs no signed-in client.
  Task<Session> registerBob(std::string invite, std::string email = "") {
    return Api::registerAccount(hs.baseUrl(), "bob", "pw", "Tolvek", std::move(invite), std::move(email));
  }
};

// Registration takes two requests: the first goes without auth and is answered with the stages on
// offer, the second repeats it with the chosen stage and the server's session.
TEST_F(ApiRegister, DummyStageRepeatsWithTheServersSession) {
  Session s = run(registerBob("", "  bob@x.org  "));
  auto reqs = hs.requestsTo("/_matrix/client/v3/register", "POST");
  ASSERT_EQ(reqs.size(), 2u);
  // The e-mail is trimmed and stands between username and password. The exact text also shows that
  // the first request has no auth key.
  EXPECT_EQ(reqs[0].body, R"({"username":"bob","email":"bob@x.org","password":"pw","initial_device_display_name":"Tolvek"})");
  Json second = reqs[1].json();
  // The repeat must carry all the fields of the first request again, in the same order, with auth
  // added at the end.
  EXPECT_EQ(reqs[1].bodyKeys(),
            (std::vector<std::string>{"username", "email", "password", "initial_device_display_name", "auth"}));
  EXPECT_EQ(optString(second.at("auth"), "type"), "m.login.dummy");
  // The session value is made by the server, so just its prefix is compared.
  EXPECT_TRUE(startsWith(*optString(second.at("auth"), "session"), "sess"));
  EXPECT_FALSE(reqs[0].header("authorization"));
  EXPECT_EQ(s.userId, "@bob:tolvek.test");
  EXPECT_EQ(s.email, "bob@x.org");
  EXPECT_FALSE(s.emailVerified);
  EXPECT_TRUE(hs.account("@bob:tolvek.test"));
}

TEST_F(ApiRegister, BlankEmailSendsNoEmailKey) {
  // Blanks count as no e-mail, so the key is left out instead of being sent empty.
  run(registerBob("", "   "));
  EXPECT_EQ(hs.requestsTo("/_matrix/client/v3/register")[0].bodyKeys(),
            (std::vector<std::string>{"username", "password", "initial_device_display_name"}));
}

TEST_F(ApiRegister, InviteCodeStage_BlankCodeFailsWithoutASecondRequest) {
  // One flow with a single stage. The outer list holds the alternative flows, the inner one the
  // stages of a flow.
  hs.registerFlows = {{"zentor.invite_code"}};
  for (std::string blank : {"", "   "}) {
    hs.clearRequests();
    // The first request still goes out, since its answer is what reveals that a code is needed.
    // With a blank code the call then stops with its own error.
    auto e = apiFailure(registerBob(blank));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, 401);
    EXPECT_EQ(e->errcode, "ZENTOR_INVITE_REQUIRED");
    EXPECT_EQ(e->message, "Enter your invite code.");
    // The error has its own code and text and does not pass on the body of the server's 401.
    EXPECT_FALSE(e->body);
    EXPECT_EQ(hs.requestsTo("/_matrix/client/v3/register").size(), 1u);
  }
  hs.inviteCodes = {"WELCOME"};
  hs.clearRequests();
  // The code is trimmed before it is sent; the blanks around "WELCOME" would otherwise not match
  // the accepted code.
  Session s = run(registerBob("  WELCOME "));
  auto reqs = hs.requestsTo("/_matrix/client/v3/register");
  ASSERT_EQ(reqs.size(), 2u);
  const Json auth = reqs[1].json().at("auth");
  // Picks out type and code for the comparison, because the auth object may also hold a session
  // whose value is not known beforehand.
  EXPECT_EQ(toJson(JsonObject{{"type", auth.at("type")}, {"code", auth.at("code")}}),
            R"({"type":"zentor.invite_code","code":"WELCOME"})");
  EXPECT_EQ(s.userId, "@bob:tolvek.test");
}

TEST_F(ApiRegister, UnknownStagesFailWithForbidden_AndSecondFailureIsRaisedAsIs) {
  // Two alternative flows, neither of which the client can complete. Having an invite code at hand
  // does not help, as no flow asks for one.
  hs.registerFlows = {{"m.login.recaptcha"}, {"m.login.email.identity"}};
  // The fallback message is localized, so the language is fixed first; in Portuguese it reads
  // "Erro 401".
  L10n::choice = AppLocale::pt;
  auto e = apiFailure(registerBob("CODE"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 401);
  EXPECT_EQ(e->errcode, "M_FORBIDDEN");
  EXPECT_EQ(e->message, "Erro 401");
  EXPECT_EQ(hs.requestsTo("/_matrix/client/v3/register").size(), 1u);

  // A dummy stage whose repeat is refused: that refusal, no third attempt.
  hs.registerFlows = {{"m.login.dummy"}};
  hs.clearRequests();
  // The two scripted answers are used in order: the 401 offering the dummy stage answers the first
  // request, the 400 answers the repeat. This 401 deliberately has no session.
  hs.script("POST", "/_matrix/client/v3/register",
            Reply::json(401, JsonObject{{"flows", JsonArray{JsonObject{{"stages", JsonArray{"m.login.dummy"}}}}}}));
  hs.script("POST", "/_matrix/client/v3/register", Reply::error(400, "M_USER_IN_USE", "Este nome de usuário já existe"));
  auto second = apiFailure(registerBob(""));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->errcode, "M_USER_IN_USE");
  auto reqs = hs.requestsTo("/_matrix/client/v3/register");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[1].json().at("auth").as_object().contains("session"));  // none was offered

  // Other failures of the first request are raised unchanged.
  hs.clearRequests();
  // A 403 is no invitation to authenticate, so it must reach the caller with the server's own
  // message and without a repeat.
  hs.script("POST", "/_matrix/client/v3/register", Reply::error(403, "M_FORBIDDEN", "O cadastro está fechado neste servidor"));
  auto closed = apiFailure(registerBob(""));
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->message, "O cadastro está fechado neste servidor");
  EXPECT_EQ(hs.requestsTo("/_matrix/client/v3/register").size(), 1u);
}

TEST_F(ApiRegister, SessionEmailCountsAsVerifiedUnlessTheAnswerSaysFalse) {
  // Only a real false makes the address unverified. The text "false" and the number 0 both count
  // as verified, and so does a missing flag.
  for (auto [value, verified] : std::vector<std::pair<Json, bool>>{
           {nullptr, true}, {false, false}, {true, true}, {"false", true}, {0, true}}) {
    JsonObject answer{{"user_id", "@a:s"}, {"device_id", "D"}, {"access_token", "t"}};
    // The null in the table stands for a missing key: it is not written into the answer, so the
    // first case tests absence and not an explicit null.
    if (!value.is_null()) answer["zentor.email_verified"] = value;
    hs.script("POST", "/_matrix/client/v3/login", Reply::ok(answer));
    EXPECT_EQ(run(Api::login(hs.baseUrl(), "a", "b", "c")).emailVerified, verified) << toJson(value);
  }
}

// Nothing is scripted here: the recorder answers from its own accounts, so the token and the
// session it hands out really have to fit together.
TEST_F(ApiRegister, SignInAgainstTheServersOwnAccounts) {
  Session s = run(Api::login(hs.baseUrl(), "alice", "secret", "Tolvek"));
  EXPECT_EQ(s.userId, alice);
  EXPECT_EQ(s.homeserver, hs.baseUrl());
  // The token must lead back to alice's account, which shows that the access token was read from
  // the right member of the answer.
  EXPECT_EQ(hs.accountByToken(s.accessToken), hs.account(alice));
  auto wrong = apiFailure(Api::login(hs.baseUrl(), "alice", "nope", "Tolvek"));
  ASSERT_TRUE(wrong);
  // A refused password is shown as a readable sentence rather than as a status or an error code.
  EXPECT_EQ(wrong->toString(), "Wrong username or password");

  Session viaLink = run(Api::loginWithToken(hs.baseUrl(), hs.loginTokenFor(alice), "Tolvek"));
  EXPECT_EQ(viaLink.userId, alice);
  // A separate client holds the token obtained through the login token, so the logout is sent with
  // that token and not with the one of the fixture's client.
  Api signedIn(hs.baseUrl(), viaLink.accessToken);
  run(signedIn.logout());
  // After the logout the same token must be refused, and the refusal must be recognized as an
  // authentication error.
  EXPECT_TRUE(apiFailure(signedIn.whoami())->isAuth());
}

}  // namespace
}  // namespace tolvek
