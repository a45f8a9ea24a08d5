/*
 * Connects diagnostics and telemetry to the running services through callbacks, and derives the
 * room and screen names they report. installHooks stores lambdas that hold a pointer to
 * AppServices and read it when called, so that object has to outlive them and stay at its address.
 * The senders hand JSON to the client's api; the ones for reports and telemetry batches first
 * require a session.
 */
#include "startup/startup_hooks.h"

#include "call/call_controller.h"
#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/app_state_sources.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/hardware_host.h"
#include "core/diagnostics/telemetry.h"
#include "core/model/room.h"
#include "shell/chrome_attachment.h"
#include "startup/startup.h"
#include "update/update_controller.h"

namespace tolvek {

std::string roomKind(const TolvekClient& client, const std::optional<std::string>& roomId) {
  if (!roomId) return "unknown";
  auto room = client.room(*roomId);
  if (!room) return "unknown";
  if (room->isDirect) return "dm";
  // Tested before isChannel(), so a room that answers yes to both counts as "voice".
  if (room->isVoiceChannel()) return "voice";
  if (room->isChannel()) return "channel";
  return "group";
}

std::string screenKind(const TolvekClient& client, const CallController& call) {
  if (!client.session()) return "login";
  if (call.status() != CallStatus::idle) return "call";
  if (ChromeAttachment::instance().nav()) return "main";
  return "other";
}

namespace {

ApiException signedOut() { return ApiException(0, "M_LOGGED_OUT", "sem sessao"); }

// The senders are coroutines of their own, so that nothing they use lives in a lambda's frame.
Task<void> sendReport(AppServices* s, Json report) {
  if (!s->client->session()) throw signedOut();
  co_await s->client->api().sendDiagnostics(report.as_object());
}

Task<void> sendBatch(AppServices* s, Json batch) {
  if (!s->client->session()) throw signedOut();
  co_await s->client->api().sendTelemetry(batch.as_object());
}

// No session check, unlike the two senders above: the report is handed to the api whether signed
// in or not.
Task<std::string> sendUserReport(AppServices* s, Json report) {
  std::string id = co_await s->client->api().sendDiagnosticsWithId(report.as_object());
  co_return id;
}

}  // namespace

void installHooks(AppServices& services) {
  AppServices* s = &services;
  Diagnostics& diagnostics = *s->diagnostics;
  Telemetry& telemetry = diagnostics.telemetry();

  diagnostics.reportSender = [s](Json report) { return sendReport(s, std::move(report)); };
  // The call snapshot, and Telemetry's call status, screen sharing, update phase, audio devices
  // and voice sample rate.
  bindCallAndUpdateHooks(diagnostics, telemetry, *s->call, *s->updater);
  diagnostics.telemetrySender = [s](Json batch) { return sendBatch(s, std::move(batch)); };
  diagnostics.userReportSender = [s](Json report) { return sendUserReport(s, std::move(report)); };

  Telemetry* t = &telemetry;
  Api::onTiming = [t](const std::string& method, const std::string& path, int64_t ms, int status) {
    t->apiCall(method, path, ms, status);
  };

  telemetry.isSignedIn = [s] { return s->client->session().has_value(); };
  telemetry.roomCount = [s] { return int(s->client->rooms().size()); };
  telemetry.callRoomKind = [s]() -> std::optional<std::string> { return roomKind(*s->client, s->call->room()); };
  telemetry.runningVersion = [s]() -> std::optional<std::string> {
    const JsonObject& info = s->diagnostics->appInfo;
    // A missing or null version gives no value. A string is returned bare, since its JSON text
    // would carry quotes; another type becomes its JSON text, so the number 7 gives "7".
    auto it = info.find("version");
    if (it == info.end() || it->value().is_null()) return std::nullopt;
    if (it->value().is_string()) return std::string(it->value().as_string());
    return toJson(it->value());
  };
  telemetry.currentScreen = [s]() -> std::optional<std::string> { return screenKind(*s->client, *s->call); };
  telemetry.hardwareHost = s->hardware.get();
}

}  // namespace tolvek
