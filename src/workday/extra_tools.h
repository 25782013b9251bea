#pragma once

// Area workday: the workday tools on the guard frame (egress/guard_kit.h): bug reports from logs,
// billable work sessions from git and calendars, qualitative coding of interviews, timed
// comparisons of commands, environment fact cards, commands run with stored secrets, and the log
// of texts sent to outside AI services (a fingerprint, length and counts of sensitive items per
// text, never the text) with its report. Their answers are always JSON.
//
// May include: its own headers and those of its DEPS in src/workday/CMakeLists.txt, checked by
// tests/layout: egress, power, logic, engine, privacy, manifest, gpu, text, core.
//
// Adding a tool here: fill its row in src/manifest/data/tools.json (area "workday", a factory of
// its own, description and input schema); build it as a GuardOperation of
// ToolManifest::definition("<name>") in a getter of ExtraTools over a GuardKit and define the
// factory in the registry; add request/reply cases to tests/workday/golden/calls.txt and unit
// tests beside them.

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
