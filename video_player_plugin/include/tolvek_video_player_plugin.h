// The video-player plug-in library. Its one exported function registers the plug-in.
#pragma once

#include "tolvek_embedder/fl_plugin_registrar.h"

G_BEGIN_DECLS

__attribute__((visibility("default"))) void tolvek_video_player_plugin_register_with_registrar(
    FlPluginRegistrar* registrar);

G_END_DECLS
