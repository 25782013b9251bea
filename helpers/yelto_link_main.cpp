#include <string>
#include <vector>

#include "companion/link_launcher.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return yelto::AILink::exec(yelto::AILink::plan(yelto::AILink::dataFolder(), arguments));
}
