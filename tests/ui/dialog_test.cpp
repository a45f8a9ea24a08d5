// Dialogs on a display: the modal route (scrim, Escape, backdrop, focus kept inside and given
// back), the standard dialog's sizes and action row, the close cross, controlled fields, the
// confirm dialog's keys and texts, and the text prompt's rules driven by typing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "ui/components/button.h"
#include "ui/components/confirm_dialog.h"
#include "ui/components/dialog.h"
#include "ui/components/icon_button.h"
#include "ui/components/text_field.h"
#include "ui/components/text_prompt.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// The skip returns from the enclosing function, so this has to stand in the test body and before
// any widget is created.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// A screen with one button that opens dialogs, in a themed window.
struct Screen {
  uitest::ThemedWindow w;
  Gtk::Box* base = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  AppButton* opener = Gtk::manage(new AppButton("Abrir", [] {}));
  AppButton* other = Gtk::manage(new AppButton("Outro", [] {}));
  // Shows the window before giving the first button the focus. That button is the starting point
  // to which the focus must return when a dialog closes.
  explicit Screen(double scale = 1.0, int width = 900, int height = 700) : w(scale) {
    opener->set_name("opener");
    base->pack_start(*opener, false, false);
    base->pack_start(*other, false, false);
    w.show(base, width, height);
    opener->grab_focus();
  }
  // Gives null both when no widget has the name and when it is of another type, so tests also use
  // it to check the type.
  template <typename T>
  T* find(const std::string& name) {
    return dynamic_cast<T*>(uitest::findByName(w.window, name));
  }
  // Null while no modal route is open, which is how the tests see that a closed dialog was
  // removed.
  Gtk::Widget* scrim() { return uitest::findByClass(w.window, "modal-barrier"); }
  Gtk::Widget* focus() { return w.window.get_focus(); }
  // A null widget, meaning that nothing has the focus, counts as outside the dialog.
  bool inDialog(Gtk::Widget* widget) { return widget && ModalRoute::of(*widget); }
};

// Puts the language back on every way out of the scope, including the early return of a failed
// ASSERT. It is declared before Screen, so the texts are built in the chosen language and the
// widgets are gone before it is restored.
struct LocaleGuard {
  AppLocale saved = L10n::choice;
  explicit LocaleGuard(AppLocale l) { L10n::choice = l; }
  ~LocaleGuard() { L10n::choice = saved; }
};

// Opens a dialog whose buttons answer 1 and 2; closing it any other way gives an empty result. The
// buttons copy close because they run long after the builder has returned. The task must be kept
// by the caller to read the answer.
Task<std::optional<int>> openNumberDialog(Screen& s, ModalOptions options = {}) {
  return showDialog<int>(
      *s.opener,
      [](DialogCloser<int> close) -> Gtk::Widget* {
        auto* one = Gtk::manage(new AppButton("Um", [close] { close(1); }, ButtonKind::text));
        one->set_name("one");
        auto* two = Gtk::manage(new AppButton("Dois", [close] { close(2); }));
        two->set_name("two");
        auto* body = Gtk::manage(new Gtk::Label("Escolha um número."));
        body->set_name("body");
        return Gtk::manage(new AppDialog("Número", body, {one, two}, {.width = DialogWidth::narrow}));
      },
      options);
}

