/*
 * Builds two views over a MediaPlayback: a card bound to one item and a mini player for whatever
 * item is current. Both listen to it in two ways: a change of the playback throws the children
 * away and builds them again, while a change of position only moves the slider or progress line
 * and the clock. Input goes the other way, as toggle, seek and stop tasks started with spawn; the
 * buttons don't alter the view themselves but leave that to the playback's next notification.
 * Pointers to child widgets therefore hold only until the next rebuild, which resets or replaces
 * them.
 */
#include "ui/media/audio_player_card.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>

#include "core/media/video_layout.h"
#include "l10n/l10n_choice.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/small_elements.h"
#include "ui/components/ui_scale.h"
#include "ui/media/video_player_card.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/theme.h"

namespace tolvek {

namespace {

// The "tnum" feature gives all digits one width, so the clock text doesn't shift sideways as it
// counts.
std::string labelCss(double size, uint32_t colour, int weight = 400) {
  return "label { font-family: Vimo; font-size: " + std::to_string(px(size)) + "px; font-weight: " +
         std::to_string(weight) + "; color: " + palette::css(colour) + "; font-feature-settings: \"tnum\"; }";
}

Gtk::Label* oneLine(const std::string& text, double size, uint32_t colour, int weight = 400) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_single_line_mode(true);
  // Together with the ellipsis this keeps the label's wished width tiny, so a long title is cut to
  // the space its box gives it and doesn't widen the card.
  label->set_max_width_chars(1);
  styleWidget(*label, labelCss(size, colour, weight));
  return label;
}

std::string voiceTitle() { return tr("Mensagem de voz", "Voice message"); }

}  // namespace

AudioPlayerCard::AudioPlayerCard(PlaybackItem item, std::function<void()> onShowInFolder, std::string title,
                                 double width, MediaPlayback& playback)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), item_(std::move(item)), onShowInFolder_(std::move(onShowInFolder)),
      title_(std::move(title)), width_(width), playback_(playback) {
  set_name("audio-player");
  set_halign(Gtk::ALIGN_START);
  playbackSub_ = playback_.listen([this] { rebuild(); });
  // Position has a notifier of its own, so the frequent ticks don't rebuild the card, which would
  // destroy the slider under the user's hand.
  positionSub_ = playback_.position.listen([this] { refreshPosition(); });
  rebuild();
}

// The length the playback found wins while this item is current and the length is above zero;
// otherwise the one stored with the item counts, which may be missing. With 60000 stored and 61200
// found, the card shows 61200 while current and 60000 after another item takes over.
std::optional<int64_t> AudioPlayerCard::duration() const {
  if (playback_.isCurrent(item_.media) && playback_.duration && *playback_.duration > 0) return playback_.duration;
  return item_.media.duration;
}

