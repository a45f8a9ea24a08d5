// The gallery: every element of the kit's controls in its states (normal, hover, disabled, busy,
// error, selected), at scales 1.0 and 1.5, saved to build/screens/ for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/components/row_layouts.h"
#include "ui/components/small_elements.h"
#include "ui/components/text_prompt.h"
#include "ui/components/toast.h"
#include "ui/components/toggle_rows.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// Builds pages of the kit's controls, puts them in fixed states and saves one screenshot per page
// and scale. In each pass the ThemedWindow comes first, since it takes the scale that px() then
// applies to the widgets; the Page collects rows and a list of widgets to hover, the window shows
// the page, and hovering and the screenshot follow. The first three tests make pictures and check
// nothing about them. The last also drives a confirm dialog, a text prompt and a toast through
// opening and closing, in both languages, on a virtual clock.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// Tells just two scales apart: anything but 1.0 is named "1.5", so a third scale in the loops
// needs a name here or its pictures overwrite those of 1.5.
std::string scaleName(double scale) { return scale == 1.0 ? "1.0" : "1.5"; }

// A box no wider than a cap, so that what it holds shows how it gives way.
class Capped : public Gtk::Box {
 public:
  // Expand and fill give the child the whole width of the box, so it is squeezed as soon as the
  // box is.
  Capped(Gtk::Widget* child, int cap) : cap_(cap) { pack_start(*child, true, true); }

 private:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    // The cap lowers the natural width but never below the minimum, as GTK needs natural to be at
    // least minimum. With a cap of 150, a child of minimum 60 and natural 260 asks for 150; one of
    // minimum 180 asks for 180.
    natural = std::min(natural, std::max(minimum, cap_));
  }
  // In final pixels: callers pass it through px().
  int cap_;
};

// The label is managed, so it belongs to the container the caller packs it into.
Gtk::Label* caption(const std::string& text) {
  auto* l = Gtk::manage(new Gtk::Label(text));
  l->get_style_context()->add_class(textstyle::kBodySmall);
  l->get_style_context()->add_class(textstyle::kMuted);
  l->set_xalign(0);
  return l;
}

// A page of the gallery: titled sections of captioned rows.
struct Page {
  // The window takes this over when the page is shown. A Page itself may go out of scope, as it
  // keeps just pointers to widgets.
  Gtk::Box* root = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  std::vector<Gtk::Widget*> hoverLater;  // hovered once the page is shown
  Page() {
    // Margins go through px(), so a Page has to be made after the window that sets the scale.
    root->set_margin_start(px(24));
    root->set_margin_end(px(24));
    root->set_margin_top(px(8));
  }
  void section(const std::string& title) { root->pack_start(*Gtk::manage(new SectionTitle(title, true, true)), false, false); }
  // Adds a line with a caption and returns the inner box beside it, not the line, so whatever the
  // caller packs lands to the right of the caption.
  Gtk::Box* row(const std::string& label) {
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(12)));
    auto* c = caption(label);
    // A common minimum width for captions lines up the first items of the rows; -1 leaves the
    // height to the label.
    c->set_size_request(px(90), -1);
    line->pack_start(*c, false, false);
    auto* items = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(10)));
    line->pack_start(*items, false, false);
    line->set_margin_bottom(px(8));
    root->pack_start(*line, false, false);
    return items;
  }
};

// The order here is the order from left to right in the four state rows, so a kind stands in the
// same place in each row.
const std::vector<std::pair<ButtonKind, std::string>> kKinds = {
    {ButtonKind::primary, "primary"}, {ButtonKind::secondary, "secondary"}, {ButtonKind::text, "text"},
    {ButtonKind::quiet, "quiet"},     {ButtonKind::neutral, "neutral"},     {ButtonKind::danger, "danger"},
    {ButtonKind::dangerOutline, "dangerOutline"}};

