// The entry point of the application library, called by the engine on the main thread once the
// view is realized:
//
//   extern "C" int tolvek_app_main(const TolvekAppEntry* entry);
//
// It builds the application's widget tree inside entry->view and returns 0; any other value
// means the application could not start (the view then never shows a frame).
#pragma once

#include <gtk/gtk.h>

#include "tolvek_embedder/fl_binary_messenger.h"
#include "tolvek_embedder/fl_texture.h"

G_BEGIN_DECLS

#define TOLVEK_APP_ENTRY_SYMBOL "tolvek_app_main"

typedef struct {
  // Size of this struct as the engine knows it, for later additions.
  size_t struct_size;
  // The arguments after the program name; argv[argc] is NULL.
  int argc;
  char** argv;
  // Where the application builds its widgets (a GtkContainer that holds one child).
  GtkContainer* view;
  // The application side of the messenger and the texture registrar.
  FlBinaryMessenger* messenger;
  FlTextureRegistrar* texture_registrar;
  gboolean alternative_renderer;
} TolvekAppEntry;

typedef int (*TolvekAppMainFunc)(const TolvekAppEntry* entry);

G_END_DECLS
