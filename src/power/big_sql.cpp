#include "power/big_sql.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "core/error.h"
#include "core/utf8.h"
#include "core/files.h"
#include "core/output.h"
#include "power/big_data.h"
#include "power/big_data_internal.h"
#include "power/file_lines.h"
#include "power/power_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::BigData {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefused = "경로와 읽기 전용 SELECT 필요";
constexpr std::string_view kNeedDuckDB = "duckdb 설치 필요";
constexpr std::size_t kOutputCharacters = 4'000'000;
constexpr std::chrono::seconds kQueryLimit{30};
// A query that computes rather than reads (a recursive CTE, a cross join) stops at runEmbedded's
// budget of the CPU, 10 seconds; one that waits on a slow disk stops at kQueryLimit.
constexpr std::chrono::seconds kCopyLimit{300};
// The longest text or blob one value may reach: a whole record of a file (what the readers
// admit), and a few times what one answer can carry, so zeroblob(1e9) or a printf of a
// billion characters fails at once instead of taking gigabytes.
constexpr int kValueBytes = 16 << 20;
// All that SQLite may hold at once in this process; only this tool uses it.
constexpr sqlite3_int64 kHeapBytes = sqlite3_int64{512} << 20;

bool isWordByte(unsigned char c) { return std::isalnum(c) || c == '_'; }

[[noreturn]] void failRun(std::string_view message) {
    throw YeltoError::usage("실행 오류 " + std::string(Unicode::graphemePrefix(message, 500)));
}

// The text between quotes, each quote inside doubled: an identifier with '"', a literal with '\''.
std::string quoted(std::string_view text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        if (c == quote) out += quote;
        out += c;
    }
    return out + quote;
}

std::string quoteIdentifier(std::string_view name) { return quoted(name, '"'); }

std::string tableName(std::size_t i) { return i == 0 ? "data" : "data" + std::to_string(i + 1); }

bool holdsPathBreak(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == '"' || c == '\\' || (c >= '\n' && c <= '\r')) return true;
        const std::string_view rest = path.substr(i);
        if (rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
            return true;
    }
    return false;
}

// A path that is no readable regular file refused with what it is: a folder, a FIFO or a device
// is never opened as a table, and saying "duckdb 설치 필요" for one would send the user astray.
void requireRegularFile(const fs::path& path) {
    try {
        const StreamedFile check(path);
        return;
    } catch (const FileReadError& error) {
        if (error.reason() != FileReadError::Reason::NotRegular) failOpen(path);
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    const std::string what = fs::is_directory(status)     ? "폴더"
                             : fs::is_fifo(status)        ? "FIFO"
                             : fs::is_character_file(status) || fs::is_block_file(status) ? "장치"
                             : fs::is_socket(status)      ? "소켓"
                                                          : "시스템 파일";
    throw YeltoError::usage("일반 파일이 아닙니다 (" + what + "): " + path.string());
}

// ---- the embedded engine ----------------------------------------------------------------------

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() {
        if (db) sqlite3_close_v2(db);
    }
    void open(const std::string& name, int flags) {
        if (sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr) != SQLITE_OK)
            failRun(db ? sqlite3_errmsg(db) : "cannot open");
    }
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(db);
            sqlite3_free(error);
            failRun(message);
        }
    }
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

using Clock = std::chrono::steady_clock;

int progress(void* user) { return Clock::now() > *static_cast<const Clock::time_point*>(user) ? 1 : 0; }

// The CPU time of the calling thread, which runs the whole statement.
std::chrono::nanoseconds threadCPUTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The limits of one query: a wall-clock deadline and a CPU budget; which one ended it.
struct QueryLimits {
    Clock::time_point deadline;
    std::chrono::nanoseconds cpuEnd;
    bool cpuSpent = false;
};

int queryProgress(void* user) {
    auto& limits = *static_cast<QueryLimits*>(user);
    if (threadCPUTime() > limits.cpuEnd) {
        limits.cpuSpent = true;
        return 1;
    }
    return Clock::now() > limits.deadline ? 1 : 0;
}

int authorize(void*, int action, const char*, const char* function, const char*, const char*) {
    switch (action) {
        case SQLITE_FUNCTION:
            // fts3_tokenizer with one argument hands out a pointer of the process.
            if (function && (sqlite3_stricmp(function, "fts3_tokenizer") == 0 ||
                             sqlite3_stricmp(function, "load_extension") == 0))
                return SQLITE_DENY;
            return SQLITE_OK;
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        default:
            return SQLITE_DENY;
    }
}

// The settings every connection gets before it sees a file.
void harden(sqlite3* db) {
    int ignored = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &ignored);
    // Built into Debian's library; its two-argument form hands out a pointer.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &ignored);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kValueBytes);
    static std::once_flag heap;
    std::call_once(heap, [] { sqlite3_hard_heap_limit64(kHeapBytes); });
}

// ---- printf and format, bounded ---------------------------------------------------------------

// SQLite's printf pads a width or precision of a billion characters one at a time before it
// finds the value too long, and then answers NULL; this one refuses such a request at once and
// leaves every other call to the built-in function, on a connection of its own.
class BoundedPrintf {
public:
    ~BoundedPrintf() {
        for (sqlite3_stmt* stmt : byArity_) sqlite3_finalize(stmt);
        if (db_) sqlite3_close_v2(db_);
    }

