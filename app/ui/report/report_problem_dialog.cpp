/*
 * Builds the report dialog's content, prepares its image previews and renders the window capture.
 * What the user does goes to the ReportProblemController, and its notices come back through
 * refresh(), which copies the controller's state into the widgets. A finished send arrives through
 * the controller's sent signal and closes the modal route, whose closing callback shows the toast
 * and runs onClosed. Image decoding and PNG encoding are handed to a worker that touches no
 * widget. The coroutines of the two widget classes take a LifeGuard watch before they wait and
 * check it before they use their widget again.
 */
#include "ui/report/report_problem_dialog.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <cmath>

#include "base/files.h"
#include "base/life_guard.h"
#include "core/diagnostics/report_problem.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/chip.h"
#include "ui/components/dialog.h"
#include "ui/components/icon.h"
#include "ui/components/text_field.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/system_pickers.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/signin/auth_card.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

using namespace palette;

namespace {

// Logical sizes, turned into window pixels at each use. The reach is the margin above and to the
// right of the picture that the remove button extends into, so a thumbnail asks for 72 + 6 = 78
// each way.
constexpr double kThumb = 72;
constexpr double kRemoveSize = 24;
constexpr double kRemoveReach = 6;

// Installs the dialog's style sheet for the whole screen on the first call; later calls return at
// once because the static provider is already set.
void ensureReportStyles() {
  static Glib::RefPtr<Gtk::CssProvider> provider;
  static Subscription scaleSub;
  if (provider) return;
  auto sheet = [] {
    const double f = UiScale::current().factor();
    auto len = [f](double v) { return cssLength(v, f); };
    std::string s;
    s += "button.remove-image { background-color: " + css(kDanger) + "; color: " + css(kWhite) +
         "; border-radius: 50%; padding: 0; min-width: 0; min-height: 0; }\n";
    // Padding inside the FlowBox cells would add to the gap that the thumbnails already keep on
    // their right.
    s += "#thumbnails flowboxchild { padding: 0; }\n";
    s += ".section-title { font-size: " + len(11) + "; font-weight: 700; color: " + css(kMuted) + "; }\n";
    return s;
  };
  provider = Gtk::CssProvider::create();
  provider->load_from_data(sheet());
  // One step above the application priority, so these rules win over sheets added at that
  // priority.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // Lengths are written into the sheet as numbers for one scale factor, so a change of scale needs
  // the text built and loaded again. The sheet reads the factor each time it is called.
  scaleSub = UiScale::current().listen([sheet] { provider->load_from_data(sheet()); });
}

// The image scaled to cover size x size window pixels; none when the bytes are no image.
GdkPixbuf* decodeCover(const std::string& bytes, int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The loader has to be closed even when the write failed, and an image counts only if both steps
  // succeeded. The pixbuf it gives is borrowed from the loader, which is why the loader is
  // released last.
  const bool wrote = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* full = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GdkPixbuf* out = nullptr;
  if (full) {
    const int w = gdk_pixbuf_get_width(full), h = gdk_pixbuf_get_height(full);
    // The shorter side is scaled to size and the longer one overhangs. With size 72, a 288 x 144
    // image gets scale 0.5 and becomes 144 x 72. The inner max avoids a division by zero, and the
    // outer ones keep both sides at least size, which the crop below needs.
    const double scale = double(size) / std::max(1, std::min(w, h));
    const int sw = std::max(size, int(std::ceil(w * scale))), sh = std::max(size, int(std::ceil(h * scale)));
    if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, sw, sh, GDK_INTERP_BILINEAR)) {
      // Cuts the middle square: for 144 x 72 the crop starts at x = (144 - 72) / 2 = 36. A
      // subpixbuf shares the pixels of the scaled image and keeps it alive, so the copy lets the
      // overhang be freed. The caller owns the copy.
      if (GdkPixbuf* middle = gdk_pixbuf_new_subpixbuf(scaled, (sw - size) / 2, (sh - size) / 2, size, size)) {
        out = gdk_pixbuf_copy(middle);
        g_object_unref(middle);
      }
      g_object_unref(scaled);
    }
  }
  g_object_unref(loader);
  return out;
}

