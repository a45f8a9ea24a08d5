/*
 * Builds the notifications page from the preferences and writes the user's choices straight back
 * to them. A change in the preferences queues rebuild, which makes the rows anew, except for the
 * column of volume sliders: that is created once and then updated in place, so a drag is not cut
 * off. muteMenuEntries stands apart from the page and builds the mute or unmute entries for one
 * id, using the Notifications instance. The test button bypasses the preferences and goes directly
 * to the service's sink.
 */
#include "ui/settings/notifications_settings.h"

#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"
#include "l10n/l10n_choice.h"
#include "notify/notifications.h"
#include "settings/notification_rules.h"
#include "ui/components/avatar.h"
#include "ui/components/button.h"
#include "ui/components/slider.h"
#include "ui/components/small_elements.h"
#include "ui/components/toggle_rows.h"
#include "ui/components/ui_scale.h"
#include "ui/people/name_line.h"
#include "ui/settings/settings_parts.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// A kind of notification with its check box label in both languages; the rows appear in the
// table's order.
struct KindRow {
  NotifKind kind;
  const char* pt;
  const char* en;
};
const KindRow kKinds[] = {
    {NotifKind::dm, "Mensagens diretas", "Direct messages"},
    {NotifKind::mention, "Menções a mim, @todos e @aqui", "Mentions of me, @all and @here"},
    {NotifKind::reply, "Respostas às minhas mensagens", "Replies to my messages"},
    {NotifKind::invite, "Convites para grupo e pedidos de amizade", "Group invites and friend requests"},
    {NotifKind::call, "Chamadas recebidas", "Incoming calls"},
};

// One volume slider; cue is the sound previewed when its drag ends.
struct VolumeRow {
  SoundCategory category;
  const char* pt;
  const char* en;
  Sound cue;
};
// The order matters beyond looks: rebuild pairs the existing sliders with these entries by
// position.
const VolumeRow kVolumes[] = {
    {SoundCategory::app, "Sons do app", "App sounds", Sound::join},
    {SoundCategory::notification, "Notificações", "Notifications", Sound::message},
    {SoundCategory::ring, "Toque", "Ringtone", Sound::ringtone},
};

}  // namespace

// Subscribes and then builds once; later builds come from the queued callback.
NotificationsSettings::NotificationsSettings(TolvekClient& client, Notifications& service)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(4)), client_(client), service_(service) {
  // The sliders keep their own drag: the page redraws their values, not the rows, while the
  // preferences change under a drag.
  later_ = std::make_unique<QueuedRebuild>([this] { rebuild(); });
  sub_ = service_.prefs().listen([this] { later_->queue(); });
  rebuild();
}

