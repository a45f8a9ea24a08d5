// The emotes section of a group's or community's settings: the pack's emotes, one row each with
// a remove button for those who may edit, and an add button that picks an image, checks it, asks
// for a name and hands both to the owner of the pack, who uploads and stores it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "base/life_guard.h"
#include "base/task.h"
#include "core/model/emote_pack.h"

namespace tolvek {

class AppButton;
class TolvekClient;

struct EmoteUpload {
  std::string bytes;
  std::string mimeType;
  std::string fileName;
};

struct EmotesEditorProps {
  EmotePack pack;
  std::function<Task<void>(std::string name, EmoteUpload image)> onAdd;
  std::function<void(const std::string& name)> onRemove;
  bool busy = false;
  bool canEdit = false;
  TolvekClient* client = nullptr;  // the emote pictures' source; the Scope's by default
};

class EmotesEditor : public Gtk::Box {
 public:
  explicit EmotesEditor(EmotesEditorProps props);
  // The dialog's new state (a saved pack, busy on or off).
  void update(EmotesEditorProps props);
  // The add flow on a file already picked (the picker's answer): checks, the name prompt, onAdd.
  Task<void> addFile(std::string fileName, std::string bytes);

 private:
  void rebuild();
  Task<void> add();

  EmotesEditorProps props_;
  Gtk::Label title_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL};
  AppButton* addButton_ = nullptr;
  LifeGuard life_;
};

}  // namespace tolvek
