/*
 * Lets the user pick a screen or window and its quality, then starts a share or switches the
 * running one. The catalogue holds the sources and the selected one, choices_ holds the quality
 * and sound, and rebuild() draws the whole content from the two. Taps change one of them and the
 * redraw follows through later_, so a control is not destroyed inside its own handler. The main
 * button belongs to the surrounding dialog and is handed in by setShareButton; its action is
 * renewed at each rebuild. Sharing stops the catalogue, closes the dialog and only then calls the
 * call controller.
 */
#include "ui/settings/share_dialog.h"

#include <gdkmm/general.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "call/call_controller.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/chip.h"
#include "ui/components/dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/scope.h"
#include "ui/components/ui_scale.h"
#include "ui/people/name_line.h"
#include "ui/settings/settings_parts.h"
#include "ui/settings/system_settings.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// The dark rounded box of a tile: the thumbnail scaled to fit, or the icon of its kind until one
// arrives; the border in the accent when selected.
class ThumbBox : public Gtk::DrawingArea {
 public:
  ThumbBox(const ScreenThumbnail* thumb, bool window, bool selected) : window_(window), selected_(selected) {
    // Four bytes per pixel are needed: 320 by 180 takes 230400. A thumbnail with fewer, or with no
    // area, is not used, as the pixbuf would read past the buffer.
    if (thumb && thumb->width > 0 && thumb->height > 0 && thumb->rgba.size() >= size_t(thumb->width * thumb->height * 4)) {
      // create_from_data does not copy the pixels, so they are kept here for as long as the
      // pixbuf. pixels_ is declared before pixbuf_ and is therefore destroyed after it.
      pixels_ = thumb->rgba;
      pixbuf_ = Gdk::Pixbuf::create_from_data(pixels_.data(), Gdk::COLORSPACE_RGB, true, 8, thumb->width, thumb->height,
                                              thumb->width * 4);
    }
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto a = get_allocation();
    const double w = a.get_width(), h = a.get_height();
    // The half-pixel inset centres a line of width 1 on whole pixels, which keeps the border
    // sharp.
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, px(6));
    setSourceArgb(cr, palette::kBase);
    // Keeps the path, so the border is stroked along the same outline.
    cr->fill_preserve();
    setSourceArgb(cr, selected_ ? palette::kAccent : palette::kHairline);
    cr->set_line_width(selected_ ? 2 : 1);
    cr->stroke();
    if (pixbuf_) {
      // The smaller ratio keeps the whole picture inside a margin of 4 on each side. For a 180 by
      // 110 box and a 1920 by 1080 picture the ratios are 0.0896 and 0.0944; the first gives 172
      // by 96.75, placed at 4 and 6.6.
      const double s = std::min((w - 8) / pixbuf_->get_width(), (h - 8) / pixbuf_->get_height());
      cr->save();
      cr->translate((w - pixbuf_->get_width() * s) / 2, (h - pixbuf_->get_height() * s) / 2);
      cr->scale(s, s);
      Gdk::Cairo::set_source_pixbuf(cr, pixbuf_, 0, 0);
      cr->paint();
      cr->restore();
    }
    return false;
  }
  bool window_, selected_;
  std::vector<uint8_t> pixels_;
  Glib::RefPtr<Gdk::Pixbuf> pixbuf_;
};

Gtk::Widget* shareTile(const ScreenSource& source, const ScreenThumbnail* thumb, bool selected, std::function<void()> onTap) {
  auto* box = settingsColumn(4);
  auto* overlay = Gtk::manage(new Gtk::Overlay);
  auto* art = Gtk::manage(new ThumbBox(thumb, source.window, selected));
  art->set_size_request(px(180), px(110));
  overlay->add(*art);
  // The icon depends on the thumbnail pointer, which may be null until a picture exists; a later
  // rebuild makes the tile again without it.
  if (!thumb) {
    auto* glyph = Gtk::manage(new Icon(source.window ? icon::kFullScreen : icon::kCaptureWindow, 28, palette::kMuted));
    glyph->set_halign(Gtk::ALIGN_CENTER);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    overlay->add_overlay(*glyph);
  }
  box->pack_start(*overlay, Gtk::PACK_SHRINK);
  auto* name = Gtk::manage(new Gtk::Label(source.name));
  setTextStyle(*name, 12, palette::kText);
  // A long window title is cut short instead of widening its tile and upsetting the grid.
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  name->set_max_width_chars(20);
  box->pack_start(*name, Gtk::PACK_SHRINK);
  auto* tile = Gtk::manage(new HoverTile(box, {.onTap = std::move(onTap), .selected = selected}));
  tile->set_name("share-source-" + source.id);
  tile->set_valign(Gtk::ALIGN_START);
  return tile;
}

