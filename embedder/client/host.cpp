/*
 * Copies the engine's entry struct into an AppHost and keeps one for the process, absent until
 * setCurrent runs.
 */
#include "tolvek_embedder/client/host.h"

#include <optional>

namespace tolvek::embed {

AppHost AppHost::fromEntry(const TolvekAppEntry* entry) {
  AppHost host;
  // The argument text is copied; the pointers below are taken without adding a reference.
  for (int k = 0; k < entry->argc; ++k) host.arguments.emplace_back(entry->argv[k]);
  host.view = entry->view;
  host.messenger = entry->messenger;
  host.textureRegistrar = entry->texture_registrar;
  host.alternativeRenderer = entry->alternative_renderer != FALSE;
  return host;
}

namespace {
std::optional<AppHost>& currentHost() {
  static std::optional<AppHost> host;
  return host;
}
}  // namespace

AppHost* AppHost::current() { return currentHost() ? &*currentHost() : nullptr; }
// Replaces an earlier host in place, so pointers from current() then see the new one.
void AppHost::setCurrent(AppHost host) { currentHost() = std::move(host); }

}  // namespace tolvek::embed
