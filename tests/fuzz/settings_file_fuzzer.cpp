// Fuzz target: arbitrary bytes as the user's settings file (".reg" text of a
// registry hive). Reading never fails; what is read and written again must
// read back without a bad line and write the very same text (a rewrite of the
// file never changes or loses what it holds).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/registry_tree.h"

using namespace arcavel;
using arcavel::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (TRegRoot root : {TRegRoot::HKCU, TRegRoot::HKLM}) {
    const std::u16string hive = HiveName(root);
    int bad = 0;
    const TRegistryTree first = TRegistryTree::Parse(bytes, hive, &bad);
    Check(bad >= 0);
    const std::string written = first.Serialize(hive);
    int badAgain = -1;
    const TRegistryTree second = TRegistryTree::Parse(written, hive, &badAgain);
    Check(badAgain == 0);
    Check(second.Serialize(hive) == written);
    // The copy a batch works on writes the same text.
    const TRegistryTree copy(first);
    Check(copy.Serialize(hive) == written);
  }
  return 0;
}