// A row of choices known by position: onPick receives the index, which is also the value kept in
// choices_. With the labels 15, 30 and 60, tapping 30 passes 1, and that chip is named
// share-fps-1. The highlight is fixed at build time, so the callback has to queue a rebuild to
// move it.
Gtk::Widget* chips(const std::string& title, std::vector<std::string> labels, int selected, std::function<void(int)> onPick,
                   const std::string& name) {
  auto* row = settingsRow(8);
  auto* label = settingsText(title, palette::kMuted, 13);
  // A fixed title width makes the chips of the different rows start at the same place.
  label->set_size_request(px(90), -1);
  row->pack_start(*label, Gtk::PACK_SHRINK);
  for (int i = 0; i < int(labels.size()); ++i) {
    // Each chip holds its own copy of onPick and of the index, since both locals are gone by the
    // time of a tap.
    auto* chip = Gtk::manage(new Chip2(labels[i], i == selected, [onPick, i] { onPick(i); }));
    chip->set_name(name + "-" + std::to_string(i));
    row->pack_start(*chip, Gtk::PACK_SHRINK);
  }
  return row;
}

}  // namespace

ShareDialogContent::ShareDialogContent(CallController& call, std::unique_ptr<ScreenSourceCatalog> catalog,
                                       std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(12)), call_(call), catalog_(std::move(catalog)), close_(std::move(close)) {
  set_name("share-dialog");
  // Sound starts switched on only where sharing it is supported.
  choices_.audio = choices_.audioSupport == ScreenAudioSupport::supported;
  // Listening starts before open(), so a change announced while opening is not missed. The direct
  // rebuild below gives the dialog its content without waiting for such a change.
  sub_ = catalog_->listen([this] { later_.queue(); });
  catalog_->open();
  rebuild();
}

// The subscription goes first, so nothing announced while stopping can queue a rebuild on a
// content being destroyed. share() has already stopped the catalogue when stopped_ is set;
// dispose() runs in both cases.
ShareDialogContent::~ShareDialogContent() {
  sub_.reset();
  if (!stopped_) catalog_->stop();
  catalog_->dispose();
}

// The cases are tested in order of precedence. Denied access wins over everything, and a system
// picker needs no list. A list that has not arrived shows the searching text, while one that
// arrived empty says nothing was found.
Gtk::Widget* ShareDialogContent::sources() {
  auto* area = Gtk::manage(new Surface(Gtk::ORIENTATION_VERTICAL, palette::kPanel, 8));
  area->set_vexpand(true);
  area->set_name("share-sources");
  auto centred = [area](Gtk::Widget* w) {
    w->set_valign(Gtk::ALIGN_CENTER);
    w->set_halign(Gtk::ALIGN_CENTER);
    area->pack_start(*w, Gtk::PACK_EXPAND_WIDGET);
  };
  const auto& list = catalog_->sources();
  if (catalog_->access() == ScreenCaptureAccess::denied) {
    auto* box = settingsColumn(10);
    auto* text = settingsText(tr("Permita a gravação de tela do Tolvek nos Ajustes do Sistema e reabra o app.",
                                 "Allow Tolvek to record the screen in System Settings, then reopen the app."),
                              palette::kText);
    text->set_justify(Gtk::JUSTIFY_CENTER);
    box->pack_start(*text, Gtk::PACK_SHRINK);
    auto* open = Gtk::manage(new AppButton(tr("Abrir Ajustes", "Open Settings"),
                                           [] { ScreenCapturePermission::openSettings(); }, ButtonKind::secondary));
    open->set_name("share-open-settings");
    open->set_halign(Gtk::ALIGN_CENTER);
    box->pack_start(*open, Gtk::PACK_SHRINK);
    centred(box);
  } else if (catalog_->systemPicker()) {
    auto* text = settingsText(tr("A tela ou janela é escolhida na janela do sistema ao compartilhar.",
                                 "The screen or window is picked in the system dialog when you share."),
                              palette::kText);
    text->set_name("share-system-picker");
    centred(text);
  } else if (catalog_->access() == ScreenCaptureAccess::checking || !list) {
    centred(settingsText(tr("Procurando…", "Looking…")));
  } else if (list->empty()) {
    centred(settingsText(tr("Nenhuma tela ou janela encontrada.", "No screens or windows found.")));
  } else {
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow);
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* grid = Gtk::manage(new Gtk::FlowBox);
    // The selection lives in the catalogue and is drawn by the tiles, so the grid must not keep a
    // second one.
    grid->set_selection_mode(Gtk::SELECTION_NONE);
    grid->set_column_spacing(px(8));
    grid->set_row_spacing(px(8));
    grid->set_max_children_per_line(3);
    grid->set_valign(Gtk::ALIGN_START);
    grid->set_margin_start(px(8));
    grid->set_margin_end(px(8));
    grid->set_margin_top(px(8));
    grid->set_margin_bottom(px(8));
    for (const ScreenSource& s : *list) {
      // The id is copied into the handler because s refers to the catalogue's list, which can
      // change before the tap.
      auto* tile = shareTile(s, catalog_->thumbnail(s.id), catalog_->selected() == s.id, [this, id = s.id] { catalog_->select(id); });
      grid->add(*tile);
      // FlowBox wraps each tile in a child that can take the focus itself; turning that off spares
      // the keyboard an extra stop per tile.
      if (auto* holder = dynamic_cast<Gtk::FlowBoxChild*>(tile->get_parent())) holder->set_can_focus(false);
    }
    scroller->add(*grid);
    area->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  }
  return area;
}

