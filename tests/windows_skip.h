// Cases that cannot run in the Windows build (under wine): they need Linux
// tools, POSIX calls, or check Linux's own texts and separators. Each says why.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define ORVEX_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define ORVEX_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif
