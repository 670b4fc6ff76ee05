// The world server's submission decoder: the "inf" parameter as it arrives,
// decoded, read strictly, stored and shown on the world page.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzUtil.h"
#include "SqliteStore.h"
#include "WorldPages.h"
#include "online/InfoCode.h"

using namespace tw;

namespace {
constexpr size_t kMaxInfoLength = 1024;  // what the server reads of "inf"
int64_t g_now = 1'700'000'000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string info(reinterpret_cast<const char*>(data), size);
  if (info.size() > kMaxInfoLength) return 0;
  const auto text = online::DecodeInfo(info);
  if (!text) return 0;
  FUZZ_CHECK(text->size() == info.size() * 5 / 8);
  FUZZ_CHECK(online::EncodeInfo(*text) == info);
  const auto record = online::ParseRecordText(*text);
  if (!record) return 0;
  // A record the server accepts is one the game could have built.
  FUZZ_CHECK(online::BuildRecordText(*record) == *text);

  // Stored under a fresh token (one store per process; renewed now and then).
  static std::unique_ptr<world::SqliteStore> store;
  static int uses = 0;
  if (!store || ++uses % 500 == 0) store = std::make_unique<world::SqliteStore>(":memory:", world::StoreSettings{});
  const bool wasToken = store->Submit(*record, ++g_now);
  FUZZ_CHECK(!wasToken);  // nobody issued that token
  online::WorldRecord r = *record;
  r.P = store->IssueToken(++g_now);
  FUZZ_CHECK(store->Submit(r, g_now));
  FUZZ_CHECK(!store->Submit(r, g_now));  // single use
  const auto best = store->Best(100);
  FUZZ_CHECK(!best.empty());
  const std::string page = world::RenderWorldPage(best);
  FUZZ_CHECK(page.find("<script") == std::string::npos);
  return 0;
}
