// The demo user's direct conversations.
#include "demo_world_scenes.h"

namespace tolvek::demo {

// Replays the demo user's one-to-one chats as fixed Portuguese scripts, one function for each
// friend. A scene begins by setting the clock, through on() with days ago, hour and minute or
// through minutesAgo(), and the messages after it belong to that moment. say() returns the id of
// the new message, and replies, reactions, pins and edits use it to name their target. Scenes run
// from the oldest to the newest, so a new one belongs between its neighbours in time. Some lines
// refer to events in the studio and hiking rooms, so a changed day may contradict them.
void writeDirectWithAna(Conversation& c) {
  c.on(24, 9, 12);
  c.say("ana", "Oi, Dani! Bem-vinda ao estúdio 🎉");
  c.say("ana", "Te adicionei no grupo **Estúdio Aurora**. A reunião diária é às 10h, no canal de voz.");
  const std::string thanks = c.say("demo", "Oi, Ana! Obrigada, já entrei. Alguma coisa que eu deva ler antes?");
  c.reply("ana", thanks, "O README do repositório e o canal #código. E pergunta tudo, sem cerimônia 😄");
  c.react("demo", thanks, "❤️");

  c.on(21, 14, 40);
  c.say("ana", "Consegue olhar o PR da paginação hoje?");
  // The adjacent literals join into one message, so each line end has to be written as \n. The id
  // is kept because the reply and the reaction below both point at this message.
  const std::string pr = c.say("demo", "Consigo sim. O trecho que me preocupa é este:\n\n"
                                       "```cpp\n"
                                       "if (page.next) {\n"
                                       "  co_await loadMore(*page.next);\n"
                                       "}\n"
                                       "```\n\n"
                                       "Se a sala mudar no meio do `co_await`, a gente carrega a página errada.");
  c.reply("ana", pr, "Boa! Dá pra guardar a geração antes e conferir depois da espera.");
  c.react("ana", pr, "👀");
  c.say("demo", "Vou fazer assim. Te marco quando subir.");

  c.on(17, 11, 5);
  const std::string lunch = c.say("ana", "Almoço hoje? Pensei no japonês da esquina, 12h30.");
  c.say("demo", "Fechado!");
  c.react("ana", lunch, "🍣");

  c.on(12, 16, 20);
  c.say("demo", "Ana, sobre a apresentação de sexta: faço os slides de métricas.");
  const std::string plan = c.say("ana", "Perfeito. Lembra de mostrar:\n\n"
                                        "1. tempo de abertura do app\n"
                                        "2. memória depois do login\n"
                                        "3. quantas mensagens por segundo a lista aguenta");
  // The first argument is the person who pins, not the author: demo pins a list that ana wrote.
  c.pin("demo", plan);
  c.say("demo", "Anotado e fixado aqui na conversa 📌");

  c.on(6, 10, 45);
  c.say("ana", "Vi o gráfico que você mandou no #design. Ficou ótimo!");
  // Keep the last word misspelt: the edit below changes nothing else, and with the word corrected
  // here it would replace the text with an identical one.
  const std::string typo = c.say("demo", "Valeu! Deu trabalho achar as cores certas pro tema escruo.");
  c.edit("demo", typo, "Valeu! Deu trabalho achar as cores certas pro tema escuro.");

  c.on(1, 18, 2);
  c.say("ana", "Amanhã eu chego mais tarde, tenho médico às 9h.");
  c.say("demo", "Tranquilo, eu abro a reunião.");

  // Counts back from the present instead of naming a day, so the chat ends on a recent question
  // that has no answer yet.
  c.minutesAgo(42);
  c.say("ana", "Dani, você tem o link da gravação de ontem?");
  c.say("ana", "Queria mandar pro @bruno que não pôde ir.");
}

// Runs from 22 to 3 days ago with no minutesAgo() scene, so this chat ends on older messages than
// the one with ana.
void writeDirectWithBruno(Conversation& c) {
  c.on(22, 20, 15);
  c.say("bruno", "E aí, Dani! Você joga xadrez? Estamos montando um torneiozinho no estúdio.");
  const std::string play = c.say("demo", "Jogo mal, mas jogo 😂");
  c.react("bruno", play, "😂");
  c.say("bruno", "Perfeito, é o nível ideal.");

  c.on(19, 9, 30);
  c.say("bruno", "Você sabe por que o build quebrou?");
  const std::string why = c.say("demo", "Foi o aviso novo do GCC: `-Wsubobject-linkage` nos tipos locais das corrotinas.");
  c.reply("bruno", why, "Ah, faz sentido. Vou desligar só esse aviso no CMake.");
  c.say("bruno", "```cmake\nadd_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)\n```");
  c.say("demo", "Isso. E escreve o motivo num comentário do lado, senão alguém tira daqui a um mês.");

  c.on(14, 13, 10);
  c.say("bruno", "Ficou sabendo que a Gabi vai apresentar o redesenho do onboarding?");
  c.say("demo", "Sim! Ela mandou umas telas no #design, tá bem bonito.");

  c.on(8, 21, 40);
  c.say("bruno", "Rodada de xadrez amanhã às 18h, na sala de reunião.");
  const std::string in = c.say("demo", "Tô dentro. Vou levar o tabuleiro magnético.");
  c.react("bruno", in, "🙌");

  c.on(3, 17, 55);
  c.say("bruno", "Ganhei do Hugo em 14 lances ♟️");
  c.say("demo", "Que massacre. Ele vai pedir revanche, certeza.");
  c.say("bruno", "Já pediu 😅");
}

void writeDirectWithCarla(Conversation& c) {
  c.on(20, 8, 50);
  c.say("carla", "Bom dia! Você vai na trilha de domingo? O Diego tá organizando.");
  c.say("demo", "Vou sim! É a da Pedra Grande?");
  c.say("carla", "Essa mesma. Sobe cedo, umas 6h30 saindo do centro.");
  const std::string ride = c.say("demo", "Me dá carona? Eu levo o lanche.");
  c.reply("carla", ride, "Combinado! Passo na sua casa às 6h.");
  c.react("demo", ride, "🙌");

  c.on(15, 19, 20);
  c.say("carla", "Olha a vista lá de cima!");
  // Seed 11 also draws pedra-grande.png in writeTrailsPhotos, and equal arguments give equal
  // bytes, so both rooms show the same view. Change the two together.
  c.picture("carla", landscapePicture(11), "pedra-grande.png");
  c.say("demo", "Que lindo!! Manda no #fotos do grupo também.");

  c.on(9, 12, 15);
  c.say("carla", "Lembra daquela receita de bolo de banana? Aqui:\n\n"
                 "- 3 bananas maduras\n- 2 ovos\n- 1 xícara de aveia\n- canela a gosto\n\n"
                 "_Forno a 180 °C por uns 35 minutos._");
  c.say("demo", "Salvando! Domingo eu testo.");

  c.on(2, 20, 30);
  c.say("demo", "Fiz o bolo! Ficou ~~perfeito~~ quase perfeito, passou um pouco do ponto.");
  c.say("carla", "Hahaha da próxima tira com 30 minutos.");
}

// The last scene, 4 days ago, delivers the cost sheet that diego promises in writeTrailsGeneral 14
// days ago, so it has to stay later than that one.
void writeDirectWithDiego(Conversation& c) {
  c.on(18, 18, 0);
  c.say("diego", "Dani, você tem bota de trilha? A do domingo tem bastante pedra solta.");
  c.say("demo", "Tenho uma velha, acho que aguenta.");
  c.say("diego", "Qualquer coisa eu empresto bastão de caminhada.");

  c.on(11, 7, 10);
  const std::string late = c.say("diego", "Saindo agora, chego em 20 min no ponto de encontro.");
  c.reply("demo", late, "Já estou aqui com a Carla ☕");

  c.on(4, 22, 5);
  c.say("diego", "Montei a planilha de custos da viagem de feriado. Te mando o resumo:");
  // The total is typed by hand and has to follow the items: 60 + 180 + 45 = 285.
  const std::string costs = c.say("diego", "**Por pessoa:**\n\n- gasolina: R$ 60\n- pousada: R$ 180\n- mercado: R$ 45\n\nTotal: **R$ 285**");
  c.pin("diego", costs);
  c.say("demo", "Tá ótimo. Faço o pix amanhã cedo.");
}

}  // namespace tolvek::demo
