// Terminfo entries as outside input: entries of the test's own, compiled by tic, whose strings
// take parameters the program does not pass, lack what it needs, run long, or whose compiled
// files are cut short or corrupt. Loading them and using every capability must not crash, leak
// or take a string that does not fit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "terminfo.h"
#include "terminfo_database.h"

namespace {

using Capability = std::string TerminalCapabilities::*;

// The parameterized capabilities and how many numbers the program passes them.
const struct {
  const char* name;
  Capability field;
  int parameters;
} kParameterized[] = {
    {"cup", &TerminalCapabilities::cup, 2}, {"hpa", &TerminalCapabilities::hpa, 1},
    {"vpa", &TerminalCapabilities::vpa, 1}, {"cuf", &TerminalCapabilities::cuf, 1},
    {"cub", &TerminalCapabilities::cub, 1}, {"cuu", &TerminalCapabilities::cuu, 1},
    {"cud", &TerminalCapabilities::cud, 1}, {"ech", &TerminalCapabilities::ech, 1},
    {"rep", &TerminalCapabilities::rep, 2},
};

// Every capability a hostile entry may set, with the program's own values.
constexpr const char* kFitting =
    "\tam, bce, colors#8, cr=\\r, clear=\\E[H\\E[2J, el=\\E[K, ind=\\n, sgr0=\\E[m,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, hpa=\\E[%i%p1%dG, vpa=\\E[%i%p1%dd,\n"
    "\tcuf=\\E[%p1%dC, cub=\\E[%p1%dD, cuu=\\E[%p1%dA, cud=\\E[%p1%dB,\n"
    "\tech=\\E[%p1%dX, rep=%p1%c\\E[%p2%{1}%-%db, ich=\\E[%p1%d@,\n";

struct EntryCase {
  const char* name;    // the entry's name in the test's database
  std::string source;  // its capabilities, one terminfo line or more
  bool addressable;
  std::vector<Capability> absent;   // taken as absent: they do not fit
  std::vector<Capability> present;  // still taken
};

std::string Entry(const EntryCase& entry) {
  return std::string(entry.name) + "|a hostile entry of the tests,\n" + entry.source + "\n";
}

std::vector<EntryCase> SourceCases() {
  using T = TerminalCapabilities;
  const std::string long_text(5000, 'x');
  std::string long_address = "\\E[";
  for (int i = 0; i < 600; ++i) long_address += "%p1%d";
  long_address += ";%p2%dH";
  return {
      {"vn-fitting", kFitting, true, {}, {&T::cup, &T::hpa, &T::cuf, &T::rep, &T::ich1}},
      // Strings taken as string parameters: tiparm would read an int as a char*.
      {"vn-cuf-string", std::string(kFitting) + "\tcuf=\\E[%p1%sC,", true, {&T::cuf}, {&T::cup}},
      {"vn-cup-string", std::string(kFitting) + "\tcup=\\E[%p1%s;%p2%dH,", false, {&T::cup}, {}},
      {"vn-cup-strlen", std::string(kFitting) + "\tcup=\\E[%p1%l%d;%p2%dH,", false, {&T::cup}, {}},
      {"vn-rep-string", std::string(kFitting) + "\trep=%p1%s\\E[%p2%db,", true, {&T::rep}, {}},
      {"vn-ech-format", std::string(kFitting) + "\tech=\\E[%p1%:-10sX,", true, {&T::ech}, {}},
      // printf-like forms of a number, [:][flags][width][.precision]: they fit.
      {"vn-printf-forms",
       std::string(kFitting) +
           "\tcup=\\E[%p1%:-3d;%p2%{1}%+%dH,\thpa=\\E[%p1%.2dG,\tvpa=\\E[%p1% dd,",
       true,
       {},
       {&T::cup, &T::hpa, &T::vpa}},
      // More parameters than the program passes.
      {"vn-cup-third", std::string(kFitting) + "\tcup=\\E[%p1%d;%p3%dH,", false, {&T::cup}, {}},
      {"vn-hpa-second", std::string(kFitting) + "\thpa=\\E[%p2%dG,", true, {&T::hpa}, {&T::cup}},
      {"vn-ich-ninth", std::string(kFitting) + "\tich=\\E[%p9%d@,", true, {&T::ich1}, {}},
      // Directives cut off or not terminfo's.
      {"vn-cup-cut", std::string(kFitting) + "\tcup=\\E[%p1%d;%p2%,", false, {&T::cup}, {}},
      {"vn-cud-unknown", std::string(kFitting) + "\tcud=\\E[%p1%zB,", true, {&T::cud}, {}},
      {"vn-cuu-brace", std::string(kFitting) + "\tcuu=\\E[%{12%p1%dA,", true, {&T::cuu}, {}},
      {"vn-vpa-variable", std::string(kFitting) + "\tvpa=\\E[%P%dd,", true, {&T::vpa}, {}},
      // Arithmetic on the parameters fits: tiparm gets all it may count.
      {"vn-cup-arithmetic",
       "\tcup=\\E=%p1%' '%+%c%p2%' '%+%c%p1%p2%*%p1%/%p2%m%PA%gA%{3}%>%t%e%;,",
       true,
       {},
       {&T::cup}},
      // Absent capabilities.
      {"vn-bare", "\tcup=\\E[%i%p1%d;%p2%dH,", true, {&T::clear, &T::el, &T::sgr0}, {&T::cup}},
      {"vn-no-cup", "\tclear=\\E[H\\E[2J, el=\\E[K,", false, {&T::cup}, {&T::clear}},
      // Over-long strings.
      {"vn-long", std::string(kFitting) + "\tclear=" + long_text + ",", true, {}, {&T::clear}},
      {"vn-long-address",
       std::string(kFitting) + "\tcup=" + long_address + ",",
       true,
       {},
       {&T::cup}},
      // How light colours show: bold where a 16-colour setaf says so, or where an entry of
      // eight colours does not say the terminal is xterm-compatible (XT).
      {"vn-16-bold",
       "\tcup=\\E[%i%p1%d;%p2%dH, colors#16,\n"
       "\tsetaf=\\E[3%p1%{8}%m%d%?%p1%{7}%>%t;1%e;22%;m,",
       true,
       {},
       {}},
      {"vn-16-light",
       "\tcup=\\E[%i%p1%d;%p2%dH, colors#16,\n"
       "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m,",
       true,
       {},
       {}},
      {"vn-8-xterm", "\tXT, cup=\\E[%i%p1%d;%p2%dH, colors#8, setaf=\\E[3%p1%dm,", true, {}, {}},
      {"vn-8-other", "\tcup=\\E[%i%p1%d;%p2%dH, colors#8, setaf=\\E[3%p1%dm,", true, {}, {}},
      // Refused by setupterm once read: a hardcopy and a generic terminal.
      {"vn-hardcopy", "\thc, os, cr=\\r, bel=^G,", false, {}, {}},
      {"vn-generic", "\tgn, cr=\\r, cup=\\E[%i%p1%d;%p2%dH,", false, {}, {}},
  };
}

class HostileTerminfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ = new TerminfoDatabase();
    std::string source;
    for (const EntryCase& entry : SourceCases()) source += Entry(entry);
    compile_error_ = database_->Compile(source);
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(database_->Path().empty());
    ASSERT_EQ(compile_error_, "");
    const char* before = std::getenv("TERMINFO");
    if (before != nullptr) saved_ = before;
    had_terminfo_ = before != nullptr;
    ::setenv("TERMINFO", database_->Path().c_str(), 1);
  }
  void TearDown() override {
    if (had_terminfo_) {
      ::setenv("TERMINFO", saved_.c_str(), 1);
    } else {
      ::unsetenv("TERMINFO");
    }
  }

  static TerminfoDatabase* database_;
  static std::string compile_error_;
  std::string saved_;
  bool had_terminfo_ = false;
};

