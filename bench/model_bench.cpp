// How long a box listing takes to become objects and panel names: a body of
// N records of every listed kind, as the server sends them.
#include <benchmark/benchmark.h>

#include <string>

#include "model/object_factory.h"
#include "model/object_list.h"
#include "engine/level_data.h"

using namespace arcavel;

namespace {

std::string ListingBody(int records) {
  static const char* kKinds[] = {"account", "account-sec", "file", "cert", "ccard"};
  std::string body = "{\"records\":[";
  for (int i = 0; i < records; ++i) {
    if (i > 0) body += ',';
    body += "{\"id\":" + std::to_string(i + 1) + ",\"template\":\"" + kKinds[i % 5] + "\",\"name\":\"record " +
            std::to_string(i) + "\",\"description\":\"Description of record " + std::to_string(i) +
            "\",\"tags\":[\"work\",\"shared\"],\"note\":\"first line\\nsecond line\",\"site\":\"https://host" +
            std::to_string(i % 97) + ".example\",\"loginName\":\"user" + std::to_string(i) +
            "\",\"fileName\":\"file" + std::to_string(i) + ".pdf\",\"fileSizeApprox\":" + std::to_string(1000 + i) +
            ",\"modified\":" + std::to_string(1714000000000LL + i * 1000LL) + "}";
  }
  return body + "]}";
}

void BM_ParseListing(benchmark::State& state) {
  const std::string body = ListingBody(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TArvFileSysList list;
    AddObjects(list, body, u"records", true, false);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["body_MiB"] = static_cast<double>(body.size()) / (1 << 20);
}
BENCHMARK(BM_ParseListing)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ParseAndNameLevel(benchmark::State& state) {
  const std::string body = ListingBody(static_cast<int>(state.range(0)));
  const TArvObjectSet kinds{arvAccount, arvAccountSec, arvFile, arvCertificate, arvCreditCard};
  for (auto _ : state) {
    TArvFileSysList list;
    AddObjects(list, body, u"records", true, false);
    TFsNameList display, fs;
    list.PopulateLevel(display, fs, kinds, false, TFsNameStyle::Posix);
    benchmark::DoNotOptimize(fs.Count());
  }
}
BENCHMARK(BM_ParseAndNameLevel)->Arg(20000)->Unit(benchmark::kMillisecond);

// The part a panel adds once the records are objects: both name lists of the
// level, the id index, and file records shown under their file's extension.
void BM_BuildLevelNames(benchmark::State& state) {
  const std::string body = ListingBody(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    TLevelData level;
    AddObjects(level.ARVList(), body, u"records", true, false);
    state.ResumeTiming();
    level.Populate(kRecordKinds, TFsNameStyle::Posix);
    level.ShowStoredFileExtensions(TFsNameStyle::Posix, 4095);
    benchmark::DoNotOptimize(level.FSList().Name(0));
    state.PauseTiming();
    level.Clear(true);  // freeing the objects is not part of the figure
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildLevelNames)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
