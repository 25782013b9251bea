#pragma once

#include <array>
#include <string_view>

#include "documents/doc_pattern.h"

namespace yelto::DocConflicts {

// The fixed expressions of the fact reader, each compiled once, case-insensitive.
struct Patterns {
    DocPattern token;
    DocPattern ending;
    DocPattern suffix;
    DocPattern aggregate;
    DocPattern endSentence;
    DocPattern link;
    DocPattern stampLabel;
    DocPattern stampNoise;
    DocPattern clauses;
    DocPattern moneyDigits;
    DocPattern filler;
    DocPattern particles;
    DocPattern plurals;
    DocPattern spaces;
    DocPattern leadIn;
    DocPattern qualifier;
    DocPattern schedule;
    DocPattern deliveryAction;
    DocPattern application;
    DocPattern warrantyAfter;
    DocPattern contractTotal;
    DocPattern rateAfter;
    DocPattern rateBase;
    DocPattern rate;
    DocPattern target;
    DocPattern alias;
    DocPattern modal;
    DocPattern koreanModal;
    DocPattern titledPerson;
    DocPattern role;
    DocPattern barePerson;
    DocPattern venue;
    DocPattern eventAt;
    DocPattern genericEvent;
    DocPattern place;
    DocPattern policy;
    DocPattern negative;
    DocPattern englishInclude;
    DocPattern definition;
    DocPattern party;
    DocPattern policyObject;
    DocPattern modifiers;
    DocPattern objectScope;
    DocPattern dates;
    DocPattern free;
    DocPattern halfYear;
    DocPattern quantities;
    DocPattern magnitude;
    DocPattern heading;
    DocPattern rangeJoin;
    DocPattern rangeEnd;
    DocPattern rangeWords;
    DocPattern periodSuffix;
    DocPattern feeTotal;
    DocPattern installment;
    DocPattern eventAfter;
    DocPattern eventBefore;
    DocPattern partyName;
    DocPattern verbEnd;
    // (canonical attribute, expression anchored at the label's end), tried in order.
    std::array<std::pair<std::string_view, DocPattern>, 14> aliases;
    std::array<DocPattern, 13> scopes;
};

const Patterns& patterns();

}  // namespace yelto::DocConflicts