void AudioPlayerCard::rebuild() {
  // get_children returns a copy of the list, so children can be removed and deleted during the
  // loop.
  for (Gtk::Widget* child : get_children()) {
    remove(*child);
    delete child;
  }
  // A failed item gets no slider or clock, and refreshPosition recognises that by these nulls.
  slider_ = nullptr;
  clockLabel_ = nullptr;
  // The slider that was pressed has just been deleted and its release will not arrive; a flag left
  // true would keep the new slider from following the playback.
  dragging_ = false;
  const bool current = playback_.isCurrent(item_.media);
  const bool playing = current && playback_.playing;
  // The failure is matched by URL, so only cards for the file that failed show it.
  const bool failed = playback_.failedKey && *playback_.failedKey == item_.media.url;
  playingShown_ = playing;
  set_size_request(int(px(width_)), -1);
  styleWidget(*this,
              "box#audio-player { padding: " + std::to_string(px(6)) + "px; border-radius: " + std::to_string(px(6)) +
                   "px; border: 1px solid " + palette::css(failed ? palette::kDanger : palette::kOutlineBorder) +
                   "; background-color: " + palette::css(palette::kRaised) + "; }");

  // Playing is tested first, so a card that plays shows pause even if failedKey still names its
  // file.
  const char32_t glyph = playing ? icon::kPause : failed ? icon::kRefresh : icon::kPlay;
  const std::string tip = playing ? tr("Pausar", "Pause") : failed ? tr("Tentar de novo", "Try again") : tr("Tocar", "Play");
  // One toggle serves play, pause and retry; the playback decides by its own state.
  auto* main = Gtk::manage(new IconBtn(glyph, [this] { spawn("audio", playback_.toggle(item_)); },
                                       {.tooltip = tip, .active = playing, .size = 34}));
  main->set_name("audio-main");
  main->set_valign(Gtk::ALIGN_CENTER);
  pack_start(*main, Gtk::PACK_SHRINK);

  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  column->set_margin_start(px(6));
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* titleLine = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(4)));
  titleLine->set_margin_start(px(2));
  if (item_.media.voice) {
    titleLine->pack_start(*Gtk::manage(new Icon(icon::kVoice, 14, palette::kMuted)), Gtk::PACK_SHRINK);
    titleLine->pack_start(*oneLine(voiceTitle(), 13, palette::kText, 600), Gtk::PACK_EXPAND_WIDGET);
  } else {
    titleLine->pack_start(*oneLine(title_, 13, palette::kText, 600), Gtk::PACK_EXPAND_WIDGET);
  }
  column->pack_start(*titleLine, Gtk::PACK_SHRINK);

  lineSlot_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  failure_.clear();
  if (failed) {
    failure_ = playback_.failure == PlaybackFailure::output
                   ? tr("A saída de som não abriu", "Couldn't open the sound output")
                   : tr("Não deu para abrir o arquivo", "Couldn't open the file");
    auto* line = oneLine(failure_, 11, palette::kDanger);
    line->set_name("audio-failure");
    line->set_size_request(-1, px(20));
    lineSlot_->pack_start(*line, Gtk::PACK_EXPAND_WIDGET);
  } else {
    // The range 0 to 1 only fills in until refreshPosition, at the end of the rebuild, sets the
    // real one.
    slider_ = Gtk::manage(new Gtk::Scale(Gtk::Adjustment::create(0, 0, 1, 100, 1000, 0)));
    slider_->set_name("audio-slider");
    slider_->set_draw_value(false);
    // The false after the lambda connects it ahead of the slider's own handler, which takes the
    // click and would keep a later one from running. Returning false then lets the slider handle
    // the click as usual.
    slider_->signal_button_press_event().connect(
        [this](GdkEventButton*) {
          dragging_ = true;
          return false;
        },
        false);
    slider_->signal_button_release_event().connect(
        [this](GdkEventButton*) {
          dragging_ = false;
          const auto d = duration();
          // The seek goes out once, on release, not during the drag. Without a known duration the
          // slider runs only from 0 to 1 and its value means no position, so nothing is sent.
          if (d && *d > 0) spawn("audio", playback_.seek(item_, int64_t(std::llround(slider_->get_value()))));
          return false;
        },
        false);
    lineSlot_->pack_start(*slider_, Gtk::PACK_EXPAND_WIDGET);
    clockLabel_ = oneLine("", 11, palette::kMuted);
    clockLabel_->set_name("audio-clock");
    // Lifts the limit set by oneLine, so that the clock asks for the width of its whole text and
    // is not cut short.
    clockLabel_->set_max_width_chars(-1);
    clockLabel_->set_margin_start(px(8));
    lineSlot_->pack_start(*clockLabel_, Gtk::PACK_SHRINK);
  }
  column->pack_start(*lineSlot_, Gtk::PACK_SHRINK);
  pack_start(*column, Gtk::PACK_EXPAND_WIDGET);

  auto* actions = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
  actions->set_margin_start(px(4));
  actions->set_valign(Gtk::ALIGN_CENTER);
  actions->pack_start(*makeVolumeButton(playback_, 26, palette::kMuted), Gtk::PACK_SHRINK);
  auto* folder = Gtk::manage(new IconBtn(icon::kFolder, onShowInFolder_,
                                         {.tooltip = tr("Abrir pasta", "Show in folder"), .size = 26,
                                          .iconColour = palette::kMuted}));
  folder->set_name("audio-folder");
  actions->pack_start(*folder, Gtk::PACK_SHRINK);
  pack_start(*actions, Gtk::PACK_SHRINK);
  // Gives the new slider and clock their values before they are shown; with a failure line it
  // returns at once.
  refreshPosition();
  show_all();
}

// Also runs for a card whose item is not current, which then stands at 0. During a drag the slider
// is left to the user while the clock text goes on.
void AudioPlayerCard::refreshPosition() {
  if (!slider_ || !clockLabel_) return;
  const int64_t position = playback_.isCurrent(item_.media) ? playback_.position.value() : 0;
  const auto d = duration();
  // At least 1, so the range is not empty when the duration is unknown or zero.
  const int64_t max = d && *d > 0 ? *d : 1;
  if (!dragging_) {
    // The range comes before the value, because the slider would cut a value to its old range. A
    // position of 61200 in a length of 60000 puts the slider at 60000, while the clock shows the
    // position as it is.
    slider_->set_range(0, double(max));
    slider_->set_value(double(std::clamp<int64_t>(position, 0, max)));
  }
  clock_ = d ? formatClock(position) + " / " + formatClock(*d) : formatClock(position);
  clockLabel_->set_text(clock_);
}

// ---- mini player ----