// A vertically scrolling area as tall as its content at the width it is given (GTK's own measures
// the content at its narrowest, where wrapping texts take one line a word).
class FitScroll : public Gtk::ScrolledWindow {
 protected:
  // Keeps the base class's minimum, so the area can still shrink and scroll when the window is
  // low, and raises the natural height to what the child needs at this width.
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    Gtk::ScrolledWindow::get_preferred_height_for_width_vfunc(width, minimum, natural);
    if (const Gtk::Widget* child = get_child()) {
      int childMin = 0, childNat = 0;
      child->get_preferred_height_for_width(width, childMin, childNat);
      natural = std::max(minimum, childNat);
    }
  }
};

// One attached image: the picture (or the placeholder) in a rounded 72 px square, with the remove
// button over its top right corner.
class Thumbnail : public Gtk::Overlay {
 public:
  // Shows an empty tile at once and fills it when load() finishes. With removable false no button
  // is made and onRemove is dropped.
  Thumbnail(const std::string& bytes, bool removable, std::function<void()> onRemove) {
    set_name("thumbnail");
    picture_.set_size_request(px(kThumb), px(kThumb));
    picture_.set_margin_top(px(kRemoveReach));
    picture_.set_margin_end(px(kRemoveReach));
    picture_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return draw(cr); });
    add(picture_);
    placeholder_.set_name("thumbnail-placeholder");
    placeholder_.set_halign(Gtk::ALIGN_CENTER);
    placeholder_.set_valign(Gtk::ALIGN_CENTER);
    placeholder_.set_margin_top(px(kRemoveReach));
    placeholder_.set_margin_end(px(kRemoveReach));
    // Keeps the placeholder hidden through show_all(), both here and in the dialog; load() shows
    // it when the bytes turn out to be no image.
    placeholder_.set_no_show_all(true);
    add_overlay(placeholder_);
    if (removable) {
      auto* remove = Gtk::manage(new Gtk::Button);
      remove->set_name("remove-image");
      remove->get_style_context()->add_class("remove-image");
      remove->set_tooltip_text(tr("Remover captura", "Remove screenshot"));
      remove->add(*Gtk::manage(new Icon(icon::kClose, 16, kWhite)));
      remove->set_size_request(px(kRemoveSize), px(kRemoveSize));
      remove->set_halign(Gtk::ALIGN_END);
      remove->set_valign(Gtk::ALIGN_START);
      remove->signal_clicked().connect(std::move(onRemove));
      add_overlay(*remove);
    }
    show_all();
    // load() takes the bytes by value, so the decoding does not depend on the controller's image
    // staying in its list.
    spawn("report", load(bytes));
  }
  ~Thumbnail() override {
    // Tells a load() still waiting on the worker that this widget is gone, so it frees its result
    // instead of storing it.
    life_.end();
    if (pixbuf_) g_object_unref(pixbuf_);
  }
  bool decoded() const { return pixbuf_ != nullptr; }

 private:
  Task<void> load(std::string bytes) {
    auto alive = life_.watch();
    // The pixel size is read before the work is handed over, and the closure holds just the bytes
    // and this number, not the widget.
    const int size = px(kThumb);
    std::function<GdkPixbuf*()> work = [bytes = std::move(bytes), size] { return decodeCover(bytes, size); };
    GdkPixbuf* pixbuf = co_await runOnWorker(std::move(work));
    // The decoded pixbuf arrives with its ownership. If the thumbnail has been destroyed meanwhile
    // it is released here; otherwise pixbuf_ takes it and the destructor releases it.
    if (!alive) {
      if (pixbuf) g_object_unref(pixbuf);
      co_return;
    }
    pixbuf_ = pixbuf;
    if (!pixbuf_) placeholder_.show();
    set_name(pixbuf_ ? "thumbnail-decoded" : "thumbnail-undecodable");
    picture_.queue_draw();
  }

  bool draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Clips to a rounded square before painting: four quarter circles, clockwise from the top
    // right, which cairo joins with straight edges. The picture needs no scaling here because
    // decodeCover() already made it the size the drawing area asks for.
    const double w = picture_.get_allocated_width(), h = picture_.get_allocated_height(), r = pxf(6);
    cr->begin_new_sub_path();
    cr->arc(w - r, r, r, -M_PI / 2, 0);
    cr->arc(w - r, h - r, r, 0, M_PI / 2);
    cr->arc(r, h - r, r, M_PI / 2, M_PI);
    cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    cr->clip();
    if (pixbuf_) {
      gdk_cairo_set_source_pixbuf(cr->cobj(), pixbuf_, 0, 0);
    } else {
      const Rgba c = rgba(kRaisedHigh);
      cr->set_source_rgba(c.r, c.g, c.b, c.a);
    }
    cr->paint();
    return true;
  }

  Gtk::DrawingArea picture_;
  Icon placeholder_{icon::kImage, 28, kMuted};
  GdkPixbuf* pixbuf_ = nullptr;
  LifeGuard life_;
};