    static void install(sqlite3* db, std::unique_ptr<BoundedPrintf>& owner) {
        owner = std::make_unique<BoundedPrintf>();
        for (const char* name : {"printf", "format"})
            sqlite3_create_function_v2(db, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, owner.get(),
                                       call, nullptr, nullptr, nullptr);
    }

private:
    static void call(sqlite3_context* context, int argc, sqlite3_value** argv) {
        auto* self = static_cast<BoundedPrintf*>(sqlite3_user_data(context));
        if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
        if (!withinBounds(argc, argv)) {
            sqlite3_result_error_toobig(context);
            return;
        }
        sqlite3_stmt* stmt = self->statement(argc);
        if (!stmt) {
            sqlite3_result_error_nomem(context);
            return;
        }
        for (int i = 0; i < argc; ++i) sqlite3_bind_value(stmt, i + 1, argv[i]);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) sqlite3_result_value(context, sqlite3_column_value(stmt, 0));
        else sqlite3_result_error_code(context, sqlite3_errcode(self->db_));
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    // Whether every width and precision, written out or taken from an argument by "*", stays
    // below the bound of one value.
    static bool withinBounds(int argc, sqlite3_value** argv) {
        const auto* format = sqlite3_value_text(argv[0]);
        if (!format) return true;
        int next = 1;
        auto argument = [&]() -> sqlite3_int64 {
            if (next >= argc) return 0;
            const sqlite3_int64 v = sqlite3_value_int64(argv[next++]);
            return v < 0 ? -v : v;
        };
        auto number = [&](const unsigned char*& p) {
            sqlite3_int64 v = 0;
            while (*p >= '0' && *p <= '9') {
                if (v <= kValueBytes) v = v * 10 + (*p - '0');
                ++p;
            }
            return v;
        };
        for (const unsigned char* p = format; *p; ++p) {
            if (*p != '%') continue;
            ++p;
            if (*p == '%') continue;
            while (*p && std::strchr("-+ #0!,", *p)) ++p;
            const sqlite3_int64 width = *p == '*' ? (++p, argument()) : number(p);
            sqlite3_int64 precision = 0;
            if (*p == '.') {
                ++p;
                precision = *p == '*' ? (++p, argument()) : number(p);
            }
            if (width > kValueBytes || precision > kValueBytes) return false;
            while (*p == 'l') ++p;
            if (!*p) break;
            ++next;  // the conversion's own value
        }
        return true;
    }

    sqlite3_stmt* statement(int argc) {
        if (!db_) {
            if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
                return nullptr;
            sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kValueBytes);
        }
        if (byArity_.size() <= static_cast<std::size_t>(argc)) byArity_.resize(static_cast<std::size_t>(argc) + 1, nullptr);
        sqlite3_stmt*& stmt = byArity_[static_cast<std::size_t>(argc)];
        if (!stmt) {
            std::string sql = "SELECT printf(";
            for (int i = 1; i <= argc; ++i) sql += (i > 1 ? ",?" : "?") + std::to_string(i);
            sql += ")";
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
        }
        return stmt;
    }

    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> byArity_;
};

// ---- the CSV virtual table ----------------------------------------------------------------------

struct CSVTable {
    sqlite3_vtab base{};
    const FileTable* spec = nullptr;
};

struct CSVCursor {
    sqlite3_vtab_cursor base{};
    std::unique_ptr<CSVRecords> records;
    std::vector<std::string> row;
    sqlite3_int64 rowid = 0;
    bool eof = false;
};

void setError(sqlite3_vtab* table, std::string_view message) {
    sqlite3_free(table->zErrMsg);
    table->zErrMsg = sqlite3_mprintf("%.*s", static_cast<int>(message.size()), message.data());
}

// The file a CREATE VIRTUAL TABLE names by its place in the list; null, with the error set,
// for any other argument.
const FileTable* namedFile(void* aux, int argc, const char* const* argv, char** error) {
    const auto* tables = static_cast<const std::vector<FileTable>*>(aux);
    std::size_t index = 0;
    if (argc < 4 || std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), index).ec != std::errc() ||
        index >= tables->size()) {
        *error = sqlite3_mprintf("bad table");
        return nullptr;
    }
    return &(*tables)[index];
}

template <class Cursor>
int openCursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) Cursor;
    if (!cursor) return SQLITE_NOMEM;
    *out = &cursor->base;
    return SQLITE_OK;
}

template <class Cursor>
int closeCursor(sqlite3_vtab_cursor* base) {
    delete reinterpret_cast<Cursor*>(base);
    return SQLITE_OK;
}

int csvConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    const FileTable* named = namedFile(aux, argc, argv, error);
    if (!named) return SQLITE_ERROR;
    const FileTable& spec = *named;
    std::string schema = "CREATE TABLE x(";
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        if (i > 0) schema += ", ";
        schema += quoteIdentifier(spec.columns[i]) + " " + std::string(sqlTypeName(spec.types[i]));
    }
    schema += ")";
    if (const int rc = sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK) return rc;
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    auto* table = new (std::nothrow) CSVTable;
    if (!table) return SQLITE_NOMEM;
    table->spec = &spec;
    *out = &table->base;
    return SQLITE_OK;
}

int csvDisconnect(sqlite3_vtab* base) {
    sqlite3_free(base->zErrMsg);
    delete reinterpret_cast<CSVTable*>(base);
    return SQLITE_OK;
}

int csvBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    info->estimatedCost = 1e9;
    info->estimatedRows = 1'000'000;
    return SQLITE_OK;
}

int csvNext(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<CSVCursor*>(base);
    try {
        cursor->eof = !cursor->records->next(cursor->row);
        ++cursor->rowid;
    } catch (const YeltoError& e) {
        setError(base->pVtab, e.message());
        return SQLITE_ERROR;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

int csvFilter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
    auto* cursor = reinterpret_cast<CSVCursor*>(base);
    const FileTable& spec = *reinterpret_cast<CSVTable*>(base->pVtab)->spec;
    try {
        cursor->records = std::make_unique<CSVRecords>(spec.path, spec.separator);
        cursor->rowid = 0;
        std::vector<std::string> header;
        if (!cursor->records->next(header)) {
            cursor->eof = true;
            return SQLITE_OK;
        }
    } catch (const YeltoError& e) {
        setError(base->pVtab, e.message());
        return SQLITE_ERROR;
    }
    return csvNext(base);
}

int csvEof(sqlite3_vtab_cursor* base) { return reinterpret_cast<CSVCursor*>(base)->eof ? 1 : 0; }

int csvColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    auto* cursor = reinterpret_cast<CSVCursor*>(base);
    const FileTable& spec = *reinterpret_cast<CSVTable*>(base->pVtab)->spec;
    const auto i = static_cast<std::size_t>(column);
    if (i >= cursor->row.size() || cursor->row[i].empty()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const std::string& cell = cursor->row[i];
    const CellValue value = cellValue(cell, spec.types[i]);
    if (value.kind == CellKind::integer) sqlite3_result_int64(context, value.integer);
    else if (value.kind == CellKind::real) sqlite3_result_double(context, value.real);
    else sqlite3_result_text(context, cell.data(), static_cast<int>(cell.size()), SQLITE_TRANSIENT);
    return SQLITE_OK;
}

int csvRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<CSVCursor*>(base)->rowid;
    return SQLITE_OK;
}

// A read-only table module over one file: every table of it is made by xConnect, planned as a
// full scan and read with one kind of cursor.
template <class Cursor>
sqlite3_module fileModule(decltype(sqlite3_module::xConnect) connect, decltype(sqlite3_module::xFilter) filter,
                          decltype(sqlite3_module::xNext) next, decltype(sqlite3_module::xEof) eof,
                          decltype(sqlite3_module::xColumn) column, decltype(sqlite3_module::xRowid) rowid) {
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = connect;
    m.xConnect = connect;
    m.xBestIndex = csvBestIndex;
    m.xDisconnect = csvDisconnect;
    m.xDestroy = csvDisconnect;
    m.xOpen = openCursor<Cursor>;
    m.xClose = closeCursor<Cursor>;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = column;
    m.xRowid = rowid;
    return m;
}

const sqlite3_module& csvModule() {
    static const sqlite3_module module =
        fileModule<CSVCursor>(csvConnect, csvFilter, csvNext, csvEof, csvColumn, csvRowid);
    return module;
}

// ---- the JSON Lines virtual table: one row per non-empty line, its text in column "line" -------

struct LinesCursor {
    sqlite3_vtab_cursor base{};
    std::unique_ptr<StreamedFile> file;
    std::unique_ptr<FileLines> lines;
    std::string line;
    sqlite3_int64 rowid = 0;
    bool eof = false;
};

int linesConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    const FileTable* named = namedFile(aux, argc, argv, error);
    if (!named) return SQLITE_ERROR;
    if (const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(line TEXT)"); rc != SQLITE_OK) return rc;
    auto* table = new (std::nothrow) CSVTable;
    if (!table) return SQLITE_NOMEM;
    table->spec = named;
    *out = &table->base;
    return SQLITE_OK;
}

int linesNext(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<LinesCursor*>(base);
    try {
        std::string_view raw;
        bool cut = false;
        for (;;) {
            if (!cursor->lines->next(raw, cut)) {
                cursor->eof = true;
                return SQLITE_OK;
            }
            if (cut) throw YeltoError::usage("JSON Lines 레코드 크기 초과");
            std::string_view line = trimLineBreaks(upToNUL(raw));
            if (Unicode::trimWhitespace(line).empty()) continue;
            cursor->line = utf8::isValid(line) ? std::string(line) : utf8::sanitize(line);
            ++cursor->rowid;
            return SQLITE_OK;
        }
    } catch (const YeltoError& e) {
        setError(base->pVtab, e.message());
        return SQLITE_ERROR;
    } catch (const FileReadError&) {
        setError(base->pVtab, "읽기 오류");
        return SQLITE_ERROR;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
}

int linesFilter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
    auto* cursor = reinterpret_cast<LinesCursor*>(base);
    const FileTable& spec = *reinterpret_cast<CSVTable*>(base->pVtab)->spec;
    try {
        cursor->lines.reset();
        cursor->file = std::make_unique<StreamedFile>(spec.path);
        cursor->lines = std::make_unique<FileLines>(*cursor->file, kRecordLimit);
    } catch (const FileReadError&) {
        setError(base->pVtab, "파일을 열 수 없습니다: " + spec.path.string());
        return SQLITE_ERROR;
    }
    cursor->rowid = 0;
    cursor->eof = false;
    return linesNext(base);
}

int linesEof(sqlite3_vtab_cursor* base) { return reinterpret_cast<LinesCursor*>(base)->eof ? 1 : 0; }

int linesColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int) {
    const auto* cursor = reinterpret_cast<LinesCursor*>(base);
    sqlite3_result_text(context, cursor->line.data(), static_cast<int>(cursor->line.size()), SQLITE_TRANSIENT);
    return SQLITE_OK;
}

int linesRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<LinesCursor*>(base)->rowid;
    return SQLITE_OK;
}

const sqlite3_module& linesModule() {
    static const sqlite3_module module =
        fileModule<LinesCursor>(linesConnect, linesFilter, linesNext, linesEof, linesColumn, linesRowid);
    return module;
}

// A string literal of SQL.
std::string quoteLiteral(std::string_view text) { return quoted(text, '\''); }

// The select list that turns the lines of temp.<source> into columns: one for each member name
// of the first objects, in the order the lines name them, read with SQLite's JSON functions
// (numbers and strings as they are, true and false as 1 and 0, arrays and objects as JSON text).
std::string jsonColumns(Connection& build, const std::string& source) {
    Statement keys;
    const std::string sql = "SELECT key FROM (SELECT line FROM temp." + source + " LIMIT " +
                            std::to_string(kTypeSampleRows) + "), json_each(line) WHERE json_type(line) = 'object'";
    if (sqlite3_prepare_v2(build.db, sql.c_str(), -1, &keys.stmt, nullptr) != SQLITE_OK) failRun(sqlite3_errmsg(build.db));
    std::vector<std::string> names;
    std::set<std::string> seen;  // folded to lower case, as SQLite compares column names
    for (;;) {
        const int rc = sqlite3_step(keys.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) failRun(sqlite3_errmsg(build.db));
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(keys.stmt, 0));
        const std::string name(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(keys.stmt, 0)));
        std::string folded;
        for (char c : name) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!seen.insert(folded).second) {
            if (std::find(names.begin(), names.end(), name) == names.end()) failRun("중복 열 이름 " + name);
            continue;
        }
        names.push_back(name);
    }
    if (names.empty()) failRun("JSON 객체가 없습니다");
    std::string columns;
    for (const std::string& name : names) {
        if (!columns.empty()) columns += ", ";
        // A path cannot quote a name that holds a double quote or a backslash; the member is
        // then looked up by its key.
        if (name.find_first_of("\"\\") == std::string::npos)
            columns += "json_extract(line, " + quoteLiteral("$.\"" + name + "\"") + ")";
        else
            columns += "(SELECT value FROM json_each(line) WHERE key = " + quoteLiteral(name) + " LIMIT 1)";
        columns += " AS " + quoteIdentifier(name);
    }
    return columns;
}

JSONValue cellJSON(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return JSONValue(static_cast<double>(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, column);
            return std::isfinite(d) ? JSONValue(d) : JSONValue();
        }
        case SQLITE_NULL:
            return JSONValue();
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
            const int n = sqlite3_column_bytes(stmt, column);
            static constexpr char hex[] = "0123456789ABCDEF";
            std::string out;
            for (int i = 0; i < n; ++i) {
                out += hex[bytes[i] >> 4];
                out += hex[bytes[i] & 15];
            }
            return JSONValue(std::move(out));
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return JSONValue(utf8::sanitize(std::string_view(text ? text : "",
                                                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))));
        }
    }
}

}  // namespace

namespace {

// The member names of the first object in a JSON array text, in the order written: duckdb
// writes each row's members in the SELECT's order, which a parsed object (sorted) loses.
// Nothing when the text does not start that way.
std::vector<std::string> firstRowKeys(std::string_view text) {
    std::size_t i = 0;
    const auto space = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    };
    // The end of the string literal starting at i (a quote), or npos when it is not closed.
    const auto stringEnd = [&](std::size_t from) {
        for (std::size_t k = from + 1; k < text.size(); ++k) {
            if (text[k] == '\\') ++k;
            else if (text[k] == '"') return k + 1;
        }
        return std::string_view::npos;
    };
    std::vector<std::string> keys;
    space();
    if (i >= text.size() || text[i] != '[') return {};
    ++i;
    space();
    if (i >= text.size() || text[i] != '{') return {};
    ++i;
    for (;;) {
        space();
        if (i < text.size() && text[i] == '}') return keys;
        if (i >= text.size() || text[i] != '"') return {};
        const std::size_t end = stringEnd(i);
        if (end == std::string_view::npos) return {};
        const std::optional<JSONValue> name = parseJSON(text.substr(i, end - i));
        if (!name || !name->stringValue()) return {};
        keys.push_back(*name->stringValue());
        i = end;
        space();
        if (i >= text.size() || text[i] != ':') return {};
        ++i;
        // Skip the value: up to the comma or brace that closes it at this depth.
        int depth = 0;
        for (;;) {
            if (i >= text.size()) return {};
            const char c = text[i];
            if (c == '"') {
                i = stringEnd(i);
                if (i == std::string_view::npos) return {};
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            else if ((c == '}' || c == ']') && depth > 0) --depth;
            else if (depth == 0 && (c == ',' || c == '}')) break;
            ++i;
        }
        if (text[i] == '}') return keys;
        ++i;
    }
}

}  // namespace

