/*
 * Keeps the user's desktop entries, link handler and icons in step with the AppImage now running.
 * The main function builds the Exec value, loads the shipped entry as a template, then scans the
 * user's applications folder, deleting product entries whose AppImage is gone and noting one that
 * already starts this AppImage. Depending on that scan it either keeps the found entry or writes
 * its own. The desktop database and the default link handler are refreshed only when some step
 * reports a change.
 */
#include "appimage_integration.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kGroup[] = "Desktop Entry";
constexpr char kScheme[] = "x-scheme-handler/tolvek";
constexpr char kOwnEntry[] = "zentor.tolvek.desktop";

struct IconFile {
  const char* dir;
  const char* file;
};
constexpr IconFile kIcons[] = {
    {"16x16", "zentor.tolvek.png"},   {"24x24", "zentor.tolvek.png"},
    {"32x32", "zentor.tolvek.png"},   {"48x48", "zentor.tolvek.png"},
    {"64x64", "zentor.tolvek.png"},   {"128x128", "zentor.tolvek.png"},
    {"256x256", "zentor.tolvek.png"}, {"512x512", "zentor.tolvek.png"},
    {"scalable", "zentor.tolvek.svg"}, {"symbolic", "zentor.tolvek-symbolic.svg"},
};

// A path that cannot be resolved comes back as a plain copy, so the caller can compare and free
// the result either way.
gchar* real_path_or_self(const gchar* path) {
  char* resolved = realpath(path, nullptr);
  if (!resolved) return g_strdup(path);
  gchar* out = g_strdup(resolved);
  free(resolved);
  return out;
}

bool has_control_characters(const gchar* text) {
  // Bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed values they would
  // count as below 0x20.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return true;
  return false;
}

// The first absolute argument of a command line that names an AppImage, or NULL.
gchar* appimage_in_command(const gchar* command) {
  if (!command) return nullptr;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command, nullptr, &argv, nullptr)) return nullptr;
  gchar* found = nullptr;
  for (gchar** a = argv; *a && !found; ++a) {
    // Lower case serves the suffix test only; the path returned keeps its own spelling, since file
    // names are case-sensitive.
    g_autofree gchar* lower = g_ascii_strdown(*a, -1);
    if (g_str_has_suffix(lower, ".appimage") && g_path_is_absolute(*a)) found = g_strdup(*a);
  }
  g_strfreev(argv);
  return found;
}

gchar* entry_key_command(GKeyFile* file, const gchar* key) {
  gchar* value = g_key_file_get_string(file, kGroup, key, nullptr);
  // The raw text stands in when the value cannot be unescaped, so that a path can still be looked
  // for in it.
  if (!value) value = g_key_file_get_value(file, kGroup, key, nullptr);
  return value;
}

gchar* entry_appimage(GKeyFile* file) {
  g_autofree gchar* exec = entry_key_command(file, "Exec");
  gchar* found = appimage_in_command(exec);
  if (found) return found;
  g_autofree gchar* try_exec = entry_key_command(file, "TryExec");
  return appimage_in_command(try_exec);
}

// Handling the link scheme is not enough: the window class or name must match too. The caller may
// delete entries accepted here, so loosening this test puts other programs' entries at risk.
bool is_product_entry(GKeyFile* file) {
  gsize n = 0;
  gchar** mime = g_key_file_get_string_list(file, kGroup, "MimeType", &n, nullptr);
  bool handles = mime && g_strv_contains(mime, kScheme);
  g_strfreev(mime);
  if (!handles) return false;
  g_autofree gchar* wm_class = g_key_file_get_value(file, kGroup, "StartupWMClass", nullptr);
  g_autofree gchar* name = g_key_file_get_value(file, kGroup, "Name", nullptr);
  return (wm_class && g_str_equal(wm_class, "zentor.tolvek")) ||
         (name && g_str_equal(name, "Tolvek"));
}

// The first null argument ends the list, so shorter commands pass nullptr for the rest. A program
// that is not installed is skipped, and nothing waits for the one started.
void run_quietly(const gchar* program, const gchar* arg1, const gchar* arg2, const gchar* arg3) {
  g_autofree gchar* path = g_find_program_in_path(program);
  if (!path) return;
  const gchar* argv[] = {path, arg1, arg2, arg3, nullptr};
  g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                nullptr, nullptr, nullptr);
}

}  // namespace

// FALSE covers both identical content and a failed write. A file that cannot be read counts as
// different and is written.
gboolean write_if_changed(const gchar* path, const gchar* data, gsize length) {
  gchar* old = nullptr;
  gsize old_length = 0;
  if (g_file_get_contents(path, &old, &old_length, nullptr)) {
    bool same = old_length == length && memcmp(old, data, length) == 0;
    g_free(old);
    if (same) return FALSE;
  }
  g_autofree gchar* parent = g_path_get_dirname(path);
  g_mkdir_with_parents(parent, 0755);
  return g_file_set_contents(path, data, gssize(length), nullptr);
}

