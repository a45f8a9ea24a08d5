// FakeHomeserver: media upload, download, thumbnails and the media configuration.
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// Stores uploaded bytes through putMedia and serves them back by server name and media id.
// Download and thumbnail share one handler, made by serveMedia and differing in a single flag.
void FakeHomeserver::Impl::installMediaRoutes() {
  // Media.
  addAuthed("POST", "/_matrix/media/v3/upload", [this](RecordedRequest& req, Account&) {
    if (req.body.empty()) return Reply::error(400, "M_BAD_JSON", "Arquivo vazio");
    std::string uri = hs.putMedia(req.body, req.header("content-type").value_or("application/octet-stream"),
                                  req.queryValue("filename").value_or(""));
    JsonObject out;
    out["content_uri"] = uri;
    // Sent only when uploads have a set lifetime: the current time in milliseconds plus that
    // lifetime.
    if (hs.uploadKeepMs) out["zentor.expires_at"] = wallClockMs() + *hs.uploadKeepMs;
    return Reply::ok(out);
  });
  auto serveMedia = [this](bool thumbnail) {
    return [this, thumbnail](RecordedRequest& req, Account&) -> Reply {
      if (req.params[0] != hs.serverName_) return Reply::error(404, "M_NOT_FOUND", "Mídia não encontrada");
      const Media* m = hs.media(req.params[1]);
      if (!m) return Reply::error(404, "M_NOT_FOUND", "Mídia não encontrada");
      // Expired media has its own code, so a client can tell it from an id that was never there.
      if (m->expired) return Reply::error(404, "ZENTOR_MEDIA_EXPIRED", "Mídia expirada");
      if (thumbnail && m->thumbnail) return Reply::text(200, *m->thumbnail, m->thumbnailType);
      // A thumbnail request also ends here when no thumbnail is stored, and gets the full file.
      return Reply::text(200, m->bytes, m->contentType);
    };
  };
  addAuthed("GET", "/_matrix/client/v1/media/download/{}/{}", serveMedia(false));
  addAuthed("GET", "/_matrix/client/v1/media/thumbnail/{}/{}", serveMedia(true));
  addAuthed("GET", "/_matrix/client/v1/media/config", [this](RecordedRequest&, Account&) {
    return Reply::ok(hs.mediaConfig);
  });
}

}  // namespace tolvek::fake