QueryRows duckRows(std::string_view out) {
    QueryRows found;
    const std::string_view text = Unicode::trimWhitespace(out);
    found.columns = firstRowKeys(text);
    JSONParseError error;
    std::optional<JSONValue> value = parseJSON(text.empty() ? std::string_view("[]") : text, &error);
    if (value && value->isArray()) {
        found.rows = std::move(*value->arrayValue());
        return found;
    }
    // An output cut at the runner's bound: the JSON mode writes one row per line, so the rows
    // before the cut are kept whole and the answer says it was cut.
    if (!value && out.size() >= kOutputCharacters && text.starts_with('[')) {
        std::size_t at = text.find_first_not_of("[ \t\r\n");
        while (at != std::string_view::npos && at < text.size()) {
            const std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) break;
            std::string_view line = Unicode::trimWhitespace(text.substr(at, end - at));
            if (line.ends_with(',')) line.remove_suffix(1);
            std::optional<JSONValue> row = parseJSON(line);
            if (!row) break;
            found.rows.push_back(std::move(*row));
            at = end + 1;
        }
        found.cut = true;
        return found;
    }
    throw YeltoError::failed("JSON 해석 실패: " + (value ? std::string("배열이 아닙니다") : error.message));
}

std::string_view sqlTypeName(ColumnType type) {
    switch (type) {
        case ColumnType::integer:
            return "INTEGER";
        case ColumnType::real:
            return "REAL";
        default:
            return "TEXT";
    }
}

std::optional<std::int64_t> canonicalInteger(std::string_view cell) {
    std::string_view digits = cell;
    if (digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || (digits == "0" && cell.size() != 1)) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), out);
    if (ec != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
    return out;
}

