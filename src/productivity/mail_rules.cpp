// The triage rules: phishing signals, flags, category, priority and the reply skeleton of one
// message, every decision a fixed keyword or pattern rule.

#include <algorithm>
#include <optional>

#include "core/strings.h"
#include "productivity/mail_sender_tables.h"
#include "productivity/mail_text.h"
#include "productivity/mail_triage.h"

namespace yelto::MailTriage {

using namespace MailText;

namespace {

struct Category {
    std::string_view name;
    std::int64_t base;
};

constexpr Category kCategories[] = {{"urgent", 85}, {"phishing", 70}, {"action", 60},
                                    {"meeting", 55}, {"payment", 50},  {"reply", 45},
                                    {"fyi", 20},     {"notification", 10}, {"newsletter", 5}};

std::int64_t basePriority(std::string_view category) {
    for (const Category& c : kCategories)
        if (c.name == category) return c.base;
    return 0;
}

std::string alternation(std::span<const std::array<std::string_view, 1>> rows) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty()) out += '|';
        out += regexEscaped(row[0]);
    }
    return out;
}

// The host of an http or https link: between "//" and the first "/", "?" or "#", without user
// information and port; none when empty.
std::optional<std::string> linkHost(std::string_view link) {
    const std::size_t scheme = link.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view authority = link.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (startsWith(authority, "[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        authority = authority.substr(1, close - 1);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return std::nullopt;
    return Unicode::toLower(authority);
}

// "https?://[^/]*(verify|auth|login|renew)[^/]*\." (any case) in linear time: in the part of a
// link after each scheme and before the next "/", a keyword with a "." somewhere after it.
bool verificationLink(std::string_view link) {
    static constexpr std::string_view words[] = {"verify", "auth", "login", "renew"};
    const std::string lower = Unicode::toLower(link);
    const std::string_view s = lower;
    for (std::size_t at = s.find("http"); at != std::string_view::npos; at = s.find("http", at + 1)) {
        std::size_t j = at + 4;
        if (j < s.size() && s[j] == 's') ++j;
        if (s.substr(j, 3) != "://") continue;
        j += 3;
        const std::size_t slash = s.find('/', j);
        const std::string_view segment = s.substr(j, slash == std::string_view::npos ? slash : slash - j);
        const std::size_t lastDot = segment.rfind('.');
        if (lastDot == std::string_view::npos) continue;
        for (std::string_view word : words) {
            const std::size_t hit = segment.find(word);
            if (hit != std::string_view::npos && hit + word.size() <= lastDot) return true;
        }
    }
    return false;
}

bool containsAny(const std::vector<std::string>& entries, std::string_view lowerText) {
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
        return !entry.empty() && contains(lowerText, Unicode::toLower(entry));
    });
}

}  // namespace

