// Sync responses into the room model: an initial sync of 500 joined rooms with 30 timeline
// events each (parsed and applied into an empty account, warm and in a fresh process), one
// incremental sync carrying one message into that account, and the resident memory of the
// 500-room model. The sync path reads bodies as fast documents (parseFastJsonBody); the
// "Boost" benchmarks read the same body through a Boost tree (parseJsonDocument), the path every
// body the fast parser hands on takes. simdjson parses the same body in the same run: the parser's floor that the
// others are measured against, and again in turn with ours in one benchmark, whose ratio does not
// drift with the machine's speed. Only the fresh-process benchmark writes a file (the body, in the
// temporary folder, removed afterwards).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include "base/fast_json.h"
#include "base/json.h"
#include "base/json_document.h"
#include "core/model/room.h"
#include "core/events/sync_apply.h"
#include "core/events/sync_bench_account.h"

using namespace tolvek;

namespace {

using namespace tolvek::sync_bench;

constexpr int kSyncBenchRooms = 500;

const std::string& syncBenchInitialBody() {
  static const std::string body = sync_bench::syncBenchInitialBody(kSyncBenchRooms);
  return body;
}

// A body as the client holds it once read off the network: grown 64 KiB at a time, so with the
// string's room past its end.
std::string syncBenchAsRead(std::string_view body) {
  std::string read;
  for (size_t at = 0; at < body.size(); at += 65536) read.append(body.substr(at, 65536));
  return read;
}

// Parses body as Document (FastJsonDocument, the sync path, or JsonDocument) and applies it.
template <typename Document = FastJsonDocument>
Applied syncBenchApply(RoomMap& rooms, std::string body, std::set<std::string>& directIds) {
  if constexpr (std::is_same_v<Document, FastJsonDocument>) {
    return applySync(rooms, parseFastJsonBody(std::move(body)), kSyncBenchMe, directIds, true);
  } else {
    return applySync(rooms, parseJsonDocument(body).root(), kSyncBenchMe, directIds, true);
  }
}

// The floor: simdjson's DOM parse of the same body, its parser kept between parses as a client
// would keep it.
void BM_SyncSimdjsonParseInitial500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  const simdjson::padded_string padded(body);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (auto error = parser.parse(padded).get(doc)) {
      state.SkipWithError(simdjson::error_message(error));
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  state.counters["body_mb"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_SyncSimdjsonParseInitial500)->Unit(benchmark::kMillisecond);

void BM_SyncParseInitial500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  std::string read = syncBenchAsRead(body);
  for (auto _ : state) {
    benchmark::DoNotOptimize(parseFastJsonBody(std::move(read)));
    state.PauseTiming();
    read = syncBenchAsRead(body);
    state.ResumeTiming();
  }
  state.counters["body_mb"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_SyncParseInitial500)->Unit(benchmark::kMillisecond);

void BM_SyncParseInitial500Boost(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  for (auto _ : state) benchmark::DoNotOptimize(parseJsonDocument(body));
  state.counters["body_mb"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_SyncParseInitial500Boost)->Unit(benchmark::kMillisecond);

// The same body with one lone surrogate escape in the last message's text: the fast parser hands
// it on, that parse fails near the end, the text is mended and parsed again (what one hostile
// message costs a sync).
void BM_SyncParseInitial500WithLoneSurrogate(benchmark::State& state) {
  std::string body = syncBenchInitialBody();
  const size_t at = body.rfind("amigos.");
  body.insert(at, "\\ud800");
  for (auto _ : state) benchmark::DoNotOptimize(parseFastJsonDocument(body));
  state.counters["body_mb"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_SyncParseInitial500WithLoneSurrogate)->Unit(benchmark::kMillisecond);

// Frees the model in the caller's paused time, the whole of it: glibc keeps small freed blocks
// aside and merges them only at the next large request, which would be the next parse's.
void syncBenchFree(RoomMap& rooms) {
  rooms.clear();
  void* large = std::malloc(64 * 1024);  // below the mmap threshold: served, and merged, by the heap
  benchmark::DoNotOptimize(large);
  std::free(large);
}

// Parse plus apply: Document is FastJsonDocument (the sync path) or JsonDocument.
template <typename Document>
void syncBenchApplyInitial(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  std::string read = syncBenchAsRead(body);
  size_t messages = 0;
  for (auto _ : state) {
    RoomMap rooms;
    std::set<std::string> directIds;
    {
      Applied applied = syncBenchApply<Document>(rooms, std::move(read), directIds);
      benchmark::DoNotOptimize(applied.roomIds.data());
      // Freeing the parsed body and the model is not part of applying it.
      state.PauseTiming();
    }
    messages = 0;
    for (const auto& [id, room] : rooms) messages += room->timeline.size();
    syncBenchFree(rooms);
    read = syncBenchAsRead(body);
    state.ResumeTiming();
  }
  state.counters["messages"] = static_cast<double>(messages);
}

void BM_SyncApplyInitial500(benchmark::State& state) { syncBenchApplyInitial<FastJsonDocument>(state); }
BENCHMARK(BM_SyncApplyInitial500)->Unit(benchmark::kMillisecond);

void BM_SyncApplyInitial500Boost(benchmark::State& state) { syncBenchApplyInitial<JsonDocument>(state); }
BENCHMARK(BM_SyncApplyInitial500Boost)->Unit(benchmark::kMillisecond);

// The ratio to the floor, the two measured in turn on the same body in every iteration (this
// machine's speed drifts between benchmarks run a minute apart): simdjson's parse, then ours
// parsed and applied. Reported: our time, the floor's, and the median of the iterations' ratios.
void BM_SyncApplyInitial500AgainstSimdjson(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& body = syncBenchInitialBody();
  const simdjson::padded_string padded(body);
  simdjson::dom::parser parser;
  std::vector<double> ratios;
  double floorMs = 0, applyMs = 0;
  for (auto _ : state) {
    std::string read = syncBenchAsRead(body);
    const auto t0 = Clock::now();
    simdjson::dom::element doc;
    if (auto error = parser.parse(padded).get(doc)) {
      state.SkipWithError(simdjson::error_message(error));
      break;
    }
    benchmark::DoNotOptimize(doc);
    const auto t1 = Clock::now();
    RoomMap rooms;
    std::set<std::string> directIds;
    {
      Applied applied = syncBenchApply(rooms, std::move(read), directIds);
      benchmark::DoNotOptimize(applied.roomIds.data());
    }
    const auto t2 = Clock::now();
    syncBenchFree(rooms);
    const double floor = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double apply = std::chrono::duration<double, std::milli>(t2 - t1).count();
    state.SetIterationTime(apply / 1000.0);
    floorMs += floor;
    applyMs += apply;
    ratios.push_back(apply / floor);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters["simdjson_ms"] = floorMs / static_cast<double>(ratios.size());
  state.counters["apply_ms"] = applyMs / static_cast<double>(ratios.size());
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_SyncApplyInitial500AgainstSimdjson)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SyncApplyIncremental1(benchmark::State& state) {
  RoomMap rooms;
  std::set<std::string> directIds;
  syncBenchApply(rooms, syncBenchInitialBody(), directIds);
  std::vector<std::string> bodies;
  for (int n = 0; n < 256; ++n) bodies.push_back(syncBenchIncrementalBody(n));
  Room& target = **rooms.find("!room250:bench.example");
  size_t n = 0;
  for (auto _ : state) {
    Applied applied = syncBenchApply(rooms, bodies[n++ % bodies.size()], directIds);
    benchmark::DoNotOptimize(applied.roomIds.data());
    // Keep the room at its size, so that every iteration applies into the same model.
    state.PauseTiming();
    target.timeline.pop_back();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SyncApplyIncremental1)->Unit(benchmark::kMicrosecond);

// ---- The first sync of a fresh process ---------------------------------------------------------
// The program starts itself again with TOLVEK_SYNC_BENCH_FRESH naming a file that holds the body;
// that process reads the body, parses and applies it once (nothing else ran in it before), prints
// the two times in milliseconds and exits before the benchmark library starts.
constexpr const char* kSyncBenchFreshVar = "TOLVEK_SYNC_BENCH_FRESH";

[[maybe_unused]] const bool syncBenchFreshChild = [] {
  const char* path = std::getenv(kSyncBenchFreshVar);
  if (!path) return false;
  std::ifstream in(path, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  FastJsonDocument response = parseFastJsonBody(std::move(body));
  const auto t1 = Clock::now();
  RoomMap rooms;
  std::set<std::string> directIds;
  Applied applied = applySync(rooms, response, kSyncBenchMe, directIds, true);
  const auto t2 = Clock::now();
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%.3f %.3f %zu\n", ms(t1 - t0), ms(t2 - t1), applied.roomIds.size());
  std::fflush(stdout);
  std::_Exit(0);
}();

void BM_SyncFirstInFreshProcess500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tolvek-sync-bench-" + std::to_string(getpid()) + ".json");
  std::ofstream(file, std::ios::binary) << body;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(kSyncBenchFreshVar) + "='" + file.string() + "' '" + self + "'";
  double parseMs = 0, applyMs = 0;
  int runs = 0;
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    double parse = 0, apply = 0;
    size_t roomCount = 0;
    const int read = child ? std::fscanf(child, "%lf %lf %zu", &parse, &apply, &roomCount) : 0;
    const int status = child ? pclose(child) : -1;
    if (read != 3 || status != 0 || roomCount != static_cast<size_t>(kSyncBenchRooms)) {
      state.SkipWithError("the fresh process gave no times");
      break;
    }
    state.SetIterationTime((parse + apply) / 1000.0);
    parseMs += parse;
    applyMs += apply;
    ++runs;
  }
  std::filesystem::remove(file);
  if (runs > 0) {
    state.counters["parse_ms"] = parseMs / runs;
    state.counters["apply_ms"] = applyMs / runs;
  }
}
BENCHMARK(BM_SyncFirstInFreshProcess500)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int64_t syncBenchResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4096;
}

// The resident memory the 500-room model takes once the response that built it is gone. The
// parser's buffers are kept between parses (the parser's, not the model's): a parse before the
// measurement sets them up.
void BM_SyncModelResidentMemory500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  benchmark::DoNotOptimize(parseFastJsonDocument(body));
  double modelMb = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const int64_t before = syncBenchResidentBytes();
    RoomMap rooms;
    std::set<std::string> directIds;
    syncBenchApply(rooms, body, directIds);
    malloc_trim(0);
    modelMb = static_cast<double>(syncBenchResidentBytes() - before) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(rooms.size());
  }
  state.counters["model_rss_mib"] = modelMb;
  state.counters["kib_per_room"] = modelMb * 1024.0 / kSyncBenchRooms;
  state.counters["message_bytes"] = static_cast<double>(sizeof(Message));
}
BENCHMARK(BM_SyncModelResidentMemory500)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Scale ------------------------------------------------------------------------------------
// The initial sync of 100 to 10,000 rooms parsed and applied into an empty account: the time
// and the model's resident memory per room should stay flat as the account grows.
void BM_SyncScale(benchmark::State& state) {
  const int roomCount = static_cast<int>(state.range(0));
  const std::string body = sync_bench::syncBenchInitialBody(roomCount);
  benchmark::DoNotOptimize(parseFastJsonDocument(body));  // sets up the kept parser, as above
  double modelMb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    const int64_t before = syncBenchResidentBytes();
    RoomMap rooms;
    std::set<std::string> directIds;
    std::string read = syncBenchAsRead(body);  // freed by the time the model is measured
    state.ResumeTiming();
    {
      Applied applied = syncBenchApply(rooms, std::move(read), directIds);
      benchmark::DoNotOptimize(applied.roomIds.data());
      state.PauseTiming();
    }
    malloc_trim(0);
    modelMb = static_cast<double>(syncBenchResidentBytes() - before) / (1024.0 * 1024.0);
    rooms.clear();
    state.ResumeTiming();
  }
  state.counters["per_room"] =
      benchmark::Counter(roomCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["kib_per_room"] = modelMb * 1024.0 / roomCount;
  state.counters["body_mb"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_SyncScale)->Arg(100)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
