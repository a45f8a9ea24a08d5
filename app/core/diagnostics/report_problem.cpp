/*
 * Holds the decisions behind a problem report, from picking an area and images to the outcome of
 * the send. Setters change state and notify listeners, and send() checks the words before starting
 * sendTask(), which calls the submit function once. sending_ blocks a second send as well as
 * changes to the category, the switch and image removal. Errors are kept as functions that build
 * their text when read, so error() follows the current language.
 */
#include "core/diagnostics/report_problem.h"

#include "base/text.h"
#include "core/api/error_text.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

std::string reportCategoryLabel(ReportCategory category) {
  switch (category) {
    case ReportCategory::call: return tr("Chamada", "Call");
    case ReportCategory::messages: return tr("Mensagens", "Messages");
    case ReportCategory::update: return tr("Atualização", "Update");
    case ReportCategory::visual: return "Visual";
    case ReportCategory::other: return tr("Outro", "Other");
  }
  return "";
}

// Only the last extension counts, in either case: "foto.JPEG" gives image/jpeg. A name without a
// dot, or with another extension, falls through to image/png.
std::string reportImageMime(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  const std::string ext = dot == std::string_view::npos ? std::string() : asciiLower(fileName.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  return "image/png";
}

ReportProblemController::ReportProblemController(Submit submit, ReportCategory initial)
    : submit_(std::move(submit)), category_(initial) {}

std::optional<std::string> ReportProblemController::error() const {
  if (error_) return error_();
  return std::nullopt;
}

size_t ReportProblemController::totalBytes() const {
  size_t total = 0;
  for (const auto& image : images_) total += image.bytes.size();
  return total;
}

std::string ReportProblemController::nextCaptureName() const {
  return "captura-" + std::to_string(images_.size() + 1) + ".png";
}

void ReportProblemController::setCategory(ReportCategory c) {
  if (sending_ || c == category_) return;
  category_ = c;
  notifyListeners();
}

void ReportProblemController::setIncludeDiagnostics(bool on) {
  if (sending_ || on == includeDiagnostics_) return;
  includeDiagnostics_ = on;
  notifyListeners();
}

// A new batch first clears the previous error. The limits are checked again before each image, so
// with 4 attached a batch of 3 adds one and then stops. Listeners are notified once, after the
// batch.
void ReportProblemController::addImages(std::vector<ReportImage> images) {
  error_ = nullptr;
  for (auto& image : images) {
    if (images_.size() >= kMaxImages) {
      error_ = localText("Até 5 capturas.", "Up to 5 screenshots.");
      break;
    }
    // Exactly 20 MiB still fits. The first image that goes over ends the batch, even if a smaller
    // one behind it would have fitted.
    if (totalBytes() + image.bytes.size() > kMaxImageBytes) {
      error_ = localText("As capturas passam de 20 MB.", "Screenshots exceed 20 MB.");
      break;
    }
    images_.push_back(std::move(image));
  }
  notifyListeners();
}

void ReportProblemController::captured(std::optional<std::string> png) {
  if (!png) {
    error_ = localText("Não foi possível enviar: captura indisponível", "Could not send: captura indisponível");
    notifyListeners();
    return;
  }
  addImages({ReportImage{nextCaptureName(), "image/png", std::move(*png)}});
}

// An index past the end is ignored, so a late click on an image already gone does nothing.
void ReportProblemController::removeImage(size_t index) {
  if (sending_ || index >= images_.size()) return;
  images_.erase(images_.begin() + static_cast<std::ptrdiff_t>(index));
  notifyListeners();
}

void ReportProblemController::send() {
  if (sending_) return;
  // A description of nothing but whitespace counts as empty; the text itself is submitted
  // untrimmed.
  if (trimmed(description_).empty()) {
    error_ = localText("Descreva o problema antes de enviar.", "Describe the problem before sending.");
    notifyListeners();
    return;
  }
  spawn("report", sendTask());
}

Task<void> ReportProblemController::sendTask() {
  // The dialog can close while the submit is pending, so no member may be touched after the await
  // until this watch has been checked.
  auto alive = life_.watch();
  sending_ = true;
  error_ = nullptr;
  notifyListeners();
  Attempt<std::string> id = co_await attempt(submit_(category_, description_, images_, includeDiagnostics_));
  if (!alive) co_return;
  if (id.value) {
    // sending_ stays true after a success, which keeps send() blocked while listeners of sent
    // close the dialog. No member is used after the emit.
    sent.emit(id.value->empty() ? tr("Relatório enviado. Obrigado!", "Report sent. Thank you!")
                                : tr("Relatório enviado. Obrigado! Número: ", "Report sent. Thank you! Number: ") +
                                      shortId(*id.value));
    co_return;
  }
  sending_ = false;
  std::exception_ptr failure = id.failure;
  error_ = [failure] { return tr("Não foi possível enviar: ", "Could not send: ") + errorText(failure); };
  notifyListeners();
}

// Reduces an id to its last dash-separated part: "x/2024-ab-cd12.json" loses the folder and
// extension and gives "cd12". With fewer than three parts, as in "ab-cd12", the whole name is
// kept.
std::string ReportProblemController::shortId(std::string_view id) {
  const size_t slash = id.rfind('/');
  std::string rest(slash == std::string_view::npos ? id : id.substr(slash + 1));
  rest = replaceAll(rest, ".json", "");
  std::vector<std::string> parts = split(rest, "-");
  if (parts.size() < 3) return rest;
  return parts.back();
}

}  // namespace tolvek
