// Entry point of the application library, called by the engine once the view is realized. It
// starts the start-up sequence and returns; the sequence goes on on the main loop.
#include <gio/gio.h>

#include "base/app_log.h"
#include "base/files.h"
#include "core/media/media_playback.h"
#include "notify/sound_player.h"
#include "platform/gst_audio_player.h"
#include "platform/platform_links.h"
#include "platform/record_linux.h"
#include "platform/video_player_channel.h"
#include "startup/startup.h"
#include "tolvek_embedder/app_entry.h"
#include "tolvek_embedder/client/host.h"
#include "ui/shell/gtk_startup_host.h"

namespace {

// Everything start-up makes lives until the process ends.
struct StartupContext {
  tolvek::AppServices services;
  std::unique_ptr<tolvek::GtkStartupHost> host;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int tolvek_app_main(const TolvekAppEntry* entry) {
  if (!entry || entry->struct_size < sizeof(TolvekAppEntry) || !entry->view) return 1;
  tolvek::embed::AppHost::setCurrent(tolvek::embed::AppHost::fromEntry(entry));
  const tolvek::embed::AppHost& host = *tolvek::embed::AppHost::current();
  tolvek::MediaPlayback::setDefaultPlayerFactory(tolvek::GstAudioPlayer::factory());
  tolvek::SoundPlayer::setDefaultPlayerFactory(tolvek::GstAudioPlayer::factory());
  // The platform packages register before the application's own start-up runs.
  tolvek::RecordLinux::registerWith();
  if (host.messenger) {
    tolvek::startPlatformLinks(host.messenger, host.arguments);
    tolvek::TolvekVideoPlayerLinux::registerWith(host.messenger);
  }
  // Settings and room files written just before the window closed are still queued when the main
  // loop ends: they land before the process goes (a few seconds at most).
  if (GApplication* app = g_application_get_default())
    g_signal_connect(app, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) {
                       if (!tolvek::finishFileWritesNow(std::chrono::seconds(5)))
                         tolvek::logE("files", std::to_string(tolvek::pendingFileWrites()) + " file writes did not finish before exit");
                     }),
                     nullptr);
  static auto* context = new StartupContext;
  context->host = std::make_unique<tolvek::GtkStartupHost>(entry->view);
  tolvek::spawn("startup", tolvek::runStartup(*context->host, context->services));
  return 0;
}
