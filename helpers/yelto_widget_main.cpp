#include <string>
#include <vector>

#include "companion/widget_command.h"

int main(int argc, char** argv) {
    return yelto::WidgetCommand::run(std::vector<std::string>(argv + 1, argv + argc));
}
