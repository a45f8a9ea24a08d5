// The texts object: which language a text pair shows, the locale the formatters use, and the
// texts that depend on a count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvek {

// One of exactly two kinds, AppLocalizationsPt and AppLocalizationsEn; the kind alone decides
// which text of a pair is shown. Objects hold no state besides their locale name, so the two
// process-wide instances that lookupAppLocalizations hands out are all there ever is.
class AppLocalizations {
 public:
  virtual ~AppLocalizations() = default;
  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;

  // "pt" or "en": the locale the date and number formatters are given.
  const std::string localeName;

  // True exactly when this is the Portuguese texts object.
  bool isPt() const;
  // The text of a pair in this object's language.
  std::string tr(std::string_view pt, std::string_view en) const { return std::string(isPt() ? pt : en); }

  // "{n} new messages since {since}".
  virtual std::string chatUnreadSince(int64_t count, std::string_view since) const = 0;
  // "{a}, {b} and {n} others are typing…"; count is the number of further typing users (1 or more).
  virtual std::string typingLineMany(std::string_view first, std::string_view second, int64_t count) const = 0;
  // "{n} people selected".
  virtual std::string groupSelectedCount(int64_t count) const = 0;
  // "{n} members".
  virtual std::string chatParticipantCount(int64_t count) const = 0;

 protected:
  explicit AppLocalizations(std::string localeName) : localeName(std::move(localeName)) {}
};

class AppLocalizationsPt final : public AppLocalizations {
 public:
  AppLocalizationsPt() : AppLocalizations("pt") {}
  std::string chatUnreadSince(int64_t count, std::string_view since) const override;
  std::string typingLineMany(std::string_view first, std::string_view second, int64_t count) const override;
  std::string groupSelectedCount(int64_t count) const override;
  std::string chatParticipantCount(int64_t count) const override;
};

class AppLocalizationsEn final : public AppLocalizations {
 public:
  AppLocalizationsEn() : AppLocalizations("en") {}
  std::string chatUnreadSince(int64_t count, std::string_view since) const override;
  std::string typingLineMany(std::string_view first, std::string_view second, int64_t count) const override;
  std::string groupSelectedCount(int64_t count) const override;
  std::string chatParticipantCount(int64_t count) const override;
};

// AppLocalizationsEn for the language "en", AppLocalizationsPt for "pt" (region, script and
// encoding are ignored: "en_GB.UTF-8" is English); throws std::invalid_argument naming the locale
// for any other language.
const AppLocalizations& lookupAppLocalizations(std::string_view locale);
// The texts object for any locale: Portuguese unless the locale is English.
const AppLocalizations& l10nFor(std::string_view locale);

}  // namespace tolvek