TEST(Gallery, ButtonsAndIconButtons) {
  REQUIRE_DISPLAY();
  for (double scale : {1.0, 1.5}) {
    uitest::ThemedWindow w(scale);
    Page page;
    page.section("Botões");
    const char* states[] = {"normal", "hover", "disabled", "busy"};
    for (const char* state : states) {
      auto* items = page.row(state);
      for (const auto& [kind, name] : kKinds) {
        // The state names double as captions and as the switch: they are compared here and below,
        // so a renamed caption changes what is built.
        const bool busy = std::string(state) == "busy", disabled = std::string(state) == "disabled";
        // Busy and disabled both pass an empty function instead of a callback; the two rows differ
        // in the label alone.
        auto* b = Gtk::manage(new AppButton(busy ? "Enviando..." : "Salvar", busy || disabled ? std::function<void()>()
                                                                                              : std::function<void()>([] {}),
                                            kind));
        items->pack_start(*b, false, false);
        // Noted here and hovered after w.show(), because the button isn't on the screen yet.
        if (std::string(state) == "hover") page.hoverLater.push_back(b);
      }
    }
    auto* variants = page.row("variants");
    variants->pack_start(*Gtk::manage(new AppButton("Copiar link", [] {}, ButtonKind::primary, {.icon = icon::kCopy})), false, false);
    variants->pack_start(*Gtk::manage(new AppButton("Tentar de novo", [] {}, ButtonKind::secondary, {.compact = true})), false, false);
    variants->pack_start(*Gtk::manage(new AppButton("Baixar", [] {}, ButtonKind::neutral, {.icon = icon::kDownload, .compact = true})), false, false);
    // A panel bar 52 high, so the header form of the button is seen at the height it is meant to
    // sit in.
    auto* header = Gtk::manage(new Gtk::Box);
    header->set_size_request(-1, px(52));
    header->get_style_context()->add_class("panel");
    header->pack_start(*caption("  cabeçalho 52"), false, false);
    header->pack_end(*Gtk::manage(new AppButton("Entrar", [] {}, ButtonKind::primary, {.header = true})), false, false);
    variants->pack_start(*header, false, false);
    auto* longOne = Gtk::manage(new AppButton("Um rótulo comprido demais para caber", [] {}, ButtonKind::secondary));
    // The label wants more than 150, so the picture shows how a button gives way when it is too
    // narrow for its text.
    variants->pack_start(*Gtk::manage(new Capped(longOne, px(150))), false, false);
    // A horizontal box stretches its children to its full height by default. Without centring, the
    // compact buttons would be drawn as tall as the 52 high header bar.
    for (Gtk::Widget* v : variants->get_children()) v->set_valign(Gtk::ALIGN_CENTER);

    page.section("Botões de ícone");
    auto* icons = page.row("estados");
    // Packs a button into the icon row and, if asked, notes it for hovering. It captures this
    // pass's row and page by reference, so it can't outlive the pass.
    auto add = [&](IconBtn* b, bool hover = false) {
      icons->pack_start(*b, false, false);
      if (hover) page.hoverLater.push_back(b);
    };
    add(Gtk::manage(new IconBtn(icon::kSearch, [] {}, {.tooltip = "Buscar"})));
    // The same button twice, plain and hovered, side by side for comparison; the red pair below
    // does the same.
    add(Gtk::manage(new IconBtn(icon::kSearch, [] {}, {.tooltip = "Buscar"})), true);
    add(Gtk::manage(new IconBtn(icon::kVoice, [] {}, {.tooltip = "Microfone", .active = true})));
    add(Gtk::manage(new IconBtn(icon::kPhone, [] {}, {.tooltip = "Desligar", .danger = true})));
    add(Gtk::manage(new IconBtn(icon::kPhone, [] {}, {.tooltip = "Desligar", .danger = true})), true);
    // Disabled through an option, with a callback still given, unlike the AppButtons above, which
    // get an empty function.
    add(Gtk::manage(new IconBtn(icon::kDelete, [] {}, {.tooltip = "Apagar", .enabled = false})));
    add(Gtk::manage(new IconBtn(icon::kClose, [] {}, {.tooltip = "Fechar", .size = 28, .iconColour = palette::kMuted})));
    w.show(page.root, px(980), px(520));
    // Hovering comes after showing and before the picture. The list is worked through in turn, so
    // one screenshot is meant to hold all the hovered widgets together.
    for (Gtk::Widget* h : page.hoverLater) uitest::hover(*h);
    uitest::screenshot(w.window, "kit-buttons-" + scaleName(scale));
  }
}

