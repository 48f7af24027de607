#include "orders/notice_mail.h"

#include "core/settings.h"
#include "db/db_logs.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

MailStatus Hand(const Context& ctx, const MailSettings& settings,
                std::string_view recipient, std::string_view subject,
                std::string body, bool html) {
  OutgoingMail mail;
  mail.settings = settings;
  mail.recipient = Trim(recipient);
  mail.subject = Trim(subject);
  mail.body = std::move(body);
  mail.html = html;
  LogSqlNote(ctx, MailOptionLine(settings, mail.recipient, mail.subject, html));
  if (ctx.mailer == nullptr) return MailStatus::kStopped;
  return ctx.mailer->Enqueue(std::move(mail));
}

MailSettings SettingsOf(const Context& ctx) {
  if (ctx.inicio == nullptr) return MailSettings();
  return ctx.inicio->Mail();
}

std::string WithFooter(std::string_view body) {
  return std::string(body) + "\r\n\r\n" + kNoticeFooter;
}

}  // namespace

MailStatus ENVIACORREO(const Context& ctx, std::string_view recipient,
                       std::string_view subject, std::string_view body) {
  return Hand(ctx, SettingsOf(ctx), recipient, subject, std::string(body),
              false);
}

MailStatus ENVIACORREO(const Context& ctx, std::string_view recipient,
                       std::string_view subject, const TemplatePairs& pairs,
                       std::string_view name) {
  std::string text;
  bool html = false;
  std::string dir = ctx.inicio != nullptr ? ctx.inicio->cDir : std::string();
  if (!ReadMailTemplate(dir, name, &text, &html)) {
    if (ctx.mailer != nullptr) {
      ctx.mailer->LogFailure(
          Trim(recipient), Trim(subject),
          std::string(MailStatusText(MailStatus::kMissingTemplate)) + ": " +
              Trim(name));
    }
    return MailStatus::kMissingTemplate;
  }
  return Hand(ctx, SettingsOf(ctx), recipient, subject,
              APPLYTEMPLATE(text, pairs, html), html);
}

MailStatus ENVIARCORREOAVISOBLAT(const Context& ctx, std::string_view recipient,
                                 std::string_view subject,
                                 std::string_view body) {
  return Hand(ctx, SettingsOf(ctx), recipient, subject, WithFooter(body),
              false);
}

MailStatus SendTestMail(const Context& ctx, const MailSettings& settings,
                        std::string_view recipient) {
  return Hand(ctx, settings, recipient, "ASUNTO DE PRUEBA",
              WithFooter("ESTO ES UN CORREO DE PRUEBAS"), false);
}

}  // namespace kelmar
