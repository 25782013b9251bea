#include <cstdio>
#include <string>

#include "companion/net_probe.h"

int main() {
    const std::string line = yelto::NetProbe::probe() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}
