/*
 * Builds the settings pages for files, updates and crash reports, plus the system-audio row.
 * UpdatesSettings and DevMode each run one slow request as a coroutine: a flag marks it as
 * running, a refresh method derives the button's state from that flag, and a life guard tells the
 * resumed coroutine whether its page still exists. DiagnosticsSection holds no request of its own;
 * it rebuilds its whole content when the diagnostics or the developer flag notify, and includes
 * DevMode only while that flag is on.
 */
#include "ui/settings/system_settings.h"

#include <gtkmm/flowbox.h>

#include "base/app_log.h"
#include "core/api/error_text.h"
#include "core/diagnostics/diagnostics.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/small_elements.h"
#include "ui/components/toast.h"
#include "ui/components/toggle_rows.h"
#include "ui/components/ui_scale.h"
#include "ui/report/report_problem_dialog.h"
#include "ui/settings/downloads_settings.h"
#include "ui/settings/settings_parts.h"
#include "ui/settings/settings_window.h"
#include "ui/theme/icons.h"
#include "update/update_controller.h"

namespace tolvek {

namespace {
// Selection is off because the row only lays out buttons. At most six share a line, and fewer when
// the width runs short, since a FlowBox wraps.
Gtk::FlowBox* buttonRow() {
  auto* row = Gtk::manage(new Gtk::FlowBox);
  row->set_selection_mode(Gtk::SELECTION_NONE);
  row->set_column_spacing(px(8));
  row->set_row_spacing(px(8));
  row->set_max_children_per_line(6);
  return row;
}

// A FlowBox wraps what it is given in a FlowBoxChild that can take the focus itself. Turning that
// off leaves one Tab stop per button instead of two. The wrapper exists only after add(), so the
// order matters.
void addButton(Gtk::FlowBox& row, Gtk::Widget* button) {
  row.add(*button);
  if (auto* holder = dynamic_cast<Gtk::FlowBoxChild*>(button->get_parent())) holder->set_can_focus(false);
}
}  // namespace

// ---- files ----

FilesSettings::FilesSettings(MediaLibrary& library) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)) {
  // The title reads the same in both languages, so it does not go through tr().
  pack_start(*Gtk::manage(new SectionTitle("DOWNLOADS", false, true)), Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new DownloadsSettings(library)), Gtk::PACK_SHRINK);
  show_all_children();
}

// ---- updates ----

UpdatesSettings::UpdatesSettings(UpdateController& updater, Diagnostics& diagnostics)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(10)), updater_(updater) {
  // Starts the life that check() watches and the destructor ends.
  life_.renew();
  std::string line = tr("Versão instalada: ", "Installed version: ");
  if (diagnostics.packageInfo) {
    // A failure to read the package is only logged: the label then keeps its prefix with no
    // version and the rest of the page is still built. With version "1.4.0" and build "57" the
    // line ends in "1.4.0+57".
    try {
      PackageInfo info = diagnostics.packageInfo();
      line += info.version + "+" + info.build;
    } catch (const std::exception& e) {
      logE("update", std::string("versão desconhecida: ") + e.what());
    }
  }
  auto* version = settingsText(line, 0xFFF2F3F5, 14);
  version->set_name("installed-version");
  pack_start(*version, Gtk::PACK_SHRINK);
  auto* row = buttonRow();
  // Made without an action; refreshCheck(), called at the end of the constructor, gives it one.
  check_ = Gtk::manage(new AppButton(tr("Verificar agora", "Check now"), {}, ButtonKind::secondary, {.icon = icon::kRefresh}));
  check_->set_name("update-check");
  addButton(*row, check_);
  // Whether a hook exists is decided once, here: without one the function stays empty and the
  // button gets no action. The hook itself is looked up again at each click.
  std::function<void()> whatsNew, guide;
  if (SettingsHooks::whatsNew()) whatsNew = [this] { SettingsHooks::whatsNew()(*this); };
  if (SettingsHooks::tourGuide()) guide = [this] { SettingsHooks::tourGuide()(*this); };
  auto* news = Gtk::manage(new AppButton(tr("Novidades", "What's new"), whatsNew, ButtonKind::secondary,
                                         {.icon = icon::kWhatsNew}));
  news->set_name("updates-whats-new");
  addButton(*row, news);
  auto* review = Gtk::manage(new AppButton(tr("Rever o guia", "Review the guide"), guide, ButtonKind::secondary,
                                           {.icon = icon::kExplore}));
  review->set_name("updates-guide");
  addButton(*row, review);
  pack_start(*row, Gtk::PACK_SHRINK);
  refreshCheck();
  show_all_children();
}

