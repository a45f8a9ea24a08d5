/*
 * Builds the message composer's widgets and keeps its text field and a ComposerState in step. User
 * edits and caret moves go from the GTK buffer through fromBuffer into the state's input, and
 * changes to that input come back through toBuffer, which also puts in the child anchors that
 * carry mention pills. The syncing_ flag marks a change made by the composer itself, so neither
 * direction answers its own echo. State notifications end in redraw, which derives the banner,
 * counter, buttons, tray and suggestion list from the state. Keys pass through onKey first, then
 * the state, and only then GTK's text view.
 */
#include "ui/composer/composer_view.h"

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/overlay.h>
#include <gtkmm/textbuffer.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.h"
#include "core/client/composer_prefs.h"
#include "core/client/tolvek_client.h"
#include "core/emoji/emoji_catalog.h"
#include "core/model/labels.h"
#include "core/model/message.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "ui/components/avatar.h"
#include "ui/components/emote_image.h"
#include "ui/components/growing_scroller.h"
#include "ui/components/icon_button.h"
#include "ui/components/key_events.h"
#include "ui/components/popover.h"
#include "ui/composer/attachment_tray.h"
#include "core/media/attachment.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/composer/composer_focus.h"
#include "ui/composer/emoji_picker.h"
#include "ui/composer/spell_check.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tolvek {

namespace {

// U+FFFC, the object replacement character: GTK returns it in a buffer slice wherever a child
// anchor sits, so one pill is one code point in the buffer and in the state's text alike.
constexpr gunichar kMarker = 0xFFFC;

// Gives bare declarations with no selector and no colour. It ends in a semicolon so that callers
// can append more declarations straight after it.
std::string font(double size, int weight = 400) {
  return "font-family: Vimo; font-size: " + std::to_string(px(size)) + "px; font-weight: " + std::to_string(weight) +
         ";";
}

// Unlike font(), this is a whole rule with its own selector, so a caller adds to it by appending
// another rule, as the @all and @here mark does.
std::string iconCss(double size, uint32_t colour) {
  return "label { font-family: \"Material Icons\"; font-size: " + std::to_string(px(size)) + "px; color: " +
         palette::css(colour) + "; }";
}

// The rules of every composer's own parts, for the screen (lengths in whole window pixels, as
// px() gives them).
void ensureComposerStyles() {
  // The rules are for the whole screen, so only the first composer installs them; later ones
  // return here.
  static bool installed = false;
  if (installed) return;
  installed = true;
  addScaledScreenStyles([](double f) {
    // Scales and rounds to whole pixels: at a factor of 1.25, len(14) is lround(17.5), which gives
    // "18px".
    auto len = [f](double v) { return std::to_string(int(std::lround(v * f))) + "px"; };
    auto text = [&len](double size, int weight, uint32_t colour) {
      return "font-family: Vimo; font-size: " + len(size) + "; font-weight: " + std::to_string(weight) +
             "; color: " + palette::css(colour) + ";";
    };
    using namespace palette;
    std::string s;
    s += ".composer-box { background-color: " + css(kRaised) + "; border-radius: " + len(8) + "; }\n";
    s += "#composer-banner-icon { font-family: \"Material Icons\"; font-size: " + len(14) + "; color: " +
         css(kAccentLight) + "; }\n";
    s += "#composer-banner-title { " + text(12, 700, kText) + " }\n";
    s += "#composer-banner-detail { " + text(12, 400, kMuted) + " }\n";
    s += ".composer-suggestions { background-color: " + css(kPanel) + "; border: 1px solid " + css(0x12FFFFFF) +
         "; border-radius: " + len(6) + "; padding: " + len(4) + "; }\n";
    s += "#composer-field, #composer-field text { background-color: transparent; " + text(14, 400, kText) +
         " caret-color: " + css(kText) + "; }\n";
    s += "#composer-hint { " + text(14, 400, kMuted) + " }\n";
    s += "#composer-counter { " + text(12, 400, kMuted) + " }\n";
    // An id with a class outranks the id alone, so this colour replaces the muted one above while
    // redraw keeps the "over" class on the counter.
    s += "#composer-counter.over { color: " + css(kDanger) + "; }\n";
    return s;
  });
}

// UTF-16 units of the first chars code points.
size_t unitsOf(const std::vector<char32_t>& cps, size_t chars) {
  // GTK counts buffer offsets in code points, while the state's selection counts UTF-16 units, in
  // which a code point above 0xFFFF takes two. For "a😀b", the first 2 code points are 1 + 2 = 3
  // units. A count past the end gives the length of the whole text.
  size_t units = 0;
  for (size_t i = 0; i < chars && i < cps.size(); ++i) units += cps[i] > 0xFFFF ? 2 : 1;
  return units;
}

// Code points in the first units UTF-16 units.
size_t charsOf(const std::vector<char32_t>& cps, size_t units) {
  // The reverse of unitsOf: 3 units of "a😀b" give 2 code points. An offset that falls inside a
  // surrogate pair, such as 2 here, also gives 2, because the pair is consumed whole and the
  // position rounds up past it.
  size_t seen = 0, i = 0;
  while (i < cps.size() && seen < units) seen += cps[i++] > 0xFFFF ? 2 : 1;
  return i;
}

// Text shown in a pill. A channel that did not resolve gets the plain channel icon and the
// reference's own text, since there is no name or voice flag to read.
std::string pillLabel(const MentionRef& ref, const Room& room) {
  switch (ref.kind) {
    case MentionKind::all: return tr("@todos", "@all");
    case MentionKind::here: return tr("@aqui", "@here");
    case MentionKind::user: return "@" + room.memberName(ref.userId);
    case MentionKind::channel:
      return iconText(ref.channel && ref.channel->voice ? icon::kVoice : icon::kChannel) +
             (ref.channel ? ref.channel->name : ref.text);
  }
  return ref.text;
}

}  // namespace