// Deletes every child, including the control last tapped, so handlers call later_.queue() and not
// this. Choices survive because they are stored outside the widgets.
void ShareDialogContent::rebuild() {
  clearBox(*this);
  if (!catalog_->systemPicker()) {
    auto* kinds = settingsRow(8);
    // Neither kind chip queues a rebuild: the redraw depends on the catalogue telling its
    // listener.
    auto* screens = Gtk::manage(new Chip2(tr("Telas", "Screens"), !catalog_->windows(), [this] { catalog_->showWindows(false); }));
    screens->set_name("share-kind-screens");
    auto* windows = Gtk::manage(new Chip2(tr("Janelas", "Windows"), catalog_->windows(), [this] { catalog_->showWindows(true); }));
    windows->set_name("share-kind-windows");
    kinds->pack_start(*screens, Gtk::PACK_SHRINK);
    kinds->pack_start(*windows, Gtk::PACK_SHRINK);
    pack_start(*kinds, Gtk::PACK_SHRINK);
  }
  pack_start(*sources(), Gtk::PACK_EXPAND_WIDGET);
  pack_start(*chips(tr("Resolução", "Resolution"), {"720p", "1080p", tr("Nativa", "Native")}, choices_.resolutionIndex,
                    [this](int i) {
                      choices_.resolutionIndex = i;
                      later_.queue();
                    },
                    "share-resolution"),
             Gtk::PACK_SHRINK);
  pack_start(*chips(tr("Quadros/s", "Frames/s"), {"15", "30", "60"}, choices_.fpsIndex,
                    [this](int i) {
                      choices_.fpsIndex = i;
                      later_.queue();
                    },
                    "share-fps"),
             Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new ShareAudioRow(choices_.audio,
                                            [this](bool on) {
                                              choices_.audio = on;
                                              later_.queue();
                                            })),
             Gtk::PACK_SHRINK);
  show_all_children();
  // The selection may have changed since the last build, so the button is brought into line here.
  // In the constructor's build there is no button yet and this does nothing.
  refreshButton();
}

// The button is not owned here. It arrives after the first rebuild, so its action is set straight
// away.
void ShareDialogContent::setShareButton(AppButton* button) {
  button_ = button;
  refreshButton();
}

void ShareDialogContent::refreshButton() {
  if (!button_) return;
  // An empty action takes away the previous one, so a press cannot share once the selection is no
  // longer valid.
  if (shareEnabled(*catalog_))
    button_->setAction([this] { share(); });
  else
    button_->setAction({});
}

// Everything needed later is copied into locals before closing, since the catalogue and the
// choices go with the content.
void ShareDialogContent::share() {
  const auto& selected = catalog_->selected();
  if (!selected) return;
  catalog_->stop();
  // Tells the destructor, which can run as soon as the dialog closes, not to stop the catalogue
  // again.
  stopped_ = true;
  const ScreenSelection selection = shareSelection(*selected, choices_);
  // Closing destroys this content: nothing of it is read after close_().
  CallController& call = call_;
  // Asked at the press, not when the dialog opened: if the running share ended in between, a new
  // one is started instead of switched.
  const bool switching = call.screenOn();
  if (close_) close_();
  if (switching)
    call.switchScreenShare(selection);
  else
    call.startScreenShare(selection);
}

// The titles are chosen from the sharing state at opening and stay as they are while the dialog is
// open.
Task<void> showShareDialog(Gtk::Widget& from) {
  CallController& call = Scope::of(from).call;
  const bool sharing = call.screenOn();
  auto catalog = call.screenSourceCatalog(shareThumbnailSize(from.get_scale_factor()));
  std::function<Gtk::Widget*(DialogCloser<bool>)> build =
      [&call, sharing, holder = std::make_shared<std::unique_ptr<ScreenSourceCatalog>>(std::move(catalog))](
          DialogCloser<bool> closer) -> Gtk::Widget* {
    auto* content = Gtk::manage(new ShareDialogContent(call, std::move(*holder), [closer] { closer(true); }));
    auto* cancel = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), [closer] { closer.dismiss(); }, ButtonKind::text));
    // Created without an action; setShareButton gives it one if the catalogue already allows
    // sharing.
    auto* main = Gtk::manage(new AppButton(sharing ? tr("Trocar tela", "Switch screen") : tr("Compartilhar", "Share"), {},
                                           ButtonKind::primary, {.icon = icon::kCaptureWindow}));
    main->set_name("share-main");
    content->setShareButton(main);
    return Gtk::manage(new AppDialog(sharing ? tr("Trocar tela", "Switch screen") : tr("Compartilhar tela", "Share your screen"),
                                     content, {cancel, main}, {.width = DialogWidth::wide, .height = 480}));
  };
  ModalOptions options{.name = "share-dialog-route"};
  // The result is dropped, so sharing and cancelling both simply end the wait; the share itself
  // was begun by the content.
  co_await showDialog<bool>(from, std::move(build), std::move(options));
}

}  // namespace tolvek