// One screen goes through the ways of closing in turn, so each step also shows that the dialog
// before it left the screen usable.
TEST(ModalRoute, AResultEscapeAndTheBackdropCloseItAndTheFocusGoesBack) {
  REQUIRE_DISPLAY();
  Screen s;
  ASSERT_TRUE(s.opener->is_focus());

  auto byButton = openNumberDialog(s);
  uitest::settle();
  ASSERT_NE(s.scrim(), nullptr);
  EXPECT_TRUE(s.inDialog(s.focus())) << "the dialog has the keyboard on opening";
  uitest::click(*s.find<AppButton>("two"));
  // Closing finishes in the main loop, so the result is read only once the task is done; reading
  // it after a timeout would make no sense, hence the ASSERT.
  ASSERT_TRUE(uitest::waitFor([&] { return byButton.done(); }));
  EXPECT_EQ(byButton.result(), std::optional<int>(2));
  EXPECT_EQ(s.scrim(), nullptr) << "closed dialogs leave nothing behind";
  EXPECT_TRUE(s.opener->is_focus()) << "the focus is back where it was";

  auto byEscape = openNumberDialog(s);
  uitest::settle();
  uitest::sendKey(*s.focus(), GDK_KEY_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return byEscape.done(); }));
  // An empty optional keeps a dismissal apart from any number a button could give.
  EXPECT_EQ(byEscape.result(), std::nullopt);
  EXPECT_TRUE(s.opener->is_focus());

  // A click on the dialog itself keeps it; one on the backdrop closes it without a result.
  auto byBackdrop = openNumberDialog(s);
  uitest::settle();
  // The first click lands near the dialog's own corner and the second on its text. Neither hits a
  // button, so what is tested is that such clicks do not pass through to the backdrop.
  uitest::click(*s.find<Gtk::Widget>("modal-dialog"), 1, 10, 10);
  uitest::click(*s.find<Gtk::Label>("body"));
  uitest::settle();
  EXPECT_FALSE(byBackdrop.done());
  // The point lies near the scrim's corner, away from the dialog.
  uitest::click(*s.scrim(), 1, 5, 5);
  ASSERT_TRUE(uitest::waitFor([&] { return byBackdrop.done(); }));
  EXPECT_EQ(byBackdrop.result(), std::nullopt);

  // A route that forbids it ignores the backdrop but not Escape.
  auto fixed = openNumberDialog(s, {.barrierDismissible = false});
  uitest::settle();
  uitest::click(*s.scrim(), 1, 5, 5);
  // A closing would take effect in the main loop, so it gets the time to happen before the test
  // says that it did not.
  uitest::settle();
  EXPECT_FALSE(fixed.done());
  uitest::sendKey(*s.focus(), GDK_KEY_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return fixed.done(); }));
}

TEST(ModalRoute, TabStaysInsideTheDialogAndTheScreenBelowTakesNoClicks) {
  REQUIRE_DISPLAY();
  Screen s;
  int below = 0;
  // Counts the clicks that get through to the screen below.
  s.other->setAction([&] { ++below; });
  auto open = openNumberDialog(s);
  uitest::settle();
  std::vector<std::string> visited;
  // Six steps are two rounds of three stops, so the first three names must equal the last three. A
  // longer or shorter ring, or a step that escapes, would break the match or miss one of the
  // buttons.
  for (int i = 0; i < 6; ++i) {
    s.w.key(*s.focus(), GDK_KEY_Tab);
    // Stops here because the next lines read the name of the focused widget.
    ASSERT_NE(s.focus(), nullptr);
    EXPECT_TRUE(s.inDialog(s.focus())) << "step " << i << " left the dialog for " << s.focus()->get_name();
    visited.push_back(s.focus()->get_name());
  }
  // The dialog's own focus, Cancel-like "one", then "two", round again.
  EXPECT_EQ(std::vector<std::string>(visited.begin(), visited.begin() + 3),
            std::vector<std::string>(visited.begin() + 3, visited.end()));
  EXPECT_NE(std::find(visited.begin(), visited.end(), "one"), visited.end());
  EXPECT_NE(std::find(visited.begin(), visited.end(), "two"), visited.end());
  // Within the list the first "one" must come before the first "two", the order in which the
  // actions were given.
  EXPECT_LT(std::find(visited.begin(), visited.end(), "one"), std::find(visited.begin(), visited.end(), "two"));
  // The scrim covers the screen: a press where the other button shows lands on it.
  int x = 0, y = 0;
  // Finds where the covered button lies in the scrim's coordinates, so the click is aimed at that
  // very spot although it is delivered to the scrim.
  s.other->translate_coordinates(*s.scrim(), 5, 5, x, y);
  uitest::click(*s.scrim(), 1, x, y);
  uitest::settle();
  EXPECT_EQ(below, 0);
  // The same click proves both halves: the button did not run, and the scrim took the click as a
  // dismissal.
  EXPECT_TRUE(open.done()) << "that press was a backdrop click";
  EXPECT_EQ(uitest::roleOf(*s.opener), ATK_ROLE_PUSH_BUTTON);
}