TriageResult triage(const InboxMessage& message, const std::vector<std::string>& me,
                    const std::vector<std::string>& vip, ISOTime::Instant now) {
    static const Rule timePressure(
        R"(24시간|48시간|오늘\s?안에|지금\s?바로|바로\s?회신|즉시|today|before .{0,20}today|immediately|)"
        R"(within \d+ hours|곧 (정지|삭제)|미확인 시|failure to)",
        {"시간", "오늘", "바로", "즉시", "today", "immediately", "within", "곧", "미확인", "failure to"});
    static const Rule threat(
        R"(정지될|정지됩|중단됩|차단됩|압류|가산금|법적\s?(조치|절차)|만료됩|삭제됩|suspend|terminated|legal action)",
        {"정지", "중단됩", "차단됩", "압류", "가산금", "법적", "만료됩", "삭제됩", "suspend", "terminated", "legal action"});
    static const Rule secrecy(
        R"((다른\s?(직원|사람)|아무)(한테|에게)도?\s?(아직\s?)?(말하지|알리지)|비밀로|keep this (between|confidential|quiet))",
        {"말하지", "알리지", "비밀로", "keep this"});
    static const Rule credentials(
        R"((비밀번호|password|핀\s?번호|인증서|계좌\s?번호|카드\s?번호)[^.\n]{0,15}(입력|보내|전송|확인해|재인증)|재인증)",
        {"입력", "보내", "전송", "확인해", "재인증"});
    static const Regex baitDomain =
        rule(R"((verify|secure|auth|login|renew|account|check|update)[-.]|[-.](verify|secure|auth|login))");
    static const Regex executive = rule("대표|사장|회장|ceo|이사");
    static const Regex freeMail = rule(alternation(MailSenderTables::freeMail()));
    static const Regex suspicious = rule(R"(https?://\d{1,3}(\.\d{1,3}){3}|)" +
                                         alternation(MailSenderTables::linkShorteners()) + R"(|\.zip/|\.xyz/|\.top/|@)");
    static const Rule executable(
        R"(\.(exe|scr|js|vbs|iso|html?)\b.{0,20}(첨부|attach)|(첨부|attach).{0,30}\.(exe|scr|js|vbs|iso)\b)",
        {"첨부", "attach"});
    static const Rule newsletterText(
        R"(unsubscribe|수신\s?거부|구독\s?(취소|해지)|\(광고\)|\[광고\]|newsletter|뉴스레터|view (this|it) in (your )?browser)",
        {"unsubscribe", "수신", "구독", "광고", "newsletter", "뉴스레터", "view"});
    static const Regex newsletterSender =
        rule(R"((digest|newsletter|news|editorial|editors?|updates|marketing|weekly|letter|promo|hello|info)@)");
    static const Regex newsletterSubject = rule(
        R"(제\s?\d+\s?호|issue\s?#?\d+|\bissue\s?:|monthly|웨비나|webinar|weekly|위클리|뉴스레터|newsletter|edition|레터)");
    static const Rule sharing(
        R"(\[공유\]|공유\s?드립니다|공유드려요|공유합니다|참고\s?(하시기|해\s?주시기|차|용으로|바랍니다)|참고로|fyi|)"
        R"(for your information|안내\s?드립니다)",
        {"공유", "참고", "fyi", "for your information", "안내"});
    static const Rule invoiceWords(
        R"(청구서|세금\s?계산서|견적서|대금|잔금|송금|입금|invoice|receipt|영수증|미납|연체|납부|등록금|고지서|가상계좌|)"
        R"(reimburse|disbursement|total due|amount due|usage statement|billing)",
        {"청구서", "계산서", "견적서", "대금", "잔금", "송금", "입금", "invoice", "receipt", "영수증", "미납", "연체", "납부",
         "등록금", "고지서", "가상계좌", "reimburse", "disbursement", "total due", "amount due", "usage statement",
         "billing"});
    static const Rule paymentWords("결제|청구|정산|payment|charge", {"결제", "청구", "정산", "payment", "charge"});
    static const Regex automatedSender = rule(
        R"(no-?reply|do-?not-?reply|noreply|notifications?@|alerts?@|auto(mated)?@|system@|bot@|ci@|backup|monitor|)"
        R"(mailer-daemon|알림)");
    static const Rule automatedWording(
        R"(알림|자동 발송|자동으로 발송|회신하지 마|do not reply|this is an automated|has been (shipped|delivered)|)"
        R"(배송(이)? (시작|완료)|로그인 알림|verification code|인증번호|\[완료\]|완료되었습니다|)"
        R"(has (completed|succeeded|failed)|build (passed|failed)|all checks have passed)",
        {"알림", "발송", "회신하지 마", "do not reply", "this is an automated", "has", "배송", "verification code",
         "인증번호", "완료", "build", "all checks have passed"});
    static const Rule urgency(
        R"(긴급|급합니다|급히|급하게|시급|asap|urgent|immediately|즉시|오늘\s?(중|안|까지)|)"
        R"(오늘\s?(오전|오후|밤|저녁|낮|퇴근)[^.\n]{0,12}(까지|전)|빠듯|지금\s?바로|eod|end of (the )?day)",
        {"급", "asap", "urgent", "immediately", "즉시", "오늘", "빠듯", "지금", "eod", "end of"});
    static const Rule meetingWords(
        R"(회의\s?(일정|시간|잡|소집|초대|참석|변경|하실|할까|가능|실)|회의를|미팅|일정\s?(조율|잡|맞|변경|가능)|)"
        R"(일정을\s?(잡|조율|맞)|meeting|zoom|teams|구글 ?밋|google meet|참석|가능하신 (시간|날짜)|시간 (괜찮|되시)|)"
        R"(are you available|reschedul|invit(e|ation)|kick-?off|\bsync\b|stand-?up|conference room|회의실|캘린더|)"
        R"(calendar|(회의|미팅|세미나|심사|면담|평가|설명회)\s?(링크|접속|입장)|(온라인|화상|비대면)\s?(회의|심사|미팅|면접)|)"
        R"(moved .{0,40} to (mon|tue|wed|thu|fri))",
        {"회의", "미팅", "일정", "meeting", "zoom", "teams", "밋", "google meet", "참석", "가능하신", "시간", "are you available",
         "reschedul", "invit", "kick", "sync", "stand", "conference room", "캘린더", "calendar", "링크", "접속", "입장",
         "심사", "면접", "moved"});

    const std::string text = message.subject + "\n" + message.body;
    const RegexSubject subject(text);
    const std::string folded = Unicode::foldCase(text);
    const std::string lowerFrom = Unicode::toLower(message.from);
    const RegexSubject fromSubject(lowerFrom);
    const std::optional<std::string> domain = senderDomain(message.from);

    // Phishing signals.
    std::int64_t score = 0;
    std::vector<std::string> warnings;
    auto warn = [&](std::string warning, std::int64_t points) {
        warnings.push_back(std::move(warning));
        score += points;
    };
    const std::int64_t hits = phishHits(text);
    if (hits >= 1) {
        warnings.emplace_back("계정·돈을 요구하는 말");
        score = std::min<std::int64_t>(hits, 2);
    }
    const bool pressure = timePressure.found(subject, folded);
    if (pressure) warn("시간 압박", 1);
    const std::vector<std::string> links = urls(message.body);
    if (!links.empty()) {
        if (hits >= 1) warn("링크 클릭 유도", 1);
        if ((hits >= 1 || pressure) && domain) {
            for (const std::string& link : links) {
                const std::optional<std::string> host = linkHost(link);
                if (!host) continue;
                if (!host->ends_with(*domain) && !domain->ends_with(*host)) {
                    warn("링크 주소가 발신 도메인과 다름", 1);
                    break;
                }
            }
        }
    }
    const bool threatened = threat.found(subject, folded);
    if (threatened && (!links.empty() || hits >= 1)) warn("정지·압류 위협", 1);
    if (secrecy.found(subject, folded)) warn("비밀 유지 요구", 1);
    if (!links.empty() && credentials.found(subject, folded)) warn("링크에서 비밀번호 입력 요구", 1);
    if (domain && (hits >= 1 || threatened)) {
        const bool bait = found(baitDomain, *domain) || std::any_of(links.begin(), links.end(), verificationLink);
        if (bait) warn("확인·인증을 내세운 주소", 1);
    }
    if (const std::size_t lt = message.from.find('<'); lt != std::string::npos && hits >= 1) {
        if (found(executive, std::string_view(message.from).substr(0, lt)) && found(freeMail, fromSubject))
            warn("임원 이름에 개인 메일 주소", 1);
    }
    if (std::optional<std::string> mismatch = senderMismatch(message.from)) warn(std::move(*mismatch), 2);
    for (const std::string& link : links) {
        if (found(suspicious, link)) {
            warn("수상한 주소", 1);
            break;
        }
    }
    if (executable.found(subject, folded)) warn("실행 파일 첨부", 1);

    // Contents.
    MessageText read = readMessageText(message);
    const std::vector<std::string>& questions = read.questions;
    const std::vector<std::string>& requests = read.requests;
    const ISOTime::Instant base = message.date.value_or(now);
    // Urgency and deadlines are the writer's own words: not a quoted mail, a signature or a patch.
    const std::string own = message.subject + "\n" + ownText(message.body);
    const RegexSubject ownSubject(own);
    const std::string ownFolded = Unicode::foldCase(own);
    const Deadlines deadlines = findDeadlines(own, base);
    const std::optional<ISOTime::Instant>& deadline = deadlines.any;
    const std::optional<ISOTime::Instant>& strongDeadline = deadlines.strong;

    // Flags.
    const bool newsletter = newsletterText.found(subject, folded) || found(newsletterSender, fromSubject) ||
                            found(newsletterSubject, message.subject);
    const bool shared = sharing.found(subject, folded);
    const bool invoice = invoiceWords.found(subject, folded);
    const bool amount = hasAmount(text);
    const bool payment = invoice || (amount && paymentWords.found(subject, folded));
    const bool automatedFrom = found(automatedSender, fromSubject);
    const bool automatedText = automatedWording.found(subject, folded);
    const bool urgent = urgency.found(ownSubject, ownFolded);
    const bool meeting = meetingWords.found(subject, folded);
    const bool important = containsAny(vip, lowerFrom);
    const bool toMe = containsAny(me, Unicode::toLower(message.to)) || containsAny(me, Unicode::toLower(text));

    TriageResult r;
    r.id = message.id;
    r.from = message.from;
    r.subject = message.subject;
    const bool asks = !questions.empty() || !requests.empty();
    auto decide = [&](std::string_view category, std::string reason) {
        r.category = std::string(category);
        if (!reason.empty()) r.reasons.push_back(std::move(reason));
    };
    if (score >= 3) decide("phishing", "피싱 신호 " + std::to_string(score) + "개");
    else if (newsletter) decide("newsletter", "수신 거부 문구");
    else if (automatedFrom) decide("notification", "자동 발신 주소");
    else if (automatedText && !asks) decide("notification", "자동 알림 문구");
    else if (invoice && amount && !urgent) decide("payment", "금액이 적힌 결제·청구");
    else if (shared && !asks && !urgent) decide("fyi", "공유·안내");
    else if (urgent) decide("urgent", "긴급 표현");
    else if (strongDeadline && daysBetween(now, *strongDeadline) < 2 && !requests.empty()) decide("urgent", "마감 임박");
    else if (payment) decide("payment", "결제·청구");
    else if (meeting) decide("meeting", "일정·회의");
    else if (!requests.empty()) decide("action", "요청 " + std::to_string(requests.size()) + "건");
    else if (!questions.empty()) decide("reply", "질문 " + std::to_string(questions.size()) + "개");
    else decide("fyi", "");

    std::int64_t priority = basePriority(r.category);
    if (important) {
        priority += 15;
        r.reasons.emplace_back("중요 발신자");
    }
    if (toMe) priority += 5;
    if (deadline && r.category != "newsletter" && r.category != "notification") {
        const std::int64_t d = daysBetween(now, *deadline);
        if (d < 0) {
            priority += 10;
            r.reasons.emplace_back("마감 지남");
        } else if (d <= 1) {
            priority += 15;
            if (r.category != "urgent") r.reasons.emplace_back("마감 임박");
        } else if (d <= 3) {
            priority += 8;
        }
    }
    if (!questions.empty() && r.category != "phishing") priority += 5;
    r.priority = std::clamp<std::int64_t>(priority, 0, 100);

    static constexpr std::string_view noReply[] = {"phishing", "newsletter", "notification", "fyi"};
    const bool canReply = std::find(std::begin(noReply), std::end(noReply), r.category) == std::end(noReply);
    r.needsReply = canReply && (asks || r.category == "meeting");
    if (deadline) r.deadline = dayString(*deadline);
    r.questions = std::move(read.questions);
    r.requests = std::move(read.requests);
    if (r.category == "phishing") r.warnings = std::move(warnings);
    r.summary = std::move(read.summary);
    r.language = isEnglish(text) ? "en" : "ko";
    return r;
}

