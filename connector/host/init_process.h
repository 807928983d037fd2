#pragma once

namespace host {

// Arms the process-wide state, once, before anything else runs:
//   - the program's six patterns, compiled (host/patterns.h), so that no
//     request pays for compiling them;
//   - libcurl's global set-up (core/curl_init.h), while the program has
//     one thread, before any client may need it;
//   - the memory reserve and its new-handler (core/memory_reserve.h);
//   - the console lines' output (core/log.h): the local time of day and
//     standard output, written in place while start-up prints plain lines.
// It lives in host because the patterns and the console lie above core.
void initProcess();

} // namespace host
