#include "text/term_expansion.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode.h"

namespace yelto {
namespace {

std::vector<std::string_view> wordsOf(std::string_view expansion) {
    std::vector<std::string_view> out;
    for (std::size_t space; (space = expansion.find(' ')) != std::string_view::npos;
         expansion.remove_prefix(space + 1))
        out.push_back(expansion.substr(0, space));
    out.push_back(expansion);
    return out;
}

bool isCodeWord(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

TEST(KoreanCodeTerms, TableHasItsTotals) {
    const auto rows = KoreanCodeTerms::pairs();
    ASSERT_EQ(rows.size(), 1404u);

    std::map<std::size_t, std::size_t> byLength, byWords;
    std::set<std::string_view> keys, distinct;
    std::size_t words = 0, spaced = 0;
    for (const auto& [key, expansion] : rows) {
        EXPECT_TRUE(keys.insert(key).second) << "twice: " << key;
        ++byLength[Unicode::codePoints(key).size()];
        spaced += key.find(' ') != std::string_view::npos;
        const auto list = wordsOf(expansion);
        for (const std::string_view word : list) {
            EXPECT_TRUE(isCodeWord(word)) << key << ": \"" << expansion << '"';
            distinct.insert(word);
        }
        EXPECT_EQ(std::set<std::string_view>(list.begin(), list.end()).size(), list.size()) << key;
        ++byWords[list.size()];
        words += list.size();
    }
    EXPECT_EQ(byWords, (std::map<std::size_t, std::size_t>{{1, 196}, {2, 599}, {3, 602}, {4, 7}}));
    EXPECT_EQ(words, 3228u);
    EXPECT_EQ(distinct.size(), 2023u);
    EXPECT_EQ(byLength, (std::map<std::size_t, std::size_t>{
                            {8, 3}, {7, 20}, {6, 59}, {5, 206}, {4, 134}, {3, 362}, {2, 620}}));
    EXPECT_EQ(spaced, 240u);
}

// The keys, byte for byte and in order, against a copy of the key list kept beside the tests.
TEST(KoreanCodeTerms, KeysFollowTheKeyList) {
    std::ifstream in(std::string(YELTO_SOURCE_DIR) + "/tests/text/data/code_term_keys.txt", std::ios::binary);
    ASSERT_TRUE(in) << "key list missing";
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    ASSERT_EQ(expected.size(), 1404u);

    const auto rows = KoreanCodeTerms::pairs();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].trigger, expected[i]) << "position " << i + 1;
}

TEST(KoreanCodeTerms, FixedRowsCarryTheirWords) {
    struct Row {
        std::size_t position;
        std::string_view key;
        std::string_view words;
    };
    const Row fixed[] = {
        {1, "스네이크 케이스", "snakecase snake"},
        {8, "스택 트레이스", "stacktrace backtrace stack"},
        {11, "자식 프로세스", "subprocess child exec"},
        {16, "종단간 테스트", "e2e test"},
        {18, "테스트 케이스", "testcase spec case"},
        {36, "마이그레이션", "migration migrate"},
        {38, "페이지네이션", "paginate pagination page"},
        {44, "우아한 종료", "graceful shutdown"},
        {52, "찾을 수 없", "notfound enoent missing"},
        {54, "해시 테이블", "hashtable hashmap map"},
        {61, "단위 테스트", "unittest test"},
        {73, "캐시 무효화", "invalidate purge bust"},
        {87, "시간 초과", "timeout timedout"},
        {102, "속도 제한", "ratelimit throttle"},
        {103, "헬스 체크", "health healthcheck liveness"},
        {112, "임시 파일", "tempfile tmp temp"},
        {131, "정규표현식", "regex regexp pattern"},
        {139, "타임스탬프", "timestamp ts epoch"},
        {147, "외부 조인", "outerjoin leftjoin join"},
        {176, "교착 상태", "deadlock"},
        {192, "예외 처리", "catch except recover"},
        {198, "널 포인터", "nullptr npe nil"},
        {205, "이진 탐색", "bsearch binarysearch bisect"},
        {225, "모의 객체", "mock stub fake"},
        {250, "압축 해제", "decompress unzip gunzip"},
        {258, "퇴출 정책", "eviction lru lfu"},
        {261, "환경 설정", "config env settings"},
        {319, "16진수", "hex"},
        {325, "트랜잭션", "tx transaction txn"},
        {329, "트레이스", "trace tracing span"},
        {381, "역직렬화", "deserialize unmarshal decode"},
        {390, "미들웨어", "middleware interceptor"},
        {416, "스크래핑", "scrape scraping crawl"},
        {432, "재시도", "retry"},
        {447, "파일명", "filename name basename"},
        {455, "불러오", "load read import"},
        {473, "정규식", "regex regexp pattern"},
        {497, "타임존", "timezone tz"},
        {512, "기본키", "pk primarykey id"},
        {538, "비동기", "async asynchronous"},
        {545, "뮤텍스", "mutex lock"},
        {555, "로그인", "login signin auth"},
        {558, "암호화", "encrypt cipher crypto"},
        {575, "잘못된", "invalid malformed bad"},
        {613, "렌더링", "render rendering draw"},
        {634, "테스트", "test spec"},
        {656, "이메일", "email mail"},
        {685, "기본값", "default defaults fallback"},
        {690, "초기화", "init initialize setup"},
        {701, "돌려주", "return reply respond"},
        {729, "식별자", "id identifier uuid"},
        {786, "요청", "request req"},
        {787, "응답", "response resp res"},
        {794, "연결", "connect connection conn"},
        {810, "파일", "file"},
        {812, "경로", "path"},
        {815, "저장", "save store persist"},
        {837, "치환", "replace substitute sub"},
        {858, "길이", "len length size"},
        {863, "날짜", "date day"},
        {894, "쿼리", "query sql"},
        {895, "조회", "select query find get"},
        {898, "삭제", "delete remove drop"},
        {915, "로그", "log logger logging"},
        {931, "잠금", "lock mutex"},
        {939, "취소", "cancel abort"},
        {948, "인증", "auth authenticate authn"},
        {950, "권한", "permission perm authz role"},
        {974, "오류", "error err"},
        {996, "중복", "duplicate dup conflict"},
        {999, "배열", "array arr slice"},
        {1008, "스택", "stack lifo"},
        {1023, "정렬", "sort order sorted"},
        {1024, "검색", "search find lookup"},
        {1117, "캐시", "cache"},
        {1134, "설정", "config conf setting settings"},
        {1155, "추가", "add append push"},
        {1163, "생성", "create new make generate"},
        {1170, "실행", "run exec execute"},
        {1189, "확인", "check verify confirm"},
        {1200, "변환", "convert transform cast"},
        {1282, "이름", "name title label"},
        {1343, "함수", "func function fn"},
        {1359, "문서", "doc docs readme"},
        {1370, "결제", "payment pay checkout"},
        {1399, "인쇄", "print"},
    };
    const auto rows = KoreanCodeTerms::pairs();
    ASSERT_EQ(rows.size(), 1404u);
    for (const Row& row : fixed) {
        const TermPair& got = rows[row.position - 1];
        EXPECT_EQ(got.trigger, row.key) << "position " << row.position;
        EXPECT_EQ(got.expansion, row.words) << row.key;
    }
}

TEST(KoreanCodeTerms, WorkedExamples) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"결제 재시도 로직", "결제 재시도 로직 retry payment pay checkout"},
        {"설정 파일 불러오기", "설정 파일 불러오기 load read import file config conf setting settings"},
        {"테스트 케이스 추가", "테스트 케이스 추가 testcase spec case test spec add append push"},
        {"테스트케이스 추가", "테스트케이스 추가 test spec add append push"},
        {"스택트레이스", "스택트레이스 trace tracing span stack lifo"},
        {"parse config", "parse config"},
        {"", ""},
        {"getUserName 123", "getUserName 123"},
        {"뷁 뷁", "뷁 뷁"},  // Hangul without a term: unchanged, no space added
        {"결제 결제 결제", "결제 결제 결제 payment pay checkout"},  // each row once
        {"16진수로", "16진수로 hex"},
        {"테스트  케이스", "테스트  케이스 test spec"},  // two spaces do not join the words of a term
        {" 16 ", " 16 "},                                // digits and spaces alone never expand
        {"지원 안 함", "지원 안 함 unsupported notsupported unimplemented"},
        {"지원 안함", "지원 안함"},  // a spaced term needs every one of its spaces
        // Stems inside the words of a question reach their code words.
        {"동시에 처리하는 요청 수 제한하기", "동시에 처리하는 요청 수 제한하기 request req process handle limit throttle "
                                          "cap concurrent concurrency parallel"},
        {"터미널 너비에 맞게 도움말 문단 줄바꿈", "터미널 너비에 맞게 도움말 문단 줄바꿈 newline linebreak eol wrap width span "
                                              "paragraph para help usage"},
        // A term inside a longer one matches too: 로그 in 로그인.
        {"로그인 오류", "로그인 오류 login signin auth log logger logging error err"},
        // Decomposed syllables (NFD) match their precomposed terms; the query comes back as given.
        {"\xE1\x84\x80\xE1\x85\xA7\xE1\x86\xAF\xE1\x84\x8C\xE1\x85\xA6",
         "\xE1\x84\x80\xE1\x85\xA7\xE1\x86\xAF\xE1\x84\x8C\xE1\x85\xA6 payment pay checkout"},
    };
    for (const auto& [query, expanded] : cases) EXPECT_EQ(KoreanCodeTerms::expand(query), expanded) << query;
}

