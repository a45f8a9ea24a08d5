/*
 * Provides the single attachment shared by the whole process, built on first use.
 */
#include "shell/chrome_attachment.h"

namespace tolvek {

ChromeAttachment& ChromeAttachment::instance() {
  static ChromeAttachment attachment;
  return attachment;
}

}  // namespace tolvek
