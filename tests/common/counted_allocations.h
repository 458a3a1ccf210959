// Replaces the global operator new of a program with one that counts its calls, so a
// test or a benchmark can show that a piece of code allocates nothing. Include it in
// exactly one source file of a program: the replacements are ordinary definitions.
#ifndef CHOICEFIT_TESTS_COMMON_COUNTED_ALLOCATIONS_H_
#define CHOICEFIT_TESTS_COMMON_COUNTED_ALLOCATIONS_H_

#include <atomic>
#include <cstdlib>
#include <new>

namespace choicefit_counted_allocations {
inline std::atomic<long long> count{0};
}  // namespace choicefit_counted_allocations

// Calls of the global operator new so far in this program.
inline long long AllocationCount() { return choicefit_counted_allocations::count.load(); }

// The replacements pair malloc with free by design; GCC cannot see that the global
// operator new it inlines into the standard containers is this one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  choicefit_counted_allocations::count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif  // CHOICEFIT_TESTS_COMMON_COUNTED_ALLOCATIONS_H_
