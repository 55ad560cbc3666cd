// Cost of building the application context and of the per-request authorization.

#include <benchmark/benchmark.h>

#include "context/context.hpp"

namespace tolvi::context {
namespace {

void BM_MakeContext(benchmark::State& state) {
  for (auto _ : state) {
    Context context = make_context();
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_MakeContext)->Unit(benchmark::kMicrosecond);

void check(benchmark::State& state, std::string_view command) {
  const Context context = make_context();
  const AccessControl& access = *context.access_control;
  const RequestOrigin origin{.local = true, .url = std::nullopt};
  for (auto _ : state) {
    auto result = access.check(command, "main", "main", origin);
    benchmark::DoNotOptimize(result);
  }
}

// Two entries copied out of the table.
void BM_AuthorizeAndGateGranted(benchmark::State& state) { check(state, "plugin:window|title"); }
BENCHMARK(BM_AuthorizeAndGateGranted);

// Absent from the table; the refusal text is built.
void BM_AuthorizeAndGateRefused(benchmark::State& state) { check(state, "plugin:window|close"); }
BENCHMARK(BM_AuthorizeAndGateRefused);

void BM_ClassifyOrigin(benchmark::State& state) {
  const Context context = make_context();
  const auto page = support::Url::parse("https://app.tolvi.pro/projects/42?tab=files").value();
  for (auto _ : state) {
    auto origin = context.access_control->classify_origin(page);
    benchmark::DoNotOptimize(origin);
  }
}
BENCHMARK(BM_ClassifyOrigin);

}  // namespace
}  // namespace tolvi::context
