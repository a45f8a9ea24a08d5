// Registers the native plug-ins with the view, in a fixed order.
#pragma once

#include "tolvek_embedder/fl_plugin_registrar.h"

void fl_register_plugins(FlPluginRegistry* registry);
