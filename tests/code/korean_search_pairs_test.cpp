// The same questions asked in English and in Korean over one small tree of several languages:
// Korean questions must find the right file in the top three nearly as often as English ones.
// The counts are printed for bench/code/korean_search.sh.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "code/code_map.h"
#include "code/code_map_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

struct Pair {
    std::string file, english, korean;
};

const std::vector<Pair> kPairs = {
    {"auth/password_hash.py", "where is the password hashed", "비밀번호를 해시하는 코드"},
    {"net/retry.go", "retry with exponential backoff", "지수 백오프로 재시도하는 곳"},
    {"cache/lru_cache.cpp", "evict old entries from the cache", "캐시에서 오래된 항목을 제거하는 부분"},
    {"config/load_config.ts", "load the configuration file", "설정 파일을 읽는 코드"},
    {"mail/send_email.py", "send an email", "이메일을 보내는 함수"},
    {"log/rotate.go", "rotate the log files", "로그 파일을 교체하는 곳"},
    {"image/thumbnail.rs", "resize an image into a thumbnail", "이미지를 줄여서 썸네일 만들기"},
    {"db/migrate.py", "run the database migrations", "데이터베이스 마이그레이션을 실행하는 코드"},
    {"http/rate_limit.ts", "limit the rate of requests", "요청 속도를 제한하는 부분"},
    {"util/date_parse.cpp", "parse a date string", "날짜 문자열을 파싱하는 함수"},
    {"upload/file_upload.go", "upload a file", "파일을 업로드하는 곳"},
    {"session/session_token.py", "check whether the session token expired", "세션 토큰이 만료됐는지 확인하는 코드"},
    {"export/export_csv.ts", "export rows to csv", "CSV로 내보내기"},
    {"crypto/encrypt.rs", "encrypt the data", "데이터를 암호화하는 함수"},
    // spoken forms: endings on verbs, particles on borrowed words
    {"auth/password_hash.py", "where do we hash passwords", "비밀번호 해싱은 어디서 하지"},
    {"net/retry.go", "where is the delay doubled between retries", "재시도 간격을 두 배로 늘리는 곳"},
    {"session/session_token.py", "is the session expired", "만료된 세션인지 검사하기"},
    {"image/thumbnail.rs", "where are thumbnails made", "썸네일 생성은 어디서 해"},
    {"mail/send_email.py", "the part that sends mail", "메일 발송하는 부분"},
    {"http/rate_limit.ts", "throttle requests", "요청 제한하기"},
    {"db/migrate.py", "function that runs migrations", "마이그레이션 돌리는 함수"},
    {"log/rotate.go", "function that rotates logs", "로그를 회전시키는 함수"},
    {"upload/file_upload.go", "send a file as a multipart form", "멀티파트 폼으로 파일 올리기"},
    {"cache/lru_cache.cpp", "least recently used cache", "가장 오래 안 쓴 항목부터 버리는 캐시"},
};

