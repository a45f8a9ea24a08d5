#include "generated_plugin_registrant.h"

#include "app_links_plugin.h"
#include "tolvek_video_player_plugin.h"

// The native kinds the application uses, in registration order. Only two need native code of
// their own: the links of later launches, and video playback into a texture. The application
// serves the others itself inside the same process: audio playback with GStreamer; file
// drag-and-drop, clipboard images, screen information, URL launching and window management
// with GTK and GIO; voice recording through its external programs. The call engine brings its
// own native side when it arrives.
void fl_register_plugins(FlPluginRegistry* registry) {
  g_autoptr(FlPluginRegistrar) app_links =
      fl_plugin_registry_get_registrar_for_plugin(registry, "TolvekAppLinksPlugin");
  tolvek_app_links_plugin_register_with_registrar(app_links);
  g_autoptr(FlPluginRegistrar) video_player =
      fl_plugin_registry_get_registrar_for_plugin(registry, "TolvekVideoPlayerPlugin");
  tolvek_video_player_plugin_register_with_registrar(video_player);
}
