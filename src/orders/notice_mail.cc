/*
 * Splits a recipient field into separate mails, hands each one to the context's mailer, and
 * returns one combined status. The public routines differ only in how the body is made (given
 * text, a filled template, or text plus the notice footer) and in which settings they use. All of
 * them go through Hand, which calls HandOne once per address. HandOne logs the option line before
 * it checks for a mailer, so the SQL log shows the attempt even when no mailer is attached.
 */
#include "orders/notice_mail.h"

#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "db/db_logs.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

MailStatus HandOne(const Context& ctx, const MailSettings& settings,
                   std::string recipient, const std::string& subject,
                   const std::string& body, bool html) {
  OutgoingMail mail;
  mail.settings = settings;
  mail.recipient = std::move(recipient);
  mail.subject = subject;
  mail.body = body;
  mail.html = html;
  LogSqlNote(ctx, MailOptionLine(settings, mail.recipient, mail.subject, html));
  // Without a mailer, nothing is queued and that address reports kStopped.
  if (ctx.mailer == nullptr) return MailStatus::kStopped;
  return ctx.mailer->Enqueue(std::move(mail));
}

// The mailer refuses and logs each invalid address on its own, so one bad
// address never costs the others their mail.
MailStatus Hand(const Context& ctx, const MailSettings& settings,
                std::string_view recipient, std::string_view subject,
                std::string body, bool html) {
  std::vector<std::string> addresses = SplitRecipients(recipient);
  // A field of separators alone still reaches the mailer, which logs it.
  if (addresses.empty()) addresses.push_back(Trim(recipient));
  const std::string trimmed_subject = Trim(subject);
  // kQueued also stands for "no refusal yet", so only the first non-queued status is kept. Refusal
  // A, then queued, then refusal B gives kQueued; A then B gives A.
  MailStatus first_refusal = MailStatus::kQueued;
  bool any_queued = false;
  for (std::string& address : addresses) {
    MailStatus status =
        HandOne(ctx, settings, std::move(address), trimmed_subject, body, html);
    if (status == MailStatus::kQueued) {
      any_queued = true;
    } else if (first_refusal == MailStatus::kQueued) {
      first_refusal = status;
    }
  }
  return any_queued ? MailStatus::kQueued : first_refusal;
}

MailSettings SettingsOf(const Context& ctx) {
  // Without a settings object, default-constructed mail settings are used.
  if (ctx.inicio == nullptr) return MailSettings();
  return ctx.inicio->Mail();
}

std::string WithFooter(std::string_view body) {
  return std::string(body) + "\r\n\r\n" + kNoticeFooter;
}

}  // namespace

std::vector<std::string> SplitRecipients(std::string_view field) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets the loop read the part after the last separator. "a; b,,c" gives a, b and c, while
  // "a;" gives only a, because the empty last part is dropped.
  while (start <= field.size()) {
    size_t end = field.find_first_of(";,", start);
    if (end == std::string_view::npos) end = field.size();
    std::string part = Trim(field.substr(start, end - start));
    if (!part.empty()) out.push_back(std::move(part));
    start = end + 1;
  }
  return out;
}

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
  // A missing template goes to the mailer's failure log and not the SQL log, and no address is
  // tried.
  if (!ReadMailTemplate(dir, name, &text, &html)) {
    if (ctx.mailer != nullptr) {
      ctx.mailer->LogFailure(
          Trim(recipient), Trim(subject),
          std::string(MailStatusText(MailStatus::kMissingTemplate)) + ": " +
              Trim(name));
    }
    return MailStatus::kMissingTemplate;
  }
  // The filled text becomes the body, and the html flag read from the template file decides its
  // type.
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
  // The settings passed in are used instead of the context's, so values typed in the dialog can be
  // tried before they are saved.
  return Hand(ctx, settings, recipient, "ASUNTO DE PRUEBA",
              WithFooter("ESTO ES UN CORREO DE PRUEBAS"), false);
}

}  // namespace kelmar
