#pragma once

namespace host {

// Compiles the program's six patterns once, before anything else runs.
void compilePatterns();

} // namespace host