gchar* tolvek_appimage_exec_value(const gchar* appimage) {
  if (!appimage || has_control_characters(appimage)) return nullptr;
  // Quoting of the desktop entry format inside double quotes, plus "%" doubled so that no
  // field code can hide in the path. The key file adds its own escaping when written.
  std::string out = "\"";
  // For example, /a/50% $x.AppImage becomes "/a/50%% \$x.AppImage" %u, with the quotes included.
  for (const char* p = appimage; *p; ++p) {
    switch (*p) {
      case '"': case '$': case '`': case '\\': out += '\\'; out += *p; break;
      case '%': out += "%%"; break;
      default: out += *p;
    }
  }
  // The field code stays outside the quotes, where the launcher replaces it with the link being
  // opened.
  out += "\" %u";
  return g_strdup(out.c_str());
}

void tolvek_integrate_appimage_into(const gchar* share_dir, const gchar* user_data_dir) {
  const gchar* appimage = g_getenv("APPIMAGE");
  if (!appimage || !*appimage || !share_dir) return;
  g_autofree gchar* exec = tolvek_appimage_exec_value(appimage);
  if (!exec) return;
  g_autofree gchar* template_path =
      g_build_filename(share_dir, "applications", kOwnEntry, nullptr);
  g_autoptr(GKeyFile) entry = g_key_file_new();
  if (!g_key_file_load_from_file(entry, template_path,
                                 GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 nullptr))
    return;

  g_autofree gchar* apps = g_build_filename(user_data_dir, "applications", nullptr);
  g_autofree gchar* own_path = g_build_filename(apps, kOwnEntry, nullptr);
  bool changed = false;
  g_autofree gchar* reused = nullptr;

  if (GDir* dir = g_dir_open(apps, 0, nullptr)) {
    // Both sides are resolved before comparing, so an entry that reaches this AppImage through a
    // symbolic link still matches.
    g_autofree gchar* self = real_path_or_self(appimage);
    while (const gchar* name = g_dir_read_name(dir)) {
      // The program's own entry is left out of the scan because it is removed or rewritten below.
      if (!g_str_has_suffix(name, ".desktop") || g_str_equal(name, kOwnEntry)) continue;
      g_autofree gchar* path = g_build_filename(apps, name, nullptr);
      g_autoptr(GKeyFile) other = g_key_file_new();
      if (!g_key_file_load_from_file(other, path, G_KEY_FILE_NONE, nullptr)) continue;
      if (!is_product_entry(other)) continue;
      g_autofree gchar* target = entry_appimage(other);
      // An entry with no recognisable AppImage path, such as one for an installed package, is left
      // alone.
      if (!target) continue;
      if (!g_file_test(target, G_FILE_TEST_EXISTS)) {
        if (g_unlink(path) == 0) changed = true;
        continue;
      }
      g_autofree gchar* resolved = real_path_or_self(target);
      // The first match in directory order wins; later matches stay on disk untouched.
      if (!reused && g_str_equal(resolved, self)) reused = g_strdup(name);
    }
    g_dir_close(dir);
  }

  const gchar* entry_name = kOwnEntry;
  if (reused) {
    // The reused entry already starts this AppImage, so keeping our own would list the program
    // twice.
    if (g_file_test(own_path, G_FILE_TEST_EXISTS) && g_unlink(own_path) == 0) changed = true;
    entry_name = reused;
  } else {
    gsize n_groups = 0;
    gchar** groups = g_key_file_get_groups(entry, &n_groups);
    bool had_exec = false;
    // Groups besides the main one, such as desktop actions, may hold an Exec too; each is replaced
    // with the same AppImage command.
    for (gsize k = 0; k < n_groups; ++k) {
      if (g_key_file_has_key(entry, groups[k], "Exec", nullptr)) {
        g_key_file_set_string(entry, groups[k], "Exec", exec);
        had_exec = true;
      }
    }
    g_strfreev(groups);
    if (!had_exec) g_key_file_set_string(entry, kGroup, "Exec", exec);
    gsize length = 0;
    g_autofree gchar* text = g_key_file_to_data(entry, &length, nullptr);
    if (text && write_if_changed(own_path, text, length)) changed = true;
  }

  for (const IconFile& icon : kIcons) {
    g_autofree gchar* source =
        g_build_filename(share_dir, "icons", "hicolor", icon.dir, "apps", icon.file, nullptr);
    gchar* bytes = nullptr;
    gsize length = 0;
    // A size that was not shipped is skipped without stopping the others.
    if (!g_file_get_contents(source, &bytes, &length, nullptr)) continue;
    g_autofree gchar* target =
        g_build_filename(user_data_dir, "icons", "hicolor", icon.dir, "apps", icon.file, nullptr);
    if (write_if_changed(target, bytes, length)) changed = true;
    g_free(bytes);
  }

  // With nothing changed, the default handler is not set again, so a different choice made by the
  // user survives ordinary launches.
  if (changed) {
    run_quietly("update-desktop-database", apps, nullptr, nullptr);
    run_quietly("xdg-mime", "default", entry_name, kScheme);
  }
}

void tolvek_integrate_appimage(const gchar* share_dir) {
  tolvek_integrate_appimage_into(share_dir, g_get_user_data_dir());
}