AudioMiniPlayer::AudioMiniPlayer(std::function<void(const PlaybackItem&)> onOpen,
                                 std::function<std::string(const std::string&)> roomLabel, MediaPlayback& playback)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), onOpen_(std::move(onOpen)), roomLabel_(std::move(roomLabel)),
      playback_(playback) {
  set_name("audio-mini-player");
  // Keeps a show_all on the sidebar from revealing the player while it should be hidden.
  set_no_show_all(true);
  playbackSub_ = playback_.listen([this] { rebuild(); });
  positionSub_ = playback_.position.listen([this] {
    // progress_ is null while the player is hidden; the cast then gives null too and the tick is
    // skipped.
    if (auto* line = dynamic_cast<ProgressLine*>(progress_)) {
      // An unknown length counts as 0 and leaves the line empty, which also avoids a division by
      // zero. A position of 15000 in 60000 gives 0.25.
      const double d = playback_.duration.value_or(0);
      line->setValue(d >= 1 ? std::clamp(double(playback_.position.value()) / d, 0.0, 1.0) : 0.0);
    }
  });
  rebuild();
}

void AudioMiniPlayer::setOpenRoom(std::optional<std::string> roomId) {
  openRoom_ = std::move(roomId);
  rebuild();
}

// openRoom is kept and called at later changes, so whatever it refers to must live as long as the
// subscription. Calling this again replaces the former source.
void AudioMiniPlayer::followOpenRoom(const ChangeNotifier& source, std::function<std::optional<std::string>()> openRoom) {
  roomSub_ = source.listen([this, openRoom] {
    // The source may change for other reasons, so the player is rebuilt only when the room
    // differs.
    if (openRoom() != openRoom_) setOpenRoom(openRoom());
  });
  // Reads the room once now, so the player is right before the first change.
  setOpenRoom(openRoom());
}

void AudioMiniPlayer::rebuild() {
  for (Gtk::Widget* child : get_children()) {
    remove(*child);
    delete child;
  }
  // Cleared before the early return below, so that position ticks don't reach a deleted line.
  progress_ = nullptr;
  title_.clear();
  const auto& item = playback_.current;
  // Without an open room the player shows for any current item.
  if (!item || (openRoom_ && item->roomId == *openRoom_)) {
    hide();
    return;
  }
  title_ = item->media.voice ? tr("Mensagem de voz", "Voice message")
                             : item->media.fileName.value_or(tr("arquivo", "file"));
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
  row->pack_start(*Gtk::manage(new Icon(icon::kVoice, 18, palette::kMuted)), Gtk::PACK_SHRINK);
  auto* block = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  block->pack_start(*oneLine(title_, 13, palette::kText, 700), Gtk::PACK_SHRINK);
  const std::string label = roomLabel_ ? roomLabel_(item->roomId) : std::string();
  if (!label.empty()) block->pack_start(*oneLine(label, 11, palette::kMuted), Gtk::PACK_SHRINK);
  // A copy, because item refers into the playback, which may hold another item or none by the time
  // of a click. The title and toggle then act on the item they were built for.
  PlaybackItem at = *item;
  auto* tile = Gtk::manage(new HoverTile(block, {.onTap = [this, at] {
    if (onOpen_) onOpen_(at);
  }}));
  tile->set_name("audio-mini-title");
  tile->set_tooltip_text(tr("Voltar à mensagem", "Go to message"));
  tile->set_margin_start(px(2));
  row->pack_start(*tile, Gtk::PACK_EXPAND_WIDGET);
  const bool playing = playback_.playing;
  auto* toggle = Gtk::manage(new IconBtn(playing ? icon::kPause : icon::kPlay,
                                         [this, at] { spawn("audio", playback_.toggle(at)); },
                                         {.tooltip = playing ? tr("Pausar", "Pause") : tr("Tocar", "Play"), .size = 30}));
  toggle->set_name("audio-mini-toggle");
  row->pack_start(*toggle, Gtk::PACK_SHRINK);
  row->pack_start(*makeVolumeButton(playback_, 30, palette::kMuted), Gtk::PACK_SHRINK);
  auto* stop = Gtk::manage(new IconBtn(icon::kStop, [this] { spawn("audio", playback_.stop()); },
                                       {.tooltip = tr("Parar", "Stop"), .size = 30}));
  stop->set_name("audio-mini-stop");
  row->pack_start(*stop, Gtk::PACK_SHRINK);
  pack_start(*row, Gtk::PACK_SHRINK);
  const double d = playback_.duration.value_or(0);
  auto* line = Gtk::manage(new ProgressLine(d >= 1 ? std::clamp(double(playback_.position.value()) / d, 0.0, 1.0) : 0.0, 3));
  line->set_margin_top(px(6));
  progress_ = line;
  pack_start(*line, Gtk::PACK_SHRINK);
  set_margin_start(px(10));
  set_margin_end(px(10));
  set_margin_top(px(8));
  set_margin_bottom(px(8));
  // show_all on the player itself would do nothing because of its no-show-all flag, so the
  // children are shown first and the box on its own after them.
  show_all_children();
  set_no_show_all(true);
  show();
}

}  // namespace tolvek
