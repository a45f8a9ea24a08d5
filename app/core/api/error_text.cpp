/*
 * Turns a failure into one sentence a user can read, in Portuguese or English. Two fixed tables do
 * the translating, one keyed by error code and one by the server's exact Portuguese wording.
 * apiErrorText consults them in that order and falls back to the message or a gateway sentence,
 * while the errorText overloads unwrap other kinds of failure and hand an ApiException on to it.
 * The tables are built on first use and only read afterwards.
 */
#include "core/api/error_text.h"

#include "base/task.h"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace tolvek {

namespace {

using ErrorTextPair = std::pair<std::string_view, std::string_view>;  // Portuguese, English

// The keys and texts are views of string literals, which live as long as the program, so the map
// owns no text. Keep new entries as literals: a view of a temporary string would dangle. Each pair
// must hold Portuguese first, since the choice of language is made by position.
const std::unordered_map<std::string_view, ErrorTextPair>& errorCodeTexts() {
  static const std::unordered_map<std::string_view, ErrorTextPair> table = {
      {"M_NETWORK", {"Sem conexão com o servidor", "Can't reach the server"}},
      {"M_LOGGED_OUT", {"Sessão encerrada", "You're signed out"}},
      {"M_UNKNOWN_TOKEN", {"Sua sessão expirou. Entre de novo.", "Your session has expired. Please sign in again."}},
      {"M_MISSING_TOKEN", {"Sua sessão expirou. Entre de novo.", "Your session has expired. Please sign in again."}},
      {"M_LIMIT_EXCEEDED",
       {"Muitas requisições; tente de novo em instantes", "Too many requests. Try again in a moment."}},
      {"M_TOO_LARGE", {"Conteúdo grande demais", "That's too large"}},
      {"M_WEAK_PASSWORD", {"A senha precisa de pelo menos 8 caracteres", "The password needs at least 8 characters"}},
      {"M_USER_IN_USE", {"Este nome de usuário já existe", "That username is already taken"}},
      {"M_INVALID_USERNAME",
       {"Nome de usuário: 3 a 20 caracteres, só letras minúsculas e números",
        "Username: 3 to 20 characters, lowercase letters and numbers only"}},
      {"M_UNRECOGNIZED", {"Endpoint não suportado por este servidor", "This server doesn't support that feature"}},
      {"ZENTOR_INVITE_USED", {"Este código de convite já foi usado", "This invite code has already been used"}},
      {"ZENTOR_INVITE_INVALID", {"Código de convite inválido", "Invalid invite code"}},
      {"ZENTOR_INVITE_REQUIRED", {"Informe o código de convite.", "Enter your invite code."}},
      {"ZENTOR_INVITE_EXPIRED", {"Este link de convite expirou", "This invite link has expired"}},
      {"ZENTOR_INVITE_REVOKED", {"Este link de convite foi revogado", "This invite link was revoked"}},
      {"ZENTOR_INVITE_EXHAUSTED",
       {"Este link de convite atingiu o limite de usos", "This invite link has reached its usage limit"}},
      {"M_EMAIL_IN_USE", {"Este e-mail já está em uso", "This e-mail is already in use"}},
      {"ZENTOR_EMAIL_UNVERIFIED", {"Confirme seu e-mail para continuar", "Confirm your e-mail to continue"}},
      {"ZENTOR_CALL_FULL", {"O canal de voz está cheio", "The voice channel is full"}},
      {"ZENTOR_EMAIL_TOKEN_INVALID", {"Link de confirmação inválido", "Invalid confirmation link"}},
      {"ZENTOR_EMAIL_TOKEN_EXPIRED",
       {"Este link de confirmação expirou. Peça um novo no app.",
        "This confirmation link has expired. Request a new one in the app."}},
      {"ZENTOR_EMAIL_TOKEN_USED", {"Este link já foi usado", "This link has already been used"}},
      {"ZENTOR_ACCOUNT_RESERVED", {"Esta conta ainda não foi ativada.", "This account isn't active yet."}},
      {"ZENTOR_ACCOUNT_ACTIVE",
       {"Esta conta já está ativa. Entre com sua senha.",
        "This account is already active. Sign in with your password."}},
      {"ZENTOR_TOKEN_INVALID", {"Este link expirou ou já foi usado.", "This link has expired or was already used."}},
      {"ZENTOR_MEDIA_EXPIRED",
       {"Este arquivo expirou e foi apagado do servidor", "This file expired and was deleted from the server"}},
  };
  return table;
}

// The homeserver words its messages in Portuguese; English users get them translated.
const std::unordered_map<std::string_view, ErrorTextPair>& errorServerTexts() {
  // The key must equal the server's message exactly, accents and punctuation included; a message
  // reworded on the server no longer matches and is shown untranslated. The Portuguese side may
  // differ from its key: "Informe o usuário" is shown as "Informe o nome de usuário".
  static const std::unordered_map<std::string_view, ErrorTextPair> table = {
      {"Usuário ou senha incorretos", {"Usuário ou senha incorretos", "Wrong username or password"}},
      {"O cadastro está fechado neste servidor",
       {"O cadastro está fechado neste servidor", "Sign-ups are closed on this server"}},
      {"Informe o usuário", {"Informe o nome de usuário", "Enter a username"}},
      {"Informe o nome de usuário", {"Informe o nome de usuário", "Enter a username"}},
      {"Informe a senha", {"Informe a senha", "Enter a password"}},
      {"Informe o e-mail", {"Informe o e-mail", "Enter your e-mail"}},
      {"E-mail inválido", {"E-mail inválido", "Invalid e-mail address"}},
      {"Token de login inválido ou expirado",
       {"O link de entrada expirou. Entre com usuário e senha.",
        "The sign-in link has expired. Sign in with your username and password."}},
      {"Nenhum e-mail aguardando confirmação",
       {"Nenhum e-mail aguardando confirmação", "No e-mail is waiting for confirmation"}},
      {"Sala não encontrada", {"Sala não encontrada", "Conversation not found"}},
      {"Você não está nesta sala", {"Você não está nesta sala", "You're not in this conversation"}},
      {"Mídia não encontrada", {"Mídia não encontrada", "Media not found"}},
      {"Arquivo vazio", {"Arquivo vazio", "The file is empty"}},
      {"Uma das pessoas convidadas não existe",
       {"Uma das pessoas convidadas não existe", "One of the invited people doesn't exist"}},
      {"Convites demais de uma vez", {"Convites demais de uma vez", "Too many invites at once"}},
      {"Usuário não encontrado", {"Usuário não encontrado", "User not found"}},
      {"Evento não encontrado", {"Evento não encontrado", "Message not found"}},
      {"Sem permissão para apagar esta mensagem",
       {"Sem permissão para apagar esta mensagem", "You don't have permission to delete this message"}},
      {"Este servidor não tem voz configurada",
       {"Este servidor não tem voz configurada", "Voice isn't set up on this server"}},
      {"Erro interno", {"Erro interno", "Something went wrong on the server"}},
  };
  return table;
}

}  // namespace

