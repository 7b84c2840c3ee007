// The amount path of a received transaction (read value and fee, rescale both to 12 places, add)
// beside the same path in binary floating point, which amounts must never use but which shows
// what exactness costs.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string_view>

#include "platform/decimal/decimal.hpp"

namespace {

constexpr std::string_view kValue = "1234.567890123456";
constexpr std::string_view kFee = "12.34567890123456";

void BM_DecimalReadRescaleAdd(benchmark::State& state) {
  for (auto _ : state) {
    auto value = decimal::parse(kValue);
    auto fee = decimal::parse(kFee);
    auto sum = decimal::add(decimal::rescale(*value, 12), decimal::rescale(*fee, 12));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DecimalReadRescaleAdd);

void BM_DoubleReadAdd(benchmark::State& state) {
  for (auto _ : state) {
    double value = 0;
    double fee = 0;
    std::from_chars(kValue.data(), kValue.data() + kValue.size(), value);
    std::from_chars(kFee.data(), kFee.data() + kFee.size(), fee);
    benchmark::DoNotOptimize(value + fee);
  }
}
BENCHMARK(BM_DoubleReadAdd);

void BM_DecimalWrite(benchmark::State& state) {
  const decimal::Decimal value = *decimal::parse("50.015000000000");
  for (auto _ : state) benchmark::DoNotOptimize(decimal::to_string(value));
}
BENCHMARK(BM_DecimalWrite);

void BM_DoubleWrite(benchmark::State& state) {
  const double value = 50.015;
  char buffer[64];
  for (auto _ : state) {
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 12);
    benchmark::DoNotOptimize(result.ptr);
  }
}
BENCHMARK(BM_DoubleWrite);

}  // namespace

BENCHMARK_MAIN();
