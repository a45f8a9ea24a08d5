// Textures that the view draws by id, and the registrar that hands out the ids.
#pragma once

#include <glib-object.h>
#include <stdint.h>

G_BEGIN_DECLS

#define FL_TYPE_TEXTURE fl_texture_get_type()
G_DECLARE_DERIVABLE_TYPE(FlTexture, fl_texture, FL, TEXTURE, GObject)
struct _FlTextureClass {
  GObjectClass parent_class;
};
// The id the registrar gave the texture; 0 before registration.
int64_t fl_texture_get_id(FlTexture* texture);

// A texture whose pixels are tightly packed RGBA rows that the texture keeps in memory.
#define FL_TYPE_PIXEL_BUFFER_TEXTURE fl_pixel_buffer_texture_get_type()
G_DECLARE_DERIVABLE_TYPE(FlPixelBufferTexture, fl_pixel_buffer_texture, FL, PIXEL_BUFFER_TEXTURE,
                         FlTexture)
struct _FlPixelBufferTextureClass {
  FlTextureClass parent_class;
  // Hands out the current pixels (width times 4 bytes a row, no padding). The pointer stays
  // valid until the next call on the same texture or until the texture is finalized. May be
  // called on a thread other than the main thread.
  gboolean (*copy_pixels)(FlPixelBufferTexture* texture, const uint8_t** buffer, uint32_t* width,
                          uint32_t* height, GError** error);
};
gboolean fl_pixel_buffer_texture_copy_pixels(FlPixelBufferTexture* texture,
                                             const uint8_t** buffer, uint32_t* width,
                                             uint32_t* height, GError** error);

// The registrar. Ids start at 1 and are never reused within a process. The signal
// "frame-available" (one gint64: the texture id) fires on the main thread for every mark. It is
// detailed by the texture id in decimal: "frame-available::7" hears only texture 7, so a widget
// that shows one texture is not woken by the frames of every other.
#define FL_TYPE_TEXTURE_REGISTRAR fl_texture_registrar_get_type()
G_DECLARE_FINAL_TYPE(FlTextureRegistrar, fl_texture_registrar, FL, TEXTURE_REGISTRAR, GObject)

FlTextureRegistrar* fl_texture_registrar_new(void);
// Registers texture and gives it its id; FALSE when it is registered already.
gboolean fl_texture_registrar_register_texture(FlTextureRegistrar* registrar, FlTexture* texture);
gboolean fl_texture_registrar_unregister_texture(FlTextureRegistrar* registrar, FlTexture* texture);
// Tells whoever draws the texture that a new frame is ready; FALSE when it is not registered.
gboolean fl_texture_registrar_mark_texture_frame_available(FlTextureRegistrar* registrar,
                                                           FlTexture* texture);
// The registered texture with this id, or NULL (borrowed).
FlTexture* fl_texture_registrar_lookup_texture(FlTextureRegistrar* registrar, int64_t id);
// The detailed signal name that hears only the texture with this id (free with g_free).
gchar* fl_texture_registrar_frame_signal(int64_t id);

G_END_DECLS