// Asks for the file contents along with the names. The image type is derived from the file's name,
// not from its bytes.
Task<std::vector<ReportImage>> pickImageFiles(Gtk::Widget* anchor) {
  SystemFilesOptions options;
  options.multiple = true;
  options.extensions = {"png", "jpg", "jpeg", "webp"};
  options.withBytes = true;
  std::vector<PickedFile> picked = co_await pickSystemFiles(*anchor, FileKind::custom, std::move(options));
  std::vector<ReportImage> images;
  for (auto& file : picked) {
    if (!file.bytes) continue;  // a file that comes without its contents is skipped
    images.push_back(ReportImage{file.name, reportImageMime(file.name), std::move(*file.bytes)});
  }
  co_return images;
}

// The dialog's content (the words, the area, the switch, the images and the error line) and its
// two actions, which the kit's AppDialog places in its action row.
class ReportProblemContent : public FitScroll {
 public:
  // close: closes the dialog, with the thank-you text after a send.
  ReportProblemContent(Diagnostics& diagnostics, ReportCategory initial, ReportDialogHooks hooks,
                       std::function<void(const std::optional<std::string>&)> close)
      : controller_(
            [&diagnostics](ReportCategory c, std::string d, std::vector<ReportImage> i, bool diag) {
              // The controller knows just this function. It holds diagnostics by reference, so
              // that object has to outlive the dialog.
              return diagnostics.submitUserReport(c, std::move(d), std::move(i), diag);
            },
            initial),
        hooks_(std::move(hooks)),
        close_(std::move(close)) {
    ensureSigninStyles();
    ensureReportStyles();
    // Comes before the subscriptions and the first refresh(), which use the widget pointers that
    // build() fills in.
    build();
    subs_ += controller_.listen([this] { refresh(); });
    // The callback is copied to a local first, since closing can destroy this content and with it
    // the close_ member while it is still running.
    subs_ += controller_.sent.listen([this](const std::string& thanks) {
      auto close = close_;
      close(thanks);
    });
    refresh();
    show_all();
    // show_all() also reveals the error slot, so a second pass hides it again while there is no
    // error.
    refresh();
  }
  // Makes a capture or a file choice that is still pending end without touching the controller,
  // which goes away with this object.
  ~ReportProblemContent() override { life_.end(); }

  void focusDescription() { description_->focus(); }
  // The two buttons are made in build() but not packed there; the AppDialog puts them in its own
  // row.
  std::vector<Gtk::Widget*> actions() { return {cancel_, send_}; }