std::optional<double> canonicalReal(std::string_view cell) {
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, finite.
    std::size_t i = 0;
    const std::size_t n = cell.size();
    auto digitsFrom = [&](std::size_t at) {
        std::size_t j = at;
        while (j < n && cell[j] >= '0' && cell[j] <= '9') ++j;
        return j - at;
    };
    if (i < n && cell[i] == '-') ++i;
    const std::size_t whole = digitsFrom(i);
    if (whole == 0 || (whole > 1 && cell[i] == '0')) return std::nullopt;
    i += whole;
    if (i < n && cell[i] == '.') {
        const std::size_t fraction = digitsFrom(i + 1);
        if (fraction == 0) return std::nullopt;
        i += 1 + fraction;
    }
    if (i < n && (cell[i] == 'e' || cell[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (cell[j] == '+' || cell[j] == '-')) ++j;
        const std::size_t exponent = digitsFrom(j);
        if (exponent == 0) return std::nullopt;
        i = j + exponent;
    }
    if (i != n) return std::nullopt;
    double out = 0;
    const auto [end, ec] = std::from_chars(cell.data(), cell.data() + n, out);
    if (ec != std::errc() || end != cell.data() + n || !std::isfinite(out)) return std::nullopt;
    return out;
}

CellValue cellValue(std::string_view cell, ColumnType type) {
    if (type == ColumnType::integer) {
        if (const auto v = canonicalInteger(cell)) return {CellKind::integer, *v, 0};
    } else if (type == ColumnType::real) {
        if (const auto v = canonicalReal(cell)) return {CellKind::real, 0, *v};
    }
    return {CellKind::text, 0, 0};
}

FileTable inspect(const fs::path& path, char separator) {
    FileTable table;
    table.path = path;
    table.separator = separator;
    CSVRecords records(path, separator);
    std::vector<std::string> row;
    if (!records.next(row)) throw YeltoError::usage("실행 오류 빈 파일: " + path.string());
    table.columns = headerNames(row);
    // Each column starts unknown, becomes integer, real or text as cells arrive; a column that
    // never held a value is text.
    enum class Seen { none, integer, real, text };
    std::vector<Seen> seen(table.columns.size(), Seen::none);
    // Every row counts: a code column sorted so that its leading zeros come last ("08989" after
    // "10001") is text, which a sample of its first rows would type as integer.
    std::size_t open = seen.size();
    while (open > 0 && records.next(row)) {
        const std::size_t width = std::min(row.size(), seen.size());
        for (std::size_t i = 0; i < width; ++i) {
            const std::string& cell = row[i];
            if (cell.empty() || seen[i] == Seen::text) continue;
            if (cell.size() > 1 && cell[0] == '0' && cell[1] >= '0' && cell[1] <= '9') {
                seen[i] = Seen::text;
                --open;
                continue;
            }
            if (canonicalInteger(cell)) {
                if (seen[i] == Seen::none) seen[i] = Seen::integer;
            } else if (canonicalReal(cell)) {
                seen[i] = Seen::real;
            } else {
                seen[i] = Seen::text;
                --open;
            }
        }
    }
    for (Seen s : seen)
        table.types.push_back(s == Seen::integer ? ColumnType::integer
                              : s == Seen::real  ? ColumnType::real
                                                 : ColumnType::text);
    return table;
}

namespace {

// Words that have no place in a read-only query, looked for only where the engines see code:
// outside string literals, quoted identifiers and comments.
bool blockedWord(const std::string& word) {
    static const std::set<std::string, std::less<>> blocked = {
        "insert",   "update",   "delete",   "drop",   "create",   "alter",    "attach",    "detach",
        "copy",     "pragma",   "install",  "load",   "load_extension",       "vacuum",    "export",
        "import",   "call",     "set",      "writefile", "readfile", "edit",  "fsdir",     "zipfile",
        "eval",     "shell",    "system",   "into",   "truncate", "merge",    "grant",     "revoke",
        "begin",    "commit",   "rollback"};
    return blocked.contains(word);
}

}  // namespace

bool readOnlyQuery(std::string_view query) { return queryShape(query) == QueryShape::select; }

QueryShape queryShape(std::string_view query) {
    constexpr QueryShape no = QueryShape::refused;
    if (query.find('\0') != std::string_view::npos) return no;
    // A lexer both engines agree with: '…' strings and "…" identifiers with doubled quotes,
    // "--" line comments and unnested block comments. Brackets and backticks are plain
    // characters here, since DuckDB reads them otherwise; anything this lexer takes for code is
    // checked, so where the engines' reading differs it only refuses more.
    bool first = true;
    std::size_t i = 0;
    const std::size_t n = query.size();
    while (i < n) {
        const char c = query[i];
        if (c == '-' && i + 1 < n && query[i + 1] == '-') {
            const std::size_t end = query.find('\n', i);
            i = end == std::string_view::npos ? n : end + 1;
            continue;
        }
        if (c == '/' && i + 1 < n && query[i + 1] == '*') {
            const std::size_t end = query.find("*/", i + 2);
            if (end == std::string_view::npos) return no;
            i = end + 2;
            continue;
        }
        if (c == '\'' || c == '"') {
            // A quote doubled inside is part of the text.
            std::size_t j = i + 1;
            for (;;) {
                j = query.find(c, j);
                if (j == std::string_view::npos) return no;
                if (j + 1 < n && query[j + 1] == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            if (first) return no;
            i = j + 1;
            continue;
        }
        if (c == ';') {
            // Only semicolons and blanks after it: one statement, ended twice, is still refused.
            const bool more = query.find_first_not_of("; \t\r\n\f\v", i) != std::string_view::npos;
            return first || !more ? no : QueryShape::severalStatements;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !isWordByte(byte)) {
            if (first && !std::isspace(byte)) return no;
            ++i;
            continue;
        }
        // Words are runs of word characters (letters and digits of any script, marks, "_").
        std::string word;
        const std::size_t start = i;
        while (i < n) {
            const auto b = static_cast<unsigned char>(query[i]);
            if (b < 0x80) {
                if (!isWordByte(b)) break;
                word += static_cast<char>(std::tolower(b));
                ++i;
                continue;
            }
            std::size_t pos = i;
            const char32_t cp = Unicode::decodeNext(query, pos);
            if (!Unicode::isWordCharacter(cp)) break;
            word.append(query.substr(i, pos - i));
            i = pos;
        }
        if (i == start) {
            if (first) return no;
            ++i;
            continue;
        }
        if (first && word != "select" && word != "with") return no;
        first = false;
        if (blockedWord(word)) return no;
    }
    return first ? no : QueryShape::select;
}

namespace {

// Each path replaced by the file to read as UTF-8 (see decodedInput); the copies live as long
// as the returned values.
std::vector<std::unique_ptr<DecodedFile>> decodedInputs(std::vector<fs::path>& paths) {
    std::vector<std::unique_ptr<DecodedFile>> decoded;
    for (fs::path& path : paths) {
        decoded.push_back(decodedInput(path));
        path = decoded.back()->path();
    }
    return decoded;
}

}  // namespace

QueryRows runEmbedded(const std::vector<fs::path>& paths, const std::string& finalQuery, const fs::path& scratch,
                      std::chrono::milliseconds cpuLimit) {
    QueryRows result;
    const std::string ext = paths.size() == 1 ? extensionOf(paths[0]) : std::string();
    // Declared before the connection, which refers to them until it closes.
    std::vector<fs::path> utf8Paths = paths;
    std::vector<std::unique_ptr<DecodedFile>> decoded;
    std::vector<FileTable> tables;
    Connection connection;
    const bool direct = ext == "db" || ext == "sqlite" || ext == "sqlite3";
    if (direct) {
        // Refuses what is not a regular file (devices, /proc) before SQLite sees the name.
        try {
            StreamedFile check(paths[0]);
        } catch (const FileReadError&) {
            failOpen(paths[0]);
        }
        connection.open(paths[0].string(), SQLITE_OPEN_READONLY);
        harden(connection.db);
    } else {
        for (const fs::path& path : paths) {
            const std::string e = extensionOf(path);
            if (e != "csv" && e != "tsv" && e != "jsonl")
                throw YeltoError::usage("csv, tsv, jsonl, SQLite 파일이 아닌 " +
                                        (e.empty() ? std::string("확장자 없는 파일") : "." + e + " 파일") +
                                        "은 " + std::string(kNeedDuckDB) + ": " + path.string());
        }
        decoded = decodedInputs(utf8Paths);
        for (const fs::path& path : utf8Paths) {
            const std::string e = extensionOf(path);
            if (e == "jsonl") {
                try {
                    const StreamedFile check(path);
                } catch (const FileReadError&) {
                    failOpen(path);
                }
                FileTable lines;
                lines.path = path;
                tables.push_back(std::move(lines));
            } else {
                tables.push_back(inspect(path, e == "tsv" ? '\t' : ','));
            }
        }
        // One file is read in place; several are copied into typed tables of a scratch
        // database first, so a join can use the indexes the planner makes.
        const bool copy = tables.size() > 1;
        const std::string database = copy ? (scratch / "tables.db").string() : std::string(":memory:");
        {
            Connection build;
            build.open(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            harden(build.db);
            if (sqlite3_create_module_v2(build.db, "yelto_csv", &csvModule(), &tables, nullptr) != SQLITE_OK ||
                sqlite3_create_module_v2(build.db, "yelto_lines", &linesModule(), &tables, nullptr) != SQLITE_OK)
                failRun(sqlite3_errmsg(build.db));
            // temp.<name>: the file as a table, a CSV one directly, a JSON Lines one as a view
            // over its lines.
            auto source = [&](std::size_t i, const std::string& name) {
                if (extensionOf(tables[i].path) != "jsonl") {
                    build.exec("CREATE VIRTUAL TABLE temp." + name + " USING yelto_csv(" + std::to_string(i) + ")");
                    return;
                }
                const std::string lines = name + "_lines";
                build.exec("CREATE VIRTUAL TABLE temp." + lines + " USING yelto_lines(" + std::to_string(i) + ")");
                build.exec("CREATE TEMP VIEW " + name + " AS SELECT " + jsonColumns(build, lines) + " FROM temp." + lines);
            };
            if (copy) {
                build.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
                const Clock::time_point deadline = Clock::now() + kCopyLimit;
                sqlite3_progress_handler(build.db, 10'000, progress, const_cast<Clock::time_point*>(&deadline));
                for (std::size_t i = 0; i < tables.size(); ++i) {
                    const std::string name = tableName(i);
                    source(i, "source");
                    if (extensionOf(tables[i].path) == "jsonl") {
                        build.exec("CREATE TABLE main." + name + " AS SELECT * FROM temp.source; DROP VIEW temp.source;"
                                   " DROP TABLE temp.source_lines;");
                        continue;
                    }
                    std::string columns;
                    for (std::size_t c = 0; c < tables[i].columns.size(); ++c) {
                        if (c > 0) columns += ", ";
                        columns += quoteIdentifier(tables[i].columns[c]) + " " + std::string(sqlTypeName(tables[i].types[c]));
                    }
                    build.exec("CREATE TABLE main." + name + "(" + columns + "); INSERT INTO main." + name +
                               " SELECT * FROM temp.source; DROP TABLE temp.source;");
                }
                sqlite3_progress_handler(build.db, 0, nullptr, nullptr);
            } else {
                source(0, "data");
                connection.db = build.db;
                build.db = nullptr;
            }
        }
        if (copy) {
            connection.open(database, SQLITE_OPEN_READONLY);
            harden(connection.db);
        }
    }

    // Declared after the connection, so that it goes first: the connection's functions point to it.
    std::unique_ptr<BoundedPrintf> boundedPrintf;
    BoundedPrintf::install(connection.db, boundedPrintf);
    sqlite3_set_authorizer(connection.db, authorize, nullptr);
    Statement statement;
    const char* tail = nullptr;
    QueryLimits limits{Clock::now() + kQueryLimit, threadCPUTime() + cpuLimit};
    sqlite3_progress_handler(connection.db, 10'000, queryProgress, &limits);
    if (sqlite3_prepare_v3(connection.db, finalQuery.c_str(), static_cast<int>(finalQuery.size()), 0, &statement.stmt,
                           &tail) != SQLITE_OK)
        failRun(sqlite3_errmsg(connection.db));
    if (!statement.stmt || !sqlite3_stmt_readonly(statement.stmt) ||
        (tail && !Unicode::trimWhitespace(std::string_view(tail)).empty()))
        failRun("읽기 전용 문장 하나만 허용");
    const int columns = sqlite3_column_count(statement.stmt);
    std::vector<std::string>& names = result.columns;
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(statement.stmt, c);
        names.emplace_back(name ? name : "");
    }
    std::size_t characters = 0;
    for (;;) {
        const int rc = sqlite3_step(statement.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            if ((rc & 0xff) == SQLITE_INTERRUPT)
                failRun(limits.cpuSpent ? "CPU 시간 초과 (" + std::to_string(cpuLimit.count() / 1000) + "초)"
                                        : std::string("시간 초과 (30초)"));
            if ((rc & 0xff) == SQLITE_TOOBIG) failRun("값이 너무 큽니다 (" + std::to_string(kValueBytes >> 20) + "MiB 초과)");
            if ((rc & 0xff) == SQLITE_NOMEM) failRun("메모리 한도 초과 (" + std::to_string(kHeapBytes >> 20) + "MiB)");
            failRun(sqlite3_errmsg(connection.db));
        }
        JSONValue::Object row;
        for (int c = 0; c < columns; ++c) row[names[static_cast<std::size_t>(c)]] = cellJSON(statement.stmt, c);
        JSONValue value(std::move(row));
        characters += writeJSON(value).value_or("").size() + 1;
        if (characters > kOutputCharacters) {
            result.cut = true;
            break;
        }
        result.rows.push_back(std::move(value));
    }
    return result;
}

namespace {

// Rows as Output::json writes them, indented by `indent`, but with each row's members in the
// order of `columns` (a name given twice once); members of no named column follow in their own
// order, as do all of a row when no columns are known.
std::string orderedRows(const JSONValue::Array& rows, const std::vector<std::string>& columns,
                        const std::string& indent) {
    if (rows.empty()) return "[]";
    std::vector<std::string> order;
    std::set<std::string, std::less<>> named;
    for (const std::string& name : columns)
        if (named.insert(name).second) order.push_back(name);
    std::string out = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += r ? ",\n" : "\n";
        const JSONValue::Object* row = rows[r].objectValue();
        if (!row || row->empty()) {
            out += indent + "  " + Output::json(rows[r]);
            continue;
        }
        out += indent + "  {";
        bool first = true;
        auto member = [&](const std::string& name, const JSONValue& cell) {
            out += first ? "\n" : ",\n";
            first = false;
            out += indent + "    " + Output::json(JSONValue(name)) + ": " + Output::json(cell);
        };
        for (const std::string& name : order)
            if (const auto it = row->find(name); it != row->end()) member(name, it->second);
        for (const auto& [name, cell] : *row)
            if (!named.contains(name)) member(name, cell);
        out += "\n" + indent + "  }";
    }
    return out + "\n" + indent + "]";
}

}  // namespace

MCPToolResult sql(const Args& args, const fs::path& dataDirectory) {
    std::string query(Unicode::trimWhitespace(powerString(args, "sql")));
    if (query.ends_with(';')) query.pop_back();
    const std::int64_t maxRows = powerLimit(args, "maxRows", 200);
    std::vector<std::string> given;
    if (auto list = args.paths("paths")) given = std::move(*list);
    else if (auto single = args.paths("path")) given = std::move(*single);
    const QueryShape shape = queryShape(query);
    if (shape == QueryShape::severalStatements)
        throw YeltoError::usage("SQL 문장은 하나만 실행합니다: 세미콜론(;) 뒤의 두 번째 문장을 빼세요");
    if (given.empty() || maxRows == std::numeric_limits<std::int64_t>::max() || shape != QueryShape::select)
        throw YeltoError::usage(std::string(kRefused));

    const bool duckdb = installed("duckdb");
    std::vector<fs::path> paths;
    for (const std::string& p : given) paths.emplace_back(expandTilde(p));
    const std::string firstExt = paths.size() == 1 ? extensionOf(paths[0]) : std::string();
    const bool direct = firstExt == "db" || firstExt == "sqlite" || firstExt == "sqlite3" || firstExt == "duckdb";
    std::string setup;
    // Text files in a legacy encoding are read as UTF-8 copies that live until the answer.
    std::vector<std::unique_ptr<DecodedFile>> decoded;
    if (!direct) {
        for (const fs::path& path : paths)
            if (holdsPathBreak(path.string())) throw YeltoError::usage("잘못된 경로");
        for (const fs::path& path : paths) requireRegularFile(path);
        if (duckdb) decoded = decodedInputs(paths);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string path = paths[i].string();
            if (duckdb) {
                std::string quoted;
                for (char c : path) quoted += c == '\'' ? std::string("''") : std::string(1, c);
                setup += "CREATE TEMP VIEW " + tableName(i) + " AS SELECT * FROM " +
                         (extensionOf(paths[i]) == "jsonl" ? "read_json_auto" : "read_csv_auto") + "('" + quoted + "');";
            }
        }
    } else if (!duckdb && firstExt == "duckdb") {
        throw YeltoError::usage(std::string(kNeedDuckDB));
    }
    const std::string finalQuery =
        "SELECT * FROM (" + query + "\n) AS result LIMIT " + std::to_string(maxRows + 1);

    const Scratch scratch(dataDirectory);
    QueryRows found;
    if (duckdb) {
        std::string script = "SET allowed_paths=[";
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i > 0) script += ",";
            script += "'";
            for (char c : paths[i].string()) script += c == '\'' ? std::string("''") : std::string(1, c);
            script += "'";
        }
        script += "]; SET enable_external_access=false;" + setup + finalQuery;
        std::string database = paths[0].string();
        if (!direct) {
            database = (scratch.path() / "empty.duckdb").string();
            cli({"duckdb", "-init", "/dev/null", database, "-c", "CHECKPOINT"}, scratch.path(), 5);
        }
        const std::string out =
            cli({"duckdb", "-readonly", "-json", "-init", "/dev/null", database, "-c", script}, scratch.path(), 30);
        found = duckRows(out);
    } else {
        found = runEmbedded(paths, finalQuery, scratch.path());
    }

    const auto keep = static_cast<std::size_t>(std::min<std::int64_t>(maxRows, static_cast<std::int64_t>(found.rows.size())));
    const bool truncated = found.cut || found.rows.size() > keep;
    found.rows.resize(keep);
    const JSONValue rows(std::move(found.rows));
    // Structured rows are objects, whose members sort by name: columns gives the query's order.
    JSONValue columns = JSONValue::array();
    for (const std::string& name : found.columns) columns.push(name);
    const JSONValue value =
        RecordBuilder().field("rows", rows).field("columns", columns).field("truncated", truncated).build();
    // The texts keep the columns in the query's order; the structured rows are objects.
    const std::string rowsText = orderedRows(*rows.arrayValue(), found.columns, "");
    if (args.wantsJSON())
        return MCPToolResult::json("{\n  \"columns\": " + writeJSON(columns, JSONWriteOptions{.pretty = false}).value_or("[]") +
                                       ",\n  \"rows\": " +
                                       orderedRows(*rows.arrayValue(), found.columns, "  ") +
                                       ",\n  \"truncated\": " + (truncated ? "true" : "false") + "\n}",
                                   value);
    std::string text = std::to_string(keep) + "행 " + (truncated ? "(잘림)" : "") + "\n" + rowsText;
    return MCPToolResult::json(std::move(text), value);
}

}  // namespace yelto::BigData
