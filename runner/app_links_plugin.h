// The app-links plug-in: product links (tolvek://...) given to later launches of the program
// reach the running application as "link" calls on the "zentor/app_links" channel.
#pragma once

#include "tolvek_embedder/fl_plugin_registrar.h"

void tolvek_app_links_plugin_register_with_registrar(FlPluginRegistrar* registrar);
