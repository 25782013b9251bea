#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ledger/reconcile.h"
#include "text/unicode.h"

namespace yelto {
namespace {

// The matching as its rule reads, over the full table of pair scores and the plain lists, to
// check the engine's indexed form against on random sides.
struct Row {
    std::string id, date;
    std::int64_t amount;
    std::string name;
};

struct Ref {
    std::vector<Row> rows;
    std::vector<std::int64_t> day;
    std::vector<std::string> key;
    std::vector<std::set<std::string>> bigrams;
};

Ref reference(const std::vector<Row>& rows) {
    Ref r{rows, {}, {}, {}};
    for (const Row& row : rows) {
        r.day.push_back(*Reconcile::dayNumber(row.date));
        r.key.push_back(Reconcile::nameKey(row.name));
        std::set<std::string> b;
        const auto chars = Unicode::graphemes(r.key.back());
        for (std::size_t i = 0; i + 1 < chars.size(); ++i) b.insert(std::string(chars[i]) + std::string(chars[i + 1]));
        r.bigrams.push_back(std::move(b));
    }
    return r;
}

std::size_t common(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::size_t n = 0;
    for (const auto& g : a) n += b.count(g);
    return n;
}

double score(const Ref& l, std::size_t i, const Ref& b, std::size_t j, std::int64_t w) {
    const std::int64_t d = std::llabs(l.day[i] - b.day[j]);
    if (d > w || l.key[i].empty() || b.key[j].empty()) return 0;
    double base;
    const auto li = Unicode::graphemeCount(l.key[i]), bj = Unicode::graphemeCount(b.key[j]);
    if (l.key[i] == b.key[j]) {
        base = 1.0;
    } else if (li >= 2 && bj >= 2 &&
               (l.key[i].find(b.key[j]) != std::string::npos || b.key[j].find(l.key[i]) != std::string::npos)) {
        base = 0.95;
    } else {
        if (l.bigrams[i].empty()) return 0;
        const double dice = static_cast<double>(2 * common(l.bigrams[i], b.bigrams[j])) /
                            static_cast<double>(l.bigrams[i].size() + b.bigrams[j].size());
        if (dice >= 0.5) {
            base = 0.5 + 0.5 * dice;
        } else {
            return 0;
        }
    }
    return base + (static_cast<double>(d) * -0.1) / static_cast<double>(std::max<std::int64_t>(w, 1));
}

struct Cand {
    std::vector<std::size_t> ledger, bank;
    double score;
    std::int64_t fee;
};

std::string refRun(const std::vector<Row>& ledgerRows, const std::vector<Row>& bankRows, std::int64_t w, std::int64_t tol) {
    const Ref L = reference(ledgerRows), B = reference(bankRows);
    std::vector<std::vector<double>> s(L.rows.size(), std::vector<double>(B.rows.size()));
    for (std::size_t i = 0; i < L.rows.size(); ++i)
        for (std::size_t j = 0; j < B.rows.size(); ++j) s[i][j] = score(L, i, B, j, w);
    std::vector<bool> usedL(L.rows.size()), usedB(B.rows.size());
    std::vector<Cand> cands;
    std::string out;
    const auto assign = [&] {
        std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score > b.score; });
        for (const Cand& c : cands) {
            bool clash = false;
            for (auto i : c.ledger) clash = clash || usedL[i];
            for (auto j : c.bank) clash = clash || usedB[j];
            if (clash) continue;
            for (auto i : c.ledger) {
                usedL[i] = true;
                out += L.rows[i].id + ",";
            }
            out += "<>";
            for (auto j : c.bank) {
                usedB[j] = true;
                out += std::to_string(j + 1) + ",";
            }
            out += " " + std::to_string(c.score) + " " + std::to_string(c.fee) + "\n";
        }
        cands.clear();
    };
    std::vector<std::size_t> order(L.rows.size()), size(L.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        for (std::size_t k = 0; k < order.size(); ++k) size[i] += L.day[k] == L.day[i] && L.key[k] == L.key[i];
    }
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return size[a] < size[b]; });
    for (auto i : order)
        for (std::size_t j = 0; j < B.rows.size(); ++j)
            if (s[i][j] > 0 && L.rows[i].amount == B.rows[j].amount) cands.push_back({{i}, {j}, s[i][j], 0});
    assign();
    std::vector<std::size_t> leftL, leftB;
    for (std::size_t i = 0; i < L.rows.size(); ++i)
        if (!usedL[i]) leftL.push_back(i);
    for (std::size_t j = 0; j < B.rows.size(); ++j)
        if (!usedB[j]) leftB.push_back(j);
    const auto subsets = [&](std::size_t anchor, std::int64_t target, const Ref& parts, std::vector<std::size_t> idx,
                             bool combined) {
        std::stable_sort(idx.begin(), idx.end(), [&](auto a, auto b) { return parts.rows[a].amount < parts.rows[b].amount; });
        const std::int64_t limit = combined ? target + std::min(tol, std::numeric_limits<std::int64_t>::max() - target) : target;
        const auto visit = [&](auto&& self, std::size_t start, std::vector<std::size_t> chosen, std::int64_t sum,
                               double ssum) -> void {
            for (std::size_t k = start; k < idx.size(); ++k) {
                const std::int64_t a = parts.rows[idx[k]].amount;
                if (limit - sum < a) return;
                const std::int64_t ns = sum + a;
                auto c2 = chosen;
                c2.push_back(idx[k]);
                const double ss = ssum + (combined ? s[idx[k]][anchor] : s[anchor][idx[k]]);
                const std::int64_t fee = combined ? ns - target : target - ns;
                if (fee >= 0 && fee <= tol && (c2.size() >= 2 || !combined)) {
                    double sc = ss / static_cast<double>(c2.size());
                    if (fee != 0) sc -= 0.1;
                    cands.push_back(combined ? Cand{c2, {anchor}, sc, fee} : Cand{{anchor}, c2, sc, fee});
                }
                if (c2.size() <= 3 && ns < limit) self(self, k + 1, c2, ns, ss);
            }
        };
        visit(visit, 0, {}, 0, 0.0);
    };
    for (auto j : leftB) {
        std::vector<std::size_t> idx;
        for (auto i : leftL)
            if (s[i][j] > 0) idx.push_back(i);
        subsets(j, B.rows[j].amount, L, idx, true);
    }
    for (auto i : leftL) {
        std::vector<std::size_t> idx;
        for (auto j : leftB)
            if (s[i][j] > 0) idx.push_back(j);
        subsets(i, L.rows[i].amount, B, idx, false);
    }
    assign();
    for (auto i : leftL)
        if (!usedL[i]) out += "L" + L.rows[i].id + "\n";
    for (auto j : leftB)
        if (!usedB[j]) out += "B" + std::to_string(j + 1) + "\n";
    return out;
}

