// What an invite code leads to, and joining through it: the preview card, the field into which a
// link or code is pasted, and the dialog for an invite link that arrives from outside. They are
// generic over the operations they are given, so one code serves communities and groups.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <gtkmm/box.h>

#include "base/life_guard.h"
#include "base/task.h"
#include "core/api/api_records.h"

namespace tolvek {

class AppButton;
class AppTextField;

using InviteLookup = std::function<Task<InvitePreview>(std::string code)>;
using InviteJoin = std::function<Task<void>(InvitePreview preview)>;
using InviteOpen = std::function<void(const InvitePreview& preview)>;

// "Nenhum membro" / "1 membro" / "n membros" (English alike).
std::string inviteMemberCount(int64_t count);

// A framed box: the avatar (40), the name, "Comunidade" or "Grupo" with the member count, the
// topic, and Join (disabled while busy) or, for a member already, Open.
class InvitePreviewCard : public Gtk::Box {
 public:
  InvitePreviewCard(const InvitePreview& preview, std::function<void()> join, std::function<void()> open, bool busy);
  AppButton& action() { return *action_; }
  // Join is disabled while a join or a look-up runs (Open never is).
  void setBusy(bool busy);

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  AppButton* action_ = nullptr;
  std::function<void()> join_;  // none for a member already
};

// A field for a pasted link or code with its View button; the preview it finds shows below.
class InvitePasteField : public Gtk::Box {
 public:
  InvitePasteField(InviteLookup lookup, InviteJoin join, InviteOpen open);
  ~InvitePasteField() override;

  AppTextField& field() { return *field_; }
  AppButton& viewButton() { return *view_; }
  InvitePreviewCard* card() { return card_; }
  bool busy() const { return busy_; }

 private:
  Task<void> lookup();
  Task<void> join();
  void setBusy(bool busy);
  void showPreview(std::optional<InvitePreview> preview);
  void refreshButton();

  InviteLookup lookup_;
  InviteJoin join_;
  InviteOpen open_;
  AppTextField* field_ = nullptr;
  AppButton* view_ = nullptr;
  InvitePreviewCard* card_ = nullptr;
  std::optional<InvitePreview> preview_;
  bool busy_ = false;
  LifeGuard life_;
};

// Looks the code up (a failure: a toast and no dialog), then shows the "Convite" dialog with the
// preview card; Join closes it once joined, Open closes it and opens.
Task<void> showInviteDialog(Gtk::Widget& context, std::string code, InviteLookup lookup, InviteJoin join,
                            InviteOpen open);

}  // namespace tolvek