TEST(Gallery, RowsTogglesAndLayouts) {
  REQUIRE_DISPLAY();
  for (double scale : {1.0, 1.5}) {
    uitest::ThemedWindow w(scale);
    Page page;
    auto* columns = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(32)));
    auto* left = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    auto* right = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    // Two columns of 360, the gap of 32 and the page margins of 24 on both sides make 800, which
    // fits the width of 820 asked for below. Wider columns need a wider window.
    left->set_size_request(px(360), -1);
    right->set_size_request(px(360), -1);
    columns->pack_start(*left, false, false);
    columns->pack_start(*right, false, false);
    page.root->pack_start(*columns, false, false);
    // Puts the title into a column. Page::section() would add it to the root, below both columns.
    auto title = [](Gtk::Box* col, const std::string& t) { col->pack_start(*Gtk::manage(new SectionTitle(t, true, true)), false, false); };
    // Makes one list row. Without actions the vector stays empty and the row gets no buttons at
    // its end; the subtitle is styled here because the row takes it as a finished widget.
    auto person = [](const std::string& name, const std::string& status, bool withActions, bool selected) {
      std::vector<Gtk::Widget*> actions;
      if (withActions) {
        actions.push_back(Gtk::manage(new IconBtn(icon::kMessage, [] {}, {.tooltip = "Mensagem", .size = 28})));
        actions.push_back(Gtk::manage(new IconBtn(icon::kMore, [] {}, {.tooltip = "Mais", .size = 28})));
      }
      auto* subtitle = Gtk::manage(new Gtk::Label(status));
      subtitle->get_style_context()->add_class(textstyle::kBodySmall);
      subtitle->get_style_context()->add_class(textstyle::kMuted);
      return Gtk::manage(new ListRow(Gtk::manage(new Icon(icon::kAccount, 32, palette::kAccentLight)),
                                     Gtk::manage(new Gtk::Label(name)),
                                     {.subtitle = subtitle, .actions = actions, .onTap = [] {}, .selected = selected}));
    };
    title(left, "Linhas de lista");
    left->pack_start(*person("Ana Souza", "online", true, false), false, false);
    // Kept in a variable because it is needed twice: packed into the column and noted for
    // hovering.
    auto* hovered = person("Bruno Lima", "ausente (hover)", true, false);
    left->pack_start(*hovered, false, false);
    page.hoverLater.push_back(hovered);
    left->pack_start(*person("Carla Dias", "selecionada", false, true), false, false);
    title(left, "Blocos");
    // Wraps a label in a HoverTile with the given options, which are moved in, so the caller hands
    // over a temporary.
    auto tile = [](const std::string& t, HoverTile::Options o) {
      auto* l = Gtk::manage(new Gtk::Label(t));
      l->set_xalign(0);
      l->set_margin_start(px(12));
      auto* tile = Gtk::manage(new HoverTile(l, std::move(o)));
      // The height is fixed at 36 so that the tiles differ by state alone; -1 leaves the width to
      // the column.
      tile->set_size_request(-1, px(36));
      return tile;
    };
    left->pack_start(*tile("Normal", {.onTap = [] {}}), false, false);
    auto* lit = tile("Hover", {.onTap = [] {}});
    page.hoverLater.push_back(lit);
    left->pack_start(*lit, false, false);
    left->pack_start(*tile("Opção escolhida", {.onTap = [] {}, .selected = true, .look = {.selectedColour = 0x268352F4}}), false, false);
    // No options at all, so this tile has no onTap, unlike the three above it.
    left->pack_start(*tile("Inerte", {}), false, false);

    title(right, "Alternâncias");
    right->pack_start(*Gtk::manage(new ToggleRow("Sons de mensagem", true, [](bool) {})), false, false);
    right->pack_start(*Gtk::manage(new ToggleRow("Notificações na área de trabalho", false, [](bool) {}, {.bold = true})), false, false);
    auto* toggleHover = Gtk::manage(new ToggleRow("Hover", false, [](bool) {},
                                                  {.leading = Gtk::manage(new Icon(icon::kBell, 16, palette::kMuted))}));
    page.hoverLater.push_back(toggleHover);
    right->pack_start(*toggleHover, false, false);
    title(right, "Caixas de seleção");
    right->pack_start(*Gtk::manage(new CheckRow("Mostrar prévias de links", true, [](bool) {})), false, false);
    auto* checkHover = Gtk::manage(new CheckRow("Hover", false, [](bool) {}));
    page.hoverLater.push_back(checkHover);
    right->pack_start(*checkHover, false, false);
    // Checked and disabled at once: the callback is there, and .enabled = false is what turns the
    // row off.
    right->pack_start(*Gtk::manage(new CheckRow("Desabilitada", true, [](bool) {},
                                                {.enabled = false, .badge = Gtk::manage(new Icon(icon::kCrown, 16, palette::kAccentLight))})),
                      false, false);
    title(right, "Linhas que encolhem");
    auto* t1 = Gtk::manage(new Gtk::Label("Geral"));
    auto* t2 = Gtk::manage(new Gtk::Label(" · Um subtítulo bem comprido que encolhe"));
    // An ellipsized label can shrink below its text width. Without this its minimum would be the
    // whole text, and Capped, which never goes below the minimum, would not hold the row to 240.
    t2->set_ellipsize(Pango::ELLIPSIZE_END);
    t2->get_style_context()->add_class(textstyle::kMuted);
    auto* shrinkHolder = Gtk::manage(new Capped(Gtk::manage(new ShrinkRow({t1, t2})), px(240)));
    // Capped limits what the box asks for, not what it is given. With the default fill alignment
    // the column would stretch it to 360 and nothing would have to shrink.
    shrinkHolder->set_halign(Gtk::ALIGN_START);
    right->pack_start(*shrinkHolder, false, false);
    // Small icon buttons next to a compact text button show how the row lines up items of
    // different kinds.
    auto* actions = Gtk::manage(new ActionRow({Gtk::manage(new IconBtn(icon::kPin, [] {}, {.tooltip = "Fixar", .size = 28})),
                                               Gtk::manage(new IconBtn(icon::kReply, [] {}, {.tooltip = "Responder", .size = 28})),
                                               Gtk::manage(new AppButton("Entrar", [] {}, ButtonKind::primary, {.compact = true}))}));
    // Keeps the actions at their own width on the left instead of stretched over the column.
    actions->set_halign(Gtk::ALIGN_START);
    actions->set_margin_top(px(8));
    right->pack_start(*actions, false, false);
    w.show(page.root, px(820), px(560));
    for (Gtk::Widget* h : page.hoverLater) uitest::hover(*h);
    uitest::screenshot(w.window, "kit-rows-" + scaleName(scale));
  }
}

