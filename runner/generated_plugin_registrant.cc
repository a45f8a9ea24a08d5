#include "generated_plugin_registrant.h"

#include "app_links_plugin.h"
#include "tolvek_video_player_plugin.h"

namespace {

struct NativeKind {
  // Registered name and registration function; both null where no native code of ours is needed.
  const char* name;
  void (*registerWith)(FlPluginRegistrar* registrar);
};

// Every native kind the application uses, in registration order. Two need native code of their
// own: the links of later launches, and video playback into a texture. The application serves
// the others inside this same process: audio playback and recording with GStreamer and its
// external programs; file drag-and-drop, clipboard images, screen information, URL launching
// and window management with GTK and GIO. The call engine brings the native side of its two
// kinds (media engine and room client) with it.
constexpr NativeKind kNativeKinds[] = {
    {"TolvekAppLinksPlugin", tolvek_app_links_plugin_register_with_registrar},  // app links
    {nullptr, nullptr},  // audio player
    {"TolvekVideoPlayerPlugin", tolvek_video_player_plugin_register_with_registrar},
    {nullptr, nullptr},  // file drag-and-drop
    {nullptr, nullptr},  // call media engine
    {nullptr, nullptr},  // call room client
    {nullptr, nullptr},  // clipboard images
    {nullptr, nullptr},  // audio recorder
    {nullptr, nullptr},  // screen information
    {nullptr, nullptr},  // URL launcher
    {nullptr, nullptr},  // window manager
};

}  // namespace

void fl_register_plugins(FlPluginRegistry* registry) {
  for (const NativeKind& kind : kNativeKinds) {
    if (!kind.registerWith) continue;
    g_autoptr(FlPluginRegistrar) registrar =
        fl_plugin_registry_get_registrar_for_plugin(registry, kind.name);
    kind.registerWith(registrar);
  }
}
