// Api: the sync request, uploads, downloads and media URLs.
#include <libsoup/soup.h>

#include "core/api/api.h"
#include "base/text.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

// Keeps the server's status but fixes the code, so a 500 also reads as "M_NOT_FOUND".
ApiException mediaUnavailable(int status) {
  return ApiException(status, "M_NOT_FOUND", tr("Mídia indisponível", "Media unavailable"));
}

// The 413 is made up here: the server answered 200, but the body exceeds our own limit.
ApiException mediaTooLarge() { return ApiException(413, "M_TOO_LARGE", tr("Mídia indisponível", "Media unavailable")); }

// Status 0 and "M_NETWORK" make a truncated body look like a lost connection to the caller.
ApiException mediaShortBody() {
  return ApiException(0, "M_NETWORK", tr("Sem conexão com o servidor", "Can't reach the server"));
}

void mediaFileReadDone(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Completion<GFileInputStream*>> done(static_cast<Completion<GFileInputStream*>*>(data));
  GError* err = nullptr;
  GFileInputStream* in = g_file_read_finish(G_FILE(source), res, &err);
  if (!in) {
    // The message is copied before the error that owns it is freed. Local file errors become plain
    // runtime_errors, which keeps them apart from NetworkError.
    std::string m = err->message;
    g_error_free(err);
    done->setError(std::make_exception_ptr(std::runtime_error(m)));
    return;
  }
  done->setValue(in);
}

void mediaFileReplaceDone(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Completion<GFileOutputStream*>> done(static_cast<Completion<GFileOutputStream*>*>(data));
  GError* err = nullptr;
  GFileOutputStream* out = g_file_replace_finish(G_FILE(source), res, &err);
  if (!out) {
    std::string m = err->message;
    g_error_free(err);
    done->setError(std::make_exception_ptr(std::runtime_error(m)));
    return;
  }
  done->setValue(out);
}

void mediaWriteDone(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Completion<void>> done(static_cast<Completion<void>*>(data));
  GError* err = nullptr;
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), res, nullptr, &err)) {
    std::string m = err->message;
    g_error_free(err);
    done->setError(std::make_exception_ptr(std::runtime_error(m)));
    return;
  }
  done->setValue();
}

void mediaCloseDone(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Completion<void>> done(static_cast<Completion<void>*>(data));
  GError* err = nullptr;
  if (!g_output_stream_close_finish(G_OUTPUT_STREAM(source), res, &err)) {
    std::string m = err->message;
    g_error_free(err);
    done->setError(std::make_exception_ptr(std::runtime_error(m)));
    return;
  }
  done->setValue();
}

// Closes without a cancellable, so the close still runs when the download's deadline has already
// expired or its client is closed.
Task<void> mediaCloseStream(GOutputStream* out) {
  Completion<void> done;
  g_output_stream_close_async(out, G_PRIORITY_DEFAULT, nullptr, mediaCloseDone, new Completion<void>(done));
  co_await done;
}

// A server name of the Matrix grammar: a DNS name, an IPv4 address or a bracketed IPv6
// address, with an optional port.
bool mediaServerNameValid(std::string_view s) {
  std::string_view host = s;
  if (!s.empty() && s.front() == '[') {
    // For "[::1]:8448" the bracket is found at 4, host becomes "[::1]" and ":8448" is left for the
    // port check. Only the characters and length inside the brackets are checked, not whether they
    // form an address.
    size_t close = s.find(']');
    if (close == std::string_view::npos) return false;
    host = s.substr(0, close + 1);
    std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.size() < 2 || inner.size() > 45) return false;
    for (char c : inner) {
      if (!g_ascii_isxdigit(c) && c != ':' && c != '.') return false;
    }
  } else {
    size_t colon = s.find(':');
    // Without a colon the position is npos and substr takes the whole name.
    host = s.substr(0, colon);
    if (host.empty() || host.size() > 255) return false;
    for (char c : host) {
      if (!g_ascii_isalnum(c) && c != '-' && c != '.') return false;
    }
  }
  std::string_view rest = s.substr(host.size());
  if (rest.empty()) return true;
  // Matters for the bracketed form, where other text may follow the bracket, as in "[::1]x"; a
  // plain host always stops at a colon or the end.
  if (rest.front() != ':') return false;
  std::string_view port = rest.substr(1);
  // Checks the form only: 99999 passes although no such port exists.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (!g_ascii_isdigit(c)) return false;
  }
  return true;
}