TEST(AppDialog, WidthsHeightsAndActionRows) {
  REQUIRE_DISPLAY();
  for (double scale : {1.0, 1.5}) {
    // The window is larger than usual so that the wide dialog also has room at scale 1.5.
    Screen s(scale, 1400, 900);
    // Three cases fix the width, one of them with a height too. The last leaves the width out, so
    // the content takes its natural width while the height is still fixed.
    struct Case {
      std::optional<DialogWidth> width;
      std::optional<double> height;
    } cases[] = {{DialogWidth::narrow, {}}, {DialogWidth::medium, {}}, {DialogWidth::wide, 300.0}, {{}, 120.0}};
    for (const auto& c : cases) {
      AppDialog* dialog = nullptr;
      // Capturing by reference is enough because the dialog is closed before this round of the
      // loop ends.
      auto t = showDialog<int>(*s.opener, [&](DialogCloser<int>) -> Gtk::Widget* {
        auto* body = Gtk::manage(new Gtk::Label("Conteúdo"));
        dialog = Gtk::manage(new AppDialog("Título", body, {}, {.width = c.width, .height = c.height}));
        return dialog;
      });
      uitest::settle();
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog->actionRow(), nullptr) << "no actions, no action row";
      Gtk::Widget& content = dialog->contentBox();
      if (c.width) {
        // The expected sizes go through px() like the dialog's own, so one table of cases serves
        // both scales.
        EXPECT_EQ(content.get_allocated_width(), px(dialogWidthOf(*c.width))) << scale;
      } else {
        EXPECT_LT(content.get_allocated_width(), px(200)) << "natural width";
      }
      if (c.height) {
        EXPECT_EQ(content.get_allocated_height(), px(*c.height)) << scale;
      }
      // Assistive technology sees the route's host, not the AppDialog inside it, so the host must
      // have the dialog role and carry the title as its name.
      EXPECT_EQ(uitest::roleOf(ModalRoute::of(*dialog)->host()), ATK_ROLE_DIALOG);
      EXPECT_EQ(uitest::nameOf(ModalRoute::of(*dialog)->host()), "Título");
      // Closes this dialog before the next case opens, so two are not stacked and the opener has
      // the focus again.
      uitest::sendKey(*s.focus(), GDK_KEY_Escape);
      ASSERT_TRUE(uitest::waitFor([&] { return t.done(); }));
    }
  }
  // A new screen at scale 1, so that the 440 below can be compared in plain pixels.
  Screen s;
  AppDialog* dialog = nullptr;
  Gtk::Widget *first = nullptr, *last = nullptr;
  auto t = showDialog<int>(*s.opener, [&](DialogCloser<int> close) -> Gtk::Widget* {
    first = Gtk::manage(new AppButton("Revogar todos", [close] { close(0); }, ButtonKind::dangerOutline));
    last = Gtk::manage(new AppButton("Fechar", [close] { close(1); }));
    // With spreadActions the row reaches from edge to edge instead of keeping its buttons
    // together.
    dialog = Gtk::manage(new AppDialog("Convites", Gtk::manage(new Gtk::Label("Lista")), {first, last},
                                       {.width = DialogWidth::medium, .spreadActions = true}));
    return dialog;
  });
  uitest::settle();
  int fx = 0, fy = 0, lx = 0, ly = 0;
  first->translate_coordinates(dialog->contentBox(), 0, 0, fx, fy);
  // Translating the button's own width instead of 0 gives its right edge. That must equal the
  // content's width, 440 for a medium dialog.
  last->translate_coordinates(dialog->contentBox(), last->get_allocated_width(), 0, lx, ly);
  EXPECT_EQ(fx, 0) << "the first action at the left edge";
  EXPECT_EQ(lx, 440) << "the last at the right edge";
  uitest::click(*last);
  ASSERT_TRUE(uitest::waitFor([&] { return t.done(); }));
  EXPECT_EQ(t.result(), std::optional<int>(1));
}

