/*
 * Draws the downloads section from the library's current state and passes the user's choices back
 * to it. Mode chips and folder buttons call the library and leave the widgets alone; the library's
 * notification then schedules one rebuild of the whole section. pickDirectory is the longer path:
 * it waits for the system picker, creates the folder and sets it, and reports a failure in the log
 * and a toast. The idle callback and pickDirectory both watch life_, because the page can be
 * closed while they are outstanding.
 */
#include "ui/settings/downloads_settings.h"

#include <filesystem>
#include <optional>
#include <string>

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include "base/app_log.h"
#include "core/media/downloads_texts.h"
#include "core/media/media_library.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/chip.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/system_pickers.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/components/weak_widget.h"
#include "ui/media/media_styles.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// The folder row's dark rounded field.
class FolderField : public Gtk::Box {
 public:
  FolderField() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)) {
    set_name("library-folder");
    set_size_request(-1, px(38));
    // Tells GTK that the widget paints its own background, which on_draw does.
    set_app_paintable(true);
    set_margin_top(0);
  }

 private:
  // The fill comes first and the base class then draws the children over it; the other way round
  // the field would cover its icon, path and buttons. The context's origin is already the widget's
  // corner, hence 0, 0 instead of the allocation's position.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto a = get_allocation();
    roundedRect(cr, 0, 0, a.get_width(), a.get_height(), px(6));
    const auto c = palette::rgba(palette::kBase);
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    cr->fill();
    return Gtk::Box::on_draw(cr);
  }
};

Gtk::Label* note(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->get_style_context()->add_class("media-note");
  label->set_xalign(0);
  label->set_line_wrap(true);
  // Limits the natural width to about 60 characters, so a long note wraps instead of asking for
  // one long line.
  label->set_max_width_chars(60);
  return label;
}

}  // namespace

DownloadsSettings::DownloadsSettings(MediaLibrary& library)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(10)), library_(library) {
  set_name("downloads-settings");
  // Comes before the first rebuild, whose labels use the style classes media-note and media-path.
  ensureMediaStyles();
  // Rebuilt on the next idle turn: a tap on a chip must not destroy the chip inside its handler.
  sub_ = library_.listen([this] {
    // Merges notifications: three that arrive before the idle turn lead to one rebuild, which
    // reads the library's latest state anyway.
    if (pending_) return;
    pending_ = true;
    Glib::signal_idle().connect_once([this, alive = life_.watch()] {
      // Tested before pending_, which is a member and cannot be read once the page is gone.
      if (!alive) return;
      // Cleared before rebuild(), so that a notification raised during it schedules another turn
      // instead of being dropped.
      pending_ = false;
      rebuild();
    });
  });
  rebuild();
}

// Makes an idle callback or a picker that finishes later return without using the page.
DownloadsSettings::~DownloadsSettings() { life_.end(); }

