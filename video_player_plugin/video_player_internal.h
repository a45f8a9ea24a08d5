// The plug-in's records and the pieces of the frame hand-off, shared by its sources and tests.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "tolvek_embedder/fl_method_channel.h"
#include "tolvek_embedder/fl_plugin_registrar.h"
#include "tolvek_embedder/fl_texture.h"

G_BEGIN_DECLS

#define TOLVEK_TYPE_VIDEO_TEXTURE tolvek_video_texture_get_type()
G_DECLARE_FINAL_TYPE(TolvekVideoTexture, tolvek_video_texture, TOLVEK, VIDEO_TEXTURE,
                     FlPixelBufferTexture)

TolvekVideoTexture* tolvek_video_texture_new(void);

typedef struct _VideoPlugin VideoPlugin;

// One created video. Everything but texture, registrar and frame_pending belongs to the main
// thread; streaming threads reach those three through the appsink callbacks.
typedef struct {
  VideoPlugin* plugin;
  gint64 texture_id;
  GstElement* pipeline;
  GstElement* sink;
  TolvekVideoTexture* texture;
  FlTextureRegistrar* registrar;
  guint bus_watch;
  gboolean announced;
  gboolean loop_on_end;
  gboolean want_playing;
  gboolean disposed;
  gint frame_pending;
  gint64 last_position_ms;
  gchar* missing_description;
} Player;

// Creates the plug-in's state and answers "zentor/video_player" on the registrar's messenger.
// GStreamer is initialised by the first "create". The state lives for the rest of the process.
VideoPlugin* video_plugin_new(FlPluginRegistrar* registrar);
// The live player with this texture id, or NULL.
Player* video_plugin_lookup(VideoPlugin* plugin, gint64 texture_id);

// The frame hand-off.
GstFlowReturn on_new_preroll(GstAppSink* appsink, gpointer player);
GstFlowReturn on_new_sample(GstAppSink* appsink, gpointer player);
void take_sample(Player* player, GstSample* sample);

// Tears a player down on the main thread; the record itself is freed by a low-priority idle.
void player_free(Player* player);

// A URI as it may appear in messages: without user information, query or fragment.
gchar* tolvek_video_safe_uri(const gchar* uri);
// text with the user information, query and fragment of every "scheme://..." left out.
gchar* tolvek_video_strip_credentials(const gchar* text);

G_END_DECLS
