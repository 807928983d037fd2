#pragma once
// The whole door to the operating system, for code that uses much of it. A
// new file includes only the headers of the concerns it uses:
#include "platform/console.h"  // console, command line, shutdown signals, exit
#include "platform/files.h"    // files, folders, program paths
#include "platform/net.h"      // listening socket, interfaces, reverse lookup
#include "platform/process.h"  // child processes, the browser
#include "platform/system.h"   // environment, random bytes, memory
