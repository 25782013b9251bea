#pragma once

// Other applications' accessibility trees over AT-SPI 2, seen through AccessibleNode with the
// role and attribute names the screen tools match on.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "screen/accessibility_walk.h"
#include "screen/device_types.h"

namespace yelto::Atspi {

// How long one call to another application may take before it counts as unanswered.
inline constexpr int kCallTimeoutMs = 1000;

// The AT-SPI library is not thread-safe: every use holds this lock, nodes included.
std::unique_lock<std::mutex> lock();

// Whether the accessibility bus can be reached. Connects once per process; call with lock().
bool available();

// The "AX…" role name for an AT-SPI role (an AtspiRole value); `editable` tells an editable
// combo box (AXComboBox) from a pop-up button. None for roles the screen tools do not name.
std::optional<std::string_view> axRole(int atspiRole, bool editable);

}  // namespace yelto::Atspi

namespace yelto::ScreenState {

// The accessibility window of the application with this process id that best fits the frame
// and title (bestWindow), or none: no such application, no windows, or the bus is not there.
// Its calls time out after a second; once one has, the application's nodes read as empty.
// Call with Atspi::lock() held for as long as the node is used.
std::unique_ptr<AccessibleNode> findAXWindow(std::int32_t pid, const Rect& frame, std::string_view title);

}  // namespace yelto::ScreenState