// Collects the page's widgets in order and packs them at the end. On the first call volumes_ is
// null and the sliders are created; on later calls that column survives and just its values
// change.
void NotificationsSettings::rebuild() {
  NotificationPrefs& prefs = service_.prefs();
  const auto& texts = L10n::current();
  // Deletes the children apart from volumes_. The old muted_ goes with them, so that pointer is
  // stale until it is assigned again below.
  if (volumes_) {
    // Only the parts that are not being dragged are rebuilt.
    for (Gtk::Widget* child : get_children())
      if (child != volumes_) delete child;
  }
  // Read before volumes_ is assigned, because the packing loop at the end still needs to know
  // which case this is.
  const bool first = volumes_ == nullptr;
  auto put = [this](Gtk::Widget* w) { pack_start(*w, Gtk::PACK_SHRINK); };
  // The wanted order from top to bottom; an entry's index becomes its position in the box.
  std::vector<Gtk::Widget*> order;

  order.push_back(Gtk::manage(new SectionTitle(tr("Sistema", "System"), false, true)));
  auto* test = Gtk::manage(new AppButton(tr("Enviar notificação de teste", "Send a test notification"),
                                         [this] { sendTest(); }, ButtonKind::secondary, {.icon = icon::kBell}));
  test->set_name("notif-test");
  test->set_halign(Gtk::ALIGN_START);
  order.push_back(test);

  order.push_back(Gtk::manage(new SectionTitle(tr("Notificar", "Notify me about"), false, true)));
  for (const KindRow& k : kKinds) {
    // The callback holds a copy of the kind and changes the preferences, whose notification leads
    // back here.
    auto* row = Gtk::manage(new CheckRow(tr(k.pt, k.en), prefs.enabled(k.kind),
                                         [this, kind = k.kind](bool on) { service_.prefs().setEnabled(kind, on); }));
    row->set_name("notif-kind-" + std::string(notifKindName(k.kind)));
    order.push_back(row);
  }

  order.push_back(Gtk::manage(new SectionTitle(tr("Sons", "Sounds"), false, true)));
  if (first) {
    volumes_ = settingsColumn(0);
    for (const VolumeRow& v : kVolumes) {
      auto* row = Gtk::manage(new SliderRow({
          .label = tr(v.pt, v.en),
          .value = prefs.volume(v.category),
          .valueText = formatPercent(texts, prefs.volume(v.category)),
          .onChanged = [this, c = v.category](double value) { service_.prefs().setVolume(c, value); },
          .onChangeEnd =
              [this, c = v.category, cue = v.cue](double value) {
                // The final value is stored first, so the preview comes after the new volume is
                // set. sounds() can be null, and then nothing is played.
                service_.prefs().setVolume(c, value);
                if (SoundPreview* sounds = service_.sounds()) sounds->preview(cue);
              },
          .labelWidth = 140,
          .valueWidth = 56,
      }));
      row->set_name("notif-volume-" + std::string(soundCategoryName(v.category)));
      volumes_->pack_start(*row, Gtk::PACK_SHRINK);
    }
    volumes_->pack_start(*settingsText(tr(
                             "No silencioso, notificações e toque ficam mudos; os sons do app (entrar e sair da chamada, alguém "
                             "entrar ou sair, tela, microfone) continuam.",
                             "In Do not disturb, notifications and the ringtone are muted; app sounds (joining and leaving a "
                             "call, someone joining or leaving, screen share, microphone) keep playing.")),
                         Gtk::PACK_SHRINK);
  } else {
    // Refresh the value texts and the sliders' resting values.
    int i = 0;
    // The column also holds the explanatory text, which the cast filters out. The index i advances
    // for slider rows alone, so the three rows meet entries 0, 1 and 2 of kVolumes.
    for (Gtk::Widget* child : volumes_->get_children()) {
      auto* row = dynamic_cast<SliderRow*>(child);
      if (!row) continue;
      const double value = prefs.volume(kVolumes[i].category);
      row->slider().setValue(value);
      row->setValueText(formatPercent(texts, value));
      ++i;
    }
  }
  order.push_back(volumes_);

  order.push_back(Gtk::manage(new SectionTitle(tr("Texto", "Text"), false, true)));
  auto* preview = Gtk::manage(new CheckRow(tr("Mostrar o texto da mensagem", "Show the message text"), prefs.preview(),
                                           [this](bool on) { service_.prefs().setPreview(on); }));
  preview->set_name("notif-preview");
  order.push_back(preview);

  order.push_back(Gtk::manage(new SectionTitle(tr("Silenciadas", "Muted"), false, true)));
  muted_ = settingsColumn(0);
  muted_->set_name("notif-muted");
  const std::string me = client_.myUserId();
  // Counts rows actually drawn, not muted ids, so the "none" text also appears when every muted id
  // was skipped.
  int listed = 0;
  for (const std::string& id : prefs.mutedIds()) {
    auto room = client_.room(id);
    // Leaves out ids the client has no room for and rooms the user has not joined. Their mute is
    // not changed, they are just not listed.
    if (!room || room->membership != Membership::join) continue;
    auto until = prefs.mutedUntil(id);
    if (!until) continue;
    auto* row = settingsRow(10);
    row->set_size_request(-1, px(48));
    row->pack_start(*Gtk::manage(new RoomAvatar({.roomId = id, .size = 28})), Gtk::PACK_SHRINK);
    auto* names = settingsColumn(0);
    names->set_valign(Gtk::ALIGN_CENTER);
    auto* title = Gtk::manage(new Gtk::Label(room->displayName(me)));
    setTextStyle(*title, 14, palette::kText, false, true);
    title->set_xalign(0);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    names->pack_start(*title, Gtk::PACK_SHRINK);
    auto* when = settingsText(mutedLabel(texts, *until));
    when->set_line_wrap(false);
    when->set_ellipsize(Pango::ELLIPSIZE_END);
    names->pack_start(*when, Gtk::PACK_SHRINK);
    row->pack_start(*names, Gtk::PACK_EXPAND_WIDGET);
    // The id is copied into the callback. Unmuting changes the preferences, and the rebuild that
    // follows drops the row.
    auto* unmute = Gtk::manage(new AppButton(tr("Ativar notificações", "Unmute"),
                                             [this, id] { service_.prefs().unmute(id); }, ButtonKind::text));
    unmute->set_valign(Gtk::ALIGN_CENTER);
    row->pack_end(*unmute, Gtk::PACK_SHRINK);
    row->set_name("muted-" + id);
    muted_->pack_start(*row, Gtk::PACK_SHRINK);
    ++listed;
  }
  if (listed == 0)
    muted_->pack_start(*settingsText(tr("Nenhum grupo ou conversa silenciados.", "No muted groups or conversations.")),
                       Gtk::PACK_SHRINK);
  order.push_back(muted_);

  // On a rebuild the old slider column starts as the sole child. Each new widget is packed at the
  // end and moved to its index: the title, button, title, five kinds and title take 0 to 8, then
  // volumes_ is moved to 9 and the rest follow.
  for (size_t i = 0; i < order.size(); ++i) {
    // The column is already in the box after the first build, so it is moved and must not be
    // packed a second time.
    if (order[i] == volumes_ && !first) {
      reorder_child(*volumes_, int(i));
      continue;
    }
    put(order[i]);
    reorder_child(*order[i], int(i));
  }
  show_all_children();
}