TEST(DialogCloseButton, ClosesItsDialogUnlessGivenAnActionAndSitsInTheCorner) {
  REQUIRE_DISPLAY();
  // The cross has no visible text; its accessible name is checked below and depends on the
  // language.
  LocaleGuard pt(AppLocale::pt);
  Screen s;
  DialogCloseCorner* corner = nullptr;
  auto t = showDialog<int>(*s.opener, [&](DialogCloser<int>) -> Gtk::Widget* {
    auto* page = Gtk::manage(new Gtk::Label("Configurações"));
    page->set_size_request(300, 200);
    corner = Gtk::manage(new DialogCloseCorner(page));
    // The corner goes into a bare frame, without the title and padding of an AppDialog, so the
    // distances below are measured from the page itself.
    return Gtk::manage(new DialogFrame(corner, {}));
  });
  uitest::settle();
  auto* close = dynamic_cast<DialogCloseButton*>(uitest::findByName(*corner, "dialog-close"));
  ASSERT_NE(close, nullptr);
  int x = 0, y = 0;
  // x is the right edge of the cross within the corner, and the gap is what remains. In a corner
  // exactly as wide as its 300 pixel page, x would be 288 and the gap 12.
  close->translate_coordinates(*corner, close->get_allocated_width(), 0, x, y);
  EXPECT_EQ(corner->get_allocated_width() - x, 12);
  EXPECT_EQ(y, 12);
  EXPECT_EQ(close->button().get_allocated_width(), 28);
  EXPECT_EQ(uitest::nameOf(close->button()), "Fechar");
  EXPECT_EQ(uitest::roleOf(*dynamic_cast<Gtk::Widget*>(corner->get_parent())), ATK_ROLE_DIALOG);
  uitest::click(close->button());
  ASSERT_TRUE(uitest::waitFor([&] { return t.done(); }));
  // The cross dismisses like Escape does: the dialog closes with no result.
  EXPECT_EQ(t.result(), std::nullopt);

  int runs = 0;
  auto kept = showDialog<int>(*s.opener, [&](DialogCloser<int>) -> Gtk::Widget* {
    // Given an action, the cross runs that and leaves it to the action whether the dialog closes.
    auto* own = Gtk::manage(new DialogCloseButton([&] { ++runs; }));
    own->set_name("own-close");
    return Gtk::manage(new AppDialog("Com ação", own, {}));
  });
  uitest::settle();
  uitest::click(dynamic_cast<DialogCloseButton*>(uitest::findByName(s.w.window, "own-close"))->button());
  uitest::settle();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(kept.done()) << "an action of its own replaces closing";
  // Escape still works in such a dialog. It also ends the dialog here, while the counter its
  // action refers to is still alive.
  uitest::sendKey(*s.focus(), GDK_KEY_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return kept.done(); }));
}

TEST(ControlledDialog, OneBufferPerInitialTextLivingAsLongAsTheDialog) {
  REQUIRE_DISPLAY();
  Screen s;
  GObject* firstBuffer = nullptr;
  std::vector<std::string> seen;
  auto t = showDialog<std::string>(*s.opener, [&](DialogCloser<std::string> close) -> Gtk::Widget* {
    // One buffer is made for each initial text, in the same order. The builder notes what each one
    // holds, so seen would have extra entries if the builder ran again.
    return Gtk::manage(new ControlledDialog({"", "sala"}, [&, close](const ControlledDialog::Buffers& b) {
      for (const auto& buffer : b) seen.push_back(buffer->get_text());
      firstBuffer = G_OBJECT(b[0]->gobj());
      // A weak pointer keeps nothing alive; GLib sets firstBuffer to null when the buffer dies.
      // That is what the last check of this test reads.
      g_object_add_weak_pointer(firstBuffer, reinterpret_cast<gpointer*>(&firstBuffer));
      auto* fields = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
      auto* name = Gtk::manage(new Gtk::Entry(b[0]));
      name->set_name("field-0");
      fields->pack_start(*name, false, false);
      fields->pack_start(*Gtk::manage(new Gtk::Entry(b[1])), false, false);
      auto* ok = Gtk::manage(new AppButton("Criar", {}));
      ok->set_name("create");
      // The button follows the first field (the handler holds no reference to the buffers).
      Gtk::EntryBuffer *first = b[0].get(), *second = b[1].get();
      // The handler belongs to the first buffer. Had it captured a counted reference to that
      // buffer, the two would keep each other alive and the buffer would outlast the dialog. Plain
      // pointers work because the fields hold the buffers while the dialog is open.
      first->property_text().signal_changed().connect([ok, first, second, close] {
        // An empty function as action disables the button, so it is switched off again as soon as
        // the first field is cleared.
        ok->setAction(first->get_text().empty()
                          ? std::function<void()>()
                          : std::function<void()>([first, second, close] { close(first->get_text() + "/" + second->get_text()); }));
      });
      return Gtk::manage(new AppDialog("Novo canal", fields, {ok}));
    }));
  });
  uitest::settle();
  EXPECT_EQ(seen, (std::vector<std::string>{"", "sala"}));
  auto* create = s.find<AppButton>("create");
  // The first field starts empty and no change has been signalled yet, so the button still has the
  // empty action it was created with.
  EXPECT_FALSE(create->enabled());
  auto* name = s.find<Gtk::Entry>("field-0");
  name->grab_focus();
  // Only the first field is typed into. The second keeps its initial text, so joining both with
  // the slash gives "ge/sala".
  uitest::sendKey(*name, GDK_KEY_g);
  uitest::sendKey(*name, GDK_KEY_e);
  EXPECT_TRUE(create->enabled());
  uitest::click(*create);
  ASSERT_TRUE(uitest::waitFor([&] { return t.done(); }));
  EXPECT_EQ(t.result(), std::optional<std::string>("ge/sala"));
  // The widgets may be let go in a later turn of the main loop than the one that finished the
  // task.
  uitest::settle();
  EXPECT_EQ(firstBuffer, nullptr) << "no buffer survives the dialog";
}

