#include "app_links_plugin.h"

#include <gio/gio.h>

#include "tolvek_embedder/fl_method_channel.h"

namespace {

FlMethodChannel* gLinksChannel = nullptr;

bool is_product_link(const gchar* argument) {
  return g_ascii_strncasecmp(argument, "tolvek://", 9) == 0;
}

// Sees every command line that reaches the running instance after the plug-in registered,
// which is every later launch: the first launch's own line was handled before.
gboolean on_command_line(GSignalInvocationHint*, guint n_params, const GValue* params, gpointer) {
  if (n_params < 2 || !gLinksChannel) return TRUE;
  auto* command_line = G_APPLICATION_COMMAND_LINE(g_value_get_object(&params[1]));
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  for (gint k = 1; k < argc; ++k) {
    if (!is_product_link(argv[k])) continue;
    g_autoptr(FlValue) link = fl_value_new_string(argv[k]);
    fl_method_channel_invoke_method(gLinksChannel, "link", link, nullptr, nullptr, nullptr);
  }
  g_strfreev(argv);
  return TRUE;
}

}  // namespace

void tolvek_app_links_plugin_register_with_registrar(FlPluginRegistrar* registrar) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  g_clear_object(&gLinksChannel);
  gLinksChannel = fl_method_channel_new(fl_plugin_registrar_get_messenger(registrar),
                                        "zentor/app_links", FL_METHOD_CODEC(codec));
  static bool hooked = false;
  if (!hooked) {
    // The signal exists once the class does; the class stays for the process anyway.
    g_type_class_ref(G_TYPE_APPLICATION);
    guint signal = g_signal_lookup("command-line", G_TYPE_APPLICATION);
    if (signal) {
      g_signal_add_emission_hook(signal, 0, on_command_line, nullptr, nullptr);
      hooked = true;
    }
  }
}
