#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "core/args.h"
#include "eval/local_judge.h"

namespace yelto {

namespace {

using EvalCoding::DecodeError;

// Reads members of one object, remembering the first failure and where it was.
class Reader {
public:
    Reader(const JSONValue& value, std::string path, DecodeError& error)
        : object_(value.objectValue()), path_(std::move(path)), error_(error) {
        if (!object_) fail(path_.empty() ? "객체가 아닙니다" : "객체가 필요합니다");
    }

    bool ok() const { return ok_; }

    std::string string(std::string_view key) {
        const JSONValue* value = required(key);
        if (!value) return {};
        if (!value->isString()) return fail(key, "문자열이 필요합니다"), std::string();
        return *value->stringValue();
    }
    std::optional<std::string> optionalString(std::string_view key) {
        const JSONValue* value = optional(key);
        if (!value) return std::nullopt;
        if (!value->isString()) return fail(key, "문자열이 필요합니다"), std::nullopt;
        return *value->stringValue();
    }
    std::optional<std::vector<std::string>> optionalStrings(std::string_view key) {
        const JSONValue* value = optional(key);
        if (!value) return std::nullopt;
        const JSONValue::Array* items = value->arrayValue();
        if (!items) return fail(key, "문자열 배열이 필요합니다"), std::nullopt;
        std::vector<std::string> out;
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (!(*items)[i].isString())
                return fail(std::string(key) + "[" + std::to_string(i) + "]", "문자열이 필요합니다"),
                       std::nullopt;
            out.push_back(*(*items)[i].stringValue());
        }
        return out;
    }
    std::optional<double> optionalNumber(std::string_view key) {
        const JSONValue* value = optional(key);
        if (!value) return std::nullopt;
        if (!value->isNumber()) return fail(key, "숫자가 필요합니다"), std::nullopt;
        return *value->numberValue();
    }
    double number(std::string_view key) {
        const JSONValue* value = required(key);
        if (!value) return 0;
        if (!value->isNumber()) return fail(key, "숫자가 필요합니다"), 0.0;
        return *value->numberValue();
    }
    std::optional<std::int64_t> optionalInteger(std::string_view key) {
        const JSONValue* value = optional(key);
        if (!value) return std::nullopt;
        if (!Args::isInteger(*value)) return fail(key, "정수가 필요합니다"), std::nullopt;
        return static_cast<std::int64_t>(*value->numberValue());
    }
    std::optional<bool> optionalBool(std::string_view key) {
        const JSONValue* value = optional(key);
        if (!value) return std::nullopt;
        if (!value->isBool()) return fail(key, "true/false가 필요합니다"), std::nullopt;
        return *value->boolValue();
    }
    bool boolean(std::string_view key) {
        const JSONValue* value = required(key);
        if (!value) return false;
        if (!value->isBool()) return fail(key, "true/false가 필요합니다"), false;
        return *value->boolValue();
    }
    const JSONValue::Array* array(std::string_view key) {
        const JSONValue* value = required(key);
        if (!value) return nullptr;
        if (!value->isArray()) return fail(key, "배열이 필요합니다"), nullptr;
        return value->arrayValue();
    }
    std::vector<std::string> strings(std::string_view key) {
        if (!required(key)) return {};
        return optionalStrings(key).value_or(std::vector<std::string>{});
    }

    std::string at(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }

    void fail(std::string_view key, std::string_view why) {
        if (!ok_) return;
        ok_ = false;
        error_.description = at(key) + ": " + std::string(why);
    }
    void fail(std::string_view why) {
        if (!ok_) return;
        ok_ = false;
        error_.description = path_.empty() ? std::string(why) : path_ + ": " + std::string(why);
    }

private:
    const JSONValue* optional(std::string_view key) {
        if (!ok_) return nullptr;
        const auto it = object_->find(key);
        return it != object_->end() && !it->second.isNull() ? &it->second : nullptr;
    }
    const JSONValue* required(std::string_view key) {
        if (!ok_) return nullptr;
        const auto it = object_->find(key);
        if (it == object_->end()) return fail(key, "값이 없습니다"), nullptr;
        return &it->second;
    }

    const JSONValue::Object* object_;
    std::string path_;
    DecodeError& error_;
    bool ok_ = true;
};

JSONValue strings(const std::vector<std::string>& items) {
    JSONValue out = JSONValue::array();
    for (const std::string& item : items) out.push(item);
    return out;
}

bool twoDigits(std::string_view text, std::size_t at, int& value) {
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9')
        return false;
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

}  // namespace

namespace EvalCoding {

std::optional<EvalSuite> suite(const JSONValue& value, DecodeError& error) {
    Reader top(value, "", error);
    EvalSuite out;
    out.name = top.string("name");
    const JSONValue::Array* cases = top.array("cases");
    out.threshold = top.optionalNumber("threshold");
    if (!top.ok()) return std::nullopt;
    for (std::size_t i = 0; i < cases->size(); ++i) {
        Reader r((*cases)[i], "cases[" + std::to_string(i) + "]", error);
        EvalCase c;
        c.id = r.string("id");
        c.prompt = r.string("prompt");
        c.reference = r.optionalString("reference");
        c.rubric = r.optionalStrings("rubric");
        c.mustInclude = r.optionalStrings("must_include");
        c.mustNotInclude = r.optionalStrings("must_not_include");
        c.regex = r.optionalStrings("regex");
        c.maxChars = r.optionalInteger("max_chars");
        c.json = r.optionalBool("json");
        c.weight = r.optionalNumber("weight");
        if (!r.ok()) return std::nullopt;
        out.cases.push_back(std::move(c));
    }
    std::set<std::string_view> ids;
    for (const EvalCase& c : out.cases) {
        if (!ids.insert(c.id).second) {
            error.description = "문항 id가 겹칩니다: " + c.id;
            return std::nullopt;
        }
    }
    return out;
}

std::optional<EvalOutputs> outputs(const JSONValue& value, DecodeError& error) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) {
        error.description = "객체가 아닙니다";
        return std::nullopt;
    }
    EvalOutputs out;
    for (const auto& [id, text] : *object) {
        if (!text.isString()) {
            error.description = id + ": 문자열이 필요합니다";
            return std::nullopt;
        }
        out.emplace(id, *text.stringValue());
    }
    return out;
}

