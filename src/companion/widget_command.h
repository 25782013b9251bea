#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "companion/usage_views.h"

namespace yelto {

// yelto-widget's command line: render, sample, show, gallery.
namespace WidgetCommand {

// Exit statuses: 0 done, 1 a usage error, 4 a failure.
int run(const std::vector<std::string>& arguments);

// The gallery's two lines in the system language: the name, then the engines joined by " · ".
std::string galleryName();
std::string galleryDescription();

// What a drawing shows: the family, scheme and presentation chosen on the command line.
struct ViewChoice {
    WidgetFamily family = WidgetFamily::small;
    ColorScheme scheme = ColorScheme::dark;
    std::optional<LivePresentation> live;  // none: the desktop widget
    bool limited = false;
};
DisplayList build(const UsageSnapshot& snapshot, const ViewChoice& choice, const TextMeasure& measure);

// A GTK 3 window showing the widget, reloaded every 60 s; returns when it is closed.
int show(const ViewChoice& choice, const std::filesystem::path& usageFile);

}  // namespace WidgetCommand

}  // namespace yelto
