#include <benchmark/benchmark.h>

#include <string>

#include "platform/cp932.h"

// Walks over CP932 text stand on every path of the program; this one keeps
// the harness honest until the store and the scan bring their own figures.
static void BM_CharacterBoundary(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "表示abc";
    for (auto _ : state) {
        benchmark::DoNotOptimize(mox::characterBoundary(text, text.size() - 1));
    }
}
BENCHMARK(BM_CharacterBoundary);

BENCHMARK_MAIN();