// Gives no entries without a service, one unmute entry showing the mute's end if the id is muted,
// and otherwise a submenu of durations.
MenuEntries muteMenuEntries(const std::string& id) {
  Notifications* service = Notifications::instance();
  if (!service) return {};
  NotificationPrefs& prefs = service->prefs();
  if (auto until = prefs.mutedUntil(id)) {
    return {MenuAction{.icon = icon::kBell,
                       .label = tr("Ativar notificações", "Unmute"),
                       .onTap = [id] {
                         // The instance is looked up again at the tap, since the service may have
                         // ended while the menu was open; a reference kept from above could then
                         // dangle.
                         if (Notifications* n = Notifications::instance()) n->prefs().unmute(id);
                       },
                       .detail = mutedLabel(L10n::current(), *until)}};
  }
  // Makes the tap handler for one duration. It copies the id and the duration, because it runs
  // after this function has returned.
  auto muteFor = [id](MuteFor duration) {
    return [id, duration] {
      if (Notifications* n = Notifications::instance()) n->prefs().mute(id, duration);
    };
  };
  MenuEntries durations = {
      MenuAction{.label = tr("Por 1 hora", "For 1 hour"), .onTap = muteFor(MuteFor::hour)},
      MenuAction{.label = tr("Por 8 horas", "For 8 hours"), .onTap = muteFor(MuteFor::eightHours)},
      MenuAction{.label = tr("Por 24 horas", "For 24 hours"), .onTap = muteFor(MuteFor::day)},
      MenuAction{.label = tr("Até eu ligar", "Until I turn it back on"), .onTap = muteFor(MuteFor::forever)},
  };
  return {MenuSubmenu{.icon = icon::kBellOff, .label = tr("Silenciar", "Mute"), .entries = std::move(durations)}};
}

// Shows the notification without asking whether kinds are enabled or anything is muted, so it
// appears independently of the choices on this page. The id and the key come from the same
// constant for every test.
void NotificationsSettings::sendTest() {
  SystemNotification n;
  n.id = notificationId("test");
  n.title = "Tolvek";
  n.body = tr("As notificações estão funcionando.", "Notifications are working.");
  n.key = "test";
  service_.sink().show(n);
}

}  // namespace tolvek
