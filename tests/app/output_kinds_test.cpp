#include "app/output_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::testing {
namespace {

// --check draws every kind its mode takes from the files already there, so
// each such kind needs a way to; a kind --check refuses has none, which
// would never be called.
TEST(OutputKinds, CheckDrawsEveryKindItTakesAndNoOther) {
  for (const OutputKind kind : everyOutputKind()) {
    const OutputKindEntry& entry = kOutputKinds[kind];
    EXPECT_EQ(takenUnder(entry, kCheckMode), entry.drawFiles != nullptr) << optionOf(kind);
    EXPECT_EQ(takenUnder(entry, kCheckMode), entry.listed != 0) << optionOf(kind) << ": --check's lists name it";
  }
}

// Each row's option is a file option of the parser, every mode that writes
// a kind also runs (--route aside, which writes the route), and its lines of
// --help head that option.
TEST(OutputKinds, EachRowIsAFileOptionWithItsOwnHelpLines) {
  for (const OutputKind kind : everyOutputKind()) {
    const OutputKindEntry& entry = kOutputKinds[kind];
    const std::size_t index = optionIndexOf(entry.option);
    ASSERT_LT(index, kOptionCount) << "kind " << kind;
    EXPECT_EQ(kOptionTable[index].value, OptionValue::kFile) << optionOf(kind);
    EXPECT_TRUE(takenUnder(entry, kRunMode)) << optionOf(kind);
    EXPECT_FALSE(takenUnder(entry, kShowMode)) << optionOf(kind);
    const std::string help = entry.help;
    EXPECT_EQ(help.rfind("      " + optionOf(kind) + "=FILE ", 0), 0u) << help;
    EXPECT_EQ(help.back(), '\n') << optionOf(kind);
    EXPECT_EQ(fileLabelOf(kind), "the " + optionOf(kind) + " file");
  }
}

// The messages of --check name its outputs in the order of their `listed`
// column, whatever the table's order.
TEST(OutputKinds, CheckNamesItsOutputsInTheirListedOrder) {
  const std::vector<OutputKind> named = kindsCheckNames();
  ASSERT_FALSE(named.empty());
  for (std::size_t i = 1; i < named.size(); ++i) {
    EXPECT_LT(kOutputKinds[named[i - 1]].listed, kOutputKinds[named[i]].listed);
  }
}

}  // namespace
}  // namespace quorvex::testing
