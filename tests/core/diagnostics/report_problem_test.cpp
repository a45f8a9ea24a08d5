// The problem report dialog's decisions: image limits, capture names, the send and its texts.
#include <gtest/gtest.h>

#include "base/task.h"
#include "core/api/api_exception.h"
#include "core/diagnostics/report_problem.h"
#include "l10n/l10n_choice.h"

namespace tolvek {
namespace {

// Builds an image whose content is filler, because the limits look at the number of bytes and not
// at the picture.
ReportImage image(std::string name, size_t bytes) { return ReportImage{std::move(name), "image/png", std::string(bytes, 'x')}; }

// Pins the language to Portuguese for the expected texts and hands it back to the system
// afterwards, since the choice is global. The controller's sender is routed to submit, which
// records the request and then waits on answer, so a test decides when and how a send ends.
struct ReportFixture {
  ReportFixture() { L10n::choice = AppLocale::pt; }
  ~ReportFixture() { L10n::choice = AppLocale::system; }
  struct Sent {
    ReportCategory category;
    std::string description;
    std::vector<ReportImage> images;
    bool diagnostics;
  };
  std::vector<Sent> submitted;
  // Stays pending until the test sets a value or an error. It belongs to the fixture, so it can
  // still be answered after the controller is gone.
  Completion<std::string> answer;
  std::unique_ptr<ReportProblemController> c = std::make_unique<ReportProblemController>(
      [this](ReportCategory cat, std::string text, std::vector<ReportImage> images, bool diag) -> Task<std::string> {
        return submit(cat, std::move(text), std::move(images), diag);
      },
      ReportCategory::other);
  std::vector<std::string> thanks;
  // Declared after c and thanks because it uses both, and therefore released before them.
  Subscription sub = c->sent.listen([this](const std::string& t) { thanks.push_back(t); });

