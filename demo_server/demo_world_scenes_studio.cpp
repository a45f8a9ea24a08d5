// The studio group: a small product team at work.
#include "demo_world_scenes.h"

namespace tolvek::demo {

namespace {

// Fills the studio group's rooms, partly by chance and partly from fixed scripts.
// writeStudioGeneral walks from 26 days ago to yesterday: on working days checkIn() assembles
// status messages from the phrase tables through the random source it is given, and on chosen days
// a switch adds a written scene. The other rooms replay set scenes from the oldest to the newest.
// The rooms share names, versions and events, so a change in one can contradict another. kTeam
// holds the user names that may speak or react in the drawn parts, demo included.
const std::vector<std::string> kTeam = {"ana", "bruno", "carla", "gabi", "hugo", "demo"};

// checkIn() puts each phrase between "Ontem " and a full stop, so entries start in lower case and
// carry no final stop. kToday follows the same rule after "Hoje ".
const std::vector<std::string> kYesterday = {
    "revisei os PRs da lista de salas",
    "terminei o layout da tela de entrada",
    "corrigi o vazamento de memória do cache de avatares",
    "escrevi os testes do envio com reenvio",
    "investiguei a lentidão ao abrir grupos grandes",
    "ajustei o contraste do tema escuro",
    "fechei três bugs de acessibilidade",
    "pareei com a Ana na sincronização",
    "documentei o servidor de demonstração",
    "migrei os ícones para a tabela nova",
};
const std::vector<std::string> kToday = {
    "sigo com a paginação do histórico",
    "vou atacar as reações em mensagens editadas",
    "começo o painel de membros",
    "faço a revisão do redesenho do onboarding",
    "testo o app no Debian limpo",
    "meço o tempo de abertura de novo",
    "escrevo a nota de versão",
    "vou ajudar no canal de voz que está cortando",
    "olho os relatos de erro da semana",
};
// Entries with text begin with a space because checkIn() appends them straight after a full stop.
// One asks @ana for a review, which is why ana is given nothing from this table.
const std::vector<std::string> kBlockers = {
    "",
    "",
    " Sem bloqueios.",
    " Bloqueio: preciso de acesso ao servidor de testes.",
    " Preciso de uma revisão de @ana quando der.",
};
const std::vector<std::string> kGreetings = {"Bom dia, gente!", "Bom dia ☀️", "Dia!", "Bom dia, time 👋"};

// A morning check-in: a greeting and the status of a few people.
void checkIn(Conversation& c, DemoRandom& random, int daysAgo) {
  // The minute is drawn between 40 and 58, which puts the check-in shortly before the daily
  // meeting at 10h that other messages mention.
  c.on(daysAgo, 9, static_cast<int>(random.between(40, 58)));
  const std::string first = random.pick(kTeam);
  c.say(first, random.pick(kGreetings));
  // Counts messages, not people: each pass draws from the whole team again, so somebody may speak
  // twice and the greeter may also report.
  const int speakers = static_cast<int>(random.between(3, 5));
  for (int i = 0; i < speakers; ++i) {
    const std::string who = random.pick(kTeam);
    // A result can read "Ontem fechei três bugs de acessibilidade. Hoje escrevo a nota de versão.
    // Sem bloqueios." For ana the last table is not drawn from at all, so the choice of speaker
    // also affects the draws that follow.
    const std::string status = "Ontem " + random.pick(kYesterday) + ". Hoje " + random.pick(kToday) + "." +
                               (who == "ana" ? std::string() : random.pick(kBlockers));
    const std::string id = c.say(who, status);
    c.reactions(id, kTeam, 12);
  }
}

}  // namespace

// The loop counts down so that older days are written first. Within a day the check-in, before
// 10h, comes ahead of the switch, whose earliest scene is at 11h20; swapping the two would break
// the order of time.
void writeStudioGeneral(Conversation& c, DemoRandom& random) {
  for (int day = 26; day >= 1; --day) {
    // weekend() is asked by days ago, so the days left out depend on the date of seeding. Only the
    // check-in is left out: a scene in the switch is written even if its day falls on a weekend.
    if (!c.calendar().weekend(day)) checkIn(c, random, day);
    switch (day) {
      case 23: {
        c.on(day, 14, 0);
        const std::string hello = c.say("ana", "Pessoal, a **Dani** começa hoje com a gente! Deem as boas-vindas 🎉");
        // ana wrote the message and demo is being welcomed, so the list is spelled out instead of
        // using kTeam.
        c.reactions(hello, {"bruno", "carla", "gabi", "hugo"}, 90);
        c.reply("demo", hello, "Obrigada, time! Feliz de estar aqui.");
        c.say("hugo", "Bem-vinda, @demo! Qualquer coisa de infraestrutura, é comigo.");
        break;
      }
      case 16: {
        c.on(day, 15, 30);
        const std::string rules = c.say("ana", "## Combinados do estúdio\n\n"
                                               "- revisão de código em até **um dia útil**\n"
                                               "- nada de sexta-feira de deploy 🙃\n"
                                               "- dúvidas no canal, não no privado\n"
                                               "- reunião diária às 10h, no canal de voz *Sala de reunião*");
        c.pin("ana", rules);
        c.reactions(rules, kTeam, 70);
        break;
      }
      case 10: {
        c.on(day, 16, 10);
        const std::string cake = c.say("carla", "Tem bolo na copa! Aniversário do @hugo 🎂");
        c.reactions(cake, kTeam, 80);
        c.reply("hugo", cake, "Valeu, gente! Peguem antes que o Bruno acabe com tudo.");
        c.say("bruno", "Calúnia. Só peguei dois pedaços.");
        break;
      }
      case 4: {
        c.on(day, 11, 20);
        // This id is the root of the thread: the three inThread() calls below attach to it, where
        // say() would add separate messages to the room.
        const std::string retro = c.say("gabi", "Retrospectiva da sprint amanhã às 15h. Tragam:\n\n"
                                                "1. uma coisa que foi bem\n2. uma que dá pra melhorar\n3. um agradecimento");
        c.inThread("bruno", retro, "Posso levar o gráfico dos tempos de build?");
        c.inThread("gabi", retro, "Pode sim, ótima ideia.");
        c.inThread("demo", retro, "Eu levo os números de memória depois do login.");
        break;
      }
      default:
        break;
    }
  }
  // Has to stay after the loop, which ends at yesterday, so that the talk about the release is the
  // newest in the room.
  c.minutesAgo(35);
  c.say("ana", "@all a versão 0.9 sai amanhã! Quem ainda tem PR aberto, avisa aqui.");
  c.say("bruno", "O meu das reações entra hoje à tarde.");
  c.say("gabi", "O do onboarding já está aprovado ✅");
}

// Fixed scenes from 22 to 2 days ago that bring fenced code, threads and an edit into one room.
// The code inside the literals is message text and takes no part in the build.
void writeStudioCode(Conversation& c) {
  c.on(22, 10, 30);
  // The thread hangs on this introductory line, not on the code block, which is a separate message
  // sent next without keeping its id.
  const std::string proposal = c.say("bruno", "Proposta: toda espera longa carrega a **geração** e confere depois do `co_await`. Assim:");
  c.say("bruno", "```cpp\n"
                 "Task<void> Timeline::loadOlder() {\n"
                 "  const auto generation = generation_;\n"
                 "  auto page = co_await api_.messages(roomId_, token_);\n"
                 "  if (generation != generation_) co_return;  // the room changed meanwhile\n"
                 "  prepend(std::move(page));\n"
                 "}\n"
                 "```");
  c.inThread("ana", proposal, "Gosto. Só nomeia o guarda uma vez, pra ninguém escrever à mão.");
  c.inThread("hugo", proposal, "E um teste que troca de sala no meio da espera, por favor.");
  c.inThread("bruno", proposal, "Feito, com tempo virtual: o teste roda em milissegundos.");
  c.inThread("demo", proposal, "Revisei, aprovado 👍");
  c.reactions(proposal, {"ana", "carla", "gabi", "hugo", "demo"}, 60);

  c.on(19, 15, 45);
  const std::string question = c.say("demo", "Alguém sabe por que `std::regex` não serve pro destaque de código?");
  c.reply("hugo", question, "Não tem look-behind nem classes Unicode. A gente usa PCRE2 com JIT.");
  // Backslashes are doubled for C++, so the message shows (?<=@)[\p{L}\p{N}_]+, which finds "ana"
  // in "@ana" and leaves the @ out of the match.
  c.say("hugo", "Exemplo de padrão que só funciona no PCRE2:\n\n```\n(?<=@)[\\p{L}\\p{N}_]+\n```");
  c.react("demo", question, "🙌");

  c.on(15, 11, 0);
  c.say("carla", "Script pra medir o tempo de abertura, caso alguém precise:");
  // date prints seconds followed by nanoseconds, so the difference is in nanoseconds and dividing
  // by 1000000 gives milliseconds: 210000000 becomes 210 ms.
  c.say("carla", "```bash\n"
                 "#!/usr/bin/env bash\n"
                 "set -euo pipefail\n"
                 "start=$(date +%s%N)\n"
                 "./build/bundle/tolvek &\n"
                 "xdotool search --sync --name Tolvek >/dev/null\n"
                 "echo \"$(( ($(date +%s%N) - start) / 1000000 )) ms\"\n"
                 "```");
  c.say("ana", "Salvou minha tarde. Obrigada, @carla!");

  c.on(11, 17, 25);
  const std::string bug = c.say("gabi", "Achei um bug: editar uma mensagem com *itálico* tira a formatação na outra ponta.");
  c.inThread("bruno", bug, "O `m.new_content` não estava levando o `formatted_body`.");
  c.inThread("bruno", bug, "Corrigido no PR #214.");
  c.inThread("gabi", bug, "Confirmo, funcionando aqui.");

  c.on(7, 9, 50);
  c.say("hugo", "Lembrete: avisos são erros no CI. Rodem `./scripts/build.sh -DTOLVEK_WERROR=ON` antes de subir.");
  const std::string python = c.say("demo", "Fiz um script pra gerar o relatório de cobertura:\n\n"
                                           "```python\n"
                                           "import json, sys\n\n"
                                           "data = json.load(open(sys.argv[1]))\n"
                                           "for name, lines in sorted(data.items()):\n"
                                           "    covered = sum(1 for hit in lines if hit)\n"
                                           "    print(f\"{name}: {covered}/{len(lines)}\")\n"
                                           "```");
  c.reactions(python, {"ana", "bruno", "hugo"}, 70);
  // An edit is given the whole new text, so the python block is repeated although only the opening
  // sentence differs. It names its target by the same id as the reactions above.
  c.edit("demo", python,
         "Fiz um script pra gerar o relatório de cobertura (agora em ordem de nome):\n\n"
         "```python\n"
         "import json, sys\n\n"
         "data = json.load(open(sys.argv[1]))\n"
         "for name, lines in sorted(data.items()):\n"
         "    covered = sum(1 for hit in lines if hit)\n"
         "    print(f\"{name}: {covered}/{len(lines)}\")\n"
         "```");

  c.on(2, 14, 5);
  c.say("ana", "@demo, pode revisar a troca do parser de JSON? É grande mas é mecânica.");
  c.say("demo", "Eu pego. Devolvo até amanhã cedo.");
}

void writeStudioDesign(Conversation& c) {
  c.on(21, 11, 10);
  c.say("gabi", "Primeiro esboço do fluxo de cadastro:");
  // picture() returns an id just as say() does, so replies and reactions can point at an image.
  const std::string flow = c.picture("gabi", diagramPicture(3), "fluxo-cadastro.png");
  c.reactions(flow, {"ana", "bruno", "carla", "demo"}, 70);
  c.reply("ana", flow, "Dá pra juntar os passos 2 e 3? Parece um clique a mais.");
  c.say("gabi", "Dá sim, vou refazer.");

  c.on(18, 16, 40);
  const std::string second = c.picture("gabi", diagramPicture(4), "fluxo-cadastro-v2.png");
  c.say("gabi", "Versão 2, com os passos juntos ☝️");
  c.react("ana", second, "🔥");

  c.on(13, 10, 0);
  c.say("carla", "Proposta de cores do tema escuro. Fundo `#1E1F22`, superfície `#2B2D31`, destaque `#5865F2`.");
  c.say("demo", "Fiz um gráfico do contraste de cada par de cores:");
  // ana praises this chart in writeDirectWithAna 6 days ago, so the scene, at 13 days ago, has to
  // stay earlier than that.
  const std::string chart = c.picture("demo", chartPicture(7), "contraste.png");
  c.reactions(chart, {"ana", "carla", "gabi", "hugo"}, 80);
  c.say("carla", "Todos acima de 4,5:1? 😍");
  c.say("demo", "Todos menos o texto desativado, que fica em 3,9. Ajusto amanhã.");

  c.on(6, 15, 15);
  c.say("gabi", "Avatares novos do time, gerados a partir das cores de cada um. Gostaram?");
  c.say("bruno", "O meu ficou com cara de oceano, aprovado 🌊");
}

// Versions rise from 0.8 to 0.8.5, and writeStudioGeneral then announces 0.9 for the next day, so
// a new entry has to fit into that sequence.
void writeStudioReleases(Conversation& c) {
  c.on(20, 18, 0);
  const std::string v8 = c.say("ana", "# Versão 0.8\n\n"
                                      "- **Sincronização** mais rápida ao abrir\n"
                                      "- reações com emotes do grupo\n"
                                      "- correção: mensagens editadas perdiam menções\n\n"
                                      "Obrigada a todo mundo que testou! 🙏");
  c.reactions(v8, kTeam, 75);
  c.pin("ana", v8);

  c.on(9, 18, 30);
  const std::string v85 = c.say("ana", "# Versão 0.8.5\n\n"
                                       "Correção rápida: o app não abria quando a pasta de cache estava cheia.\n\n"
                                       "> Se você teve esse problema, apague `~/.cache/tolvek/media` e atualize.");
  c.reactions(v85, kTeam, 50);
}

void writeStudioDesktopApp(Conversation& c) {
  c.on(17, 10, 20);
  c.say("hugo", "Canal novo pro app desktop. Aqui vão os testes em distribuições diferentes.");
  c.say("hugo", "Debian 12 limpo: instala e abre de primeira ✅");
  c.say("bruno", "Ubuntu 24.04: ok também, mas o ícone da bandeja não aparece no GNOME.");
  const std::string tray = c.say("hugo", "Isso é do GNOME, precisa da extensão de AppIndicator.");
  c.reply("demo", tray, "Coloco isso no FAQ.");

  c.on(12, 14, 0);
  c.say("carla", "Testei a escala de interface em 150%. Tudo alinhado, só o menu de contexto cortava.");
  c.say("hugo", "Corrigido: a colocação agora inverte e limita à janela.");

  c.on(5, 16, 45);
  c.say("demo", "Medições de hoje:\n\n- abertura até a tela de entrada: **0,21 s**\n- memória na tela de entrada: **17 MiB**");
  c.say("ana", "Dentro da meta! 🎯");

  // Tied to the moment of seeding, two hours back, which keeps this open question newer than the
  // dated scenes above.
  c.minutesAgo(120);
  c.say("hugo", "Alguém testou no Wayland com duas telas?");
  c.say("bruno", "Eu testo à tarde.");
  c.say("carla", "Eu tenho esse setup em casa, posso ver hoje à noite.");
  c.say("hugo", "Valeu! Anota aqui o que achar.");
}

}  // namespace tolvek::demo