// Ends the watched life, so a check still waiting on the updater returns without touching the
// destroyed page.
UpdatesSettings::~UpdatesSettings() { life_.end(); }

// Derives both label and action from checking_, so it has to run after each change of that flag.
// While a check runs the action is empty and a click starts nothing.
void UpdatesSettings::refreshCheck() {
  check_->setLabel(checking_ ? tr("Verificando…", "Checking…") : tr("Verificar agora", "Check now"));
  if (checking_)
    check_->setAction({});
  else
    check_->setAction([this] { spawn("update", check()); });
}

// Runs one check at a time and reports the outcome as a toast. The flag is set before the first
// suspension, so a second call made meanwhile returns at once.
Task<void> UpdatesSettings::check() {
  if (checking_) co_return;
  // Taken before the wait, while the page surely exists; the local copy can still be read after
  // the page is gone.
  auto alive = life_.watch();
  checking_ = true;
  refreshCheck();
  Task<UpdateCheckResult> request = updater_.checkNow(true);
  const UpdateCheckResult result = co_await request;
  // Nothing of this object may be used before this test, as the page can be closed during the
  // wait.
  if (!alive) co_return;
  // Only these two results show a toast here; for others the button just returns to its idle
  // state.
  if (result == UpdateCheckResult::upToDate)
    showToast(*this, tr("Você está na versão mais recente", "You are on the latest version"));
  else if (result == UpdateCheckResult::failed)
    showToast(*this, tr("Não foi possível verificar agora. Confira a conexão e tente de novo.",
                        "Could not check right now. Check your connection and try again."));
  checking_ = false;
  refreshCheck();
}

// ---- developer mode ----

DevMode::DevMode(Diagnostics& diagnostics) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(8)), diagnostics_(diagnostics) {
  set_name("dev-mode");
  life_.renew();
  pack_start(*Gtk::manage(new SectionTitle(tr("MODO DESENVOLVEDOR", "DEVELOPER MODE"), false, true)), Gtk::PACK_SHRINK);
  auto* row = buttonRow();
  auto* open = Gtk::manage(new AppButton(tr("Abrir pasta de logs", "Open logs folder"),
                                         [this] { spawn("diag", diagnostics_.openLogsFolder()); }, ButtonKind::secondary,
                                         {.icon = icon::kFolder}));
  open->set_name("dev-open-logs");
  addButton(*row, open);
  // The summary is composed at each click, so it describes that moment and not the time the page
  // was built.
  auto* copy = Gtk::manage(new AppButton(
      tr("Copiar diagnóstico", "Copy diagnostics"),
      [this] { spawn("diag", copyWithToast(*this, diagnostics_.summaryText(), tr("Diagnóstico copiado", "Diagnostics copied"))); },
      ButtonKind::secondary, {.icon = icon::kCopy}));
  copy->set_name("dev-copy");
  addButton(*row, copy);
  send_ = Gtk::manage(new AppButton(tr("Enviar diagnóstico agora", "Send diagnostics now"), {}, ButtonKind::secondary,
                                    {.icon = icon::kSend}));
  send_->set_name("dev-send");
  addButton(*row, send_);
  pack_start(*row, Gtk::PACK_SHRINK);
  // The log's current level sets only the initial tick; a change goes to the diagnostics as a
  // spawned task.
  auto* verbose = Gtk::manage(new CheckRow(tr("Log detalhado (nível debug)", "Verbose log (debug level)"),
                                           AppLog::instance().verbose,
                                           [this](bool on) { spawn("diag", diagnostics_.setVerbose(on)); }));
  verbose->set_name("dev-verbose");
  pack_start(*verbose, Gtk::PACK_SHRINK);
  const std::string logs = diagnostics_.logsDir().string();
  pack_start(*settingsText(tr("Logs em " + logs + ": um arquivo por dia, guardados 7 dias.",
                              "Logs in " + logs + ": one file per day, kept for 7 days.")),
             Gtk::PACK_SHRINK);
  refreshSend();
  show_all_children();
}

