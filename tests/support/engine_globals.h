// Every test starts from the engine's state as a front end finds it when it
// starts: the search's settings and scope at their defaults, no abort asked,
// no thread count asked, no counts of an earlier search, no rows kept, and on
// POSIX no call hook or find attributes left by a test that failed midway.
// test_main installs it before each test; a test sets only what it needs.
#pragma once

void ResetEngineGlobals();
