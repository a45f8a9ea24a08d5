#include "video_frame.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>
#include <initializer_list>

#include "tolvek_embedder/fl_method_channel.h"

namespace {

constexpr GstClockTime kWait = 5 * GST_SECOND;

struct FrameRequest {
  gchar* path;
  gint32 width;
};

struct GrabbedFrame {
  gint32 w;
  gint32 h;
  GBytes* rgba;
};

void request_free(gpointer data) {
  auto* request = static_cast<FrameRequest*>(data);
  g_free(request->path);
  g_free(request);
}

void frame_free(gpointer data) {
  auto* frame = static_cast<GrabbedFrame*>(data);
  if (!frame) return;
  g_bytes_unref(frame->rgba);
  g_free(frame);
}

GrabbedFrame* grab(const FrameRequest* request) {
  gchar* uri = gst_filename_to_uri(request->path, nullptr);
  if (!uri) return nullptr;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* video_sink = gst_element_factory_make("fakesink", nullptr);
  GstElement* audio_sink = gst_element_factory_make("fakesink", nullptr);
  if (!playbin || !video_sink || !audio_sink) {
    for (GstElement* e : {playbin, video_sink, audio_sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    g_free(uri);
    return nullptr;
  }
  gst_object_ref_sink(playbin);
  g_object_set(playbin, "uri", uri, "video-sink", video_sink, "audio-sink", audio_sink, "flags", 1,
               nullptr);
  GrabbedFrame* result = nullptr;
  GstSample* converted = nullptr;
  GstState state = GST_STATE_NULL;
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  if (gst_element_get_state(playbin, &state, nullptr, kWait) == GST_STATE_CHANGE_SUCCESS &&
      state == GST_STATE_PAUSED) {
    gint64 duration = 0;
    if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration) && duration > 0) {
      gint64 target = MIN(duration / 2, gint64(GST_SECOND));
      if (target > 0 && gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                                target))
        gst_element_get_state(playbin, nullptr, nullptr, kWait);
    }
    GstSample* sample = nullptr;
    g_object_get(playbin, "sample", &sample, nullptr);
    gint w = 0, h = 0, par_n = 0, par_d = 0;
    gint64 display_width = 0;
    if (sample) {
      GstCaps* caps = gst_sample_get_caps(sample);
      GstStructure* s =
          caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
      if (s && gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h) &&
          w > 0 && h > 0) {
        if (!gst_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d) || par_n <= 0 ||
            par_d <= 0)
          par_n = par_d = 1;
        display_width = gint64(w) * par_n / par_d;
      }
      gst_sample_unref(sample);
    }
    if (display_width > 0) {
      gint64 out_w = MIN(MIN(gint64(request->width), gint64(1280)), display_width);
      if (out_w <= 0) out_w = 1;
      gint64 out_h = (gint64(h) * out_w + display_width / 2) / display_width;
      if (out_h <= 0) out_h = 1;
      GstCaps* want = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width",
                                          G_TYPE_INT, gint(out_w), "height", G_TYPE_INT, gint(out_h),
                                          "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
      g_signal_emit_by_name(playbin, "convert-sample", want, &converted);
      gst_caps_unref(want);
    }
  }
  if (converted) {
    GstBuffer* buffer = gst_sample_get_buffer(converted);
    GstCaps* caps = gst_sample_get_caps(converted);
    GstVideoInfo info;
    GstMapInfo map;
    if (buffer && caps && gst_video_info_from_caps(&info, caps) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const gint vw = GST_VIDEO_INFO_WIDTH(&info), vh = GST_VIDEO_INFO_HEIGHT(&info);
      const gint stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
      const gsize offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
      if (vw > 0 && vh > 0 && stride >= vw * 4 && map.size >= offset + gsize(stride) * vh) {
        const gsize row = gsize(vw) * 4;
        auto* out = static_cast<uint8_t*>(g_malloc(row * vh));
        for (gint y = 0; y < vh; ++y) memcpy(out + y * row, map.data + offset + gsize(y) * stride, row);
        result = g_new0(GrabbedFrame, 1);
        result->w = vw;
        result->h = vh;
        result->rgba = g_bytes_new_take(out, row * vh);
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(converted);
  }
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
  g_free(uri);
  return result;
}

void grab_thread(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  GrabbedFrame* frame = grab(static_cast<const FrameRequest*>(task_data));
  g_task_return_pointer(task, frame, frame_free);
}

void grab_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = FL_METHOD_CALL(data);
  auto* frame = static_cast<GrabbedFrame*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  if (frame) {
    g_autoptr(FlValue) map = fl_value_new_map();
    fl_value_set_string_take(map, "w", fl_value_new_int(frame->w));
    fl_value_set_string_take(map, "h", fl_value_new_int(frame->h));
    gsize size = 0;
    const void* bytes = g_bytes_get_data(frame->rgba, &size);
    fl_value_set_string_take(map, "rgba",
                             fl_value_new_uint8_list(static_cast<const uint8_t*>(bytes), size));
    fl_method_call_respond_success(call, map, nullptr);
    frame_free(frame);
  } else {
    fl_method_call_respond_success(call, nullptr, nullptr);
  }
  g_object_unref(call);
}

void on_call(FlMethodChannel*, FlMethodCall* call, gpointer) {
  if (!g_str_equal(fl_method_call_get_name(call), "frame")) {
    fl_method_call_respond_not_implemented(call, nullptr);
    return;
  }
  FlValue* args = fl_method_call_get_args(call);
  FlValue* path = args && fl_value_get_type(args) == FL_VALUE_TYPE_MAP
                      ? fl_value_lookup_string(args, "path")
                      : nullptr;
  if (!path || fl_value_get_type(path) != FL_VALUE_TYPE_STRING) {
    fl_method_call_respond_error(call, "bad_args", "path", nullptr, nullptr);
    return;
  }
  static gsize initialized = 0;
  if (g_once_init_enter(&initialized)) {
    gst_init(nullptr, nullptr);
    g_once_init_leave(&initialized, 1);
  }
  auto* request = g_new0(FrameRequest, 1);
  request->path = g_strdup(fl_value_get_string(path));
  FlValue* width = fl_value_lookup_string(args, "width");
  request->width = width && fl_value_get_type(width) == FL_VALUE_TYPE_INT
                       ? gint32(fl_value_get_int(width))
                       : 640;
  GTask* task = g_task_new(nullptr, nullptr, grab_done, g_object_ref(call));
  g_task_set_task_data(task, request, request_free);
  g_task_run_in_thread(task, grab_thread);
  g_object_unref(task);
}

}  // namespace

void tolvek_video_frame_register(FlBinaryMessenger* messenger) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  FlMethodChannel* channel =
      fl_method_channel_new(messenger, "zentor/video_frame", FL_METHOD_CODEC(codec));
  fl_method_channel_set_method_call_handler(channel, on_call, nullptr, nullptr);
  // The channel lives for the rest of the run.
}