// Lets a send still in progress find out that its page is gone.
DevMode::~DevMode() { life_.end(); }

// Same scheme as refreshCheck(), except that the label stays the same while sending.
void DevMode::refreshSend() {
  if (sending_)
    send_->setAction({});
  else
    send_->setAction([this] { spawn("diag", send()); });
}

Task<void> DevMode::send() {
  if (sending_) co_return;
  auto alive = life_.watch();
  sending_ = true;
  refreshSend();
  // The failure comes back as a value to test, so both outcomes go on to the toast and the button
  // is restored after either.
  auto failure = co_await attempt(diagnostics_.sendNow());
  if (!alive) co_return;
  showToast(*this, failure ? errorText(failure) : tr("Diagnóstico enviado", "Diagnostics sent"));
  sending_ = false;
  refreshSend();
}

// ---- reports ----

DiagnosticsSection::DiagnosticsSection(Diagnostics& diagnostics, const ValueNotifier<bool>& developer)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(6)), diagnostics_(diagnostics), developer_(developer) {
  // Both sources queue a rebuild through later_ instead of calling rebuild() inside the
  // notification; only the first build is direct.
  subs_ += diagnostics_.listen([this] { later_.queue(); });
  subs_ += developer_.listen([this] { later_.queue(); });
  rebuild();
}

// Starts from an empty box and makes each widget anew, DevMode included. State that must outlive a
// rebuild therefore belongs in diagnostics_ or developer_, not in these widgets.
void DiagnosticsSection::rebuild() {
  clearBox(*this);
  pack_start(*Gtk::manage(new SectionTitle(tr("RELATÓRIOS DE FALHA", "CRASH REPORTS"), false, true)), Gtk::PACK_SHRINK);
  auto* reports = Gtk::manage(new CheckRow(tr("Enviar relatórios de falha e dados de uso", "Send crash reports and usage data"),
                                           diagnostics_.sendReports,
                                           [this](bool on) { spawn("diag", diagnostics_.setSendReports(on)); }));
  reports->set_name("diag-send-reports");
  pack_start(*reports, Gtk::PACK_SHRINK);
  pack_start(*settingsText(tr(
                 "Vai: versão, sistema, últimas linhas do log (mascarado), estado da chamada, tempos de resposta do servidor, "
                 "quadros lentos e travadas, memória e tempo em cada tela. Inclui dados do computador (sistema, hardware, telas "
                 "e som) sem identificação pessoal. Não vai: mensagem, nome, e-mail, token ou senha.",
                 "Sent: version, system, last (masked) log lines, call state, server response times, slow frames and freezes, "
                 "memory and time on each screen. Includes computer details (system, hardware, displays and audio) with nothing "
                 "that identifies you. Never sent: messages, names, e-mail, tokens or passwords.")),
             Gtk::PACK_SHRINK);
  auto* report = Gtk::manage(new AppButton(tr("Reportar um problema", "Report a problem"),
                                           [this] { showReportProblemDialog(*this, diagnostics_); }, ButtonKind::secondary,
                                           {.icon = icon::kReport}));
  report->set_halign(Gtk::ALIGN_START);
  report->set_name("diag-report");
  pack_start(*report, Gtk::PACK_SHRINK);
  // Read at each rebuild, so switching the flag adds or removes the tools without reopening the
  // page.
  if (developer_.value()) pack_start(*Gtk::manage(new DevMode(diagnostics_)), Gtk::PACK_SHRINK);
  show_all_children();
}

// ---- the share dialog's audio row ----

ShareAudioRow::ShareAudioRow(bool value, std::function<void(bool)> onChange) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  // The value is only the starting state. This class keeps no copy, so the caller follows later
  // changes through onChange.
  auto* row = Gtk::manage(new CheckRow(tr("Compartilhar áudio do sistema", "Share system audio"), value, std::move(onChange)));
  row->set_name("share-audio");
  pack_start(*row, Gtk::PACK_SHRINK);
  show_all_children();
}

}  // namespace tolvek
