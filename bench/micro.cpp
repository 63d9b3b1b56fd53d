// Micro-benchmarks of the three steps a run repeats for each element: reading
// a 20 x 20 pair, the product, and the composition of the report.
#include "matrix/matrix.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// A 20 x 20 pair in the input file format, numbers with two decimals.
std::string pair_text()
{
    // Element e of the pair holds (e * step) % spread - spread / 2, in
    // hundredths: values from -9.99 to 9.99 in no simple order.
    constexpr int step = 7919, spread = 1999;
    std::string text;
    char number[16];
    for (int matrix = 0; matrix < 2; matrix++) {
        text += "20 20\n";
        for (int i = 0; i < capacity; i++) {
            for (int j = 0; j < capacity; j++) {
                int element = (matrix * capacity + i) * capacity + j;
                int value = element * step % spread - spread / 2;
                // " -9.99" at the most: it always fits.
                (void)std::snprintf(number, sizeof number, " %.2f", value / 100.0);
                text += number;
            }
            text += '\n';
        }
    }
    return text;
}

// A store loaded from pair_text() and multiplied; false if that fails.
bool loaded_store(matrix_store &store)
{
    std::string text = pair_text();
    FILE *input = fmemopen(text.data(), text.size(), "r");
    if (input == nullptr)
        return false;
    load_place place;
    bool ok = read_pair(input, store, place) == loaded;
    ok = std::fclose(input) == 0 && ok;
    if (ok)
        multiply(store);
    return ok;
}

void read_pair_20(benchmark::State &state)
{
    std::string text = pair_text();
    matrix_store store;
    load_place place;
    for (auto _ : state) {
        FILE *input = fmemopen(text.data(), text.size(), "r");
        if (input == nullptr || read_pair(input, store, place) != loaded) {
            state.SkipWithError("the pair did not load");
            break;
        }
        if (std::fclose(input) != 0) {
            state.SkipWithError("the pair's stream did not close");
            break;
        }
        benchmark::DoNotOptimize(store);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(read_pair_20);

void multiply_20(benchmark::State &state)
{
    matrix_store store;
    if (!loaded_store(store)) {
        state.SkipWithError("the pair did not load");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.A);
        benchmark::DoNotOptimize(store.B);
        multiply(store);
        benchmark::DoNotOptimize(store.C);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(multiply_20);

void compose_report_20(benchmark::State &state)
{
    matrix_store store;
    if (!loaded_store(store)) {
        state.SkipWithError("the pair did not load");
        return;
    }
    std::string text(report_size, '\0');
    for (auto _ : state) {
        if (compose_report(store, text.data(), int(text.size())) < 0) {
            state.SkipWithError("the report did not fit");
            break;
        }
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(compose_report_20);

} // namespace

BENCHMARK_MAIN();