 private:
  // Makes the lasting widgets once. Later changes replace just the chips, the thumbnails and the
  // error line. The action buttons start with empty actions, which refresh() sets.
  void build() {
    body_.set_orientation(Gtk::ORIENTATION_VERTICAL);
    body_.set_spacing(px(12));
    // No horizontal scrolling, so texts wrap at the dialog's width. Together with the natural
    // height, the content shows in full while there is room and scrolls beyond that.
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_propagate_natural_height(true);
    add(body_);

    body_.pack_start(*makeText(tr("Conte o que não funcionou. Vai junto a versão, o sistema e as últimas linhas do log, "
                                  "sem mensagens e sem senha.",
                                  "Tell us what went wrong. The app version, system and the latest log lines go along, "
                                  "without messages or passwords."),
                               "auth-small"),
                     false, false);

    // The description: 4 lines tall, growing to 8, at most 4000 characters, no counter.
    description_ = Gtk::manage(new AppTextField({
        .hint = tr("O que aconteceu? O que você esperava?", "What happened? What did you expect?"),
        .maxLength = ReportProblemController::kMaxDescription,
        .minLines = 4,
        .maxLines = 8,
        .onChanged = [this](const std::string& text) { controller_.setDescription(text); },
    }));
    description_->textView()->set_name("description");
    body_.pack_start(*description_, false, false);

    // Glib::ustring converts whole characters, so "Área" becomes "ÁREA"; a conversion byte by byte
    // would miss the accented letter.
    Gtk::Label* area = makeText(Glib::ustring(tr("Área", "Area")).uppercase(), "section-title");
    body_.pack_start(*area, false, false);
    // The FlowBox just lays the chips out. Which one is chosen is drawn by the chips from the
    // controller's category.
    chips_.set_selection_mode(Gtk::SELECTION_NONE);
    chips_.set_homogeneous(false);
    chips_.set_column_spacing(px(8));
    chips_.set_row_spacing(px(8));
    chips_.set_max_children_per_line(5);
    rebuildChips();
    body_.pack_start(chips_, false, false);

    // A label that wraps, so the dialog keeps its width in either language.
    include_.add(*makeText(tr("Incluir diagnóstico (log recente, versão, estado da chamada)",
                              "Include diagnostics (recent log, version, call state)"),
                           ""));
    include_.set_name("include-diagnostics");
    include_.signal_toggled().connect([this] { controller_.setIncludeDiagnostics(include_.get_active()); });
    body_.pack_start(include_, false, false);

    actions_.set_selection_mode(Gtk::SELECTION_NONE);
    actions_.set_column_spacing(px(8));
    actions_.set_row_spacing(px(8));
    captureButton_ = smallAction(icon::kCaptureWindow, tr("Capturar a tela do app", "Capture the app window"), "capture");
    attachButton_ = smallAction(icon::kImage, tr("Anexar imagem", "Attach image"), "attach");
    body_.pack_start(actions_, false, false);

    thumbs_.set_selection_mode(Gtk::SELECTION_NONE);
    // Each thumbnail keeps 6 px on its right for the remove button's reach, which is also the gap.
    thumbs_.set_column_spacing(0);
    thumbs_.set_row_spacing(px(6));
    thumbs_.set_name("thumbnails");
    // Cells share one width, so the row asks for room for at least four of them: 4 x (72 + 6) =
    // 312 logical pixels.
    thumbs_.set_min_children_per_line(4);
    thumbs_.set_homogeneous(true);
    thumbs_.set_halign(Gtk::ALIGN_START);
    body_.pack_start(thumbs_, false, false);
    errorSlot_.set_name("error-slot");
    body_.pack_start(errorSlot_, false, false);

    cancel_ = Gtk::manage(new AppButton(tr("Cancelar", "Cancel"), {}, ButtonKind::text));
    cancel_->set_name("cancel");
    send_ = Gtk::manage(new AppButton(tr("Enviar", "Send"), {}, ButtonKind::primary));
    send_->set_name("send");
  }

  // The kit's chips take their selection when made: the row is made again when the area changes.
  void rebuildChips() {
    // Remembers which area the row shows, so that refresh() replaces the chips just when the area
    // differs. Without this, each notice from the controller would rebuild them.
    shownCategory_ = controller_.category();
    for (Gtk::Widget* w : chips_.get_children()) chips_.remove(*w);
    for (ReportCategory c : kReportCategories) {
      // track_obj ties the delayed call to this content: if the dialog is destroyed before the
      // idle handler runs, the call does nothing.
      auto* chip = Gtk::manage(new Chip2(reportCategoryLabel(c), c == shownCategory_, [this, c] {
        // Chosen after the tap's own handling: the chip is replaced by the new row.
        Glib::signal_idle().connect_once(sigc::track_obj([this, c] { controller_.setCategory(c); }, *this));
      }));
      chip->set_name(std::string("chip-") + std::string(reportCategoryName(c)));
      chips_.add(*chip);
    }
    chips_.show_all();
  }

  AppButton* smallAction(char32_t glyph, const std::string& label, const std::string& name) {
    auto* button = Gtk::manage(new AppButton(label, {}, ButtonKind::secondary, {.icon = glyph, .compact = true}));
    button->set_name(name);
    actions_.add(*button);
    return button;
  }

