/*
 * Checks how an API error becomes a sentence for the user in Portuguese or English. Two tables
 * drive the first tests, one keyed by errcode and one by the server's own message; each row is put
 * into an ApiException and looked up through apiErrorText in both locales. The later tests fix
 * which rule wins when several could apply, that the language is read at the time of the call, and
 * what errorText gives for exceptions of other kinds. L10n::choice is global state, so the test
 * that changes it also puts it back.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.h"
#include "core/api/error_text.h"

namespace tolvek {
namespace {

// One row of expected texts. The key is an errcode in kCodes but a whole server message in
// kServerMessages, so one struct serves both lookups.
struct TextRow {
  const char* key;
  const char* pt;
  const char* en;
};

// Errors whose text depends on the errcode alone. Two codes may share a text, as M_UNKNOWN_TOKEN
// and M_MISSING_TOKEN do. Whole strings are compared, so a changed full stop in the product's text
// must be changed here too.
const TextRow kCodes[] = {
    {"M_NETWORK", "Sem conexão com o servidor", "Can't reach the server"},
    {"M_LOGGED_OUT", "Sessão encerrada", "You're signed out"},
    {"M_UNKNOWN_TOKEN", "Sua sessão expirou. Entre de novo.", "Your session has expired. Please sign in again."},
    {"M_MISSING_TOKEN", "Sua sessão expirou. Entre de novo.", "Your session has expired. Please sign in again."},
    {"M_LIMIT_EXCEEDED", "Muitas requisições; tente de novo em instantes", "Too many requests. Try again in a moment."},
    {"M_TOO_LARGE", "Conteúdo grande demais", "That's too large"},
    {"M_WEAK_PASSWORD", "A senha precisa de pelo menos 8 caracteres", "The password needs at least 8 characters"},
    {"M_USER_IN_USE", "Este nome de usuário já existe", "That username is already taken"},
    {"M_INVALID_USERNAME", "Nome de usuário: 3 a 20 caracteres, só letras minúsculas e números",
     "Username: 3 to 20 characters, lowercase letters and numbers only"},
    {"M_UNRECOGNIZED", "Endpoint não suportado por este servidor", "This server doesn't support that feature"},
    {"ZENTOR_INVITE_USED", "Este código de convite já foi usado", "This invite code has already been used"},
    {"ZENTOR_INVITE_INVALID", "Código de convite inválido", "Invalid invite code"},
    {"ZENTOR_INVITE_REQUIRED", "Informe o código de convite.", "Enter your invite code."},
    {"ZENTOR_INVITE_EXPIRED", "Este link de convite expirou", "This invite link has expired"},
    {"ZENTOR_INVITE_REVOKED", "Este link de convite foi revogado", "This invite link was revoked"},
    {"ZENTOR_INVITE_EXHAUSTED", "Este link de convite atingiu o limite de usos",
     "This invite link has reached its usage limit"},
    {"M_EMAIL_IN_USE", "Este e-mail já está em uso", "This e-mail is already in use"},
    {"ZENTOR_EMAIL_UNVERIFIED", "Confirme seu e-mail para continuar", "Confirm your e-mail to continue"},
    {"ZENTOR_CALL_FULL", "O canal de voz está cheio", "The voice channel is full"},
    {"ZENTOR_EMAIL_TOKEN_INVALID", "Link de confirmação inválido", "Invalid confirmation link"},
    {"ZENTOR_EMAIL_TOKEN_EXPIRED", "Este link de confirmação expirou. Peça um novo no app.",
     "This confirmation link has expired. Request a new one in the app."},
    {"ZENTOR_EMAIL_TOKEN_USED", "Este link já foi usado", "This link has already been used"},
    {"ZENTOR_ACCOUNT_RESERVED", "Esta conta ainda não foi ativada.", "This account isn't active yet."},
    {"ZENTOR_ACCOUNT_ACTIVE", "Esta conta já está ativa. Entre com sua senha.",
     "This account is already active. Sign in with your password."},
    {"ZENTOR_TOKEN_INVALID", "Este link expirou ou já foi usado.", "This link has expired or was already used."},
    {"ZENTOR_MEDIA_EXPIRED", "Este arquivo expirou e foi apagado do servidor",
     "This file expired and was deleted from the server"},
};

// Errors told apart by their message, because the code they come with has no text of its own. The
// key is the Portuguese sentence the server sends, and the text shown in Portuguese may still
// differ from it: "Informe o usuário" becomes "Informe o nome de usuário".
const TextRow kServerMessages[] = {
    {"Usuário ou senha incorretos", "Usuário ou senha incorretos", "Wrong username or password"},
    {"O cadastro está fechado neste servidor", "O cadastro está fechado neste servidor",
     "Sign-ups are closed on this server"},
    {"Informe o usuário", "Informe o nome de usuário", "Enter a username"},
    {"Informe o nome de usuário", "Informe o nome de usuário", "Enter a username"},
    {"Informe a senha", "Informe a senha", "Enter a password"},
    {"Informe o e-mail", "Informe o e-mail", "Enter your e-mail"},
    {"E-mail inválido", "E-mail inválido", "Invalid e-mail address"},
    {"Token de login inválido ou expirado", "O link de entrada expirou. Entre com usuário e senha.",
     "The sign-in link has expired. Sign in with your username and password."},
    {"Nenhum e-mail aguardando confirmação", "Nenhum e-mail aguardando confirmação",
     "No e-mail is waiting for confirmation"},
    {"Sala não encontrada", "Sala não encontrada", "Conversation not found"},
    {"Você não está nesta sala", "Você não está nesta sala", "You're not in this conversation"},
    {"Mídia não encontrada", "Mídia não encontrada", "Media not found"},
    {"Arquivo vazio", "Arquivo vazio", "The file is empty"},
    {"Uma das pessoas convidadas não existe", "Uma das pessoas convidadas não existe",
     "One of the invited people doesn't exist"},
    {"Convites demais de uma vez", "Convites demais de uma vez", "Too many invites at once"},
    {"Usuário não encontrado", "Usuário não encontrado", "User not found"},
    {"Evento não encontrado", "Evento não encontrado", "Message not found"},
    {"Sem permissão para apagar esta mensagem", "Sem permissão para apagar esta mensagem",
     "You don't have permission to delete this message"},
    {"Este servidor não tem voz configurada", "Este servidor não tem voz configurada",
     "Voice isn't set up on this server"},
    {"Erro interno", "Erro interno", "Something went wrong on the server"},
};

// Builds an error as a server would answer it, with the code and message both in the exception's
// fields and in the JSON body. The body matters: an errcode found there is what keeps a 503 from
// getting the gateway text.
ApiException serverError(int status, const std::string& errcode, const std::string& message) {
  return ApiException(status, errcode, message, Json(JsonObject{{"errcode", errcode}, {"error", message}}));
}

TEST(ErrorText, EveryKnownCodeInBothLanguages_WhateverTheMessage) {
  for (const auto& row : kCodes) {
    // The message is in neither table, so a code without a text would give "Some server words" and
    // fail under its own key.
    ApiException e = serverError(400, row.key, "Some server words");
    EXPECT_EQ(apiErrorText(e, AppLocale::pt), row.pt) << row.key;
    EXPECT_EQ(apiErrorText(e, AppLocale::en), row.en) << row.key;
  }
}

TEST(ErrorText, EveryKnownServerMessageTranslated) {
  for (const auto& row : kServerMessages) {
    // M_FORBIDDEN has no row in kCodes, so the lookup has to go on to the message.
    ApiException e = serverError(403, "M_FORBIDDEN", row.key);
    EXPECT_EQ(apiErrorText(e, AppLocale::pt), row.pt) << row.key;
    EXPECT_EQ(apiErrorText(e, AppLocale::en), row.en) << row.key;
    // Exact comparison only.
    ApiException shouted = serverError(403, "M_FORBIDDEN", std::string(row.key) + "!");
    // One extra character is enough to miss the table, and the Portuguese sentence then comes back
    // unchanged even for an English reader.
    EXPECT_EQ(apiErrorText(shouted, AppLocale::en), std::string(row.key) + "!");
  }
}

TEST(ErrorText, OrderOfTheRules) {
  const std::string gatewayEn = "The server is down right now. Try again in a moment.";
  const std::string gatewayPt = "O servidor está fora do ar agora. Tente de novo em instantes.";
  // A known code wins over a known message.
  EXPECT_EQ(apiErrorText(serverError(429, "M_LIMIT_EXCEEDED", "Sala não encontrada"), AppLocale::en),
            "Too many requests. Try again in a moment.");
  // A proper Matrix error keeps the server's words, even behind a gateway status.
  EXPECT_EQ(apiErrorText(serverError(503, "M_SOMETHING", "Maintenance until noon"), AppLocale::en),
            "Maintenance until noon");
  // Without a Matrix error body, 502-504 give the gateway text; other statuses the message.
  for (int status : {502, 503, 504}) {
    // The exception's errcode field says M_UNKNOWN, but the body is an empty object. The gateway
    // rule goes by the body, so the field does not keep the message "Erro 502" on the screen.
    ApiException html(status, "M_UNKNOWN", "Erro " + std::to_string(status), Json(JsonObject{}));
    EXPECT_EQ(apiErrorText(html, AppLocale::en), gatewayEn) << status;
    EXPECT_EQ(apiErrorText(html, AppLocale::pt), gatewayPt) << status;
  }
  EXPECT_EQ(apiErrorText(ApiException(500, "M_UNKNOWN", "Error 500", Json(JsonObject{})), AppLocale::en), "Error 500");
  // An errcode member that is null counts as absent.
  ApiException nullCode(502, "M_UNKNOWN", "x", Json(JsonObject{{"errcode", nullptr}}));
  // Had the null counted as a code, the result would be the message "x".
  EXPECT_EQ(apiErrorText(nullCode, AppLocale::en), gatewayEn);
  // A client-made exception without body and an unknown code gives its message.
  EXPECT_EQ(apiErrorText(ApiException(0, "M_CUSTOM", "Our own words"), AppLocale::en), "Our own words");
  // A missing body is treated like an empty one: status 502 decides, and the unlisted M_CUSTOM
  // does not save the message. The line before has the same code with status 0 and keeps its
  // words.
  EXPECT_EQ(apiErrorText(ApiException(502, "M_CUSTOM", "No body at all"), AppLocale::en), gatewayEn);
}

// The text is worked out when it is asked for, not when the exception is made: the same e gives
// Portuguese and then English after nothing but the choice has changed.
TEST(ErrorText, FollowsTheCurrentChoiceAtEachCall) {
  ApiException e = serverError(0, "M_NETWORK", "whatever");
  // Saved for the last line of the test, since tests run later in this process would otherwise see
  // English. The checks between are EXPECT, which do not leave the test, so a failed one still
  // reaches the restore.
  const AppLocale before = L10n::choice;
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(e.toString(), "Sem conexão com o servidor");
  EXPECT_EQ(errorText(e), "Sem conexão com o servidor");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(e.toString(), "Can't reach the server");
  // An exception_ptr gives the same text as the exception it holds.
  EXPECT_EQ(errorText(std::make_exception_ptr(e)), "Can't reach the server");
  L10n::choice = before;
}

TEST(ErrorText, OtherErrorsGiveTheirOwnStringForm) {
  try {
    // This read has to throw; FAIL() is reached only if it returns.
    readFileNow("/nonexistent/tolvek/file");
    FAIL() << "expected a file error";
  } catch (const FileError& e) {
    EXPECT_EQ(errorText(e, AppLocale::en), e.what());
    // The current exception exists only while this handler runs. After it the pointer would be
    // null, which is the case of the last check.
    EXPECT_EQ(errorText(std::current_exception(), AppLocale::en), e.what());
  }
  // An int has no what() to show, so a fixed text stands in.
  EXPECT_EQ(errorText(std::make_exception_ptr(42)), "unknown error");
  // Null means that there is no error, hence no text. It must be told apart before any rethrow,
  // because rethrowing a null exception_ptr is undefined.
  EXPECT_EQ(errorText(std::exception_ptr()), "");
}

}  // namespace
}  // namespace tolvek