TEST(Gallery, SmallElements) {
  REQUIRE_DISPLAY();
  for (double scale : {1.0, 1.5}) {
    uitest::ThemedWindow w(scale);
    Page page;
    page.section("Progresso");
    auto* progress = page.row("spinner");
    // The first two spinners have a fixed progress, 0.3 and 0.75, and look the same in every run.
    // The two after them have none, so their look depends on the moment of the screenshot.
    progress->pack_start(*Gtk::manage(new Spinner(18, 0.3)), false, false);
    progress->pack_start(*Gtk::manage(new Spinner(18, 0.75)), false, false);
    progress->pack_start(*Gtk::manage(new Spinner(14)), false, false);
    progress->pack_start(*Gtk::manage(new Spinner(18)), false, false);
    auto* lines = page.row("linha");
    auto line = [&](ProgressLine* l) {
      l->set_size_request(px(160), -1);  // the line keeps its own height
      l->set_valign(Gtk::ALIGN_CENTER);
      lines->pack_start(*l, false, false);
    };
    line(Gtk::manage(new ProgressLine(0.6, 4)));
    // nullopt stands for progress that isn't known, next to the lines at 0.6 and 0.4.
    line(Gtk::manage(new ProgressLine(std::nullopt, 4)));
    line(Gtk::manage(new ProgressLine(0.4, 3, palette::kDanger, false)));
    page.section("Divisor de sistema");
    page.root->pack_start(*Gtk::manage(new SystemDivider("Ana entrou no grupo", std::string("14:05"), true, true)), false, false);
    // Without a time, to compare with the divider above, which has one.
    page.root->pack_start(*Gtk::manage(new SystemDivider("Nenhuma resposta ainda", std::nullopt, true, true)), false, false);
    page.section("Vazio, erro e ícones");
    auto* states = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(24)));
    states->pack_start(*Gtk::manage(new EmptyState("Nenhum convite ainda")), false, false);
    states->pack_start(*Gtk::manage(new EmptyState("Nenhum amigo por aqui", icon::kPeople,
                                                   Gtk::manage(new AppButton("Adicionar amigo", [] {})))),
                       false, false);
    // U+E000 in UTF-8, a private-use character. It stands in the sentence between "Amigos" and
    // "Adicionar", where the icon named in the call belongs.
    const std::string p = "\xEE\x80\x80";
    states->pack_start(*Gtk::manage(new InlineIconText("Nenhuma conversa ainda.\nVá em Amigos " + p + " Adicionar.", icon::kAddPerson)),
                       false, false);
    page.root->pack_start(*states, false, false);
    auto* error = Gtk::manage(new InlineError("Não deu para carregar os membros. Verifique a conexão e tente de novo."));
    error->set_size_request(px(320), -1);
    // Left-aligned, so the message takes its own width rather than the page's; 320 is the least it
    // gets.
    error->set_halign(Gtk::ALIGN_START);
    page.root->pack_start(*error, false, false);
    page.section("Códigos de convite");
    auto* codes = page.row("códigos");
    // Two codes of eight letters that differ in the flag, one false and one true, so both looks
    // are in the picture.
    codes->pack_start(*Gtk::manage(new InviteCodeText("ABCDEFGH", false)), false, false);
    codes->pack_start(*Gtk::manage(new InviteCodeText("QWERTYUI", true)), false, false);
    w.show(page.root, px(760), px(640));
    uitest::screenshot(w.window, "kit-elements-" + scaleName(scale));
  }
}