// The code is tried before the message because one code covers many wordings. With the unlisted
// code "M_FORBIDDEN" and the message "Usuário ou senha incorretos", the first table misses, the
// second one hits, and an English user reads "Wrong username or password".
std::string apiErrorText(const ApiException& e, std::optional<AppLocale> lang) {
  // Any resolved locale other than "pt" gets the English text.
  const bool pt = resolveAppLocale(lang.value_or(L10n::choice)) == "pt";
  auto pick = [pt](const ErrorTextPair& p) { return std::string(pt ? p.first : p.second); };
  if (auto it = errorCodeTexts().find(e.errcode); it != errorCodeTexts().end()) return pick(it->second);
  if (auto it = errorServerTexts().find(e.message); it != errorServerTexts().end()) return pick(it->second);
  // A proper Matrix error keeps the server's own words.
  if (e.body && e.body->is_object()) {
    // This has to come before the status check. A 503 whose JSON body carries an unlisted errcode
    // shows the server's message; a 503 without such a body gets the gateway sentence below. An
    // errcode of null counts as missing.
    const Json* code = field(*e.body, "errcode");
    if (code && !code->is_null()) return e.message;
  }
  // These statuses usually come from a proxy in front of the server, whose message would mean
  // little to a user. Other statuses, such as 500, fall through to the message.
  if (e.status == 502 || e.status == 503 || e.status == 504) {
    return pt ? "O servidor está fora do ar agora. Tente de novo em instantes."
              : "The server is down right now. Try again in a moment.";
  }
  return e.message;
}

std::string errorText(const std::exception& e, std::optional<AppLocale> lang) {
  // The cast looks at the dynamic type, so an ApiException caught as a plain std::exception still
  // gets its translated sentence.
  if (auto* api = dynamic_cast<const ApiException*>(&e)) return apiErrorText(*api, lang);
  return e.what();
}

std::string errorText(std::exception_ptr e, std::optional<AppLocale> lang) {
  // A null pointer means there was no failure and gives an empty text. It must be caught here, as
  // rethrowing a null exception_ptr is undefined behaviour.
  if (!e) return {};
  try {
    // Rethrowing is the way to reach the object behind an exception_ptr. The first handler passes
    // it to the overload above; the second takes thrown values that don't derive from
    // std::exception, which have no what().
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return errorText(ex, lang);
  } catch (...) {
    return describeException(e);
  }
}

// No language is passed, so the text follows the choice at the time of the call, not at the time
// of the throw.
std::string ApiException::toString() const { return apiErrorText(*this); }

ApiException signedOutError() {
  // A named code: GCC 12 warns falsely about the concatenation in ApiException when the literal is
  // passed in directly.
  static const std::string kCode = "M_LOGGED_OUT";
  // Status 0 stands for a failure without an HTTP answer. The message is fixed in the language of
  // this moment, but apiErrorText finds the code in its table, so a later change of language still
  // shows the right sentence.
  return ApiException(0, kCode, tr("Sessão encerrada", "You're signed out"));
}

}  // namespace tolvek