TerminfoDatabase* HostileTerminfoTest::database_ = nullptr;
std::string HostileTerminfoTest::compile_error_;

// Every parameterized capability used as the renderer uses it, with the numbers it passes.
void UseEveryCapability(const TerminalCapabilities& caps) {
  for (const auto& capability : kParameterized) {
    for (const int n : {0, 1, 79, 254}) {
      (void)WithParameters(caps.*capability.field, n, n);
    }
  }
  (void)CursorAddress(caps, 254, 254);
}

TEST_F(HostileTerminfoTest, StringsThatDoNotFitTheParametersAreTakenAsAbsent) {
  for (const EntryCase& entry : SourceCases()) {
    SCOPED_TRACE(entry.name);
    testing::internal::CaptureStderr();
    const TerminalCapabilities caps = LoadTerminalCapabilities(entry.name, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "libtinfo must not print";
    EXPECT_EQ(caps.can_address_cursor, entry.addressable);
    for (const Capability absent : entry.absent) EXPECT_EQ(caps.*absent, "");
    for (const Capability present : entry.present) EXPECT_NE(caps.*present, "");
    UseEveryCapability(caps);
  }
}

TEST_F(HostileTerminfoTest, FittingStringsGiveTheirBytes) {
  const TerminalCapabilities caps = LoadTerminalCapabilities("vn-fitting", true);
  EXPECT_EQ(CursorAddress(caps, 4, 2), "\x1b[3;5H");
  EXPECT_EQ(WithParameters(caps.cuf, 3), "\x1b[3C");
  EXPECT_EQ(WithParameters(caps.rep, '-', 5), "-\x1b[4b");
  EXPECT_EQ(caps.ich1, "\x1b[1@");
  const TerminalCapabilities arithmetic = LoadTerminalCapabilities("vn-cup-arithmetic", true);
  EXPECT_EQ(CursorAddress(arithmetic, 1, 2), "\x1b=\"!");
  const TerminalCapabilities long_entry = LoadTerminalCapabilities("vn-long", true);
  EXPECT_EQ(long_entry.clear, std::string(5000, 'x'));
  const TerminalCapabilities long_address = LoadTerminalCapabilities("vn-long-address", true);
  EXPECT_EQ(CursorAddress(long_address, 0, 7).size(), 2 + 600 + 3);
  // A string handed in directly is checked as well: the program passes two numbers.
  EXPECT_EQ(WithParameters("\x1b[%p1%sC", 3), "");
  EXPECT_EQ(WithParameters("\x1b[%p3%dC", 3), "");
  EXPECT_EQ(WithParameters("\x1b[%p2%dC", 3, 4), "\x1b[4C");
}

// A terminal that shows light colours as bold must be told when bold ends; the entry says so by
// its setaf for colours 8-15, or, with eight colours, by not being xterm-compatible.
TEST_F(HostileTerminfoTest, LightColoursAreBoldWhereTheEntrySaysOrCannotTellOtherwise) {
  const struct {
    const char* term;
    bool bold;
  } cases[] = {
      {"vn-16-bold", true},      {"vn-16-light", false},
      {"vn-8-xterm", false},     {"vn-8-other", true},
      {"linux", true},           {"xterm", false},
      {"xterm-256color", false}, {"screen-256color", false},
      {"vt100", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.term);
    const TerminalCapabilities caps = LoadTerminalCapabilities(row.term, true);
    ASSERT_TRUE(caps.can_address_cursor);
    EXPECT_EQ(caps.light_colours_bold, row.bold);
  }
}

// Compiled files cut short or changed after tic wrote them: setupterm refuses them or the
// capabilities read are checked like any other.
TEST_F(HostileTerminfoTest, CutOrCorruptCompiledFilesLoadNoAddressing) {
  const std::string good = database_->ReadEntry("vn-fitting");
  ASSERT_GT(good.size(), 12u);
  // The legacy header: magic, then sizes of names, booleans, numbers, strings, string table.
  const auto field = [&](int index) {
    return static_cast<unsigned char>(good[2 * index]) |
           (static_cast<unsigned char>(good[2 * index + 1]) << 8);
  };
  const int names = field(1);
  const int booleans = field(2);
  const int numbers = field(3);
  const int strings = field(4);
  const int table = field(5);
  const int number_size = field(0) == 01036 ? 4 : 2;
  int offsets = 12 + names + booleans;
  offsets += offsets % 2;
  offsets += numbers * number_size;
  const int table_start = offsets + 2 * strings;
  ASSERT_LE(table_start + table, static_cast<int>(good.size()));

  std::string beyond = good;  // every string offset past the end of the table
  for (int i = 0; i < strings; ++i) {
    beyond[offsets + 2 * i] = '\x00';
    beyond[offsets + 2 * i + 1] = '\x7f';
  }
  std::string claims_more = good;  // a string table larger than the file
  claims_more[10] = '\xff';
  claims_more[11] = '\x7f';
  std::string unterminated = good;  // the last string runs into what follows
  unterminated[table_start + table - 1] = 'x';
  std::string counts = good;  // more strings than terminfo knows
  counts[8] = '\xff';
  counts[9] = '\x7f';

  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"vn-empty-file", ""},
      {"vn-magic-only", good.substr(0, 2)},
      {"vn-header-only", good.substr(0, 12)},
      {"vn-half", good.substr(0, good.size() / 2)},
      {"vn-no-last-byte", good.substr(0, good.size() - 1)},
      {"vn-offsets-beyond", beyond},
      {"vn-table-claims-more", claims_more},
      {"vn-string-count", counts},
      {"vn-garbage", std::string(good.size(), '\xff')},
      {"vn-unterminated", unterminated},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    ASSERT_TRUE(database_->WriteEntry(file.name, file.bytes));
    testing::internal::CaptureStderr();
    const TerminalCapabilities caps = LoadTerminalCapabilities(file.name, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    UseEveryCapability(caps);
    if (std::string_view(file.name) != "vn-unterminated") {
      EXPECT_FALSE(caps.can_address_cursor);
    }
  }
}

}  // namespace
