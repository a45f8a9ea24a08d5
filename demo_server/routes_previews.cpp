// FakeHomeserver: link previews, answered from the seeded table for anyone signed in.
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// Looks up page previews and their images in two tables held by the server and fetches nothing
// itself.
void FakeHomeserver::Impl::installPreviewRoutes() {
  addAuthed("GET", productPath("/preview"), [this](RecordedRequest& req, Account&) {
    auto url = req.queryValue("url");
    if (!url || url->empty()) return Reply::error(400, "M_MISSING_PARAM", "url ausente");
    auto it = hs.linkPreviews.find(*url);
    // An unlisted address is no error: the reply echoes the url with no preview fields.
    if (it == hs.linkPreviews.end()) return Reply::ok(JsonObject{{"url", *url}});
    return Reply::ok(it->second);
  });
  addAuthed("GET", productPath("/preview/media"), [this](RecordedRequest& req, Account&) {
    auto u = req.queryValue("u");
    // A missing parameter takes the same path as an unknown one and gives a 404.
    auto it = u ? hs.previewMedia.find(*u) : hs.previewMedia.end();
    if (it == hs.previewMedia.end()) return Reply::error(404, "M_NOT_FOUND", "mídia ausente");
    return Reply::text(200, it->second.first, it->second.second);
  });
}

}  // namespace tolvek::fake
