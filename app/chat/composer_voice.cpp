// The composer's voice mode: the recorder bar in place of the field, and the take it hands over.
#include <filesystem>
#include <system_error>

#include "base/app_log.h"
#include "chat/composer_state.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/media/attachment.h"
#include "core/model/room.h"

namespace tolvek {

namespace {
constexpr const char* kTag = "composer";
}

void ComposerState::startRecording() {
  if (disposed_ || recording_) return;
  recording_ = true;
  rebuild();
}

void ComposerState::stopRecording() {
  if (!recording_) return;
  recording_ = false;
  rebuild();
  if (onFocus) onFocus();
}

bool ComposerState::voiceTake(const std::shared_ptr<const Attachment>& attachment) const {
  // Compares pointers, not contents: a take is found only through the same Attachment object that
  // deliverVoice put in the tray.
  for (const auto& [a, _] : voiceTakes_)
    if (a == attachment) return true;
  return false;
}

void ComposerState::sendVoice(std::string bytes, int64_t durationMs, std::string fileName, std::string takePath) {
  if (disposed_) return;
  // Read before replyTo_ is reset below; afterwards the voice message would go out without its
  // reply.
  const std::optional<std::string> reply = replyTo();
  recording_ = false;
  replyTo_.reset();
  rebuild();
  if (onFocus) onFocus();
  if (host_.onSent) host_.onSent();
  auto take = Attachment::fromBytes(std::move(fileName), std::move(bytes));
  spawn(kTag, deliverVoice(std::move(take), VoiceTake{durationMs, std::move(takePath)}, reply));
}

Task<void> ComposerState::deliverVoice(std::shared_ptr<const Attachment> take, VoiceTake info,
                                       std::optional<std::string> replyTo) {
  // Taken before the wait, because the composer may be destroyed while the upload runs.
  const auto alive = life_.watch();
  TolvekClient& client = client_;
  // The lambda captures nothing and, apart from the client, takes its arguments by value, so the
  // upload works on its own copies and not on the composer's members.
  auto failure = co_await attempt([](TolvekClient& c, std::string roomId, std::shared_ptr<const Attachment> a,
                                     int64_t duration, std::optional<std::string> reply,
                                     std::optional<std::string> thread) -> Task<void> {
    co_await c.sendVoice(std::move(roomId), a->name, *a->bytes, duration, std::move(reply), std::move(thread));
  }(client, room_->id, take, info.durationMs, replyTo, host_.threadRoot));
  if (!failure) {
    // Needs only info, so the file goes even when the composer is gone; a failed removal lands in
    // ec instead of throwing.
    std::error_code ec;
    std::filesystem::remove(info.path, ec);
    co_return;
  }
  logE(kTag, "voz não enviada: " + errorText(failure, AppLocale::pt));
  // alive comes first: disposed_ is a member and must not be read once the object is gone.
  if (!alive || disposed_) co_return;
  if (host_.toast) host_.toast(take->name + ": " + errorText(failure));
  // The take stays on disk and waits in the tray for another try.
  voiceTakes_.emplace_back(take, std::move(info));
  failed_.push_back(take);
  attachments_.push_back(take);
  rebuild();
}

}  // namespace tolvek
