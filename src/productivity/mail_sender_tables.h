#pragma once

#include <array>
#include <span>
#include <string_view>

// The mail triage's sender tables, generated from data/mail_senders.tsv, in table order.
namespace yelto::MailSenderTables {

// brand keyword (lower case), fragment of a genuine sender domain
std::span<const std::array<std::string_view, 2>> brands();
// free personal-mail service names and domains
std::span<const std::array<std::string_view, 1>> freeMail();
// link-shortening service domains and names
std::span<const std::array<std::string_view, 1>> linkShorteners();

}  // namespace yelto::MailSenderTables
