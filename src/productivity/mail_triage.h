#pragma once

// Mail and chat triage: reading mail files, mboxes, chat exports and message objects into
// InboxMessage records, judging each one by fixed keyword and pattern rules, finding deadlines,
// and writing reply skeletons. Pure functions; nothing here reads a clock or a file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/iso_time.h"
#include "core/json.h"
#include "text/regex.h"

namespace yelto {

// One mail or chat message, whatever it was read from.
struct InboxMessage {
    std::string id;
    std::string from;
    std::string to;
    std::string subject;
    std::string body;
    std::optional<ISOTime::Instant> date;
    std::string channel;

    friend bool operator==(const InboxMessage&, const InboxMessage&) = default;
};

// The verdict on one message.
struct TriageResult {
    std::string id;
    std::string from;
    std::string subject;
    std::string category;
    std::int64_t priority = 0;
    bool needsReply = false;
    std::optional<std::string> deadline;
    std::vector<std::string> questions;
    std::vector<std::string> requests;
    std::vector<std::string> reasons;
    std::vector<std::string> warnings;
    std::string summary;
    std::string language;
    std::optional<std::string> draft;

    friend bool operator==(const TriageResult&, const TriageResult&) = default;
};

namespace MailTriage {

// Reading messages.

// Message objects (a JSON array's elements); non-objects and objects without body and subject
// are skipped, generated ids count every element.
std::vector<InboxMessage> messages(const JSONValue::Array& values);
// A chat log in one of three line shapes; lines of one sender in a row form one message.
std::vector<InboxMessage> parseChat(std::string_view text);
// An ISO 8601 date-time with zone, else one of the mail and plain date forms ("en_US_POSIX",
// whole string, zone-less forms in the process's time zone).
std::optional<ISOTime::Instant> parseDate(std::string_view text);
// The name to show for a sender: the part before "<" unquoted, or an address's local part.
std::string displayName(std::string_view from);

// Any input text: a JSON array, an mbox, one mail, a chat log or plain text, in that order.
std::vector<InboxMessage> parse(std::string_view text);
bool looksLikeEML(std::string_view text);
// Whether parse reads the text as an mbox or one mail (so it can take the file's raw bytes).
bool isMailFile(std::string_view text);
InboxMessage parseEML(std::string_view text, std::size_t index);
// The first text/plain part of a multipart body, nested multiparts included (attachments and
// enclosed messages passed over), else its last HTML part without tags; nothing when neither.
std::optional<std::string> plainPart(std::string_view body, std::string_view boundary);
// Quoted-printable bytes as text in a MIME charset (see decodeWords).
std::string decodeQP(std::string_view text, std::string_view charset = "utf-8");
// RFC 2047 "B" and "Q" words decoded in their charsets (EUC-KR and its ks_c_5601-1987 label read
// as CP949; an unknown label as the file decoder detects); broken words stay as written.
std::string decodeWords(std::string_view text);
std::string stripHTML(std::string_view html);

// Deadlines, in local days of the process's time zone.

std::optional<ISOTime::Instant> findDeadline(std::string_view text, ISOTime::Instant base, bool strongOnly);
// Both answers of findDeadline from one reading of the text.
struct Deadlines {
    std::optional<ISOTime::Instant> any;
    std::optional<ISOTime::Instant> strong;
};
Deadlines findDeadlines(std::string_view text, ISOTime::Instant base);
// The date patterns findDeadlines runs, and for a text which of them can give a date there: a
// dated match holds literals (ASCII digits, a word) whose absence skips its pattern.
inline constexpr std::size_t kDeadlinePatterns = 11;
const std::array<Regex, kDeadlinePatterns>& deadlinePatterns();
std::array<bool, kDeadlinePatterns> deadlinePretests(std::string_view text);
// Calendar days from a's local day to b's.
std::int64_t daysBetween(ISOTime::Instant a, ISOTime::Instant b);
// "yyyy-MM-dd" of the local day.
std::string dayString(ISOTime::Instant t);

// Message text analysis.

std::vector<std::string> urls(std::string_view text);
std::int64_t phishHits(std::string_view text);
std::optional<std::string> senderDomain(std::string_view from);
std::optional<std::string> senderMismatch(std::string_view from);
std::string ownText(std::string_view body);
std::vector<std::string> sentences(std::string_view text);
std::vector<std::string> extractQuestions(std::string_view body);
std::vector<std::string> extractRequests(std::string_view body);
std::string summarize(const InboxMessage& message);
// The questions, requests and summary of a message from one split of its own text.
struct MessageText {
    std::vector<std::string> questions;
    std::vector<std::string> requests;
    std::string summary;
};
MessageText readMessageText(const InboxMessage& message);
bool isEnglish(std::string_view text);
// Whether the text names an amount of money ("3,000원", "$ 12", "5 usd").
bool hasAmount(std::string_view text);

// Triage and replies.

TriageResult triage(const InboxMessage& message, const std::vector<std::string>& me,
                    const std::vector<std::string>& vip, ISOTime::Instant now);
std::string draftReply(const InboxMessage& message, const TriageResult& result,
                       const std::optional<std::string>& intent, std::string_view tone);
// "2024-05-03" as "5월 3일"; anything else unchanged.
std::string shortDay(std::string_view day);

// The result object: keys as the field names, deadline and draft left out when absent.
JSONValue toJSON(const TriageResult& result);

}  // namespace MailTriage

}  // namespace yelto
