// The "Report a problem" dialog's state and decisions, without widgets: the area, the words, the
// diagnostics switch, the attached images with their limits (5 images, 20 MiB together), and
// the send with its error line and thank-you text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/diagnostics/diagnostics.h"
#include "l10n/local_text.h"

namespace tolvek {

// "Chamada" / "Call", ... in the language of the moment.
std::string reportCategoryLabel(ReportCategory category);
inline constexpr ReportCategory kReportCategories[] = {ReportCategory::call, ReportCategory::messages,
                                                       ReportCategory::update, ReportCategory::visual,
                                                       ReportCategory::other};

// The mime type of an image file from its name's extension: jpg/jpeg, webp, else png.
std::string reportImageMime(std::string_view fileName);

class ReportProblemController : public ChangeNotifier {
 public:
  using Submit = std::function<Task<std::string>(ReportCategory, std::string, std::vector<ReportImage>, bool)>;
  static constexpr size_t kMaxImages = Diagnostics::kMaxImages;
  static constexpr size_t kMaxImageBytes = Diagnostics::kMaxImageBytes;
  static constexpr int kMaxDescription = 4000;

  // submit sends the report and answers the server's report id (Diagnostics::submitUserReport).
  ReportProblemController(Submit submit, ReportCategory initial);
  ~ReportProblemController() override { life_.end(); }

  ReportCategory category() const { return category_; }
  const std::string& description() const { return description_; }
  bool includeDiagnostics() const { return includeDiagnostics_; }
  const std::vector<ReportImage>& images() const { return images_; }
  bool sending() const { return sending_; }
  std::optional<std::string> error() const;
  size_t totalBytes() const;
  // Capture and attach are offered while nothing is sent and fewer than 5 images are attached.
  bool canAddImages() const { return !sending_ && images_.size() < kMaxImages; }
  // "captura-N.png" for the next window capture.
  std::string nextCaptureName() const;

  // The report went out: the dialog closes and shows this thank-you text as a toast.
  Broadcast<std::string> sent;

  void setDescription(std::string text) { description_ = std::move(text); }
  void setCategory(ReportCategory c);
  void setIncludeDiagnostics(bool on);
  // Appends in order until a limit stops the batch; the images before the stop stay.
  void addImages(std::vector<ReportImage> images);
  // The window capture's PNG bytes, or none when the capture gave nothing.
  void captured(std::optional<std::string> png);
  void removeImage(size_t index);
  void send();

  // The short form of a report id shown to the user.
  static std::string shortId(std::string_view id);

 private:
  Task<void> sendTask();

  Submit submit_;
  ReportCategory category_;
  std::string description_;
  bool includeDiagnostics_ = true;
  std::vector<ReportImage> images_;
  bool sending_ = false;
  LocalText error_;
  LifeGuard life_;
};

}  // namespace tolvek
