/*
 * Checks that reading the arguments of a tool call and building the JSON description of a tool
 * both scale about linearly. Each is timed at two sizes, and the larger, ten times the smaller,
 * may take at most 13 times as long; quadratic work would take about 100 times.
 */
#include <string>

#include <qz/json/co_json.h>
#include <qz/llm/co_tool_call.h>

#include "support/bench.h"

namespace {

void readArguments(benchmark::State& state, int members) {
    COToolCall call;
    call.argumentsJson = "{";
    for (int index = 0; index < members; ++index) {
        // The first member has no comma in front: two members give {"k0":0,"k1":1}.
        call.argumentsJson += (index ? ",\"k" : "\"k") + std::to_string(index) + "\":" + std::to_string(index);
    }
    call.argumentsJson += '}';

    for (auto _ : state) {
        call.parseArgumentsJsonToParameters();
        // The same call is parsed on every round, so this also fails if a round adds its
        // parameters to those of the round before.
        if (call.parameters.size() != static_cast<size_t>(members)) state.SkipWithError("members were lost");
    }
}

void TenThousandArguments(benchmark::State& state) {
    readArguments(state, 10'000);
}
BENCHMARK(TenThousandArguments);

void HundredThousandArguments(benchmark::State& state) {
    readArguments(state, 100'000);
    bench::compareWith(state, "TenThousandArguments", 13);
}
BENCHMARK(HundredThousandArguments);

void describeParameters(benchmark::State& state, int count) {
    COToolCall tool;
    for (int index = 0; index < count; ++index) {
        tool.parameters.emplace_back("p" + std::to_string(index), COToolParameter::Type::Integer, "a number",
                                     index % 2 == 0);
    }
    for (auto _ : state) {
        // A new document each round, so that the output does not grow from one round to the next.
        COJson schema;
        tool.buildToolStandardJson(&schema);
        benchmark::DoNotOptimize(schema);
    }
}

void TwentyThousandParameters(benchmark::State& state) {
    describeParameters(state, 20'000);
}
BENCHMARK(TwentyThousandParameters);

void TwoHundredThousandParameters(benchmark::State& state) {
    describeParameters(state, 200'000);
    bench::compareWith(state, "TwentyThousandParameters", 13);
}
BENCHMARK(TwoHundredThousandParameters);

}  // namespace
