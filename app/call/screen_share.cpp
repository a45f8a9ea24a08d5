#include "call/screen_share.h"

#include "l10n/l10n_choice.h"

namespace tolvek {

SystemPickerCatalog::SystemPickerCatalog()
    : sources_(std::vector<ScreenSource>{{"system", tr("Tela", "Screen"), false}}), selected_("system") {}

void SystemPickerCatalog::select(const std::string& sourceId) {
  if (selected_ == sourceId) return;
  selected_ = sourceId;
  notifyListeners();
}

}  // namespace tolvek