// ---- confirm ----

TEST(Confirm, EnterRightAfterOpeningConfirmsAndEscapeAnswersFalse) {
  REQUIRE_DISPLAY();
  Screen s;
  auto yes = confirm(*s.opener, "Apagar canal", "O canal e suas mensagens serão apagados.", "Apagar");
  uitest::settle();
  // The focus is on the dialog and not on a button, so the Enter below is answered by the dialog's
  // own key handling, not by a button press.
  EXPECT_EQ(uitest::roleOf(*s.focus()), ATK_ROLE_DIALOG) << "the dialog's own focus holds";
  uitest::sendKey(*s.focus(), GDK_KEY_Return);
  ASSERT_TRUE(uitest::waitFor([&] { return yes.done(); }));
  EXPECT_TRUE(yes.result());

  auto numpad = confirm(*s.opener, "Sair", "Sair do grupo?", "Sair");
  uitest::settle();
  // The keypad's Enter has a keyval of its own and has to be accepted separately from Return.
  uitest::sendKey(*s.focus(), GDK_KEY_KP_Enter);
  ASSERT_TRUE(uitest::waitFor([&] { return numpad.done(); }));
  EXPECT_TRUE(numpad.result());

  auto no = confirm(*s.opener, "Apagar canal", "Tem certeza?", "Apagar");
  uitest::settle();
  uitest::sendKey(*s.focus(), GDK_KEY_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return no.done(); }));
  // A confirmation answers with a plain bool, so dismissing it by Escape or the backdrop counts as
  // no.
  EXPECT_FALSE(no.result());

  auto backdrop = confirm(*s.opener, "Apagar canal", "Tem certeza?", "Apagar");
  uitest::settle();
  uitest::click(*s.scrim(), 1, 5, 5);
  ASSERT_TRUE(uitest::waitFor([&] { return backdrop.done(); }));
  EXPECT_FALSE(backdrop.result());
  EXPECT_TRUE(s.opener->is_focus());
}

TEST(Confirm, TabbingToCancelMakesEnterPressIt) {
  REQUIRE_DISPLAY();
  Screen s;
  auto answer = confirm(*s.opener, "Remover amigo", "Remover Ana dos amigos?", "Remover");
  uitest::settle();
  // The focus starts on the dialog itself, so the first Tab reaches the first action.
  s.w.key(*s.focus(), GDK_KEY_Tab);
  ASSERT_EQ(s.focus()->get_name(), "confirm-cancel") << "Cancel comes first";
  // Once a button has the focus, Enter must press that button. If the dialog took the key first,
  // Enter on Cancel would confirm.
  uitest::sendKey(*s.focus(), GDK_KEY_Return);
  ASSERT_TRUE(uitest::waitFor([&] { return answer.done(); }));
  EXPECT_FALSE(answer.result());

  auto viaButton = confirm(*s.opener, "Remover amigo", "Remover Ana dos amigos?", "Remover");
  uitest::settle();
  s.w.key(*s.focus(), GDK_KEY_Tab);
  // The second Tab moves on from Cancel to the confirming button, where Space presses it as on any
  // GTK button.
  s.w.key(*s.focus(), GDK_KEY_Tab);
  ASSERT_EQ(s.focus()->get_name(), "confirm-yes");
  uitest::sendKey(*s.focus(), GDK_KEY_space);
  ASSERT_TRUE(uitest::waitFor([&] { return viaButton.done(); }));
  EXPECT_TRUE(viaButton.result());
}

