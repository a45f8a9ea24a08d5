// The hiking group: weekend trips planned in the evenings.
#include "demo_world_scenes.h"

namespace tolvek::demo {

namespace {

// Fills the hiking group's rooms. writeTrailsGeneral mixes chance with script: every second day
// evening() draws an opener and some answers from the phrase tables, and chosen days add written
// plans. Routes and photos are fixed scenes, from the oldest to the newest. The rooms describe the
// same trips, Pedra Grande and Cachoeira do Vale, so distances, days and picture seeds have to
// agree between them. kHikers holds the names that may speak or react in the drawn parts.
const std::vector<std::string> kHikers = {"diego", "elisa", "carla", "hugo", "demo"};

const std::vector<std::string> kChatter = {
    "Alguém viu a previsão pro fim de semana?",
    "Comprei uma mochila nova, 30 litros. Estreia domingo!",
    "Quem topa uma trilha curta no sábado de manhã?",
    "Lembrem do protetor solar, a última foi brutal ☀️",
    "Achei um mirante novo perto da represa.",
    "Alguém tem lanterna de cabeça pra emprestar?",
    "Essa semana não consigo, mas na próxima tô dentro.",
    "Levo as frutas e a água extra.",
    "Minha panturrilha ainda está reclamando da última 😅",
    "Vamos fazer uma trilha noturna qualquer dia?",
};
// Answers are drawn without looking at the opener, so each has to make sense after any line of
// kChatter.
const std::vector<std::string> kAnswers = {
    "Boa!", "Tô dentro 🙋", "Eu topo!", "Hahaha verdade", "Bora!", "Anotado.", "Apoio 👍", "Quem sabe na próxima.",
};

// A quiet evening: one question and a few answers.
void evening(Conversation& c, DemoRandom& random, int daysAgo) {
  // The two draws are independent, so a chat starts at 19h00 at the earliest and 21h50 at the
  // latest.
  c.on(daysAgo, static_cast<int>(random.between(19, 21)), static_cast<int>(random.between(0, 50)));
  const std::string opener = c.say(random.pick(kHikers), random.pick(kChatter));
  const int answers = static_cast<int>(random.between(2, 4));
  // Speaker and phrase are drawn anew for each answer, so the person who opened may answer too and
  // a phrase may come twice.
  for (int i = 0; i < answers; ++i) c.say(random.pick(kHikers), random.pick(kAnswers));
  c.reactions(opener, kHikers, 25);
}

}  // namespace

void writeTrailsGeneral(Conversation& c, DemoRandom& random) {
  // Stands before the loop because the group's creation has to be older than the loop's first day,
  // 26.
  c.on(27, 20, 0);
  const std::string hello = c.say("diego", "Grupo criado! Aqui a gente combina as trilhas de domingo 🥾");
  c.reactions(hello, {"elisa", "carla", "hugo"}, 90);
  c.say("elisa", "Finalmente um lugar pra isso que não seja o grupo da família 😂");

  for (int day = 26; day >= 1; --day) {
    // Even days only, from 26 down to 2, which makes thirteen evenings. Weekends are not treated
    // differently, unlike the studio's check-ins.
    if (day % 2 == 0) evening(c, random, day);
    // 21 is odd, so no drawn evening falls on this day and the plan stands alone.
    if (day == 21) {
      c.on(day, 21, 30);
      const std::string plan = c.say("diego", "**Domingo: Pedra Grande**\n\n"
                                              "- saída: 6h30, praça do centro\n"
                                              "- distância: 9 km ida e volta\n"
                                              "- dificuldade: média\n\n"
                                              "Confirmem aqui com um 👍");
      c.pin("diego", plan);
      c.reactions(plan, {"elisa", "carla", "hugo", "demo"}, 100);
      c.inThread("carla", plan, "Levo a Dani de carona.");
      c.inThread("hugo", plan, "Vou de bicicleta até a praça e deixo lá.");
      c.inThread("elisa", plan, "Alguém leva um kit de primeiros socorros? O meu acabou.");
      c.inThread("diego", plan, "Eu levo, @elisa.");
    }
    if (day == 14) {
      c.on(day, 20, 15);
      c.say("elisa", "Feriado de novembro: que tal acampar na serra?");
      const std::string tent = c.say("hugo", "Tenho barraca pra 4.");
      c.reply("demo", tent, "Eu levo o fogareiro!");
      c.say("diego", "Vou montar a planilha de custos e passo pra vocês.");
    }
  }
  // Stays after the loop so that it is the newest scene. The destination is one of the routes that
  // writeTrailsRoutes describes, so keep the name the same in both.
  c.minutesAgo(90);
  c.say("diego", "@all trilha deste domingo confirmada: **Cachoeira do Vale**. Saída às 7h.");
  c.say("elisa", "Tem lugar pra mais um no carro? Meu primo quer ir.");
  c.say("carla", "No meu tem!");
  c.say("hugo", "Alguém sabe se precisa reservar a entrada?");
  c.say("diego", "Não precisa, mas chega cedo que enche.");
}

void writeTrailsRoutes(Conversation& c) {
  c.on(25, 21, 0);
  c.say("diego", "Aqui ficam os roteiros. Um por mensagem, com distância e dificuldade.");
  // A route is one message with a heading, a line of distance and difficulty, and a note. Its id
  // is kept only for the pin; the third route below is not pinned, so its id is dropped.
  const std::string r1 = c.say("diego", "### Pedra Grande\n9 km · média · vista de 360°\n\n"
                                        "Trecho final com corda, leve luvas.");
  c.pin("diego", r1);
  const std::string r2 = c.say("elisa", "### Cachoeira do Vale\n6 km · fácil · ótima pra iniciantes\n\n"
                                        "Poço fundo no fim da trilha, leve roupa de banho 🏊");
  c.pin("elisa", r2);
  c.say("hugo", "### Travessia das Antenas\n14 km · difícil · só com tempo seco\n\n"
                "||Dizem que tem um atalho pelo pasto, mas o dono não gosta.||");

  c.on(16, 19, 45);
  const std::string gpx = c.say("demo", "Alguém tem o arquivo GPX da Travessia?");
  c.reply("hugo", gpx, "Tenho, mando no privado.");

  c.on(8, 20, 10);
  c.say("carla", "Atualização da Pedra Grande: a corda do trecho final foi trocada, está firme.");
  c.say("diego", "Ótimo, obrigado @carla!");
}

void writeTrailsPhotos(Conversation& c) {
  c.on(20, 15, 30);
  c.say("carla", "Fotos da Pedra Grande 📸");
  // Same seed and file name as the picture carla sends in writeDirectWithCarla, so it is the same
  // image there and here.
  const std::string top = c.picture("carla", landscapePicture(11), "pedra-grande.png");
  c.reactions(top, kHikers, 85);
  c.picture("carla", landscapePicture(12), "trilha-descida.png");
  c.say("hugo", "Que céu!");

  c.on(13, 18, 0);
  const std::string sunset = c.picture("elisa", landscapePicture(21), "por-do-sol.png");
  c.say("elisa", "Pôr do sol de ontem na represa.");
  c.reactions(sunset, kHikers, 90);
  c.reply("demo", sunset, "Essa merecia virar papel de parede.");

  c.on(6, 17, 20);
  c.picture("diego", landscapePicture(31), "acampamento.png");
  c.say("diego", "Teste do acampamento no quintal: barraca aprovada ⛺");
  c.picture("hugo", landscapePicture(32), "serra.png");

  // 300 minutes is five hours, so the picture comes before the confirmation of the waterfall trip,
  // which writeTrailsGeneral places 90 minutes back.
  c.minutesAgo(300);
  c.picture("elisa", landscapePicture(41), "cachoeira.png");
  c.say("elisa", "Spoiler da cachoeira de domingo 😍");
}

}  // namespace tolvek::demo
