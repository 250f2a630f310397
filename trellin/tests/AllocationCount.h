#pragma once
// The test program's operator new (WorkerLifetimeTest.cpp) counts the allocations each thread
// makes: the work of a step weighed without a clock, which other processes cannot change.

namespace trellintest {

// Allocations made through operator new on the calling thread since it started.
unsigned long long AllocationsOnThisThread();

} // namespace trellintest
