// The hooks start-up installs so that diagnostics and telemetry can see the rest of the program
// without depending on it. Each reads the start-up services when it is called.
#pragma once

#include <optional>
#include <string>

namespace tolvek {

struct AppServices;
class TolvekClient;
class CallController;

// The kind of a room for telemetry: "unknown" for none or a room the client does not hold,
// then "dm", "voice", "channel", "group", tested in that order.
std::string roomKind(const TolvekClient& client, const std::optional<std::string>& roomId);

// What the user is looking at: "login" without a session, "call" while a call is not idle,
// "main" while the shell's navigation is attached to the window chrome, else "other".
std::string screenKind(const TolvekClient& client, const CallController& call);

// The report, call-snapshot, telemetry and user-report hooks of Diagnostics, then the request
// timing of Api, then Telemetry's hooks.
void installHooks(AppServices& services);

}  // namespace tolvek
