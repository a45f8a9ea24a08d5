// FakeHomeserver: link previews, answered from the seeded table for anyone signed in.
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

void FakeHomeserver::Impl::installPreviewRoutes() {
  addAuthed("GET", productPath("/preview"), [this](RecordedRequest& req, Account&) {
    auto url = req.queryValue("url");
    if (!url || url->empty()) return Reply::error(400, "M_MISSING_PARAM", "url ausente");
    auto it = hs.linkPreviews.find(*url);
    if (it == hs.linkPreviews.end()) return Reply::ok(JsonObject{{"url", *url}});
    return Reply::ok(it->second);
  });
}

}  // namespace tolvek::fake