// Throws away all children and builds them again from the library, so no widget pointer may be
// kept from one call to the next.
void DownloadsSettings::rebuild() {
  for (Gtk::Widget* child : get_children()) delete child;  // managed: deleting also removes it
  const AppLocalizations& texts = L10n::current();
  const DownloadsMode mode = library_.mode();

  auto* chips = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(8)));
  chips->set_name("downloads-mode");
  for (DownloadsMode m : {DownloadsMode::automatic, DownloadsMode::manual}) {
    const std::string label = m == DownloadsMode::automatic ? texts.tr("Automático", "Automatic") : "Manual";
    // The chip's selected look comes from the library's mode; a tap changes that mode, and the
    // chip follows at the next rebuild.
    auto* chip = Gtk::manage(new Chip2(label, m == mode, [this, m] { spawn("media", library_.setMode(m)); }));
    chip->set_name(m == DownloadsMode::automatic ? "mode-auto" : "mode-manual");
    chips->pack_start(*chip, Gtk::PACK_SHRINK);
  }
  pack_start(*chips, Gtk::PACK_SHRINK);

  auto* explanation = note(downloadsModeExplanation(texts, mode));
  explanation->set_name("downloads-explanation");
  pack_start(*explanation, Gtk::PACK_SHRINK);

  auto* field = Gtk::manage(new FolderField());
  field->set_margin_top(px(4));
  auto* folderIcon = Gtk::manage(new Icon(icon::kFolder, 16, palette::kMuted));
  folderIcon->set_margin_start(px(12));
  field->pack_start(*folderIcon, Gtk::PACK_SHRINK);
  const std::filesystem::path dir = library_.directory();
  // The label shows the shortened form, possibly with an ellipsis; the tooltip below holds the
  // full path.
  auto* path = Gtk::manage(new Gtk::Label(prettyLibraryPath(dir)));
  path->set_name("library-path");
  path->get_style_context()->add_class("media-path");
  path->set_ellipsize(Pango::ELLIPSIZE_END);
  path->set_xalign(0);
  path->set_tooltip_text(dir.string());
  field->pack_start(*path, Gtk::PACK_EXPAND_WIDGET);
  // Offered just when the folder differs from the default. Passing nullopt asks the library to
  // drop the chosen folder.
  if (!library_.isDefaultDirectory()) {
    auto* reset = Gtk::manage(new AppButton(texts.tr("Padrão", "Default"),
                                            [this] { spawn("media", library_.setDirectory(std::nullopt)); },
                                            ButtonKind::text, {.compact = true}));
    reset->set_name("library-default");
    reset->set_valign(Gtk::ALIGN_CENTER);
    field->pack_start(*reset, Gtk::PACK_SHRINK);
  }
  auto* change = Gtk::manage(new AppButton(texts.tr("Alterar", "Change"), [this] { spawn("media", pickDirectory()); },
                                           ButtonKind::text, {.compact = true}));
  change->set_name("library-change");
  change->set_valign(Gtk::ALIGN_CENTER);
  field->pack_start(*change, Gtk::PACK_SHRINK);
  auto* open = Gtk::manage(new IconBtn(icon::kFolder, [this] { spawn("media", library_.openDirectory()); },
                                       {.tooltip = texts.tr("Abrir pasta", "Open folder"),
                                        .size = 30,
                                        .iconColour = palette::kMuted}));
  open->set_name("library-open");
  open->set_valign(Gtk::ALIGN_CENTER);
  open->set_margin_end(px(4));
  field->pack_start(*open, Gtk::PACK_SHRINK);
  pack_start(*field, Gtk::PACK_SHRINK);

  auto* footnote = note(libraryFootnote(texts));
  footnote->set_name("downloads-footnote");
  pack_start(*footnote, Gtk::PACK_SHRINK);
  show_all_children();
}

// Asks the system folder picker, starting at the folder in use; a picked folder is created when
// missing and becomes the library folder. Cancelling changes nothing.
Task<void> DownloadsSettings::pickDirectory() {
  auto alive = life_.watch();
  // Copied into the coroutine before the wait, so it does not depend on the library's path staying
  // unchanged.
  const std::string current = library_.directory().string();
  Task<std::optional<std::string>> asking =
      pickSystemDirectory(*this, current, tr("Pasta da biblioteca do Tolvek", "Tolvek library folder"));
  std::optional<std::string> picked = co_await asking;
  // The page is gone or the picker was cancelled; either way the folder in use is kept.
  if (!alive || !picked) co_return;
  // Taken while the page is known to exist, so that the code below reaches the library without
  // going through the page.
  MediaLibrary& library = library_;
  std::exception_ptr failure;
  try {
    // An existing folder is no error here. A failure to create one throws, and setDirectory is
    // then skipped.
    std::filesystem::create_directories(*picked);
    co_await library.setDirectory(std::filesystem::path(*picked));
  } catch (...) {
    // Kept for after the handler, so that a failed creation and a failed setDirectory are reported
    // in one place.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  logE("media", "pasta da biblioteca " + *picked + ": " + describeException(failure));
  // The page may have closed during setDirectory, so it is checked again. The log line above is
  // written in either case.
  if (alive) showToast(*this, tr("Não deu para usar essa pasta", "Couldn't use that folder"));
}

}  // namespace tolvek