// The order matters: the state comes first because the widgets' callbacks use it, and the
// listeners are connected before the draft is restored. Widgets whose visibility depends on the
// state are set to ignore show_all, so the final show_all_children leaves them to redraw.
ComposerView::ComposerView(std::shared_ptr<Room> room, TolvekClient& client, Scope& scope, ComposerHost host)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), client_(client), scope_(scope) {
  // Filled in before host is moved into the state, so the state gets a toast callback even when
  // the caller gave none.
  if (!host.toast) host.toast = [this](const std::string& text) { showToast(*this, text); };
  state_ = std::make_unique<ComposerState>(client, std::move(room), std::move(host));
  ensureComposerStyles();
  set_name("composer");
  get_style_context()->add_class("composer");
  set_margin_start(px(16));
  set_margin_end(px(16));
  set_margin_bottom(px(16));

  box_.get_style_context()->add_class("composer-box");
  pack_start(box_, Gtk::PACK_SHRINK);

  // Banner.
  banner_.set_name("composer-banner");
  banner_.set_spacing(px(8));
  banner_.set_margin_start(px(12));
  banner_.set_margin_end(px(6));
  banner_.set_margin_top(px(6));
  bannerIcon_.set_name("composer-banner-icon");
  bannerTitle_.set_name("composer-banner-title");
  bannerDetail_.set_name("composer-banner-detail");
  bannerDetail_.set_ellipsize(Pango::ELLIPSIZE_END);
  bannerDetail_.set_xalign(0);
  bannerDetail_.set_single_line_mode(true);
  banner_.pack_start(bannerIcon_, Gtk::PACK_SHRINK);
  banner_.pack_start(bannerTitle_, Gtk::PACK_SHRINK);
  banner_.pack_start(bannerDetail_, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::manage(new IconBtn(icon::kClose, [this] { state_->cancelCompose(); },
                                        {.tooltip = tr("Cancelar", "Cancel"), .size = 26,
                                         .iconColour = palette::kMuted}));
  close->set_name("composer-banner-close");
  banner_.pack_end(*close, Gtk::PACK_SHRINK);
  box_.pack_start(banner_, Gtk::PACK_SHRINK);
  // The children are shown now because the next line makes show_all skip the banner and what is in
  // it; after this, show and hide on the banner alone are enough.
  banner_.show_all();
  banner_.set_no_show_all(true);  // shown only while replying or editing

  // Suggestions.
  suggestions_.set_name("composer-suggestions");
  suggestions_.get_style_context()->add_class("composer-suggestions");
  suggestions_.set_margin_start(px(8));
  suggestions_.set_margin_end(px(8));
  suggestions_.set_margin_top(px(8));
  suggestions_.set_margin_bottom(px(6));
  box_.pack_start(suggestions_, Gtk::PACK_SHRINK);
  suggestions_.set_no_show_all(true);  // shown only while a list is open

  // Counter.
  counter_.set_name("composer-counter");
  counter_.set_xalign(1);
  counter_.set_margin_end(px(12));
  counter_.set_margin_top(px(4));
  box_.pack_start(counter_, Gtk::PACK_SHRINK);
  counter_.set_no_show_all(true);

  // Input row.
  inputRow_.set_spacing(px(4));
  inputRow_.set_margin_start(px(12));
  inputRow_.set_margin_end(px(6));
  inputRow_.set_margin_top(px(4));
  inputRow_.set_margin_bottom(px(4));
  const std::string hint =
      state_->host().threadRoot ? tr("Responder na thread", "Reply in the thread") : tr("Mensagem", "Message");
  attach_ = Gtk::manage(new IconBtn(icon::kAttach, [this] { openAttachMenu(); },
                                    {.tooltip = tr("Enviar arquivo", "Attach a file"), .size = 34,
                                     .iconColour = palette::kMuted}));
  attach_->set_name("composer-attach");
  attach_->set_valign(Gtk::ALIGN_END);
  inputRow_.pack_start(*attach_, Gtk::PACK_SHRINK);
  field_.set_name("composer-field");
  field_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab then moves the keyboard focus instead of typing a tab character, unless onKey has consumed
  // the key first.
  field_.set_accepts_tab(false);
  field_.set_top_margin(px(8));
  field_.set_bottom_margin(px(8));
  // The visible hint is a separate label laid over the field, so the field needs the same words as
  // its accessible name.
  field_.get_accessible()->set_name(hint);
  hint_.set_text(hint);
  hint_.set_name("composer-hint");
  hint_.set_xalign(0);
  hint_.set_valign(Gtk::ALIGN_START);
  // Matches the field's top margin so that the hint sits on the first line of text.
  hint_.set_margin_top(px(8));
  auto* overlay = Gtk::manage(new Gtk::Overlay);
  // The height limit is eight lines of 20 plus the field's top and bottom margins of 8 each: 160 +
  // 16 = 176 before scaling. A change to those margins needs a matching change here.
  fieldScroller_ = Gtk::manage(new GrowingScroller(field_, px(8 * 20 + 16)));
  overlay->add(*fieldScroller_);
  overlay->add_overlay(hint_);
  // Keeps show_all_children from showing the hint over a restored draft; redraw shows it only
  // while the text is empty.
  hint_.set_no_show_all(true);
  // Clicks on the hint go through to the text field below, so clicking the words still places the
  // caret.
  overlay->set_overlay_pass_through(hint_, true);
  inputRow_.pack_start(*overlay, Gtk::PACK_EXPAND_WIDGET);
  fieldHolder_ = overlay;

  emoji_ = Gtk::manage(new IconBtn(icon::kEmoji, [this] { openEmojiPicker(); },
                                   {.tooltip = "Emoji", .size = 34, .iconColour = palette::kMuted}));
  emoji_->set_name("composer-emoji");
  emoji_->set_valign(Gtk::ALIGN_END);
  inputRow_.pack_start(*emoji_, Gtk::PACK_SHRINK);
  send_ = Gtk::manage(new IconBtn(icon::kSend, [this] { state_->send(); }, {.tooltip = tr("Enviar", "Send"), .size = 34}));
  send_->set_name("composer-send");
  send_->set_valign(Gtk::ALIGN_END);
  inputRow_.pack_start(*send_, Gtk::PACK_SHRINK);
  box_.pack_start(inputRow_, Gtk::PACK_SHRINK);

  // The buffer mirrors the state's text: the user's edits go to the state, which may turn a
  // token into a pill, and the buffer follows.
  auto buffer = field_.get_buffer();
  // Runs for each change of the buffer, including those toBuffer makes; fromBuffer returns at once
  // for these because syncing_ is set.
  buffer->signal_changed().connect([this] { fromBuffer(); });
  buffer->signal_mark_set().connect(
      [this](const Gtk::TextBuffer::iterator&, const Glib::RefPtr<Gtk::TextBuffer::Mark>& mark) {
        if (syncing_) return;
        auto b = field_.get_buffer();
        // GTK moves these two marks when the caret or the selection changes, and the state needs
        // both ends. Other marks say nothing about the selection and are ignored.
        if (mark == b->get_insert() || mark == b->get_selection_bound()) fromBuffer();
      });
  // The false connects the handler ahead of the text view's own, so returning true from onKey
  // keeps the key from GTK.
  field_.signal_key_press_event().connect([this](GdkEventKey* e) { return onKey(e); }, false);
  // The right button opens the composer's own menu on release, in place of the text view's.
  field_.signal_button_press_event().connect([](GdkEventButton* e) { return e->button == 3; }, false);
  field_.signal_button_release_event().connect(
      [this](GdkEventButton* e) {
        if (e->button != 3) return false;
        // The menu is placed in the window's coordinates.
        int x = int(e->x_root), y = int(e->y_root);
        if (e->window) gdk_window_get_root_coords(e->window, int(e->x), int(e->y), &x, &y);
        int ox = 0, oy = 0;
        // Root coordinates less the window's origin give a point inside the window: a click at 700
        // in a window whose left edge is at 500 opens the menu at 200.
        if (auto top = field_.get_toplevel()->get_window()) top->get_origin(ox, oy);
        openContextMenu(x - ox, y - oy);
        return true;
      },
      false);
  // The keyboard's way to the same menu. There is no pointer position to use, so it opens a little
  // inside the field's top left corner.
  field_.signal_popup_menu().connect(
      [this] {
        const auto at = globalRectOf(field_);
        openContextMenu((at ? at->left : 0) + px(12), (at ? at->top : 0) + px(12));
        return true;
      },
      false);

  state_->onFocus = [this] { field_.grab_focus(); };
  // Carries changes the state makes itself, such as an inserted emoji or pasted text, to the
  // buffer. Those that fromBuffer is writing are skipped, as the buffer is their source.
  inputSub_ = state_->input().listen([this] {
    if (!syncing_) toBuffer();
  });
  stateSub_ = state_->listen([this] { redraw(); });
  // Spell checking follows the composer's switch (and needs an installed dictionary).
  ComposerPrefs& prefs = ComposerPrefs::of(client);
  // The first composer of a run would load the dictionary (a quarter of a second or more) on the
  // UI thread: it loads on a worker instead, and checking turns on once it is there.
  if (const auto config = spellCheckConfigurationFor(prefs.spellCheck()); spellCheckNeedsLoad(config))
    spawn("spell", [](ComposerView* self, LifeGuard::Watch alive, SpellCheckConfiguration config,
                      ComposerPrefs* prefs) -> Task<void> {
      // The coroutine takes what it needs as parameters, which are copied into its frame. Lambda
      // captures would be gone after the first suspension, because the lambda is a temporary.
      co_await loadSpellCheck(config);
      // The view may have been destroyed during the load, so the watch is tested before self is
      // used. The preference is read again because the switch may have changed meanwhile.
      if (alive) applySpellCheck(self->field_, spellCheckConfigurationFor(prefs->spellCheck()));
    }(this, spellLife_.watch(), config, &prefs));
  else
    applySpellCheck(field_, config);
  // Follows later changes of the preference; the code above only covers its value when the
  // composer is built.
  prefsSub_ = prefs.listen([this, &prefs] { applySpellCheck(field_, spellCheckConfigurationFor(prefs.spellCheck())); });
  state_->restoreDraft();
  toBuffer();
  // This shows the ordinary children, so redraw must come after it to hide those the state does
  // not want, such as the emoji button while recording.
  show_all_children();
  redraw();
  focus_ = std::make_unique<ComposerFocus>(*this);
}

// The subscriptions go before the state is disposed, so a notification sent during disposal cannot
// reach a half-destroyed view. The idle call holds a bare this and must be disconnected too, and
// ending spellLife_ tells a dictionary load still under way not to touch the field.
ComposerView::~ComposerView() {
  focus_.reset();
  inputSub_ = Subscription();
  prefsSub_ = Subscription();
  stateSub_ = Subscription();
  if (pendingSync_) pendingSync_.disconnect();
  spellLife_.end();
  state_->dispose();
}

Gtk::Widget& ComposerView::emojiButton() { return *emoji_; }

AttachmentTray& ComposerView::tray() {
  // Made on first use and then kept. The tray is managed, so box_ owns it and tray_ is only a
  // pointer for finding it again.
  if (!tray_) {
    tray_ = Gtk::manage(new AttachmentTray(
        {.onRemove = [this](const Attachment::Ptr& a) { state_->removeAttachment(a); },
         .onOpen = [this](const Attachment::Ptr& a) { openAttachment(a); },
         .onRetry = [this](const Attachment::Ptr& a) { state_->retryAttachment(a); },
         .failed = [this](const Attachment::Ptr& a) { return state_->failedAttachment(a); }}));
    tray_->set_margin_start(px(10));
    tray_->set_margin_end(px(10));
    // Between the counter and the input row.
    box_.pack_start(*tray_, Gtk::PACK_SHRINK);
    // Positions in box_ are banner 0, suggestions 1, counter 2, so 3 puts the tray just ahead of
    // the input row. Packing another child above it means changing this number.
    box_.reorder_child(*tray_, 3);
  }
  return *tray_;
}
Gtk::Widget& ComposerView::attachButton() { return *attach_; }
Gtk::Widget& ComposerView::sendButton() { return *send_; }

std::string ComposerView::bufferText() const {
  GtkTextBuffer* b = gtk_text_view_get_buffer(const_cast<GtkTextView*>(field_.gobj()));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(b, &start, &end);
  // A slice keeps a U+FFFC for each child anchor, where get_text would leave it out. Without it
  // the text's positions would drift from the buffer's offsets by one for each pill before them.
  // The returned string is the caller's to free.
  gchar* text = gtk_text_buffer_get_slice(b, &start, &end, TRUE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// ---- buffer and state ----

void ComposerView::fromBuffer() {
  // A change made by toBuffer or syncSelectionToBuffer must not be read back: halfway through
  // toBuffer the buffer holds neither the old text nor the new one.
  if (syncing_) return;
  auto b = field_.get_buffer();
  const std::string text = bufferText();
  const std::vector<char32_t> cps = codePoints(text);
  // The insert mark is the end that moves and becomes the extent; the selection bound is the fixed
  // end and becomes the base. With no selection the two are equal.
  const size_t extent = unitsOf(cps, static_cast<size_t>(b->get_insert()->get_iter().get_offset()));
  const size_t base = unitsOf(cps, static_cast<size_t>(b->get_selection_bound()->get_iter().get_offset()));
  // Compared before setValue, which replaces the state's text. When only the caret moved this is
  // false, and the call ends after passing on the selection.
  const bool edited = text != state_->input().text();
  syncing_ = true;
  state_->input().setValue(text, TextSelection{base, extent});
  syncing_ = false;
  if (!edited) return;
  // GTK may be in the middle of its own change of the buffer: bring the buffer in line with the
  // state (a new pill, a dropped marker) once that is over.
  if (bufferText() != state_->input().text()) {
    // One idle call is enough however many edits come before it runs, because toBuffer reads the
    // state's text at that moment.
    if (!pendingSync_)
      pendingSync_ = Glib::signal_idle().connect(
          [this] {
            pendingSync_.disconnect();
            toBuffer();
            return false;
          },
          Glib::PRIORITY_HIGH);
  } else {
    // The text already agrees, but the references may not: deleting a pill by hand removes its
    // anchor from the buffer and leaves the remaining labels to be matched again.
    refreshPills();
  }
  state_->onUserEdit();
  redraw();
}

// Replaces only the stretch that differs, so pills outside it keep their anchors and widgets. With
// "hi @an" in the buffer and "hi ", a marker and a space wanted, the common prefix is 3 and the
// common suffix 0: offsets 3 to 6 are erased, an anchor goes in at 3 and the space at 4.
void ComposerView::toBuffer() {
  auto b = field_.get_buffer();
  const std::string want = state_->input().text();
  const std::string have = bufferText();
  syncing_ = true;
  if (want != have) {
    const std::vector<char32_t> w = codePoints(want);
    const std::vector<char32_t> h = codePoints(have);
    const size_t shorter = std::min(w.size(), h.size());
    size_t p = 0;
    while (p < shorter && w[p] == h[p]) ++p;
    // The suffix is limited to what the prefix left over, so the two cannot overlap. Going from
    // "aa" to "aaa", p is 2 and q stays 0, and one "a" is inserted at the end.
    size_t q = 0;
    while (q < shorter - p && w[w.size() - 1 - q] == h[h.size() - 1 - q]) ++q;
    b->erase(b->get_iter_at_offset(static_cast<int>(p)), b->get_iter_at_offset(static_cast<int>(h.size() - q)));
    // Positions by offset: inserting an anchor leaves earlier iterators stale.
    int pos = static_cast<int>(p);
    std::string run;
    int runChars = 0;
    // Plain text is gathered and inserted in runs. The position moves on by code points, not by
    // the bytes of run, since buffer offsets count characters.
    auto flush = [&] {
      if (run.empty()) return;
      b->insert(b->get_iter_at_offset(pos), run);
      pos += runChars;
      run.clear();
      runChars = 0;
    };
    for (size_t i = p; i < w.size() - q; ++i) {
      if (w[i] == kMarker) {
        flush();
        b->create_child_anchor(b->get_iter_at_offset(pos));
        // A rebuilt anchor has no label yet, even if the references are the same as before, so
        // refreshPills must not take its shortcut.
        anchorsChanged_ = true;
        ++pos;
      } else {
        appendUtf8(run, w[i]);
        ++runChars;
      }
    }
    flush();
  }
  // Still under syncing_, because the work on the buffer is not over. The selection follows last,
  // once the text it refers to is in place.
  refreshPills();
  syncing_ = false;
  syncSelectionToBuffer();
  redraw();
}

void ComposerView::syncSelectionToBuffer() {
  auto b = field_.get_buffer();
  const TextSelection& sel = state_->input().selection();
  // An invalid selection has no offsets to read, so the buffer's caret stays where it is.
  if (!sel.valid()) return;
  const std::vector<char32_t> cps = codePoints(state_->input().text());
  auto ins = b->get_iter_at_offset(static_cast<int>(charsOf(cps, *sel.extent)));
  auto bound = b->get_iter_at_offset(static_cast<int>(charsOf(cps, *sel.base)));
  // Leaves the marks alone when both ends already agree, which is the usual case after the user's
  // own typing.
  if (ins.get_offset() == b->get_insert()->get_iter().get_offset() &&
      bound.get_offset() == b->get_selection_bound()->get_iter().get_offset())
    return;
  syncing_ = true;
  b->select_range(ins, bound);
  syncing_ = false;
}

// Matches pills to references by order: the first anchor in the buffer shows refs[0], the second
// refs[1], and so on. This holds only while the state lists its references in text order.
void ComposerView::refreshPills() {
  auto b = field_.get_buffer();
  const auto& refs = state_->input().refs();
  if (!anchorsChanged_ && refs == shownRefs_) return;
  anchorsChanged_ = false;
  shownRefs_ = refs;
  size_t i = 0;
  for (auto it = b->begin(); !it.is_end(); it.forward_char()) {
    if (it.get_char() != kMarker) continue;
    Glib::RefPtr<Gtk::TextChildAnchor> anchor = it.get_child_anchor();
    // A U+FFFC with no anchor behind it is just a character, so it gets no pill and uses up no
    // reference.
    if (!anchor) continue;
    // An anchor beyond the last reference gets an empty label instead of reading past the end of
    // refs.
    const std::string label = i < refs.size() ? pillLabel(refs[i], state_->room()) : "";
    std::vector<Gtk::Widget*> widgets = anchor->get_widgets();
    Gtk::Label* pill = widgets.empty() ? nullptr : dynamic_cast<Gtk::Label*>(widgets[0]);
    // Existing labels are reused and only their text changes; a new one is made just for an anchor
    // that has no widget yet.
    if (!pill) {
      pill = Gtk::manage(new Gtk::Label);
      pill->set_name("mention-pill");
      pill->get_style_context()->add_class("mention-pill");
      styleWidget(*pill, ".mention-pill { " + font(13, 600) + " color: " + palette::css(palette::kAccentLight) +
                       "; background-color: " + palette::css(0x338352F4) + "; border-radius: " +
                       std::to_string(px(6)) + "px; padding: " + std::to_string(px(1)) + "px " +
                       std::to_string(px(4)) + "px; }");
      field_.add_child_at_anchor(*pill, anchor);
      pill->show();
    }
    if (pill->get_text() != label) pill->set_text(label);
    ++i;
  }
  pillCount_ = i;
}

// ---- drawing from the state ----

void ComposerView::redraw() {
  ComposerState& s = *state_;
  const Message* replied = s.replyTarget();
  const std::optional<ReplyRef>& reply = s.replyRef();
  if (s.editing()) {
    bannerIcon_.set_text(iconText(icon::kEdit));
    bannerTitle_.set_text(tr("Editando mensagem", "Editing message"));
    bannerDetail_.set_text(tr("Esc para cancelar", "Esc to cancel"));
    banner_.show();
  } else if (reply) {
    // A message no longer loaded is quoted from what was taken when the reply began.
    const std::string& sender = replied ? replied->sender : reply->sender;
    bannerIcon_.set_text(iconText(icon::kReply));
    const std::string name = sender == client_.myUserId() ? tr("você", "you") : s.room().memberName(sender);
    bannerTitle_.set_text(tr("Respondendo a ", "Replying to ") + name);
    bannerDetail_.set_text(replyQuoteText(
        L10n::current(), replied ? ReplyRef{replied->eventId, replied->sender, replied->body} : *reply, replied,
        s.room()));
    banner_.show();
  } else {
    banner_.hide();
  }
  const ComposerCounter c = s.counter();
  counter_.set_visible(c.shown);
  if (counter_.get_text() != c.text) counter_.set_text(c.text);
  // counterStyled_ forces the first pass; after that the style class is touched only when the
  // counter crosses its limit one way or the other.
  if (c.over != counterOver_ || !counterStyled_) {
    counterOver_ = c.over;
    counterStyled_ = true;
    if (c.over)
      counter_.get_style_context()->add_class("over");
    else
      counter_.get_style_context()->remove_class("over");
  }
  const bool editing = s.editing().has_value();
  const bool enabled = s.sendEnabled();
  // The button is updated only when its mode or enabled state changes, or on the first draw. A
  // label that varied with something else would also need to be part of this test.
  if (!sendDrawn_ || editing != sendEditing_ || enabled != sendEnabled_) {
    sendDrawn_ = true;
    sendEditing_ = editing;
    sendEnabled_ = enabled;
    send_->setGlyph(editing ? icon::kCheck : icon::kSend);
    send_->setTooltip(s.sendLabel());
    send_->setEnabled(enabled);
    send_->setActive(enabled);
  }
  emoji_->set_visible(!s.recording());
  showVoiceBar(s.recording());
  // An existing tray is updated even when the list is empty, so the last removed file disappears
  // from it. Without a tray, an empty list does not cause one to be made.
  if (tray_ || !s.attachments().empty()) tray().show(s.attachments());
  hint_.set_visible(s.input().text().empty());
  rebuildSuggestions();
}

void ComposerView::rebuildSuggestions() {
  ComposerState& s = *state_;
  // Sums up what the list would show: kind, selected index and entries, for example
  // "m1|@ana|@bob". If it equals the last key the rows are kept, so redraws caused by other things
  // do not rebuild them. With nothing open the key is empty, which clears and hides the list.
  std::string key;
  std::vector<MentionCandidate> mentions;
  std::vector<EmojiCandidate> emoji;
  if (s.mentionOpen()) {
    mentions = s.mentionCandidates();
    key = "m" + std::to_string(s.mentionIndex());
    for (const auto& m : mentions) key += "|" + m.ref().text;
  } else if (s.emojiOpen()) {
    emoji = s.emojiCandidates();
    key = "e" + std::to_string(s.emojiIndex());
    for (const auto& e : emoji) key += "|" + e.label();
  }
  if (key == lastSuggestionKey_) return;
  lastSuggestionKey_ = key;
  for (Gtk::Widget* row : rows_) {
    suggestions_.remove(*row);
    // The rows are created without Gtk::manage, so taking them out of the box does not free them
    // and they have to be deleted here.
    delete row;
  }
  rows_.clear();
  suggestions_.set_visible(!key.empty());
  if (key.empty()) return;

  const bool isMention = !mentions.empty();
  const size_t count = isMention ? mentions.size() : emoji.size();
  // Limits the highlight to the last row: an index of 5 with three entries selects row 2.
  const size_t selected = std::min(isMention ? s.mentionIndex() : s.emojiIndex(), count - 1);
  for (size_t i = 0; i < count; ++i) {
    auto* row = new Gtk::EventBox;
    row->set_name("composer-suggestion");
    row->get_style_context()->add_class("composer-suggestion");
    if (i == selected) row->get_style_context()->add_class("selected");
    styleWidget(*row, ".composer-suggestion { border-radius: " + std::to_string(px(4)) +
                    "px; } .composer-suggestion.selected { background-color: " + palette::css(0x14FFFFFF) + "; }");
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(10)));
    line->set_size_request(-1, px(40));
    line->set_margin_start(px(8));
    line->set_margin_end(px(8));
    // The 24 px leading mark: an avatar, an emote's picture, or a glyph.
    Gtk::Widget* lead = nullptr;
    auto glyphLead = [&lead](const std::string& text, const std::string& css) {
      auto* label = Gtk::manage(new Gtk::Label(text));
      label->set_size_request(px(24), px(24));
      label->set_valign(Gtk::ALIGN_CENTER);
      styleWidget(*label, css);
      lead = label;
    };
    auto* title = Gtk::manage(new Gtk::Label);
    auto* detail = Gtk::manage(new Gtk::Label);
    detail->set_xalign(0);
    detail->set_ellipsize(Pango::ELLIPSIZE_END);
    styleWidget(*detail, "label { " + font(12) + " color: " + palette::css(palette::kMuted) + "; }");
    if (isMention) {
      const MentionCandidate& m = mentions[i];
      char32_t glyph = icon::kAccount;
      uint32_t titleColour = palette::kText;
      switch (m.kind) {
        case MentionKind::user: {
          title->set_text(m.member ? m.member->name() : m.ref().text);
          detail->set_text(m.ref().text);
          UserAvatarOptions avatar;
          avatar.userId = m.ref().userId;
          avatar.size = 24;
          avatar.roomId = s.room().id;
          auto* picture = Gtk::manage(new UserAvatar(std::move(avatar)));
          picture->set_valign(Gtk::ALIGN_CENTER);
          lead = picture;
          break;
        }
        case MentionKind::all:
          title->set_text(tr("@todos", "@all"));
          detail->set_text(tr("Todos do grupo", "Everyone in the group"));
          glyph = icon::kPeople;
          titleColour = palette::kAccentLight;
          break;
        case MentionKind::here:
          title->set_text(tr("@aqui", "@here"));
          detail->set_text(tr("Quem está online neste canal", "Who is online in this channel"));
          glyph = icon::kPeople;
          titleColour = palette::kAccentLight;
          break;
        case MentionKind::channel:
          title->set_text(m.channel ? m.channel->name : m.ref().text);
          title->set_ellipsize(Pango::ELLIPSIZE_END);
          detail->set_text(m.channel && m.channel->voice ? tr("canal de voz", "voice channel") : "");
          glyph = m.channel && m.channel->voice ? icon::kVoice : icon::kChannel;
          break;
      }
      if (m.kind == MentionKind::all || m.kind == MentionKind::here) {
        // A rounded square tinted with the accent, the group icon in it.
        glyphLead(iconText(glyph), iconCss(16, palette::kAccentLight) + " label { background-color: " +
                                       palette::css(palette::kMentionPillTint) + "; border-radius: " +
                                       std::to_string(px(6)) + "px; }");
      } else if (!lead) {
        glyphLead(iconText(glyph), iconCss(18, palette::kMuted));
      }
      styleWidget(*title, "label { " + font(14, 600) + " color: " + palette::css(titleColour) + "; }");
    } else {
      const EmojiCandidate& e = emoji[i];
      if (e.emote) {
        auto* picture = Gtk::manage(new EmoteImage(e.emote->url, e.emote->name, 22, false));
        picture->set_size_request(px(24), px(24));
        lead = picture;
      } else {
        // With no emoji to show, the blank label still fills the 24 px slot, so titles stay
        // aligned.
        glyphLead(e.emoji ? e.emoji->glyph : "",
                  "label { font-family: \"Noto Color Emoji\"; font-size: " + std::to_string(px(20)) + "px; }");
      }
      title->set_text(e.label());
      styleWidget(*title, "label { " + font(14, 700) + " color: " + palette::css(palette::kText) + "; }");
      detail->set_text(e.emoji ? e.emoji->names : "");
    }
    // Each branch above has set lead by now; a new kind of candidate must do so too, as it is
    // dereferenced here.
    line->pack_start(*lead, Gtk::PACK_SHRINK);
    line->pack_start(*title, Gtk::PACK_SHRINK);
    line->pack_start(*detail, Gtk::PACK_EXPAND_WIDGET);
    row->add(*line);
    row->add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK);
    row->signal_enter_notify_event().connect([this, i, isMention](GdkEventCrossing*) {
      if (isMention) {
        state_->hoverMention(i);
      } else {
        state_->hoverEmoji(i);
      }
      return false;
    });
    row->signal_button_press_event().connect([this, i, isMention](GdkEventButton* e) {
      if (e->button != 1) return false;
      // The pick rebuilds the list: run it once this row's handler is over.
      Glib::signal_idle().connect_once(
          [this, i, isMention] {
            if (isMention) {
              // The candidates are fetched again because they may have changed since the click,
              // and the index is checked against the new list. If the row no longer exists,
              // nothing is picked.
              auto list = state_->mentionCandidates();
              if (i < list.size()) state_->pickMention(list[i]);
            } else {
              auto list = state_->emojiCandidates();
              if (i < list.size()) state_->pickEmoji(list[i]);
            }
            field_.grab_focus();
          },
          Glib::PRIORITY_HIGH);
      return true;
    });
    suggestions_.pack_start(*row, Gtk::PACK_SHRINK);
    rows_.push_back(row);
  }
  for (Gtk::Widget* row : rows_) row->show_all();
}