TEST(Confirm, AHeldEnterDoesNotConfirmTheNextDialog) {
  REQUIRE_DISPLAY();
  Screen s;
  // Left empty at first, because the second dialog may open only after the first has been
  // answered.
  std::optional<Task<bool>> second;
  auto first = confirm(*s.opener, "Trocar de chamada", "Sair da chamada atual?", "Trocar", {.danger = false});
  uitest::settle();
  // The first press confirms; the dialog that opens right after sees only repeats of that key.
  // (All in one turn of the main loop: a test beside this one taking the display's focus would
  // make the window forget the held key.)
  s.w.activate();
  // Sends a press without its release, so the window goes on regarding Return as held.
  ASSERT_TRUE(uitest::pressKeyOnly(*s.focus(), GDK_KEY_Return));
  // Checked without waiting, since waiting would run the main loop and with it the focus changes
  // described above.
  ASSERT_TRUE(first.done());
  EXPECT_TRUE(first.result());
  second.emplace(confirm(*s.opener, "Abrir link", "Abrir example.org?", "Abrir", {.danger = false}));
  // Sent while the key is still held, these count as repeats and must not answer a dialog that the
  // user has not yet read.
  uitest::pressKeyOnly(*s.focus(), GDK_KEY_Return);
  uitest::pressKeyOnly(*s.focus(), GDK_KEY_Return);
  EXPECT_FALSE(second->done()) << "auto-repeats of the held key";
  // The press in this first call is still a repeat and does nothing; its release ends the hold.
  // Only the next call brings a new press, and that one confirms.
  uitest::sendKey(*s.focus(), GDK_KEY_Return);  // released, then pressed anew
  uitest::sendKey(*s.focus(), GDK_KEY_Return);
  ASSERT_TRUE(uitest::waitFor([&] { return second->done(); }));
  EXPECT_TRUE(second->result());
}

TEST(Confirm, TextsInBothLanguagesKindsAndTheDetailStretched) {
  REQUIRE_DISPLAY();
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    // A new guard and a new screen for each language, because the texts are chosen when the
    // widgets are built.
    LocaleGuard guard(locale);
    Screen s;
    auto* detail = Gtk::manage(new Gtk::Label("Ana: até amanhã"));
    detail->set_name("detail");
    auto answer = confirm(*s.opener, tr("Apagar mensagem", "Delete message"),
                          tr("Você tem certeza?", "Are you sure?"), tr("Apagar", "Delete"), {.detail = detail});
    uitest::settle();
    auto* cancel = s.find<AppButton>("confirm-cancel");
    auto* yes = s.find<AppButton>("confirm-yes");
    ASSERT_TRUE(cancel && yes);
    EXPECT_EQ(cancel->label(), locale == AppLocale::pt ? "Cancelar" : "Cancel");
    EXPECT_EQ(cancel->kind(), ButtonKind::text);
    EXPECT_EQ(yes->label(), locale == AppLocale::pt ? "Apagar" : "Delete");
    // The confirming button is the red kind unless the caller passes danger = false, as the last
    // part of this test does.
    EXPECT_EQ(yes->kind(), ButtonKind::danger);
    auto* dialog = s.find<AppDialog>("confirm-dialog");
    EXPECT_EQ(dialog->contentBox().get_allocated_width(), 400);
    // The short text alone needs far less than 400 pixels, so this width shows that the detail is
    // stretched to the dialog's content.
    EXPECT_EQ(detail->get_allocated_width(), 400) << "the detail takes the dialog's width";
    EXPECT_EQ(uitest::nameOf(ModalRoute::of(*dialog)->host()), tr("Apagar mensagem", "Delete message"));
    // Taken while the dialog is still open, with the language in the name so that the two pictures
    // do not overwrite each other.
    uitest::screenshot(s.w.window, std::string("confirm-dialog-") + (locale == AppLocale::pt ? "pt" : "en"));
    uitest::click(*cancel);
    ASSERT_TRUE(uitest::waitFor([&] { return answer.done(); }));
    EXPECT_FALSE(answer.result());
  }
  Screen s;
  auto harmless = confirm(*s.opener, "Abrir link", "Abrir example.org?", "Abrir", {.danger = false});
  uitest::settle();
  EXPECT_EQ(s.find<AppButton>("confirm-yes")->kind(), ButtonKind::primary);
  uitest::sendKey(*s.focus(), GDK_KEY_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return harmless.done(); }));
}

// ---- text prompt ----

void type(Gtk::Widget& field, const std::string& ascii) {
  // Each byte becomes one key, so the text must be ASCII; a letter of several bytes would turn
  // into several wrong keys. Each key goes through the field's normal handling, as if typed.
  for (char c : ascii) uitest::sendKey(field, c == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(guint32(c)));
}