// mediaUri puts the id into a URL path without escaping, so characters such as "/", "?" and "%"
// must be refused here.
bool mediaIdValid(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!g_ascii_isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

// Returns none for anything that is not a UTF-8 JSON object, so a caller can hand it an arbitrary
// error body, such as an HTML page from a proxy.
std::optional<std::string> mediaErrorCode(std::string_view body) {
  if (!isValidUtf8(body)) return std::nullopt;
  auto parsed = tryParseJson(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return optString(*parsed, "errcode");
}

std::chrono::milliseconds Api::uploadTimeout(int64_t bytes) {
  // Grants 300 seconds plus one for each full 131072 bytes: 10 MiB adds 80, giving 380 seconds,
  // which callers read as 380000 ms. A negative size counts as zero.
  return std::chrono::seconds(300 + std::max<int64_t>(bytes, 0) / 131072);
}

Task<Api::Exchange> Api::syncExchange(std::optional<std::string> since, int64_t serverTimeoutMs, bool fullPresence) {
  QueryList q{{"timeout", std::to_string(serverTimeoutMs)}, {"filter", R"({"room":{"timeline":{"limit":30}}})"}};
  if (since) {
    q.emplace_back("since", *since);
    // Sent only together with since; on a first sync the flag is dropped without notice.
    if (fullPresence) q.emplace_back("full_presence", "true");
  }
  IoRequest req;
  req.method = "GET";
  req.url = url("/_matrix/client/v3/sync", q);
  req.headers = headers(false);
  std::optional<Exchange> answer;
  try {
    // The deadline lies 30 seconds beyond the server's own wait, so a quiet long poll ends with
    // the server's answer and not with a time-out here: 30000 gives 60000 ms.
    answer = co_await exchange(syncClient_, std::move(req), serverTimeoutMs + 30000);
  } catch (const ApiException&) {
    // An ApiException already carries its code and text and passes unchanged; any other failure of
    // the exchange becomes the general network error.
    throw;
  } catch (const std::exception&) {
    throw networkError();
  }
  co_return std::move(*answer);
}

Task<FastJsonDocument> Api::syncDocument(std::optional<std::string> since, int64_t serverTimeoutMs,
                                         bool fullPresence) {
  Exchange answer = co_await syncExchange(std::move(since), serverTimeoutMs, fullPresence);
  FastJsonDocument doc = finishDocument(std::move(answer));
  // Valid JSON of another kind, such as an array, is refused here, so callers can rely on an
  // object root.
  if (!doc.visit([](auto root) { return root.isObject(); })) throw FormatError("sync answer is not a JSON object");
  co_return std::move(doc);
}

// Does the same exchange as syncDocument but returns an ordinary JsonObject.
Task<JsonObject> Api::sync(std::optional<std::string> since, int64_t serverTimeoutMs, bool fullPresence) {
  const Exchange answer = co_await syncExchange(std::move(since), serverTimeoutMs, fullPresence);
  Json j = finish(answer);
  if (!j.is_object()) throw FormatError("sync answer is not a JSON object");
  co_return std::move(j.as_object());
}

Task<UploadResult> Api::uploadMedia(std::string fileName, std::string contentType, std::string bytes) {
  IoRequest req;
  req.method = "POST";
  req.url = url("/_matrix/media/v3/upload", QueryList{{"filename", fileName}});
  req.headers = headers(false);
  req.headers.emplace_back("content-type", contentType);
  // Must be computed before bytes is moved into the request, since its size is not reliable
  // afterwards.
  const int64_t timeout = uploadTimeout(static_cast<int64_t>(bytes.size())).count();
  req.body = std::move(bytes);
  std::optional<Exchange> answer;
  try {
    answer = co_await exchange(client_, std::move(req), timeout);
  } catch (const ApiException&) {
    throw;
  } catch (const std::exception&) {
    throw networkError();
  }
  // Stands outside the try block, so errors raised by finish are not turned into a network error.
  Json j = finish(*answer);
  if (!j.is_object()) throw FormatError("upload answer is not a JSON object");
  co_return UploadResult::fromJson(j);
}

Task<std::string> Api::upload(std::string fileName, std::string contentType, std::string bytes) {
  UploadResult r = co_await uploadMedia(std::move(fileName), std::move(contentType), std::move(bytes));
  co_return r.contentUri;
}

Task<UploadResult> Api::uploadFile(std::string fileName, std::string contentType, std::filesystem::path file,
                                   int64_t length) {
  GRef<GFile> gfile(g_file_new_for_path(file.c_str()));
  Completion<GFileInputStream*> opened;
  // Opened before the request is built and outside the try block below, so a missing or unreadable
  // file is not reported as a network problem.
  g_file_read_async(gfile.get(), G_PRIORITY_DEFAULT, nullptr, mediaFileReadDone,
                    new Completion<GFileInputStream*>(opened));
  GFileInputStream* stream = co_await opened;  // a file that cannot be opened fails as it is

  IoRequest req;
  req.method = "POST";
  req.url = url("/_matrix/media/v3/upload", QueryList{{"filename", fileName}});
  req.headers = headers(false);
  req.headers.emplace_back("content-type", contentType);
  // Adopts the reference from the open call. The stream can be read only once, so IoClient::send
  // returns a redirect that would need the body again instead of following it.
  req.bodyStream = GRef<GInputStream>(G_INPUT_STREAM(stream));
  // Announced to the server as the body's length, so it must match the file's real size; it also
  // sets the time-out.
  req.streamLength = length;
  std::optional<Exchange> answer;
  try {
    answer = co_await exchange(client_, std::move(req), uploadTimeout(length).count());
  } catch (const ApiException&) {
    throw;
  } catch (const std::exception&) {
    throw networkError();
  }
  Json j = finish(*answer);
  if (!j.is_object()) throw FormatError("upload answer is not a JSON object");
  co_return UploadResult::fromJson(j);
}

Task<std::string> Api::download(std::string address) {
  // This copy keeps the client alive across the awaits. It is declared before deadline and so
  // destroyed after it, which matters because Deadline's destructor reaches into the client
  // through a raw pointer.
  auto client = client_;
  Deadline deadline(client.get(), 120000);
  IoRequest req;
  req.method = "GET";
  req.url = address;
  req.headers = headers(false);
  IoResponse r = co_await client->send(std::move(req), deadline);
  if (r.status != 200) {
    std::optional<std::string> body;
    try {
      // An error body above 65536 bytes comes back as none and leads to the general error below.
      body = co_await ioReadAll(r.body.get(), deadline, 65536);
    } catch (const std::exception&) {
      body.reset();  // an unreadable error body carries no code
    }
    if (body && mediaErrorCode(*body) == "ZENTOR_MEDIA_EXPIRED") {
      throw ApiException(r.status, "ZENTOR_MEDIA_EXPIRED",
                         tr("Este arquivo expirou e foi apagado do servidor",
                            "This file expired and was deleted from the server"));
    }
    throw mediaUnavailable(r.status);
  }
  // Refuses a declared oversize before any body is read; the limit given to ioReadAll covers
  // answers that declare no length.
  if (r.contentLength && *r.contentLength > kMaxDownloadBytes) throw mediaTooLarge();
  std::optional<std::string> body;
  try {
    body = co_await ioReadAll(r.body.get(), deadline, kMaxDownloadBytes);
  } catch (const BodyReadError& e) {
    // Only a truncated body is translated. A TimeoutError is not a BodyReadError and passes this
    // handler by.
    if (e.partialInput) throw mediaShortBody();
    throw;
  }
  if (!body) throw mediaTooLarge();
  if (r.contentLength && static_cast<int64_t>(body->size()) != *r.contentLength) throw mediaShortBody();
  co_return std::move(*body);
}

Task<void> Api::downloadTo(std::string address, std::filesystem::path file, DownloadProgress progress) {
  auto client = client_;
  Deadline deadline(client.get(), 20000);  // until the response head
  IoRequest req;
  req.method = "GET";
  req.url = address;
  req.headers = headers(false);
  IoResponse r = co_await client->send(std::move(req), deadline);
  if (r.status != 200) throw mediaUnavailable(r.status);
  if (r.contentLength && *r.contentLength > kMaxDownloadBytes) throw mediaTooLarge();

  // Written beside the target, so the final rename stays within one directory and file never shows
  // a half-written download.
  const std::filesystem::path part = file.string() + ".part";
  GRef<GOutputStream> out;
  // The exception is stored because co_await is not allowed inside a catch handler, and the
  // clean-up has to await the close.
  std::exception_ptr failure;
  try {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    GRef<GFile> gpart(g_file_new_for_path(part.c_str()));
    Completion<GFileOutputStream*> opened;
    // Replaces a partial file left by an earlier run, without making a backup.
    g_file_replace_async(gpart.get(), nullptr, FALSE, G_FILE_CREATE_REPLACE_DESTINATION, G_PRIORITY_DEFAULT,
                         nullptr, mediaFileReplaceDone, new Completion<GFileOutputStream*>(opened));
    GFileOutputStream* partStream = co_await opened;
    out = GRef<GOutputStream>(G_OUTPUT_STREAM(partStream));

    int64_t received = 0;
    while (true) {
      // Restarting for each chunk leaves the total time unbounded: a slow download may run for
      // many minutes as long as data keeps coming.
      deadline.restart(30000);  // a body that stalls this long has failed
      std::string chunk;
      try {
        chunk = co_await ioReadChunk(r.body.get(), 65536, deadline);
      } catch (const BodyReadError& e) {
        if (e.partialInput) throw mediaShortBody();
        throw;
      }
      if (chunk.empty()) break;
      received += static_cast<int64_t>(chunk.size());
      // Checked before the write, so the partial file never grows beyond the limit even when no
      // length was declared.
      if (received > kMaxDownloadBytes) throw mediaTooLarge();
      Completion<void> written;
      g_output_stream_write_all_async(out.get(), chunk.data(), chunk.size(), G_PRIORITY_DEFAULT, nullptr,
                                      mediaWriteDone, new Completion<void>(written));
      // GLib only borrows the chunk's memory, so chunk must stay alive until the write is done;
      // waiting also keeps the writes in order.
      co_await written;
      // Reports bytes already handed to the file stream; the total is none when the server
      // declared no length.
      if (progress) progress(received, r.contentLength);
    }
    deadline.stop();
    // Empties out before closing, so that if this close fails the clean-up below does not close
    // the same stream again.
    GRef<GOutputStream> closing = std::move(out);
    out = GRef<GOutputStream>();
    co_await mediaCloseStream(closing.get());
    // Comes after the close and before the rename, so a mismatch removes the partial file and
    // leaves an existing target untouched.
    if (r.contentLength && received != *r.contentLength) throw mediaShortBody();
    std::filesystem::rename(part, file);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Still set only when the failure came while the partial file was open.
  if (out) {
    try {
      co_await mediaCloseStream(out.get());
    } catch (const std::exception&) {
      // the unfinished download is removed below either way
    }
  }
  std::error_code ec;
  // The error_code form does not throw for a failed removal, which would otherwise hide the stored
  // failure.
  std::filesystem::remove(part, ec);
  std::rethrow_exception(failure);
}

std::optional<std::string> Api::mediaUri(std::string_view mxc, std::optional<int> thumb, bool crop) const {
  if (!startsWith(mxc, "mxc://")) return std::nullopt;
  std::string_view rest = mxc.substr(6);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view server = rest.substr(0, slash);
  std::string_view mediaId = rest.substr(slash + 1);
  if (!mediaServerNameValid(server) || !mediaIdValid(mediaId)) return std::nullopt;
  std::string tail = std::string(server) + "/" + std::string(mediaId);
  if (!thumb) return hs + "/_matrix/client/v1/media/download/" + tail;
  const std::string size = std::to_string(*thumb);
  // One number serves for both sides, so a thumb of 96 asks for width 96 and height 96.
  return url("/_matrix/client/v1/media/thumbnail/" + tail,
             QueryList{{"width", size}, {"height", size}, {"method", crop ? "crop" : "scale"}});
}

std::optional<std::string> Api::previewMediaUri(std::string_view path) const {
  // The path already carries its query, so it is appended to hs as it stands; the prefix ties it
  // to this one endpoint.
  if (!startsWith(path, "/_matrix/client/unstable/zentor/preview/media?")) return std::nullopt;
  std::string full = hs + std::string(path);
  if (!g_uri_is_valid(full.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr)) return std::nullopt;
  return full;
}

}  // namespace tolvek
