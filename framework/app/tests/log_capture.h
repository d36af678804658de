#pragma once

#include <string>
#include <vector>

namespace ivra::testing {

// The records logged since the last `take`, as "LEVEL target: message". Installs a memory logger
// the first time; false when another logger was installed first.
bool capture_logs();
std::vector<std::string> take_logs();

}
