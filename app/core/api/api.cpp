// Api: construction, URLs, headers, the ordinary requests and the common answer handling.
#include "core/api/api.h"

#include <string_view>

#include "base/text.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

Api::TimingHook Api::onTiming;
std::function<void()> Api::onEmailUnverified;

Api::Api(std::string baseUrl, std::optional<std::string> tok)
    : hs(std::move(baseUrl)),
      token(std::move(tok)),
      client_(std::make_shared<IoClient>()),
      syncClient_(std::make_shared<IoClient>()) {}

Api::~Api() { close(); }

void Api::close() {
  client_->close();
  syncClient_->close();
}

std::string Api::url(std::string_view path, const std::optional<QueryList>& query) const {
  std::string out = hs;
  out += path;
  if (query) {
    // The map replaces any query written into the path.
    if (auto q = out.find('?', hs.size()); q != std::string::npos) out.erase(q);
    for (size_t i = 0; i < query->size(); ++i) {
      out += i == 0 ? '?' : '&';
      out += encodeQueryValue((*query)[i].first);
      out += '=';
      out += encodeQueryValue((*query)[i].second);
    }
  }
  return out;
}

Headers Api::headers(bool json) const {
  Headers h;
  if (json) h.emplace_back("content-type", "application/json");
  if (token) h.emplace_back("authorization", "Bearer " + *token);
  return h;
}

ApiException Api::networkError() {
  return ApiException(0, "M_NETWORK", tr("Sem conexão com o servidor", "Can't reach the server"));
}

ApiException Api::answerTooLarge() {
  return ApiException(0, "M_TOO_LARGE", tr("Resposta grande demais do servidor", "The server's answer is too large"));
}

Task<Api::Exchange> Api::exchange(std::shared_ptr<IoClient> client, IoRequest request, int64_t timeoutMs) {
  Deadline deadline(client.get(), timeoutMs);
  IoResponse response = co_await client->send(std::move(request), deadline);
  // The answer is held whole before it is read: what would not fit is never read.
  if (response.contentLength && *response.contentLength > kMaxAnswerBytes) throw answerTooLarge();
  std::optional<std::string> body = co_await ioReadAll(response.body.get(), deadline, kMaxAnswerBytes);
  if (!body) throw answerTooLarge();
  co_return Exchange{response.status, std::move(*body)};
}

namespace {

// The product's own endpoints, which a plain Matrix homeserver does not serve.
constexpr std::string_view kProductPrefix = "/_matrix/client/unstable/zentor/";

// A product route the server does not know: it has no such path (404), not for this method
// (405), or implements nothing there (501), and says no more than that.
bool unknownProductRoute(std::string_view path, int status, const Json& errorBody) {
  if (!path.starts_with(kProductPrefix)) return false;
  if (status != 404 && status != 405 && status != 501) return false;
  return !optString(errorBody, "errcode");
}

}  // namespace

Json Api::finish(const Exchange& answer, std::string_view path) {
  if (answer.status >= 200 && answer.status <= 299) {
    if (answer.body.empty()) return JsonObject{};
    if (!isValidUtf8(answer.body)) throw FormatError("answer is not UTF-8");
    return parseJsonLarge(answer.body);
  }
  Json errorBody = JsonObject{};
  if (isValidUtf8(answer.body)) {
    if (auto parsed = tryParseJson(answer.body); parsed && parsed->is_object()) errorBody = std::move(*parsed);
  }
  std::string errcode = optString(errorBody, "errcode").value_or("M_UNKNOWN");
  std::string message =
      optString(errorBody, "error").value_or(tr("Erro ", "Error ") + std::to_string(answer.status));
  if (unknownProductRoute(path, answer.status, errorBody)) {
    errcode = "M_UNRECOGNIZED";
    message = tr("Endpoint não suportado por este servidor", "This server doesn't support that feature");
  }
  ApiException e(answer.status, std::move(errcode), std::move(message), std::move(errorBody));
  if (e.isEmailUnverified() && onEmailUnverified) onEmailUnverified();
  throw e;
}

FastJsonDocument Api::finishDocument(Exchange answer) {
  if (answer.status >= 200 && answer.status <= 299 && !answer.body.empty()) {
    // The fast parser checks the encoding as it reads: the body's own check is needed only for
    // one that it refuses.
    return parseFastJsonBody(std::move(answer.body), [](std::string_view body) {
      if (!isValidUtf8(body)) throw FormatError("answer is not UTF-8");
    });
  }
  finish(answer);  // an empty success reads as {}; anything else throws here
  return parseFastJsonDocument("{}");
}

Task<Json> Api::request(std::string method, std::string path, std::optional<QueryList> query,
                        std::optional<Json> body) {
  IoRequest req;
  req.method = method;
  req.url = url(path, query);
  req.headers = headers(body.has_value());
  if (body) req.body = toJson(*body);

  // Timing covers the whole exchange; a failure without an answer is reported with status 0.
  const int64_t started = appClock().monotonicMs();
  std::optional<Exchange> answer;
  try {
    answer = co_await exchange(client_, std::move(req), kRequestTimeoutMs);
  } catch (const ApiException&) {
    if (onTiming) onTiming(method, path, appClock().monotonicMs() - started, 0);
    throw;
  } catch (const TimeoutError&) {
    if (onTiming) onTiming(method, path, appClock().monotonicMs() - started, 0);
    ApiException timedOut = networkError();
    timedOut.timedOut = true;
    throw timedOut;
  } catch (const std::exception&) {
    if (onTiming) onTiming(method, path, appClock().monotonicMs() - started, 0);
    throw networkError();
  }
  if (onTiming) onTiming(method, path, appClock().monotonicMs() - started, answer->status);
  co_return finish(*answer, path);
}

Task<Json> Api::get(std::string path, std::optional<QueryList> query) {
  co_return co_await request("GET", std::move(path), std::move(query), std::nullopt);
}
Task<Json> Api::post(std::string path, Json body) {
  co_return co_await request("POST", std::move(path), std::nullopt, std::move(body));
}
Task<Json> Api::put(std::string path, Json body) {
  co_return co_await request("PUT", std::move(path), std::nullopt, std::move(body));
}
Task<Json> Api::patch(std::string path, Json body) {
  co_return co_await request("PATCH", std::move(path), std::nullopt, std::move(body));
}
Task<Json> Api::del(std::string path) {
  co_return co_await request("DELETE", std::move(path), std::nullopt, std::nullopt);
}

}  // namespace tolvek