  // Brings the widgets in line with the controller and can be run at any time after build(). While
  // a send is running, the inputs are disabled, and Cancel and Send have no action.
  void refresh() {
    const bool sending = controller_.sending();
    if (shownCategory_ != controller_.category()) rebuildChips();
    // set_active() emits toggled, which calls the controller again, so the value is written just
    // when it differs.
    if (include_.get_active() != controller_.includeDiagnostics()) include_.set_active(controller_.includeDiagnostics());
    include_.set_sensitive(!sending);
    description_->setEnabled(!sending);
    const bool canAdd = controller_.canAddImages();
    // An empty action turns the button off; the lower opacity set below shows it. Both buttons
    // depend on canAddImages(), so they go on and off together.
    captureButton_->setAction(canAdd ? std::function<void()>([this] { spawn("report", captureNow()); }) : nullptr);
    attachButton_->setAction(canAdd ? std::function<void()>([this] { spawn("report", pick()); }) : nullptr);
    for (AppButton* b : {captureButton_, attachButton_}) b->set_opacity(canAdd ? 1.0 : 0.4);
    // Closes without a text, so no toast follows. The callback is copied for the same reason as in
    // the handler of sent.
    cancel_->setAction(sending ? std::function<void()>() : [this] {
      auto close = close_;
      close(std::nullopt);
    });
    send_->setAction(sending ? std::function<void()>() : [this] { controller_.send(); });
    send_->setLabel(sending ? tr("Enviando...", "Sending...") : tr("Enviar", "Send"));
    rebuildThumbs();
    for (Gtk::Widget* w : errorSlot_.get_children()) errorSlot_.remove(*w);
    if (auto error = controller_.error()) errorSlot_.pack_start(*makeInlineError(*error), false, false);
    // A hidden child takes no spacing in the box, so an empty slot leaves no gap under the
    // thumbnails.
    errorSlot_.set_visible(!errorSlot_.get_children().empty());
  }

  void rebuildThumbs() {
    // Thumbnails are rebuilt only when the list or the sending state changed.
    std::vector<const ReportImage*> now;
    for (const auto& image : controller_.images()) now.push_back(&image);
    const bool removable = !controller_.sending();
    // Each shown image is remembered as its name, a line break and its byte count, such as
    // "a.png", break, "2048". The counts are compared first because std::equal reads as many
    // entries from the second list as the first one has. Leaving early matters: a rebuild starts
    // every decoding anew and the tiles would go blank for a moment.
    if (now.size() == shownImages_.size() && removable == shownRemovable_ &&
        std::equal(now.begin(), now.end(), shownImages_.begin(), [](const ReportImage* a, const std::string& b) {
          return a->name + "\n" + std::to_string(a->bytes.size()) == b;
        })) {
      return;
    }
    shownImages_.clear();
    for (const auto* image : now) shownImages_.push_back(image->name + "\n" + std::to_string(image->bytes.size()));
    shownRemovable_ = removable;
    for (Gtk::Widget* w : thumbs_.get_children()) thumbs_.remove(*w);
    for (size_t i = 0; i < now.size(); ++i) {
      // The button removes by position. A removal shortens the list, so the next refresh() finds a
      // different count and makes new thumbnails with the right positions.
      auto* thumb = Gtk::manage(new Thumbnail(now[i]->bytes, removable, [this, i] { controller_.removeImage(i); }));
      thumbs_.add(*thumb);
    }
    thumbs_.set_visible(!now.empty());
    thumbs_.show_all();
    // show_all() shows the row itself as well, so an emptied row has to be hidden a second time.
    thumbs_.set_visible(!now.empty());
  }

  // Uses the hook if one is set, otherwise the real capture at two pixels per logical pixel. A
  // capture that gave nothing is passed on too, so the controller learns of it.
  Task<void> captureNow() {
    auto alive = life_.watch();
    std::optional<std::string> png;
    if (hooks_.capture) {
      png = co_await hooks_.capture();
    } else {
      png = co_await captureAppWindow(*this, 2);
    }
    if (!alive) co_return;
    controller_.captured(std::move(png));
  }

  Task<void> pick() {
    auto alive = life_.watch();
    std::vector<ReportImage> images;
    if (hooks_.pickImages) {
      images = co_await hooks_.pickImages();
    } else {
      images = co_await pickImageFiles(this);
    }
    // An empty choice leaves the controller's list and its state as they were.
    if (!alive || images.empty()) co_return;
    controller_.addImages(std::move(images));
  }

  ReportProblemController controller_;
  ReportDialogHooks hooks_;
  std::function<void(const std::optional<std::string>&)> close_;
  Gtk::Box body_;
  AppTextField* description_ = nullptr;
  Gtk::FlowBox chips_;
  ReportCategory shownCategory_ = ReportCategory::other;
  Gtk::CheckButton include_;
  Gtk::FlowBox actions_;
  AppButton* captureButton_ = nullptr;
  AppButton* attachButton_ = nullptr;
  Gtk::FlowBox thumbs_;
  // What the thumbnail row shows now, compared by rebuildThumbs() with the controller's images and
  // sending state. The starting values match an empty list with no send running.
  std::vector<std::string> shownImages_;
  bool shownRemovable_ = true;
  Gtk::Box errorSlot_{Gtk::ORIENTATION_VERTICAL};
  AppButton* cancel_ = nullptr;
  AppButton* send_ = nullptr;
  // Declared after the controller, so the subscriptions are dropped before the controller they
  // belong to is destroyed.
  Subscriptions subs_;
  LifeGuard life_;
};

}  // namespace

