/*
 * Gives textures their ids and announces their new frames. A registrar owns the textures
 * registered with it in a table keyed by id, and marking a frame emits a signal whose detail is
 * that id, so a listener can follow one texture or all of them. The pixels are not kept here: a
 * subclass of FlPixelBufferTexture supplies them on request through its copy_pixels slot.
 */
#include "tolvek_embedder/fl_texture.h"

#include <gio/gio.h>

#include <atomic>

typedef struct {
  // 0 until the texture is registered, and kept after it is unregistered.
  int64_t id;
} FlTexturePrivate;

G_DEFINE_TYPE_WITH_PRIVATE(FlTexture, fl_texture, G_TYPE_OBJECT)
static void fl_texture_class_init(FlTextureClass*) {}
static void fl_texture_init(FlTexture*) {}

int64_t fl_texture_get_id(FlTexture* texture) {
  g_return_val_if_fail(FL_IS_TEXTURE(texture), 0);
  return static_cast<FlTexturePrivate*>(fl_texture_get_instance_private(texture))->id;
}

static void fl_texture_set_id(FlTexture* texture, int64_t id) {
  static_cast<FlTexturePrivate*>(fl_texture_get_instance_private(texture))->id = id;
}

G_DEFINE_TYPE(FlPixelBufferTexture, fl_pixel_buffer_texture, fl_texture_get_type())
static void fl_pixel_buffer_texture_class_init(FlPixelBufferTextureClass*) {}
static void fl_pixel_buffer_texture_init(FlPixelBufferTexture*) {}

gboolean fl_pixel_buffer_texture_copy_pixels(FlPixelBufferTexture* texture,
                                             const uint8_t** buffer, uint32_t* width,
                                             uint32_t* height, GError** error) {
  g_return_val_if_fail(FL_IS_PIXEL_BUFFER_TEXTURE(texture), FALSE);
  auto* klass = FL_PIXEL_BUFFER_TEXTURE_GET_CLASS(texture);
  // The base class leaves the slot empty, so a subclass that does not fill it gets this error and
  // not a crash.
  if (!klass->copy_pixels) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "texture has no pixels");
    return FALSE;
  }
  return klass->copy_pixels(texture, buffer, width, height, error);
}

struct _FlTextureRegistrar {
  GObject parent_instance;
  // Null once the registrar is disposed, which is why the functions below test it first.
  GHashTable* textures;  // id (gint64*) -> FlTexture reference
};

G_DEFINE_TYPE(FlTextureRegistrar, fl_texture_registrar, G_TYPE_OBJECT)

enum { kFrameAvailable, kLastSignal };
static guint registrarSignals[kLastSignal];

static void fl_texture_registrar_dispose(GObject* object) {
  g_clear_pointer(&FL_TEXTURE_REGISTRAR(object)->textures, g_hash_table_unref);
  G_OBJECT_CLASS(fl_texture_registrar_parent_class)->dispose(object);
}

static void fl_texture_registrar_class_init(FlTextureRegistrarClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_texture_registrar_dispose;
  // The detailed flag is what allows connecting to "frame-available::7" for texture 7 alone.
  // Handlers receive the id as their one argument.
  registrarSignals[kFrameAvailable] =
      g_signal_new("frame-available", G_TYPE_FROM_CLASS(klass),
                   GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_DETAILED), 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 1, G_TYPE_INT64);
}

static void fl_texture_registrar_init(FlTextureRegistrar* self) {
  self->textures = g_hash_table_new_full(g_int64_hash, g_int64_equal, g_free, g_object_unref);
}

FlTextureRegistrar* fl_texture_registrar_new(void) {
  return FL_TEXTURE_REGISTRAR(g_object_new(FL_TYPE_TEXTURE_REGISTRAR, nullptr));
}

gboolean fl_texture_registrar_register_texture(FlTextureRegistrar* registrar, FlTexture* texture) {
  g_return_val_if_fail(FL_IS_TEXTURE_REGISTRAR(registrar) && FL_IS_TEXTURE(texture), FALSE);
  // Shared by all registrars of the process, so an id never names two textures. The increment
  // comes first, so ids start at 1 and 0 can mean unregistered.
  static std::atomic<int64_t> nextId{0};
  // A texture can be registered only once in its life: its id stays set, so a second attempt fails
  // even after unregistering or with another registrar.
  if (!registrar->textures || fl_texture_get_id(texture) != 0) return FALSE;
  // The table keeps the key's address and frees it on removal, so it must be on the heap. Lookups
  // can use a local variable because keys are compared by value.
  auto* key = g_new(gint64, 1);
  *key = ++nextId;
  fl_texture_set_id(texture, *key);
  g_hash_table_insert(registrar->textures, key, g_object_ref(texture));
  return TRUE;
}

// Drops the table's reference. A texture that was never registered has id 0, which is in no table,
// so the result is FALSE.
gboolean fl_texture_registrar_unregister_texture(FlTextureRegistrar* registrar, FlTexture* texture) {
  g_return_val_if_fail(FL_IS_TEXTURE_REGISTRAR(registrar) && FL_IS_TEXTURE(texture), FALSE);
  gint64 id = fl_texture_get_id(texture);
  return registrar->textures && g_hash_table_remove(registrar->textures, &id);
}

gboolean fl_texture_registrar_mark_texture_frame_available(FlTextureRegistrar* registrar,
                                                           FlTexture* texture) {
  g_return_val_if_fail(FL_IS_TEXTURE_REGISTRAR(registrar) && FL_IS_TEXTURE(texture), FALSE);
  gint64 id = fl_texture_get_id(texture);
  if (!registrar->textures || !g_hash_table_contains(registrar->textures, &id)) return FALSE;
  // Only a listener of this texture has made its detail a quark; without one, only the
  // listeners of every texture hear the mark.
  gchar detail[24];
  // The longest 64-bit number takes 20 characters with its sign, 21 with the terminator, so 24
  // bytes are enough.
  g_snprintf(detail, sizeof detail, "%" G_GINT64_FORMAT, id);
  g_signal_emit(registrar, registrarSignals[kFrameAvailable], g_quark_try_string(detail), id);
  return TRUE;
}

// Builds the name to connect to for one texture; the caller frees it. The number format must stay
// the same as in the detail above, or listeners would miss their marks.
gchar* fl_texture_registrar_frame_signal(int64_t id) {
  return g_strdup_printf("frame-available::%" G_GINT64_FORMAT, id);
}

// The texture is lent: take a reference to keep it beyond its unregistering.
FlTexture* fl_texture_registrar_lookup_texture(FlTextureRegistrar* registrar, int64_t id) {
  g_return_val_if_fail(FL_IS_TEXTURE_REGISTRAR(registrar), nullptr);
  if (!registrar->textures) return nullptr;
  gint64 key = id;
  return static_cast<FlTexture*>(g_hash_table_lookup(registrar->textures, &key));
}
