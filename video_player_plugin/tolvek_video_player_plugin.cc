// The video-player plug-in: one GStreamer playbin per video, shown through a pixel-buffer
// texture, driven over the "zentor/video_player" channel.
#include "tolvek_video_player_plugin.h"

#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <string>

#include "video_player_internal.h"

// State shared by all the calls of one registration. on_call receives it as its data pointer and
// finds the addressed Player in players. on_create adds an entry only after player_create has
// succeeded, and "dispose" takes it out. The table frees its keys but not its values, so removing
// an entry leaves the Player for the remover to release with player_free.
struct _VideoPlugin {
  FlMethodChannel* channel;
  FlTextureRegistrar* registrar;
  GHashTable* players;  // gint64* texture id (owned) -> Player*
};

// Code 1 means that an element could not be made, code 2 that the pipeline refused to pause.
// on_create passes on only the message, so the codes stay inside the plug-in.
G_DEFINE_QUARK(tolvek_video_error_quark, tolvek_video_error)

namespace {

constexpr char kChannel[] = "zentor/video_player";
constexpr char kMissingElements[] = "playbin, videoconvert ou appsink ausentes (gst-plugins-base)";

// Gives null both for a missing key and for arguments that are not a map, so callers have one case
// to handle. The result is borrowed from args and must not be unreferenced.
FlValue* lookup(FlValue* args, const char* key) {
  if (!args || fl_value_get_type(args) != FL_VALUE_TYPE_MAP) return nullptr;
  return fl_value_lookup_string(args, key);
}

// Takes ownership of fields on every path, including the early return for a disposed player, so
// callers must not touch the map afterwards. With null fields the event carries just "id" and
// "event".
void send_event(Player* player, const char* event, FlValue* fields) {
  if (player->disposed) {
    if (fields) fl_value_unref(fields);
    return;
  }
  FlValue* map = fields ? fields : fl_value_new_map();
  fl_value_set_string_take(map, "id", fl_value_new_int(player->texture_id));
  fl_value_set_string_take(map, "event", fl_value_new_string(event));
  fl_method_channel_invoke_method(player->plugin->channel, "event", map, nullptr, nullptr, nullptr);
  fl_value_unref(map);
}

void send_playing(Player* player, gboolean on) {
  FlValue* map = fl_value_new_map();
  fl_value_set_string_take(map, "on", fl_value_new_bool(on));
  send_event(player, "playing", map);
}

// Runs at the first ASYNC_DONE, when preroll has settled the video format. The announced flag
// keeps later ones, which seeks also cause, from sending "initialized" again. An unknown duration
// is reported as 0, and so are width and height when the sink has no usable caps.
void announce(Player* player) {
  player->announced = TRUE;
  gint64 duration = 0;
  if (!gst_element_query_duration(player->pipeline, GST_FORMAT_TIME, &duration) || duration < 0)
    duration = 0;
  gint64 width = 0, height = 0;
  if (GstPad* pad = gst_element_get_static_pad(player->sink, "sink")) {
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
      GstVideoInfo info;
      if (gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_WIDTH(&info) > 0 &&
          GST_VIDEO_INFO_HEIGHT(&info) > 0) {
        gint n = GST_VIDEO_INFO_PAR_N(&info), d = GST_VIDEO_INFO_PAR_D(&info);
        if (n <= 0) n = 1;
        if (d <= 0) d = 1;
        // Pixels need not be square, so the width is scaled to the shape shown on screen while the
        // height stays: 720 by 576 with a pixel ratio of 16/15 gives 720 * 16 / 15 = 768 by 576.
        // Widening to 64 bits first keeps the product from overflowing.
        width = gint64(GST_VIDEO_INFO_WIDTH(&info)) * n / d;
        height = GST_VIDEO_INFO_HEIGHT(&info);
      }
      gst_caps_unref(caps);
    }
    gst_object_unref(pad);
  }
  FlValue* map = fl_value_new_map();
  fl_value_set_string_take(map, "width", fl_value_new_int(width));
  fl_value_set_string_take(map, "height", fl_value_new_int(height));
  fl_value_set_string_take(map, "duration", fl_value_new_int(duration / GST_MSECOND));
  send_event(player, "initialized", map);
}