std::string shortDay(std::string_view day) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= day.size()) {
        const std::size_t dash = day.find('-', start);
        const std::string_view piece = day.substr(start, dash == std::string_view::npos ? dash : dash - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    const auto decimal = [](std::string_view s) { return Strings::parseInteger(s, Strings::Sign::refused); };
    if (pieces.size() != 3) return std::string(day);
    const auto m = decimal(pieces[1]);
    const auto d = decimal(pieces[2]);
    if (!m || !d) return std::string(day);
    return std::to_string(*m) + "월 " + std::to_string(*d) + "일";
}

std::string draftReply(const InboxMessage& message, const TriageResult& result,
                       const std::optional<std::string>& intent, std::string_view tone) {
    if (result.category == "phishing") return {};
    const std::string name = displayName(message.from);
    const bool hasIntent = intent && !intent->empty();
    std::vector<std::string> lines;
    auto isQuestion = [&](const std::string& request) {
        return std::find(result.questions.begin(), result.questions.end(), request) != result.questions.end();
    };
    if (result.language == "en") {
        lines.push_back("Hi " + (name.empty() ? std::string("there") : name) + ",");
        lines.emplace_back();
        lines.push_back("Thanks for your message" +
                        (message.subject.empty() ? std::string() : " about \"" + message.subject + "\"") + ".");
        if (hasIntent) lines.push_back(intent->ends_with(".") ? *intent : *intent + ".");
        for (const std::string& q : result.questions) lines.push_back("- " + q + " → [answer]");
        for (const std::string& request : result.requests)
            if (!isQuestion(request)) lines.push_back("- " + request + " → [I will … / done]");
        if (result.category == "meeting" && !hasIntent) lines.emplace_back("I am available at [time]. Does that work for you?");
        if (result.deadline) lines.push_back("I will get back to you by " + *result.deadline + ".");
        lines.emplace_back();
        lines.emplace_back("Best regards,");
    } else {
        const bool casual = tone == "casual" || message.channel == "chat";
        if (casual) {
            lines.push_back(name.empty() ? std::string("네, 확인했어요.") : name + "님, 확인했어요.");
        } else {
            lines.push_back(name.empty() ? std::string("안녕하세요.") : name + "님, 안녕하세요.");
            lines.emplace_back();
            lines.push_back(message.subject.empty() ? std::string("보내 주신 메일 잘 받았습니다.")
                                                    : "'" + message.subject + "' 메일 잘 받았습니다.");
        }
        if (hasIntent) lines.push_back(*intent);
        for (const std::string& q : result.questions) lines.push_back("- " + q + " → [답]");
        for (const std::string& request : result.requests)
            if (!isQuestion(request)) lines.push_back("- " + request + " → [처리 계획]");
        if (!hasIntent) {
            if (result.category == "meeting")
                lines.emplace_back(casual ? "[가능한 시간] 어때요?" : "저는 [가능한 시간]에 가능합니다. 괜찮으신지 알려 주세요.");
            else if (result.category == "payment")
                lines.emplace_back(casual ? "금액·계좌 확인해 볼게요." : "금액과 계좌 정보를 확인한 뒤 처리하겠습니다.");
            if (result.deadline)
                lines.push_back(shortDay(*result.deadline) + (casual ? "까지 알려 드릴게요." : "까지 회신드리겠습니다."));
        }
        if (!casual) {
            lines.emplace_back();
            lines.emplace_back("감사합니다.");
        }
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

JSONValue toJSON(const TriageResult& r) {
    auto list = [](const std::vector<std::string>& items) {
        JSONValue out = JSONValue::array();
        for (const std::string& item : items) out.push(item);
        return out;
    };
    JSONValue out = JSONValue::object();
    out["id"] = r.id;
    out["from"] = r.from;
    out["subject"] = r.subject;
    out["category"] = r.category;
    out["priority"] = static_cast<long long>(r.priority);
    out["needsReply"] = r.needsReply;
    if (r.deadline) out["deadline"] = *r.deadline;
    out["questions"] = list(r.questions);
    out["requests"] = list(r.requests);
    out["reasons"] = list(r.reasons);
    out["warnings"] = list(r.warnings);
    out["summary"] = r.summary;
    out["language"] = r.language;
    if (r.draft) out["draft"] = *r.draft;
    return out;
}

}  // namespace yelto::MailTriage