// The table walk the matcher stands for: NFC, then one substring search per row.
std::vector<std::size_t> naiveRows(std::span<const TermPair> rows, std::string_view text) {
    const std::string normal = Unicode::nfc(text);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (normal.find(rows[i].trigger) != std::string::npos) out.push_back(i);
    return out;
}

TEST(KoreanCodeTerms, AgreesWithASearchPerRow) {
    const auto rows = KoreanCodeTerms::pairs();
    std::mt19937 rng(20261227);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // Jamo fillers (leading consonant, vowel, final consonant) compose with their neighbours under NFC.
    const std::vector<std::string> fillers = {
        " ", "  ", "을 ", "1", "64", "a", "\n", "\xFF", "각", "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8"};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const std::size_t parts = 1 + pick(6);
        for (std::size_t p = 0; p < parts; ++p) {
            if (pick(2) == 0) {
                std::string term(rows[pick(rows.size())].trigger);
                // Cut a term short or join it to the next piece to probe the run boundaries.
                if (pick(4) == 0 && term.size() > 3) term.resize(term.size() - 3);
                text += term;
            } else {
                text += fillers[pick(fillers.size())];
            }
        }
        EXPECT_EQ(KoreanCodeTerms::matcher().matchingRows(text), naiveRows(rows, text)) << text;
    }
}

