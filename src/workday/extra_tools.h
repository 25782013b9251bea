#pragma once

// The workday tools, one GuardOperation getter each over a GuardKit.

#include <memory>

#include "core/engines.h"
#include "core/model.h"
#include "core/tool.h"
#include "egress/guard_kit.h"

namespace yelto::ExtraTools {

std::shared_ptr<const GuardOperation> bugReport(const GuardKit& kit);
std::shared_ptr<const GuardOperation> workHarvest(const GuardKit& kit);
std::shared_ptr<const GuardOperation> qualCode(const GuardKit& kit);
std::shared_ptr<const GuardOperation> perfCompare(const GuardKit& kit);
std::shared_ptr<const GuardOperation> envFacts(const GuardKit& kit);
// Secrets come from the environment, else from the Secret Service.
std::shared_ptr<const GuardOperation> secretRun(const GuardKit& kit);

// egress_log and egress_report.
std::shared_ptr<const GuardOperation> egressLog(const GuardKit& kit);
std::shared_ptr<const GuardOperation> egressReport(const GuardKit& kit);

}  // namespace yelto::ExtraTools