TEST(TextPrompt, TrimsAndKeepsBlankTextFromBeingSubmitted) {
  REQUIRE_DISPLAY();
  LocaleGuard pt(AppLocale::pt);
  Screen s;
  // No action, rule or limit is given, so this covers the defaults: the label for saving, the
  // primary kind and the refusal of blank text.
  auto name = showTextPrompt(*s.opener, "Renomear grupo", {.body = "Todos verão o novo nome.", .hint = "Nome"});
  uitest::settle();
  auto* entry = s.find<Gtk::Entry>("prompt-field");
  auto* submit = s.find<AppButton>("prompt-submit");
  ASSERT_TRUE(entry && submit);
  EXPECT_TRUE(entry->is_focus()) << "the field takes the keyboard on opening";
  EXPECT_EQ(submit->label(), "Salvar");
  EXPECT_EQ(submit->kind(), ButtonKind::primary);
  EXPECT_EQ(s.find<AppButton>("prompt-cancel")->label(), "Cancelar");
  EXPECT_FALSE(submit->enabled());
  type(*entry, "   ");
  EXPECT_FALSE(submit->enabled()) << "blanks only";
  uitest::sendKey(*entry, GDK_KEY_Return);
  // Lets a wrong submission finish, so that the check below would catch it.
  uitest::settle();
  EXPECT_FALSE(name.done()) << "Enter does nothing while the text may not be submitted";
  // The three blanks are still there, so the field now holds "   abc ". The result "abc" shows
  // that both ends are trimmed on submitting.
  type(*entry, "abc ");
  EXPECT_TRUE(submit->enabled());
  uitest::sendKey(*entry, GDK_KEY_Return);
  ASSERT_TRUE(uitest::waitFor([&] { return name.done(); }));
  EXPECT_EQ(name.result(), std::optional<std::string>("abc"));
}

TEST(TextPrompt, CallerRulesErrorsCountersAndPaste) {
  REQUIRE_DISPLAY();
  LocaleGuard en(AppLocale::en);
  Screen s;
  TextPromptOptions o;
  o.action = "Set";
  o.maxLength = 3;
  o.showCounter = true;
  // The people limit: empty means none; a number up to 99.
  o.canSubmit = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
  // Only decides which message to show, with no value meaning no error; whether the text may be
  // submitted is up to canSubmit. The message is picked through the texts passed in, here the
  // English one.
  o.error = [](const AppLocalizations& texts, std::string_view t) -> std::optional<std::string> {
    if (t.find_first_not_of("0123456789") != std::string_view::npos) return texts.tr("Só números", "Numbers only");
    return std::nullopt;
  };
  auto limit = showTextPrompt(*s.opener, "People limit", o);
  uitest::settle();
  auto* entry = s.find<Gtk::Entry>("prompt-field");
  auto* submit = s.find<AppButton>("prompt-submit");
  auto* field = s.find<AppTextField>("prompt-text-field");
  ASSERT_NE(field, nullptr) << "the kit's text field";
  // The caller's rule replaces the default refusal of blank text. An empty text has no character
  // outside the digits, so the search finds nothing and the rule accepts it.
  EXPECT_TRUE(submit->enabled()) << "the caller accepts the empty text";
  EXPECT_EQ(field->errorText(), "");
  EXPECT_EQ(field->counterText(), "0/3");
  // The x at index 1 is not a digit, so the error appears and the button is disabled. The counter
  // reads 2/3, since it counts rejected characters as well.
  type(*entry, "1x");
  EXPECT_EQ(field->errorText(), "Numbers only");
  EXPECT_FALSE(submit->enabled());
  EXPECT_EQ(field->counterText(), "2/3");
  // Leaves "1", which passes the rule again, so the message must vanish without a submission in
  // between.
  uitest::sendKey(*entry, GDK_KEY_BackSpace);
  EXPECT_EQ(field->errorText(), "");
  // Pasted text passes through the same rules, and the limit holds.
  entry->set_text("");
  Gtk::Clipboard::get()->set_text("12a45");
  entry->paste_clipboard();
  // The clipboard answers asynchronously, so the text arrives in a later turn of the main loop.
  ASSERT_TRUE(uitest::waitFor([&] { return !entry->get_text().empty(); }));
  // The limit of three cuts "12a45" to "12a". The letter stays in, because the rules judge the
  // text and do not filter it.
  EXPECT_EQ(entry->get_text(), "12a");
  EXPECT_EQ(field->errorText(), "Numbers only");
  EXPECT_FALSE(submit->enabled());
  entry->set_text("");
  uitest::settle();
  uitest::click(*submit);
  ASSERT_TRUE(uitest::waitFor([&] { return limit.done(); }));
  // An empty text is a real answer here and differs from the missing value that a cancelled prompt
  // gives.
  EXPECT_EQ(limit.result(), std::optional<std::string>("")) << "empty means no limit";

  // Without the counter no count shows; the limit still holds.
  o.showCounter = false;
  auto quiet = showTextPrompt(*s.opener, "People limit", o);
  uitest::settle();
  // The earlier field went away with its dialog, so the old pointer must not be used and the new
  // field is looked up.
  entry = s.find<Gtk::Entry>("prompt-field");
  type(*entry, "12345");
  // Typing stops at the same limit as pasting: the fourth and fifth digits are dropped.
  EXPECT_EQ(entry->get_text(), "123");
  EXPECT_EQ(s.find<AppTextField>("prompt-text-field")->counterText(), "");
  uitest::sendKey(*entry, GDK_KEY_Return);
  ASSERT_TRUE(uitest::waitFor([&] { return quiet.done(); }));
  EXPECT_EQ(quiet.result(), std::optional<std::string>("123"));
}