TEST(TermMatcher, RefusesTermsOutsideItsShape) {
    for (const std::string_view bad : {"a", "가", "가  나", " 가나", "가나 ", "12", "가나다라마바사아자"}) {
        const TermPair row{bad, "x"};
        EXPECT_THROW(TermMatcher(std::span<const TermPair>(&row, 1)), std::logic_error) << bad;
    }
    const TermPair twice[] = {{"가나", "x"}, {"가나", "y"}};
    EXPECT_THROW(TermMatcher{twice}, std::logic_error);
    const TermPair good[] = {{"가나 다라", "x"}, {"2진수", "y"}};
    EXPECT_EQ(TermMatcher{good}.words("2진수 가나 다라"), (std::vector<std::string>{"x", "y"}));
}

// Text placed flush against an unreadable page: reading one byte past its end faults.
class GuardedText {
public:
    explicit GuardedText(std::string_view text) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<char*>(p);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
        char* start = base_ + page_ - text.size();
        std::copy(text.begin(), text.end(), start);
        view_ = std::string_view(start, text.size());
    }
    ~GuardedText() { munmap(base_, 2 * page_); }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    std::string_view view() const { return view_; }

private:
    char* base_ = nullptr;
    std::size_t page_ = 0;
    std::string_view view_;
};

TEST(TermMatcher, ReadsNothingPastTheText) {
    const TermPair rows[] = {{"가나", "x"}, {"나 다", "y"}};
    const TermMatcher matcher{rows};
    for (const std::string_view text : {"가나", "나 다", "가나 ", "16가나", "가"}) {
        const GuardedText guarded(text);
        EXPECT_EQ(matcher.matchingRows(guarded.view()), naiveRows(rows, text)) << text;
    }
    const GuardedText query("결제 재시도");
    EXPECT_EQ(KoreanCodeTerms::expand(query.view()), "결제 재시도 retry payment pay checkout");
}

}  // namespace
}  // namespace yelto
