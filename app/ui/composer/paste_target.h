// Reading a paste: the clipboard's files or its picture become attachments, else the text is
// pasted. The desktop clipboard is read through SystemClipboard, which tests may replace.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"
#include "core/media/attachment.h"

namespace tolvek {

struct PastedImage {
  std::string bytes;
  std::string extension;  // without the dot
};

// What a paste found: attachments (possibly an empty list: everything was too big) or text.
struct PasteContent {
  std::optional<std::vector<Attachment::Ptr>> attachments;
  std::optional<std::string> text;
};

// The app's access to the desktop clipboard's files and picture.
class SystemClipboard {
 public:
  virtual ~SystemClipboard() = default;
  // Local paths of the files on the clipboard; empty on any failure.
  virtual Task<std::vector<std::string>> files();
  // The clipboard's picture as PNG (converted when it came in another format); none when there
  // is none, it is empty, or on any failure.
  virtual Task<std::optional<PastedImage>> image();

  static SystemClipboard& current();
  // Tests put their own in; nullptr restores the desktop's.
  static void setCurrent(std::unique_ptr<SystemClipboard> clipboard);
};

// Files first, then the picture (named by pastedImageFileName(name, its extension)); a picture
// over the upload limit goes to onTooBig and gives an empty list.
Task<PasteContent> readPaste(std::string name, std::function<void(const Attachment::Ptr&)> onTooBig);
// Only the attachments of readPaste; none when the clipboard held neither files nor a picture.
Task<std::optional<std::vector<Attachment::Ptr>>> readPastedAttachments(std::string name,
                                                                        std::function<void(const Attachment::Ptr&)> onTooBig);
// PNG bytes stay as they are; anything else is decoded (first frame) and encoded as PNG; a
// failure gives the bytes as they came.
std::string toPng(std::string bytes);
// "Imagem colada " / "Pasted image " + pasteStamp(now) + ".png".
std::string pastedImageName(int64_t unixMs);

}  // namespace tolvek
