// inbox_bench mbox FILE MB: writes an mbox of about MB megabytes (multipart/alternative with a
// Base64 text part and a quoted-printable HTML part, single quoted-printable and HTML mails,
// encoded-word headers, quoted history, ">From " lines).
// inbox_bench parse FILE: reads the file and parses it into messages; prints the time.
// inbox_bench triage FILE: parses and triages every message; prints the time.
// inbox_bench hostile: times the triage of each hostile input (all under a second).

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "productivity/inbox_triage_tool.h"
#include "productivity/mail_triage.h"

using namespace yelto;

namespace {

const ISOTime::Instant kNow{1736121600, 0};

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

// Quoted-printable of UTF-8 text, lines kept under 76 characters with soft breaks.
std::string qp(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (unsigned char c : text) {
        std::string piece;
        if (c == '\n') {
            out += '\n';
            column = 0;
            continue;
        }
        if (c >= 33 && c <= 126 && c != '=') piece = std::string(1, static_cast<char>(c));
        else if (c == ' ') piece = " ";
        else piece = {'=', hex[c >> 4], hex[c & 15]};
        if (column + piece.size() > 75) {
            out += "=\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

std::string base64Lines(std::string_view text) {
    const std::string encoded = Base64::encode(text);
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        out.append(encoded, i, 76);
        out += '\n';
    }
    return out;
}

std::string encodedWord(std::string_view text) { return "=?UTF-8?B?" + Base64::encode(text) + "?="; }

struct Generator {
    std::uint64_t seed = 7;
    std::uint64_t next() { return (seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 33; }
    template <std::size_t N>
    const char* pick(const char* const (&items)[N]) { return items[next() % N]; }
};

constexpr const char* kNames[] = {"김민수", "이서연", "박지훈", "최유진", "정하늘", "Alex Kim", "Jordan Lee", "한지민"};
constexpr const char* kDomains[] = {"example.com", "corp.example", "mail.example.org", "team.example.net"};
constexpr const char* kSubjects[] = {"보고서 요청", "주간 회의 일정", "[공유] 3분기 자료", "Re: 견적서 확인",
                                     "Quarterly review", "긴급: 서버 점검", "뉴스레터 제 12호", "Invoice #4411"};
constexpr const char* kSentences[] = {
    "보고서는 1월 8일까지 보내 주세요.", "회의 가능할까요?", "첨부한 자료를 검토해 주시면 감사하겠습니다.",
    "다음 주 화요일에 미팅이 있습니다.", "Could you send the figures by Friday?", "잔금 1,200,000원 입금 부탁드립니다.",
    "오늘 오후 3시까지 회신 부탁드립니다.", "참고로 일정이 조금 바뀌었습니다.", "The build has completed on main.",
    "자세한 내용은 https://docs.example.com/q3/report 에서 보실 수 있습니다.", "어제 말씀드린 내용 정리했습니다.",
    "We will meet in the conference room next Monday.", "이번 주 안에 확인해 주세요.", "감사합니다."};

std::string paragraph(Generator& g, int sentences) {
    std::string out;
    for (int i = 0; i < sentences; ++i) {
        out += g.pick(kSentences);
        out += (i % 4 == 3) ? "\n" : " ";
    }
    return out;
}

std::string message(Generator& g, int n) {
    const std::string name = g.pick(kNames);
    const std::string domain = g.pick(kDomains);
    const std::string subject = g.pick(kSubjects);
    std::string m = "From sender" + std::to_string(n) + "@" + domain + " Mon Jan  6 09:00:00 2025\n";
    m += "From: " + encodedWord(name) + " <user" + std::to_string(n % 997) + "@" + domain + ">\n";
    m += "To: me@example.com\n";
    m += "Subject: " + encodedWord(subject) + "\n";
    m += "Date: Mon, " + std::to_string(1 + n % 28) + " Jan 2025 09:" + std::to_string(10 + n % 50) + ":00 +0900\n";
    m += "Message-ID: <m" + std::to_string(n) + "@" + domain + ">\n";
    m += "MIME-Version: 1.0\n";
    const std::string body = paragraph(g, 12 + static_cast<int>(g.next() % 40));
    const std::string history = "\n\nOn Sun, 5 Jan 2025, someone wrote:\n> 이전 메일 내용입니다.\n>From the archive\n";
    switch (n % 4) {
        case 0:
        case 1: {
            const std::string boundary = "b" + std::to_string(g.next()) + "Xy";
            m += "Content-Type: multipart/alternative;\n boundary=\"" + boundary + "\"\n\n";
            m += "--" + boundary + "\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n";
            m += base64Lines(body + history);
            m += "--" + boundary + "\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n";
            m += qp("<html><head><style>p{color:#333}</style></head><body><p>" + body + "</p><br/><div>" + history +
                    "</div></body></html>\n");
            m += "--" + boundary + "--\n";
            break;
        }
        case 2:
            m += "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n";
            m += qp(body + history) + "\n";
            break;
        default:
            m += "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n";
            m += base64Lines("<html><body><script>track()</script><p>" + body + "</p><p>&nbsp;수신 거부</p></body></html>");
            break;
    }
    m += "\n";
    return m;
}

int writeMbox(const char* path, long megabytes) {
    std::ofstream out(path, std::ios::binary);
    Generator g;
    std::size_t written = 0;
    const std::size_t goal = static_cast<std::size_t>(megabytes) << 20;
    int n = 0;
    while (written < goal) {
        const std::string m = message(g, n++);
        out << m;
        written += m.size();
    }
    std::fprintf(stderr, "%d messages, %zu bytes\n", n, written);
    return 0;
}

double timed(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int parseFile(const char* path, bool triage) {
    std::size_t count = 0, replies = 0;
    const double seconds = timed([&] {
        const std::string text = readAll(path);
        const std::vector<InboxMessage> messages = MailTriage::parse(text);
        count = messages.size();
        if (triage) {
            const auto results = MailTriage::run(messages, {"me@example.com"}, {"김민수"}, kNow, false, std::nullopt, "formal", nullptr);
            for (const TriageResult& r : results) replies += r.needsReply;
        }
    });
    std::printf("%s %zu messages (%zu to answer) in %.3f s\n", triage ? "triage" : "parse", count, replies, seconds);
    return 0;
}

int hostile() {
    auto repeat = [](std::string_view piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"\"<script>x\" x 16,000", repeat("<script>x", 16000)},
        {"HTML mail of \"<script>x\" x 16,000",
         "From: a@b.c\nSubject: s\nContent-Type: text/html\n\n" + repeat("<script>x", 16000)},
        {"20,000 digits", repeat("1", 20000)},
        {"20,000 digits then 원", repeat("1", 20000) + "원"},
        {"20,000 \"[\"", repeat("[", 20000)},
        {"56 KB of \"가는 \"", repeat("가는 ", 8000)},
        {"20,000 \"1/\"", repeat("1/", 20000)},
        {"20,000 \"=?\"", "From: a@b.c\nSubject: " + repeat("=?", 20000) + "\n\nx"},
    };
    int slow = 0;
    for (const auto& [name, text] : inputs) {
        const double seconds = timed([&] {
            const auto messages = MailTriage::parse(text);
            (void)MailTriage::run(messages, {"me"}, {"boss"}, kNow, true, std::nullopt, "formal", nullptr);
        });
        std::printf("hostile %-36s %.3f s%s\n", name, seconds, seconds < 1 ? "" : "  (over 1 s)");
        slow += seconds >= 1;
    }
    return slow ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 4 && mode == "mbox") return writeMbox(argv[2], std::stol(argv[3]));
    if (argc == 3 && mode == "parse") return parseFile(argv[2], false);
    if (argc == 3 && mode == "triage") return parseFile(argv[2], true);
    if (argc == 2 && mode == "hostile") return hostile();
    std::fprintf(stderr, "usage: inbox_bench mbox FILE MB | parse FILE | triage FILE | hostile\n");
    return 2;
}