TEST(TextPrompt, MultiLineEnterStartsALineAndCancelEscapeBackdropGiveNothing) {
  REQUIRE_DISPLAY();
  LocaleGuard en(AppLocale::en);
  Screen s;
  // Asking for more than one line makes the prompt use a text view instead of a single-line entry.
  auto reason = showTextPrompt(*s.opener, "Report", {.action = "Send", .danger = true, .minLines = 3, .maxLines = 6});
  uitest::settle();
  // Looked up through the focus, which proves at once that the field is multi-line and that it
  // took the keyboard.
  auto* view = dynamic_cast<Gtk::TextView*>(s.focus());
  ASSERT_NE(view, nullptr) << "a multi-line field has the focus";
  auto* submit = s.find<AppButton>("prompt-submit");
  EXPECT_EQ(submit->kind(), ButtonKind::danger);
  type(*view, "spam");
  // Enter adds a line break here, so submitting is left to the button and the prompt must still be
  // open afterwards.
  uitest::sendKey(*view, GDK_KEY_Return);
  type(*view, "ads");
  uitest::settle();
  EXPECT_FALSE(reason.done());
  EXPECT_EQ(view->get_buffer()->get_text(), "spam\nads");
  uitest::click(*submit);
  ASSERT_TRUE(uitest::waitFor([&] { return reason.done(); }));
  // The line break inside the text survives; trimming concerns only the ends.
  EXPECT_EQ(reason.result(), std::optional<std::string>("spam\nads"));

  auto cancelled = showTextPrompt(*s.opener, "Rename", {.initial = "Lobby"});
  uitest::settle();
  EXPECT_EQ(s.find<Gtk::Entry>("prompt-field")->get_text(), "Lobby");
  EXPECT_EQ(s.find<AppButton>("prompt-cancel")->label(), "Cancel");
  // Without an action text the button falls back to the word for saving in the current language.
  EXPECT_EQ(s.find<AppButton>("prompt-submit")->label(), "Save");
  uitest::click(*s.find<AppButton>("prompt-cancel"));
  ASSERT_TRUE(uitest::waitFor([&] { return cancelled.done(); }));
  // The field holds "Lobby", which could have been submitted, yet cancelling returns no value
  // rather than the initial text. Escape and the backdrop below must do the same.
  EXPECT_EQ(cancelled.result(), std::nullopt);

  auto escaped = showTextPrompt(*s.opener, "Rename", {.initial = "Lobby"});
  uitest::settle();
  uitest::sendKey(*s.focus(), GDK_KEY_Escape);
  ASSERT_TRUE(uitest::waitFor([&] { return escaped.done(); }));
  EXPECT_EQ(escaped.result(), std::nullopt);

  auto dismissed = showTextPrompt(*s.opener, "Rename", {.initial = "Lobby"});
  uitest::settle();
  uitest::click(*s.scrim(), 1, 5, 5);
  ASSERT_TRUE(uitest::waitFor([&] { return dismissed.done(); }));
  EXPECT_EQ(dismissed.result(), std::nullopt);
  // After several prompts in a row the focus is still handed back to the button that opened them.
  EXPECT_TRUE(s.opener->is_focus());
}

}  // namespace
}  // namespace tolvek