// ---- keys and clipboard ----

bool ComposerView::onKey(GdkEventKey* event) {
  // The clipboard keys are handled here, so GTK's own copy and paste, which know nothing of the
  // state's references, do not run. They count as consumed even when there is nothing to copy. For
  // other keys the state decides, and false lets the text view type the character.
  const KeyPress press = keyPressOf(event);
  if (AppKeys::matches(press, AppKeys::pastePlain())) {
    paste(true);
    return true;
  }
  if (AppKeys::matches(press, AppKeys::paste())) {
    paste(false);
    return true;
  }
  if (AppKeys::matches(press, AppKeys::copy())) {
    copy(false);
    return true;
  }
  if (AppKeys::matches(press, AppKeys::cut())) {
    copy(true);
    return true;
  }
  return state_->handleKey(press);
}

void ComposerView::pasteClipboardText() {
  // The text goes in, markers stripped.
  std::weak_ptr<const char> alive = alive_;
  Gtk::Clipboard::get()->request_text([this, alive](const Glib::ustring& text) {
    if (alive.expired() || text.empty()) return;
    state_->input().insertText(text.raw());
    state_->onUserEdit();
  });
}

void ComposerView::typeText(const std::string& text) {
  // Brings the state up to date with the field's text and caret first, so the new text goes in
  // where the caret stands.
  fromBuffer();
  state_->input().insertText(text);
  state_->onUserEdit();
}

void ComposerView::copy(bool cut) {
  const TextSelection sel = state_->input().selection();
  // Without a selection the clipboard keeps what it holds.
  if (!sel.valid() || sel.collapsed()) return;
  // Takes the selection's literal form, because the raw text would hold only a U+FFFC in place of
  // each pill.
  Gtk::Clipboard::get()->set_text(state_->input().literalOf(sel));
  if (cut) {
    state_->input().insertText("");
    state_->onUserEdit();
  }
}

void ComposerView::openEmojiPicker() {
  std::weak_ptr<const char> alive = alive_;
  showEmojiPickerFull(
      *emoji_, anchorOf(*emoji_), client_.recentEmojis(),
      [this, alive](std::optional<EmojiPick> pick) {
        // No pick means there is nothing to insert, and the picker may report back after the
        // composer has been destroyed, so both are checked before the state is used.
        if (alive.expired() || !pick) return;
        state_->insertEmoji(pick->text);
      },
      state_->emotes());
}

}  // namespace tolvek