// Reports the failure on stderr and as one "error" event, then stops the pipeline. The Player
// stays in the table, so the application still has to send "dispose".
void on_error(Player* player, GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  // Error texts can quote the location they failed on, credentials and all.
  gchar* text = tolvek_video_strip_credentials(error ? error->message : "?");
  gchar* details = tolvek_video_strip_credentials(debug ? debug : "");
  g_printerr("video_player: erro em %s: %s (%s)\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
             text, details);
  FlValue* map = fl_value_new_map();
  // A missing element explains only the error that its absence caused: a stream that plays
  // without it (a video whose sound cannot be decoded) may fail later for another reason.
  const bool for_missing_element = error && (g_error_matches(error, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN) ||
                                             g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND));
  if (player->missing_description && for_missing_element) {
    fl_value_set_string_take(map, "code", fl_value_new_string("missing_plugin"));
    fl_value_set_string_take(map, "message", fl_value_new_string(player->missing_description));
  } else {
    fl_value_set_string_take(map, "code", fl_value_new_string("gstreamer"));
    fl_value_set_string_take(map, "message", fl_value_new_string(text));
  }
  send_event(player, "error", map);
  // Dropped after whichever error comes first, so that an old description cannot be attached to a
  // later one.
  g_clear_pointer(&player->missing_description, g_free);
  gst_element_set_state(player->pipeline, GST_STATE_NULL);
  g_free(text);
  g_free(details);
  g_clear_error(&error);
  g_free(debug);
}

// Runs in the main loop as a bus watch, not on the streaming threads that post the messages. It
// returns G_SOURCE_CONTINUE on every path because player_free removes the watch by its id; a watch
// that removed itself would leave that id stale.
gboolean on_bus(GstBus*, GstMessage* message, gpointer data) {
  auto* player = static_cast<Player*>(data);
  if (player->disposed) return G_SOURCE_CONTINUE;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      if (player->loop_on_end) {
        // After the end of stream the pipeline takes no more data until it is flushed, so looping
        // needs the flushing seek. The pipeline is not paused and no "completed" event is sent.
        gst_element_seek_simple(player->pipeline, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
      } else {
        // Cleared so that a buffering message arriving after the end cannot set the pipeline
        // playing again.
        player->want_playing = FALSE;
        gst_element_set_state(player->pipeline, GST_STATE_PAUSED);
        send_event(player, "completed", nullptr);
      }
      break;
    case GST_MESSAGE_ERROR: on_error(player, message); break;
    case GST_MESSAGE_BUFFERING: {
      gint percent = 0;
      gst_message_parse_buffering(message, &percent);
      FlValue* map = fl_value_new_map();
      fl_value_set_string_take(map, "on", fl_value_new_bool(percent < 100));
      send_event(player, "buffering", map);
      // Buffering may hold back or resume only a video that the application wants playing. With
      // want_playing set, 40 percent pauses the pipeline and 100 percent resumes it; without it,
      // both only send the event.
      if (player->want_playing)
        gst_element_set_state(player->pipeline, percent < 100 ? GST_STATE_PAUSED : GST_STATE_PLAYING);
      break;
    }
    case GST_MESSAGE_STATE_CHANGED: {
      // Every element inside the playbin posts its own state changes; only those of the playbin
      // itself describe the video.
      if (GST_MESSAGE_SRC(message) != GST_OBJECT(player->pipeline)) break;
      GstState old_state, new_state;
      gst_message_parse_state_changed(message, &old_state, &new_state, nullptr);
      // Steps such as READY to PAUSED during preroll send nothing. A pause made for buffering does
      // count, since the event follows the pipeline's state and not want_playing.
      if (new_state == GST_STATE_PLAYING && old_state != GST_STATE_PLAYING)
        send_playing(player, TRUE);
      else if (old_state == GST_STATE_PLAYING && new_state == GST_STATE_PAUSED)
        send_playing(player, FALSE);
      break;
    }
    case GST_MESSAGE_ELEMENT:
      if (gst_is_missing_plugin_message(message)) {
        // Kept until an error message arrives, because a missing element alone does not have to
        // stop playback. A newer description replaces the older one.
        g_free(player->missing_description);
        player->missing_description = gst_missing_plugin_message_get_description(message);
        g_printerr("video_player: falta o plugin %s\n", player->missing_description);
      }
      break;
    case GST_MESSAGE_ASYNC_DONE:
      if (!player->announced) announce(player);
      break;
    default: break;
  }
  return G_SOURCE_CONTINUE;
}

// Last step of player_free: by now only the memory of the record is left. G_SOURCE_REMOVE makes it
// run once.
gboolean release_record(gpointer data) {
  g_free(data);
  return G_SOURCE_REMOVE;
}

// Compares without regard to case, so "HTTPS" passes. Text without a scheme, such as a bare file
// name, is refused because the parse gives null.
bool allowed_scheme(const gchar* uri) {
  gchar* scheme = g_uri_parse_scheme(uri);
  bool ok = scheme && (g_ascii_strcasecmp(scheme, "file") == 0 ||
                       g_ascii_strcasecmp(scheme, "https") == 0);
  g_free(scheme);
  return ok;
}