std::string engineRun(const std::vector<Row>& ledgerRows, const std::vector<Row>& bankRows, std::int64_t w,
                      std::int64_t tol) {
    std::string ledger = "id,date,amount,name", bank = "date,amount,name";
    for (const Row& r : ledgerRows) ledger += "\n" + r.id + "," + r.date + "," + std::to_string(r.amount) + "," + r.name;
    for (const Row& r : bankRows) bank += "\n" + r.date + "," + std::to_string(r.amount) + "," + r.name;
    const Reconcile::Report report = Reconcile::run(ledger, bank, w, tol);
    std::string out;
    for (const auto& m : report.matched) {
        for (const auto& e : m.ledger) out += e.id + ",";
        out += "<>";
        for (const auto& e : m.bank) out += std::to_string(e.row) + ",";
        out += " " + std::to_string(m.confidence) + " " + std::to_string(m.fee) + "\n";
    }
    for (const auto& e : report.unmatchedLedger) out += "L" + e.id + "\n";
    for (const auto& e : report.unmatchedBank) out += "B" + std::to_string(e.row) + "\n";
    return out;
}

TEST(ReconcileReference, RandomSidesMatchAsTheRuleReads) {
    const char* const names[] = {"대한", "대한상사", "(주)대한상사", "한상", "대한전자", "민국", "김", "김", "", "ab", "abc", "bcd"};
    std::uint32_t seed = 43;
    const auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::size_t matches = 0, manyParts = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<Row> ledger, bank;
        const int nl = static_cast<int>(next(12)), nb = static_cast<int>(next(12));
        for (int i = 0; i < nl; ++i)
            ledger.push_back({"I" + std::to_string(i), "2024-03-" + std::to_string(10 + next(4)),
                              static_cast<std::int64_t>(100 * (1 + next(3))), names[next(std::size(names))]});
        for (int j = 0; j < nb; ++j)
            bank.push_back({"", "2024-03-" + std::to_string(10 + next(4)),
                            static_cast<std::int64_t>(100 * (1 + next(5)) - 50 * next(2)), names[next(std::size(names))]});
        const std::int64_t w = 1 + next(3), tol = 50 * next(3);
        const std::string got = engineRun(ledger, bank, w, tol);
        EXPECT_EQ(got, refRun(ledger, bank, w, tol)) << "round " << round;
        for (std::size_t at = got.find("<>"); at != std::string::npos; at = got.find("<>", at + 2)) {
            ++matches;
            const std::size_t start = got.rfind('\n', at) == std::string::npos ? 0 : got.rfind('\n', at) + 1;
            const std::string line = got.substr(start, got.find('\n', at) - start);
            if (std::count(line.begin(), line.end(), ',') > 2) ++manyParts;
        }
    }
    // The sides are small but varied enough to hold every shape.
    EXPECT_GT(matches, 100u);
    EXPECT_GT(manyParts, 10u);
}

}  // namespace
}  // namespace yelto