TEST(Gallery, DialogsPromptAndToast) {
  REQUIRE_DISPLAY();
  for (double scale : {1.0, 1.5}) {
    for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
      // The language is shared by the process, so it is saved here and put back at the end of the
      // pass. It is switched before the window is made and before the first tr(), which has to
      // read the new one.
      const AppLocale saved = L10n::choice;
      L10n::choice = locale;
      // Language and scale together keep the four passes apart, as in "kit-confirm-pt-1.0".
      const std::string suffix = std::string(locale == AppLocale::pt ? "pt-" : "en-") + scaleName(scale);
      // Holds time still until advance() is called, so the toast can't run out while its picture
      // is taken. Made before the window, it is destroyed after it.
      ScopedVirtualClock clock;
      uitest::ThemedWindow w(scale);
      auto* base = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
      // The dialogs and the toast are opened from this button. Its own callback is empty, because
      // the test opens them directly.
      auto* opener = Gtk::manage(new AppButton(tr("Abrir", "Open"), [] {}));
      opener->set_halign(Gtk::ALIGN_START);
      base->pack_start(*opener, false, false);
      w.show(base, px(800), px(560));

      auto* quote = Gtk::manage(new Gtk::Label(tr("Ana: até amanhã, levo os documentos", "Ana: see you tomorrow, I'll bring the papers")));
      quote->set_xalign(0);
      quote->set_margin_start(px(10));
      quote->set_margin_end(px(10));
      quote->set_margin_top(px(8));
      quote->set_margin_bottom(px(8));
      // A card around the quoted message, handed to confirm() as an extra widget to show with the
      // question.
      auto* detail = Gtk::manage(new Gtk::Box);
      detail->get_style_context()->add_class("card");
      detail->pack_start(*quote, true, true);
      // Returns at once with a handle; its done() turns true after the dialog has been answered or
      // dismissed, so the test can look at the open dialog in between.
      auto yes = confirm(*opener, tr("Apagar mensagem", "Delete message"),
                         tr("Você tem certeza de que quer apagar esta mensagem? Isso não pode ser desfeito.",
                            "Are you sure you want to delete this message? This can't be undone."),
                         tr("Apagar", "Delete"), {.detail = detail});
      uitest::settle();
      uitest::screenshot(w.window, "kit-confirm-" + suffix);
      // The key goes to the window's focus widget, as a typed one would, so something has to hold
      // the focus here.
      uitest::sendKey(*w.window.get_focus(), GDK_KEY_Escape);
      // Waits for the dialog to finish before the prompt opens, so the two are never up together
      // and the lookups by name below meet just the prompt.
      ASSERT_TRUE(uitest::waitFor([&] { return yes.done(); }));

      TextPromptOptions o;
      o.body = tr("Dê um nome ao novo canal de texto.", "Name the new text channel.");
      o.hint = tr("nome-do-canal", "channel-name");
      o.action = tr("Criar", "Create");
      o.maxLength = 32;
      // Gives the message to show for a text, or nullopt if the text will do. The localizations
      // are passed in, so the message follows the language of the prompt.
      o.error = [](const AppLocalizations& texts, std::string_view t) -> std::optional<std::string> {
        if (t.find(' ') != std::string_view::npos) return texts.tr("Sem espaços no nome", "No spaces in the name");
        return std::nullopt;
      };
      auto name = showTextPrompt(*opener, tr("Novo canal", "New channel"), o);
      uitest::settle();
      auto* entry = dynamic_cast<Gtk::Entry*>(uitest::findByName(w.window, "prompt-field"));
      // Stops here if the field is missing or isn't an entry, since it is dereferenced below.
      ASSERT_NE(entry, nullptr);
      uitest::screenshot(w.window, "kit-prompt-empty-" + suffix);
      // The space makes the error callback above return its message, which is the state the next
      // picture is for.
      entry->set_text("canal geral");
      // The confirming button turns from disabled to primary through the theme's transition.
      auto* create = dynamic_cast<AppButton*>(uitest::findByName(w.window, "prompt-submit"));
      // The button has to be enabled although the callback rejects this text: a name with a space
      // shows an error but doesn't lock the button.
      ASSERT_TRUE(create && create->enabled());
      uitest::settle();
      ASSERT_TRUE(uitest::waitFor([&] {
        // Samples 2 pixels inside the left edge at half height, clear of the label and the rounded
        // corners. The mask drops the top byte of the accent colour, leaving the 24 bits that the
        // pixel is compared with.
        return uitest::pixelOf(w.window, *create, 2, create->get_allocated_height() / 2) == (palette::kAccent & 0xFFFFFF);
      }, 10000));
      uitest::screenshot(w.window, "kit-prompt-error-" + suffix);
      uitest::sendKey(*w.window.get_focus(), GDK_KEY_Escape);
      ASSERT_TRUE(uitest::waitFor([&] { return name.done(); }));

      showToast(*opener, tr("Código copiado", "Code copied"), icon::kCheck);
      // Full opacity means the toast has finished fading in; before that the picture would show it
      // half transparent.
      ASSERT_TRUE(uitest::waitFor([&] { return currentToast() && currentToast()->get_opacity() == 1; }, 10000));
      uitest::screenshot(w.window, "kit-toast-" + suffix);
      // Moves the virtual clock past the toast's time on screen. The wait that follows lets the
      // main loop run until the toast is really gone.
      clock->advance(3000);
      ASSERT_TRUE(uitest::waitFor([&] { return !currentToast(); }, 10000));
      L10n::choice = saved;
    }
  }
}

}  // namespace
}  // namespace tolvek