void writeTree(test::TempDir& repo) {
    repo.write("auth/password_hash.py",
               "import bcrypt\n\n\ndef hash_password(plain: str) -> bytes:\n"
               "    salt = bcrypt.gensalt()\n    return bcrypt.hashpw(plain.encode(), salt)\n\n\n"
               "def verify_password(plain: str, hashed: bytes) -> bool:\n"
               "    return bcrypt.checkpw(plain.encode(), hashed)\n");
    repo.write("net/retry.go",
               "package net\n\nimport \"time\"\n\n// RetryWithBackoff calls fn until it succeeds, doubling the delay.\n"
               "func RetryWithBackoff(fn func() error, attempts int) error {\n\tdelay := 100 * time.Millisecond\n"
               "\tvar err error\n\tfor i := 0; i < attempts; i++ {\n\t\tif err = fn(); err == nil {\n\t\t\treturn nil\n"
               "\t\t}\n\t\ttime.Sleep(delay)\n\t\tdelay *= 2\n\t}\n\treturn err\n}\n");
    repo.write("cache/lru_cache.cpp",
               "#include <list>\n#include <unordered_map>\n\n// Least recently used cache: the oldest entry "
               "goes first.\nclass LRUCache {\npublic:\n    void put(int key, int value) {\n"
               "        if (items_.size() >= capacity_) evictOldest();\n        items_.push_front({key, value});\n"
               "    }\n\nprivate:\n    void evictOldest() { items_.pop_back(); }\n"
               "    std::list<std::pair<int, int>> items_;\n    std::size_t capacity_ = 64;\n};\n");
    repo.write("config/load_config.ts",
               "import { readFileSync } from \"fs\";\nimport YAML from \"yaml\";\n\n"
               "export function loadConfig(path: string) {\n  const settings = YAML.parse(readFileSync(path, "
               "\"utf8\"));\n  return { ...settings, port: process.env.PORT ?? settings.port };\n}\n");
    repo.write("mail/send_email.py",
               "import smtplib\nfrom email.message import EmailMessage\n\n\n"
               "def send_email(to: str, subject: str, body: str) -> None:\n    message = EmailMessage()\n"
               "    message[\"To\"] = to\n    message[\"Subject\"] = subject\n    message.set_content(body)\n"
               "    with smtplib.SMTP(\"localhost\") as smtp:\n        smtp.send_message(message)\n");
    repo.write("log/rotate.go",
               "package log\n\nimport \"os\"\n\n// RotateLogs renames the current log file and starts a new one.\n"
               "func RotateLogs(path string) error {\n\tif err := os.Rename(path, path+\".1\"); err != nil {\n"
               "\t\treturn err\n\t}\n\t_, err := os.Create(path)\n\treturn err\n}\n");
    repo.write("image/thumbnail.rs",
               "use image::imageops::FilterType;\n\n/// Shrinks a picture to a small preview.\n"
               "pub fn make_thumbnail(img: &image::DynamicImage, size: u32) -> image::DynamicImage {\n"
               "    img.resize(size, size, FilterType::Lanczos3)\n}\n");
    repo.write("db/migrate.py",
               "import sqlite3\n\n\ndef run_migrations(db: sqlite3.Connection, steps: list[str]) -> int:\n"
               "    version = db.execute(\"PRAGMA user_version\").fetchone()[0]\n"
               "    for sql in steps[version:]:\n        db.executescript(sql)\n        version += 1\n"
               "    db.execute(f\"PRAGMA user_version = {version}\")\n    return version\n");
    repo.write("http/rate_limit.ts",
               "// Token bucket: at most `perSecond` requests pass each second.\nexport class RateLimiter {\n"
               "  private tokens: number;\n  constructor(private perSecond: number) {\n    this.tokens = perSecond;\n"
               "  }\n  allow(): boolean {\n    if (this.tokens <= 0) return false;\n    this.tokens -= 1;\n"
               "    return true;\n  }\n}\n");
    repo.write("util/date_parse.cpp",
               "#include <chrono>\n#include <sstream>\n#include <string>\n\n// Reads an ISO 8601 timestamp.\n"
               "std::chrono::sys_seconds parseDate(const std::string& text) {\n    std::istringstream in(text);\n"
               "    std::chrono::sys_seconds out;\n    in >> std::chrono::parse(\"%FT%T\", out);\n    return out;\n}\n");
    repo.write("upload/file_upload.go",
               "package upload\n\nimport (\n\t\"bytes\"\n\t\"mime/multipart\"\n\t\"net/http\"\n)\n\n"
               "// UploadFile posts one file as a multipart form.\nfunc UploadFile(url string, name string, data "
               "[]byte) (*http.Response, error) {\n\tvar body bytes.Buffer\n\tform := multipart.NewWriter(&body)\n"
               "\tpart, _ := form.CreateFormFile(\"file\", name)\n\tpart.Write(data)\n\tform.Close()\n"
               "\treturn http.Post(url, form.FormDataContentType(), &body)\n}\n");
    repo.write("session/session_token.py",
               "import time\n\n\nclass Session:\n    def __init__(self, token: str, ttl: int) -> None:\n"
               "        self.token = token\n        self.expires_at = time.time() + ttl\n\n"
               "    def is_expired(self) -> bool:\n        return time.time() >= self.expires_at\n");
    repo.write("export/export_csv.ts",
               "export function exportCsv(rows: string[][]): string {\n"
               "  return rows.map((row) => row.map((cell) => JSON.stringify(cell)).join(\",\")).join(\"\\n\");\n}\n");
    repo.write("crypto/encrypt.rs",
               "use aes_gcm::{aead::Aead, Aes256Gcm, Nonce};\n\n/// Seals the plaintext with AES-256-GCM.\n"
               "pub fn encrypt(cipher: &Aes256Gcm, nonce: &Nonce, plaintext: &[u8]) -> Vec<u8> {\n"
               "    cipher.encrypt(nonce, plaintext).expect(\"encryption\")\n}\n");
    repo.write("README.md", "# tools\n\nSmall helpers for a web service.\n");
}

bool inTopThree(const std::vector<CodeHit>& hits, const std::string& file) {
    for (std::size_t i = 0; i < hits.size() && i < 3; ++i)
        if (hits[i].path == file) return true;
    return false;
}

TEST(KoreanSearchPairs, KoreanFindsTheFileNearlyAsOftenAsEnglish) {
    test::TempDir data;
    test::TempDir repo;
    writeTree(repo);
    CodeMap map{std::make_shared<test::RecordingEmbedder>(), data.path()};
    int english = 0;
    int korean = 0;
    for (const Pair& pair : kPairs) {
        const bool en = inTopThree(map.find(pair.english, repo.path(), 5), pair.file);
        const bool ko = inTopThree(map.find(pair.korean, repo.path(), 5), pair.file);
        english += en;
        korean += ko;
        if (!en) std::cout << "English miss: " << pair.english << " -> " << pair.file << "\n";
        if (!ko) std::cout << "Korean miss: " << pair.korean << " -> " << pair.file << "\n";
    }
    std::cout << "code_where top 3: English " << english << "/" << kPairs.size() << ", Korean " << korean << "/"
              << kPairs.size() << "\n";
    EXPECT_GE(korean, english - 2);
}

}  // namespace
}  // namespace yelto
