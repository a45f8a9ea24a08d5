// FakeHomeserver: problem reports and usage batches.
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

void FakeHomeserver::Impl::installDiagnosticsRoutes() {
  // Problem reports (answered with a report number) and usage batches; both need a JSON object.
  addAuthed("POST", productPath("/diagnostics"), [this](RecordedRequest& req, Account&) {
    auto body = objectBody(req);
    if (!body || !body->is_object()) return badJson();
    return Reply::ok(JsonObject{{"report_id", "R" + std::to_string(++hs.counter_)}});
  });
  addAuthed("POST", productPath("/telemetry"), [](RecordedRequest& req, Account&) {
    auto body = objectBody(req);
    if (!body || !body->is_object()) return badJson();
    return Reply::ok(JsonObject{});
  });
}

}  // namespace tolvek::fake
