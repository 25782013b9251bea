#include "registry/yelto_tools.h"

namespace yelto::YeltoTools {

ToolList all() {
    ToolList tools;
    return tools;
}

}  // namespace yelto::YeltoTools