  Task<std::string> submit(ReportCategory cat, std::string text, std::vector<ReportImage> images, bool diag) {
    // Recorded before the wait, so a test can look at submitted as soon as send() returns.
    submitted.push_back(Sent{cat, std::move(text), std::move(images), diag});
    co_return co_await answer;
  }
};

TEST(ReportProblem, TheSixthImageIsRefusedAndTheEarlierOnesOfTheBatchStay) {
  ReportFixture f;
  f.c->addImages({image("a.png", 10), image("b.png", 10), image("c.png", 10), image("d.png", 10)});
  EXPECT_EQ(f.c->error(), std::nullopt);
  // Four images are already attached: e.png makes five, f.png hits the limit, and g.png is not
  // attached either.
  f.c->addImages({image("e.png", 10), image("f.png", 10), image("g.png", 10)});
  ASSERT_EQ(f.c->images().size(), 5u);
  EXPECT_EQ(f.c->images().back().name, "e.png");
  EXPECT_EQ(f.c->error(), "Até 5 capturas.");
  L10n::choice = AppLocale::en;
  // The same error now reads in English, so its text is made when it is asked for and not when it
  // is set.
  EXPECT_EQ(f.c->error(), "Up to 5 screenshots.");
  EXPECT_FALSE(f.c->canAddImages()) << "capture and attach are disabled at 5";
  f.c->removeImage(0);
  EXPECT_TRUE(f.c->canAddImages());
  EXPECT_EQ(f.c->error(), "Up to 5 screenshots.") << "removing an image leaves the error";
}

TEST(ReportProblem, TwentyMebibytesTogetherAtMost) {
  ReportFixture f;
  const size_t mib = 1024 * 1024;
  f.c->addImages({image("big.png", 15 * mib)});
  // 15 + 6 = 21 MiB is over the limit, so this image is refused and the first one stays.
  f.c->addImages({image("more.png", 6 * mib)});
  EXPECT_EQ(f.c->images().size(), 1u);
  EXPECT_EQ(f.c->error(), "As capturas passam de 20 MB.");
  // 20971520 is 20 x 1024 x 1024, so this image fills the remaining 5 MiB exactly. One byte more
  // is refused below.
  f.c->addImages({image("exact.png", 20971520 - 15 * mib)});
  EXPECT_EQ(f.c->images().size(), 2u) << "exactly 20 971 520 bytes is accepted";
  EXPECT_EQ(f.c->totalBytes(), 20971520u);
  EXPECT_EQ(f.c->error(), std::nullopt) << "every addition clears the error first";
  f.c->addImages({image("one.png", 1)});
  EXPECT_EQ(f.c->images().size(), 2u);
}

TEST(ReportProblem, CapturesAreNumberedByHowManyImagesAreAttached) {
  ReportFixture f;
  f.c->addImages({image("foto.jpg", 3), image("captura-7.png", 3)});
  f.c->captured(std::string("\x89PNG"));
  // Two images are attached, so the capture takes number 3. The 7 in an existing name plays no
  // part.
  EXPECT_EQ(f.c->images().back().name, "captura-3.png");
  EXPECT_EQ(f.c->images().back().mime, "image/png");
  // A capture without data attaches nothing and sets the error.
  f.c->captured(std::nullopt);
  EXPECT_EQ(f.c->images().size(), 3u);
  EXPECT_EQ(f.c->error(), "Não foi possível enviar: captura indisponível");
  // The type follows the file extension in any letter case, and a name without an extension is
  // taken as PNG.
  EXPECT_EQ(reportImageMime("A.JPEG"), "image/jpeg");
  EXPECT_EQ(reportImageMime("a.jpg"), "image/jpeg");
  EXPECT_EQ(reportImageMime("a.webp"), "image/webp");
  EXPECT_EQ(reportImageMime("a.png"), "image/png");
  EXPECT_EQ(reportImageMime("noext"), "image/png");
}

TEST(ReportProblem, ShortIdTakesTheLastPieceOfTheName) {
  // The folder and the .json ending are dropped and the last piece between dashes is kept:
  // reports/2024-05-01-x9.json becomes 2024-05-01-x9 and then x9. A name with a single dash, such
  // as abc-def, stays whole, and a trailing slash leaves an empty text.
  struct Case {
    const char* id;
    const char* shown;
  } cases[] = {
      {"reports/2024-05-01-x9.json", "x9"}, {"a-b-c", "c"}, {"abc-def", "abc-def"},
      {"R12", "R12"},                       {"x/y/", ""},   {"u/a.json-b.json-c", "c"},
  };
  for (const auto& k : cases) EXPECT_EQ(ReportProblemController::shortId(k.id), k.shown) << k.id;
}

TEST(ReportProblem, ABlankDescriptionIsRefusedUntilItIsWritten) {
  ReportFixture f;
  f.c->setDescription(" \n\t ");
  // The check ignores blanks and line breaks and stops the send before the sender is called.
  f.c->send();
  EXPECT_TRUE(f.submitted.empty());
  EXPECT_EQ(f.c->error(), "Descreva o problema antes de enviar.");
  f.c->addImages({image("a.png", 1)});
  EXPECT_EQ(f.c->error(), std::nullopt) << "adding an image clears the error";
}

TEST(ReportProblem, SendingLocksTheFormAndAFailureGivesItBack) {
  ReportFixture f;
  f.c->setDescription("O áudio some ");
  f.c->setCategory(ReportCategory::call);
  f.c->setIncludeDiagnostics(false);
  f.c->addImages({image("a.png", 4)});
  f.c->send();
  ASSERT_EQ(f.submitted.size(), 1u);
  EXPECT_EQ(f.submitted[0].category, ReportCategory::call);
  EXPECT_EQ(f.submitted[0].description, "O áudio some ") << "as typed";
  EXPECT_FALSE(f.submitted[0].diagnostics);
  EXPECT_EQ(f.submitted[0].images.size(), 1u);
  EXPECT_TRUE(f.c->sending());
  EXPECT_FALSE(f.c->canAddImages());
  // While a send is pending these three calls must change nothing, so what was submitted still
  // matches what the form shows.
  f.c->setCategory(ReportCategory::visual);
  f.c->removeImage(0);
  f.c->send();
  EXPECT_EQ(f.c->category(), ReportCategory::call);
  EXPECT_EQ(f.c->images().size(), 1u);
  EXPECT_EQ(f.submitted.size(), 1u);

  // The waiting send resumes inside this call, so the checks can follow without running a main
  // loop. The user sees a translated connection message, not the exception's own "offline".
  f.answer.setError(std::make_exception_ptr(ApiException(0, "M_NETWORK", "offline")));
  EXPECT_FALSE(f.c->sending());
  EXPECT_EQ(f.c->error(), "Não foi possível enviar: Sem conexão com o servidor");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(f.c->error(), "Could not send: Can't reach the server");
  EXPECT_EQ(f.c->description(), "O áudio some ");
  EXPECT_EQ(f.c->images().size(), 1u);
  EXPECT_TRUE(f.thanks.empty());
}

TEST(ReportProblem, ASuccessfulSendThanksWithTheShortNumber) {
  // An empty id still means success, but the thanks then carry no number.
  for (std::string id : {"reports/2024-05-01-x9.json", ""}) {
    ReportFixture f;
    f.c->setDescription("x");
    f.c->send();
    f.answer.setValue(id);
    ASSERT_EQ(f.thanks.size(), 1u);
    EXPECT_EQ(f.thanks[0], id.empty() ? "Relatório enviado. Obrigado!" : "Relatório enviado. Obrigado! Número: x9");
  }
  ReportFixture gone;
  gone.c->setDescription("x");
  gone.c->send();
  // The dialog closes while its send is pending. The late answer must not reach the destroyed
  // controller or its listeners.
  gone.c.reset();
  gone.answer.setValue("a-b-c");
  EXPECT_TRUE(gone.thanks.empty()) << "a closed dialog shows no toast";
}

TEST(ReportProblem, CategoryLabelsInBothLanguages) {
  L10n::choice = AppLocale::pt;
  std::string pt, en;
  for (auto c : kReportCategories) pt += reportCategoryLabel(c) + "|";
  L10n::choice = AppLocale::en;
  for (auto c : kReportCategories) en += reportCategoryLabel(c) + "|";
  // There is no fixture in this test, so the global language is put back by hand before the
  // checks.
  L10n::choice = AppLocale::system;
  EXPECT_EQ(pt, "Chamada|Mensagens|Atualização|Visual|Outro|");
  EXPECT_EQ(en, "Call|Messages|Update|Visual|Other|");
}

}  // namespace
}  // namespace tolvek