void showReportProblemDialog(Gtk::Widget& opener, Diagnostics& diagnostics, ReportCategory initialCategory,
                             ReportDialogHooks hooks, std::function<void()> onClosed) {
  OverlayLayer* layer = OverlayLayer::of(opener);
  // Without an overlay layer nothing opens, and onClosed does not run.
  if (!layer) return;
  // The toast needs a widget that is not part of the dialog, as it appears after the dialog has
  // closed.
  Gtk::Widget* anchor = layer->base() ? layer->base() : layer;
  // A send closes the dialog with its thank-you text, which becomes a toast once it is gone.
  auto thanks = std::make_shared<std::optional<std::string>>();
  // The close function is made before the content exists, so both share this slot. It is filled in
  // below and emptied on closing, after which a late call to close finds no route and does
  // nothing.
  auto content = std::make_shared<ReportProblemContent*>(nullptr);
  auto close = [thanks, content](const std::optional<std::string>& text) {
    *thanks = text;
    if (ModalRoute* route = *content ? ModalRoute::of(**content) : nullptr) route->close(text.has_value());
  };
  *content = Gtk::manage(new ReportProblemContent(diagnostics, initialCategory, std::move(hooks), close));
  auto* dialog = Gtk::manage(new AppDialog(tr("Reportar um problema", "Report a problem"), *content,
                                           (*content)->actions(), {.width = DialogWidth::medium}));
  // A copy of the pointer, because the closing callback empties the shared slot.
  ReportProblemContent* shown = *content;
  // The text is set just by a send, so cancelling or closing in another way shows no toast.
  // onClosed runs in each of these cases, after the toast.
  ModalRoute* route = openModal(opener, dialog, {.name = "report-dialog"}, [thanks, content, anchor, onClosed](bool) {
    *content = nullptr;
    if (*thanks) showToast(*anchor, **thanks);
    if (onClosed) onClosed();
  });
  if (route) shown->focusDescription();
}

// Draws the widgets into an image of its own instead of reading the screen. With a base in the
// layer just that base is drawn, which leaves out the report dialog lying over it; without one the
// whole toplevel is drawn.
Task<std::optional<std::string>> captureAppWindow(Gtk::Widget& widget, double pixelRatio) {
  OverlayLayer* layer = OverlayLayer::of(widget);
  Gtk::Widget* target = layer && layer->base() ? layer->base() : widget.get_toplevel();
  if (!target || !target->get_realized()) co_return std::nullopt;
  const int w = target->get_allocated_width(), h = target->get_allocated_height();
  if (w <= 0 || h <= 0) co_return std::nullopt;
  // A window of 1280 x 720 at ratio 2 gives an image of 2560 x 1440. The context is scaled by the
  // same ratio, so the widgets still draw in their own coordinates but with finer detail.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, int(std::lround(w * pixelRatio)),
                                             int(std::lround(h * pixelRatio)));
  {
    auto cr = Cairo::Context::create(surface);
    cr->scale(pixelRatio, pixelRatio);
    // The window's base colour under the screen, as the root layer paints it.
    const Rgba base = rgba(kBase);
    cr->set_source_rgba(base.r, base.g, base.b, 1);
    cr->paint();
    gtk_widget_draw(target->gobj(), cr->cobj());
  }
  surface->flush();
  // Encoding a large capture is work for a worker; nothing else touches the surface meanwhile.
  std::string png;
  // The worker gets its own reference to the surface and drops it when done. The png string lives
  // in this coroutine, which waits until the encoding has run.
  cairo_surface_t* raw = cairo_surface_reference(surface->cobj());
  std::function<void()> encode = [raw, &png] {
    cairo_surface_write_to_png_stream(
        raw,
        [](void* closure, const unsigned char* data, unsigned int length) {
          // Cairo delivers the PNG in pieces, so each one is appended.
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(raw);
  };
  co_await runOnWorker(std::move(encode));
  // No bytes from the encoder count as no capture, the same answer as for a window that is not
  // realized or has no size.
  if (png.empty()) co_return std::nullopt;
  co_return png;
}

}  // namespace tolvek