std::optional<EvalReport> report(const JSONValue& value) {
    DecodeError error;
    Reader top(value, "", error);
    EvalReport out;
    out.suite = top.string("suite");
    out.judge = top.string("judge");
    out.embedder = top.string("embedder");
    const JSONValue::Array* cases = top.array("cases");
    out.mean = top.number("mean");
    out.passRate = top.number("passRate");
    out.missing = top.strings("missing");
    out.regressions = top.strings("regressions");
    out.improvements = top.strings("improvements");
    const std::string date = top.string("date");
    if (!top.ok()) return std::nullopt;
    const auto parsed = parseISODate(date);
    if (!parsed) return std::nullopt;
    out.date = *parsed;
    std::set<std::string, std::less<>> ids;
    for (std::size_t i = 0; i < cases->size(); ++i) {
        Reader r((*cases)[i], "cases", error);
        EvalCaseResult c;
        c.id = r.string("id");
        c.score = r.number("score");
        c.passed = r.boolean("passed");
        const JSONValue::Array* checks = r.array("checks");
        if (!r.ok()) return std::nullopt;
        for (const JSONValue& item : *checks) {
            Reader k(item, "checks", error);
            EvalCheck check;
            check.name = k.string("name");
            check.pass = k.boolean("pass");
            check.score = k.number("score");
            check.detail = k.string("detail");
            check.hard = k.boolean("hard");
            if (!k.ok()) return std::nullopt;
            c.checks.push_back(std::move(check));
        }
        if (ids.insert(c.id).second) out.cases.push_back(std::move(c));
    }
    return out;
}

JSONValue json(const EvalSuite& suite) {
    JSONValue out = JSONValue::object({{"name", suite.name}});
    if (suite.threshold) out["threshold"] = *suite.threshold;
    JSONValue cases = JSONValue::array();
    for (const EvalCase& c : suite.cases) {
        JSONValue item = JSONValue::object({{"id", c.id}, {"prompt", c.prompt}});
        if (c.reference) item["reference"] = *c.reference;
        if (c.rubric) item["rubric"] = strings(*c.rubric);
        if (c.mustInclude) item["must_include"] = strings(*c.mustInclude);
        if (c.mustNotInclude) item["must_not_include"] = strings(*c.mustNotInclude);
        if (c.regex) item["regex"] = strings(*c.regex);
        if (c.maxChars) item["max_chars"] = static_cast<double>(*c.maxChars);
        if (c.json) item["json"] = *c.json;
        if (c.weight) item["weight"] = *c.weight;
        cases.push(std::move(item));
    }
    out["cases"] = std::move(cases);
    return out;
}

JSONValue json(const EvalReport& report) {
    JSONValue cases = JSONValue::array();
    for (const EvalCaseResult& c : report.cases) {
        JSONValue checks = JSONValue::array();
        for (const EvalCheck& k : c.checks)
            checks.push(JSONValue::object({{"name", k.name},
                                           {"pass", k.pass},
                                           {"score", k.score},
                                           {"detail", k.detail},
                                           {"hard", k.hard}}));
        cases.push(JSONValue::object(
            {{"id", c.id}, {"score", c.score}, {"passed", c.passed}, {"checks", std::move(checks)}}));
    }
    return JSONValue::object({{"suite", report.suite},
                              {"judge", report.judge},
                              {"embedder", report.embedder},
                              {"cases", std::move(cases)},
                              {"mean", report.mean},
                              {"passRate", report.passRate},
                              {"missing", strings(report.missing)},
                              {"regressions", strings(report.regressions)},
                              {"improvements", strings(report.improvements)},
                              {"date", isoDate(report.date)}});
}

std::string isoDate(EvalDate date) {
    const auto days = std::chrono::floor<std::chrono::days>(date);
    const std::chrono::year_month_day ymd(days);
    const std::chrono::hh_mm_ss<std::chrono::seconds> time(date - days);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return buffer;
}

std::optional<EvalDate> parseISODate(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    int y1 = 0, y2 = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!twoDigits(text, 0, y1) || !twoDigits(text, 2, y2) || !twoDigits(text, 5, month) ||
        !twoDigits(text, 8, day) || !twoDigits(text, 11, hour) || !twoDigits(text, 14, minute) ||
        !twoDigits(text, 17, second))
        return std::nullopt;
    int offset = 0;
    const std::string_view zone = text.substr(19);
    if (zone != "Z") {
        int oh = 0, om = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !twoDigits(zone, 1, oh) || !twoDigits(zone, 4, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    }
    const std::chrono::year_month_day ymd{std::chrono::year(y1 * 100 + y2), std::chrono::month(month),
                                          std::chrono::day(day)};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return std::chrono::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second) - std::chrono::seconds(offset);
}

}  // namespace EvalCoding

}  // namespace yelto
