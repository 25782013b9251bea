#pragma once

#include <map>
#include <string>

#include "l10n/l10n.h"
#include "l10n/table.h"

namespace yelto::test {

// Installs a small table for the lookups of one test and restores the built-in one after.
class ScopedL10nTable {
public:
    explicit ScopedL10nTable(const std::map<std::string, std::string, std::less<>>& filesByTag)
        : table_(L10nTable::fromSources(filesByTag)) {
        L10n::useTable(&table_);
    }
    ~ScopedL10nTable() { L10n::useTable(nullptr); }
    ScopedL10nTable(const ScopedL10nTable&) = delete;
    ScopedL10nTable& operator=(const ScopedL10nTable&) = delete;

private:
    L10nTable table_;
};

}  // namespace yelto::test