// Builds a playbin whose video sink is a bin of videoconvert feeding appsink, and starts its
// preroll. On failure it returns null with error set and has released what it made. On success the
// caller owns the Player, which is not yet in the table.
Player* player_create(VideoPlugin* plugin, const gchar* uri, GError** error) {
  GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
  GstElement* bin = gst_bin_new("tolvek-video-sink");
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!pipeline || !convert || !sink) {
    // New elements carry a floating reference. Sinking it first turns it into an ordinary one,
    // which the unref then releases.
    for (GstElement* e : {pipeline, bin, convert, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    g_set_error_literal(error, tolvek_video_error_quark(), 1, kMissingElements);
    return nullptr;
  }
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
  // Fixing the caps to RGBA makes videoconvert do the conversion. With two buffers at most and
  // drop on, a slow reader loses the oldest frame instead of blocking the streaming thread; sync
  // delivers frames at their clock time.
  g_object_set(sink, "caps", caps, "max-buffers", 2u, "drop", TRUE, "sync", TRUE,
               "enable-last-sample", FALSE, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(bin), convert, sink, nullptr);
  gst_element_link(convert, sink);
  GstPad* pad = gst_element_get_static_pad(convert, "sink");
  // The playbin links to a pad of the bin itself, so the converter's input has to be exposed
  // through a ghost pad.
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
  gst_object_unref(pad);
  // video (1), audio (2), software volume (16)
  g_object_set(pipeline, "uri", uri, "video-sink", bin, "flags", 19, nullptr);

  auto* player = g_new0(Player, 1);
  player->plugin = plugin;
  player->pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
  // Borrowed: the bin owns the sink, so this pointer is good only while the pipeline exists.
  player->sink = sink;
  player->registrar = plugin->registrar;
  player->texture = tolvek_video_texture_new();
  // Texture and id must be in place before the pipeline is started below, because preroll can
  // deliver a frame on a streaming thread at once.
  fl_texture_registrar_register_texture(plugin->registrar, FL_TEXTURE(player->texture));
  player->texture_id = fl_texture_get_id(FL_TEXTURE(player->texture));

  GstAppSinkCallbacks callbacks = {};
  callbacks.new_preroll = on_new_preroll;
  callbacks.new_sample = on_new_sample;
  // The callbacks hold the bare Player pointer, so the record has to outlive the streaming
  // threads. player_free keeps to this by stopping the pipeline before it gives anything else up.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, player, nullptr);

  GstBus* bus = gst_element_get_bus(player->pipeline);
  player->bus_watch = gst_bus_add_watch(bus, on_bus, player);
  gst_object_unref(bus);

  // Preroll usually goes on after this call returns, so only an immediate refusal fails here. A
  // file that turns out to be missing or undecodable later is reported through on_error, after
  // "create" has answered with an id.
  if (gst_element_set_state(player->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    gchar* safe = tolvek_video_safe_uri(uri);
    g_set_error(error, tolvek_video_error_quark(), 2, "o GStreamer recusou abrir %s", safe);
    g_free(safe);
    player_free(player);
    return nullptr;
  }
  return player;
}

void respond_error(FlMethodCall* call, const char* code, const char* message) {
  fl_method_call_respond_error(call, code, message, nullptr, nullptr);
}

// GStreamer starts with the first video, not with the program: its start (a registry scan on a
// first run) would otherwise delay every window's first frame.
void ensure_gstreamer() {
  static gsize initialized = 0;
  if (g_once_init_enter(&initialized)) {
    gst_init(nullptr, nullptr);
    g_once_init_leave(&initialized, 1);
  }
}

// Answers the call exactly once on each path. Bus messages wait for the main loop, so the id is
// sent before any event about the new player.
void on_create(VideoPlugin* plugin, FlMethodCall* call) {
  ensure_gstreamer();
  FlValue* uri = lookup(fl_method_call_get_args(call), "uri");
  if (!uri || fl_value_get_type(uri) != FL_VALUE_TYPE_STRING) {
    respond_error(call, "bad_args", "uri");
    return;
  }
  const gchar* text = fl_value_get_string(uri);
  if (!allowed_scheme(text)) {
    gchar* safe = tolvek_video_safe_uri(text);
    gchar* message = g_strdup_printf("o GStreamer recusou abrir %s", safe);
    respond_error(call, "create_failed", message);
    g_free(message);
    g_free(safe);
    return;
  }
  GError* error = nullptr;
  Player* player = player_create(plugin, text, &error);
  if (!player) {
    respond_error(call, "create_failed", error->message);
    g_error_free(error);
    return;
  }
  // The table keeps the pointer and not the number, so the key needs its own allocation, which the
  // table releases with g_free.
  auto* key = g_new(gint64, 1);
  *key = player->texture_id;
  g_hash_table_insert(plugin->players, key, player);
  g_autoptr(FlValue) id = fl_value_new_int(player->texture_id);
  fl_method_call_respond_success(call, id, nullptr);
}

// "init" and "create" come first because they need no player; the other methods name theirs by
// "id". "position" and unknown methods answer by themselves and return, while the rest share the
// empty success at the end, so no call is answered twice.
void on_call(FlMethodChannel*, FlMethodCall* call, gpointer data) {
  auto* plugin = static_cast<VideoPlugin*>(data);
  const std::string method = fl_method_call_get_name(call);
  FlValue* args = fl_method_call_get_args(call);
  if (method == "init") {
    fl_method_call_respond_success(call, nullptr, nullptr);
    return;
  }
  if (method == "create") {
    on_create(plugin, call);
    return;
  }
  FlValue* idValue = lookup(args, "id");
  Player* player = nullptr;
  if (idValue && fl_value_get_type(idValue) == FL_VALUE_TYPE_INT) {
    gint64 id = fl_value_get_int(idValue);
    player = static_cast<Player*>(g_hash_table_lookup(plugin->players, &id));
  }
  if (!player) {
    // A call for an unknown or already disposed id succeeds quietly, so a late "pause" or a second
    // "dispose" does no harm. The method name is not checked here: "not implemented" is answered
    // only when the player exists.
    g_autoptr(FlValue) reply = method == "position" ? fl_value_new_int(0) : fl_value_new_null();
    fl_method_call_respond_success(call, reply, nullptr);
    return;
  }
  if (method == "play") {
    // Records the application's wish apart from the pipeline's state, which buffering may change
    // in the meantime.
    player->want_playing = TRUE;
    gst_element_set_state(player->pipeline, GST_STATE_PLAYING);
  } else if (method == "pause") {
    player->want_playing = FALSE;
    gst_element_set_state(player->pipeline, GST_STATE_PAUSED);
  } else if (method == "seek") {
    FlValue* ms = lookup(args, "ms");
    gint64 target = ms && fl_value_get_type(ms) == FL_VALUE_TYPE_INT ? fl_value_get_int(ms) : 0;
    // Within the video: nothing before its start, nothing after its end when the end is known,
    // and never a time that overflows in nanoseconds.
    gint64 duration = -1;
    gint64 last = G_MAXINT64 / GST_MSECOND;
    if (gst_element_query_duration(player->pipeline, GST_FORMAT_TIME, &duration) && duration >= 0)
      last = duration / GST_MSECOND;
    // For a video of 5000 ms, a target of 7000 becomes 5000 and -20 becomes 0. Storing the result
    // before seeking lets "position" answer with the target while the pipeline cannot report one.
    player->last_position_ms = CLAMP(target, gint64(0), last);
    // Accurate, unlike the seek that loops: the application gets the time it asked for and not a
    // nearby key frame, at the price of more decoding.
    gst_element_seek_simple(player->pipeline, GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            player->last_position_ms * GST_MSECOND);
  } else if (method == "volume") {
    FlValue* v = lookup(args, "v");
    // Anything but a float value counts as full volume.
    double volume = v && fl_value_get_type(v) == FL_VALUE_TYPE_FLOAT ? fl_value_get_float(v) : 1.0;
    volume = CLAMP(volume, 0.0, 1.0);
    g_object_set(player->pipeline, "volume", volume, nullptr);
  } else if (method == "looping") {
    FlValue* on = lookup(args, "on");
    player->loop_on_end = on && fl_value_get_type(on) == FL_VALUE_TYPE_BOOL && fl_value_get_bool(on);
  } else if (method == "position") {
    // When the query fails, as it does once an error has stopped the pipeline, the last known
    // position is answered instead.
    gint64 position = -1;
    if (gst_element_query_position(player->pipeline, GST_FORMAT_TIME, &position) && position >= 0)
      player->last_position_ms = position / GST_MSECOND;
    g_autoptr(FlValue) reply = fl_value_new_int(player->last_position_ms);
    fl_method_call_respond_success(call, reply, nullptr);
    return;
  } else if (method == "dispose") {
    // The entry goes before the Player is released, so no later call can find a record that is
    // being torn down.
    gint64 id = player->texture_id;
    g_hash_table_remove(plugin->players, &id);
    player_free(player);
  } else {
    fl_method_call_respond_not_implemented(call, nullptr);
    return;
  }
  fl_method_call_respond_success(call, nullptr, nullptr);
}

}  // namespace

// Tears down in a fixed order: events first, then the streaming threads, then the texture they
// write to, and the record last, from an idle. The caller must already have taken the Player out
// of the table, and must not use the pointer afterwards.
void player_free(Player* player) {
  player->disposed = TRUE;
  if (player->bus_watch) {
    g_source_remove(player->bus_watch);
    player->bus_watch = 0;
  }
  if (player->pipeline) {
    // Returns once the pipeline's streaming threads have stopped: no frame arrives after this.
    gst_element_set_state(player->pipeline, GST_STATE_NULL);
    gst_object_unref(player->pipeline);
    player->pipeline = nullptr;
  }
  if (player->texture) {
    fl_texture_registrar_unregister_texture(player->registrar, FL_TEXTURE(player->texture));
    g_clear_object(&player->texture);
  }
  g_clear_pointer(&player->missing_description, g_free);
  // Frame notices queued before now run at the default priority, ahead of this release.
  g_idle_add_full(G_PRIORITY_LOW, release_record, player, nullptr);
}

// Keeps scheme, host, port and path, and leaves out user information, query and fragment. Text
// that does not parse is replaced as a whole, so none of it reaches a message. The encoded flag
// keeps percent escapes as they were written. The caller frees the result.
gchar* tolvek_video_safe_uri(const gchar* uri) {
  GUri* parsed = g_uri_parse(uri, GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (!parsed) return g_strdup("(URI inválida)");
  gchar* safe = g_uri_join(G_URI_FLAGS_ENCODED, g_uri_get_scheme(parsed), nullptr,
                           g_uri_get_host(parsed), g_uri_get_port(parsed), g_uri_get_path(parsed),
                           nullptr, nullptr);
  g_uri_unref(parsed);
  return safe;
}

gchar* tolvek_video_strip_credentials(const gchar* text) {
  // Within each "scheme://..." run (up to a space, quote or bracket), drop the user
  // information before the host and everything from "?" or "#" on: tokens travel there too.
  std::string in = text ? text : "";
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t mark = in.find("://", pos);
    if (mark == std::string::npos) break;
    size_t start = mark + 3;
    size_t end = in.find_first_of(" \t\n\"'()<>", start);
    if (end == std::string::npos) end = in.size();
    size_t authorityEnd = in.find_first_of("/?#", start);
    if (authorityEnd == std::string::npos || authorityEnd > end) authorityEnd = end;
    size_t at = in.rfind('@', authorityEnd);
    size_t from = (at != std::string::npos && at >= start && at < authorityEnd) ? at + 1 : start;
    size_t query = in.find_first_of("?#", from);
    if (query == std::string::npos || query > end) query = end;
    out.append(in, pos, start - pos);
    out.append(in, from, query - from);
    // Skips the query and goes on behind the run. end is never before start, so each round moves
    // forward and the loop finishes.
    pos = end;
  }
  out.append(in, pos, std::string::npos);
  return g_strdup(out.c_str());
}

// Must not call GStreamer, since registration happens at program start and ensure_gstreamer leaves
// that cost to the first "create". The channel handler keeps the bare plugin pointer, so the
// plug-in has to live as long as the channel.
VideoPlugin* video_plugin_new(FlPluginRegistrar* registrar) {
  auto* plugin = g_new0(VideoPlugin, 1);
  plugin->registrar =
      FL_TEXTURE_REGISTRAR(g_object_ref(fl_plugin_registrar_get_texture_registrar(registrar)));
  plugin->players = g_hash_table_new_full(g_int64_hash, g_int64_equal, g_free, nullptr);
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  plugin->channel = fl_method_channel_new(fl_plugin_registrar_get_messenger(registrar), kChannel,
                                          FL_METHOD_CODEC(codec));
  fl_method_channel_set_method_call_handler(plugin->channel, on_call, plugin, nullptr);
  return plugin;
}

// The result is borrowed and stays usable only until the player is disposed; an unknown id gives
// null.
Player* video_plugin_lookup(VideoPlugin* plugin, gint64 texture_id) {
  return static_cast<Player*>(g_hash_table_lookup(plugin->players, &texture_id));
}

void tolvek_video_player_plugin_register_with_registrar(FlPluginRegistrar* registrar) {
  // The channel and the plug-in's state are never released.
  video_plugin_new(registrar);
}
