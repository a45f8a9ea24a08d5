/*
 * Gives the picker catalog its one preselected source, and runs a replaceable opener for
 * permission settings.
 */
#include "call/screen_share.h"

#include "base/app_log.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

SystemPickerCatalog::SystemPickerCatalog()
    : sources_(std::vector<ScreenSource>{{"system", tr("Tela", "Screen"), false}}), selected_("system") {}

void SystemPickerCatalog::select(const std::string& sourceId) {
  if (selected_ == sourceId) return;
  selected_ = sourceId;
  notifyListeners();
}

std::function<void()>& ScreenCapturePermission::opener() {
  static std::function<void()> open = [] {
    logI("call", "gravação de tela: o portal pergunta ao compartilhar; não há ajustes de permissão para abrir");
  };
  // Returned by reference, so assigning to opener() replaces what openSettings runs; an empty
  // function makes it do nothing.
  return open;
}

void ScreenCapturePermission::openSettings() {
  if (auto& open = opener()) open();
}

}  // namespace tolvek
