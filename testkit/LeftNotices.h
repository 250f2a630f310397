#pragma once
#include <windows.h>
#include <gtest/gtest.h>

namespace testkit {

// Whether the test ends with no notice of its own left: none of the library's modeless boxes
// (raised now, brought up a little later from the thread's messages) that this thread raised is
// still waiting to come up or still open. Whatever is left is brought up and answered (No to a
// question, else OK), so that it cannot reach the next test, which would take it for its own; the
// failure names what each said. Call it at a test's end, before a library that raised notices is
// unloaded.
::testing::AssertionResult NoNoticeLeft();

} // namespace testkit
