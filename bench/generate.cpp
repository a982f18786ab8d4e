// satvet_generate: writes the benchmark inputs of satvet, deterministically.
//
//   satvet_generate [--seed N] [--stdout] [--repeat K] DIR [CASE...]
//
// Each CASE is NAME:VARS:CLAUSES:WIDTH, or one of the standard cases:
//   a     59999 variables, 600000 clauses of 100 literals (the largest formula
//         that satvet accepts)
//   b     59999 variables, 600000 clauses of 3 literals
//   c     59999 variables, 200000 clauses of 10 literals
//   tiny  3 variables, 3 clauses of 3 literals
//   huge  3000000 variables, 10000000 clauses of 2-4,10-40/50,300000x5 (beyond
//         satvet's limits: for satvet-large; about 290 MB)
// With no CASE, a, b, c and tiny are written.
//
// --stdout writes the formula of one CASE to standard output instead of
// DIR/NAME.cnf, for a formula that is never stored (satvet-large reading it
// through a pipe); its solutions and params file still go into DIR, the
// solutions before the formula's first byte. A checker opens the solution as
// soon as it starts, so write the solutions first (a run with the output to
// /dev/null) and then pipe the formula of a second run, whose solutions are the
// same bytes.
// --repeat K writes the case's clause lines K times over, under a header that
// declares K times its clauses (at most 2147483647): a formula of any size
// from one case's clauses, held in memory once. The solutions are the case's.
//
// WIDTH is a mix of clause widths: parts separated by commas, each a width W or
// a range LO-HI (each width in it equally likely). The first part is the
// default width; each later part ends in /N (about one clause in N, drawn at
// random) or xN (exactly N clauses, spread evenly over the formula). So
// 2-4,10-40/50,300000x5 is clauses of 2 to 4 literals, about one in fifty of 10
// to 40, and five of 300000. A plain number is a mix of one width.
//
// For each case it picks a random assignment, then writes clauses whose
// literals are distinct variables with random signs, each clause made to hold at
// least one literal that the assignment makes true. Files written into DIR:
//   NAME.cnf              the formula, one clause per line: "l1 l2 ... 0"
//   NAME-competition.sol  "s SATISFIABLE", then "v" lines of at most 80
//                         characters listing every variable, and a final 0
//   NAME-minisat.sol      "SAT", then all values on one line ending with 0
//   NAME.params           written last: seed, sizes ("vars", "clauses" in the
//                         formula, the "width" mix as text, "repeat" K where
//                         K > 1) and what the formula holds: "literals" in
//                         all, "largest" variable number used, and its
//                         "bytes"
// A file is written under a temporary name and renamed when complete, so an
// interrupted run leaves no file that looks finished. The same seed and case
// always give the same bytes; each case draws from its own stream, so the cases
// asked for do not change one another. A mix of one width draws no more than
// the width alone did, so such a case keeps its bytes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "satvet_generate: %s\n", message.c_str());
  std::exit(1);
}

// splitmix64, for seeding and for mixing a case name into the seed.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// xoshiro256**: fast, and its output is fixed by its definition alone, unlike
// the standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (auto& word : s_) word = splitmix(seed);
  }
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // A number in [0, n), n < 2^32, by multiply and shift.
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }
  bool coin() { return (next() >> 63) != 0; }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

// A file written through one large buffer, under NAME.part until commit(); or
// standard output.
class Output {
 public:
  struct StandardOutput {};

  explicit Output(std::string path) : path_(std::move(path)), part_(path_ + ".part") {
    file_ = std::fopen(part_.c_str(), "wb");
    if (file_ == nullptr) die("cannot write '" + part_ + "': " + std::strerror(errno));
    buffer_.resize(BUFFER);
  }
  explicit Output(StandardOutput) : file_(stdout) { buffer_.resize(BUFFER); }
  ~Output() {
    if (file_ != nullptr && file_ != stdout) {
      std::fclose(file_);
      std::remove(part_.c_str());
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void text(const char* s) { bytes(s, std::strlen(s)); }
  void bytes(const char* s, std::size_t n) {
    if (used_ + n > buffer_.size()) flush();
    if (n >= buffer_.size()) {
      put(s, n);
      return;
    }
    std::memcpy(buffer_.data() + used_, s, n);
    used_ += n;
  }
  void byte(char c) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = c;
  }
  void commit() {
    flush();
    if (file_ == stdout) {
      if (std::fflush(stdout) != 0) die(std::string("cannot write to standard output: ") + std::strerror(errno));
      return;
    }
    const bool failed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed) die("cannot write '" + part_ + "'");
    if (std::rename(part_.c_str(), path_.c_str()) != 0) {
      die("cannot rename '" + part_ + "' to '" + path_ + "': " + std::strerror(errno));
    }
  }
  // The bytes written so far.
  std::uint64_t written() const { return written_ + used_; }

 private:
  static constexpr std::size_t BUFFER = std::size_t{8} << 20;
  void flush() {
    put(buffer_.data(), used_);
    used_ = 0;
  }
  void put(const char* s, std::size_t n) {
    if (n > 0 && std::fwrite(s, 1, n, file_) != n) {
      die((file_ == stdout ? std::string("cannot write to standard output") : "cannot write '" + part_ + "'") +
          ": " + std::strerror(errno));
    }
    written_ += n;
  }
  std::string path_;
  std::string part_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

// Clause lines held in memory, to be written more than once.
class Block {
 public:
  void bytes(const char* s, std::size_t n) { text_.append(s, n); }
  void byte(char c) { text_.push_back(c); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Writes a literal as decimal text into out; returns its length.
std::size_t format_literal(int literal, char* out) {
  char digits[12];
  std::size_t n = 0;
  unsigned magnitude = literal < 0 ? 0u - static_cast<unsigned>(literal) : static_cast<unsigned>(literal);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (literal < 0) out[length++] = '-';
  while (n > 0) out[length++] = digits[--n];
  return length;
}

// One part of a width mix: widths low to high, and how its clauses are chosen.
struct WidthPart {
  enum Kind { DEFAULT, ONE_IN, EXACTLY };
  int low;
  int high;
  Kind kind;
  int count;  // N of /N or xN
};

struct Case {
  std::string name;
  int vars;
  int clauses;
  std::string width;  // the mix as text, for the params file
  std::vector<WidthPart> parts;
};

struct StandardCase {
  const char* name;
  int vars;
  int clauses;
  const char* width;
};

const StandardCase STANDARD[] = {
    {"a", 59999, 600000, "100"},
    {"b", 59999, 600000, "3"},
    {"c", 59999, 200000, "10"},
    {"tiny", 3, 3, "3"},
    {"huge", 3000000, 10000000, "2-4,10-40/50,300000x5"},
};
// Written when no case is named: the formulas that satvet accepts.
const char* const DEFAULT_CASES[] = {"a", "b", "c", "tiny"};

// A count of 1 to 100000000 in decimal digits, or nothing.
bool parse_number(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  long long n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + (ch - '0');
  }
  if (n < 1 || n > 100000000) return false;
  value = static_cast<int>(n);
  return true;
}

int parse_count(const std::string& text, const std::string& what) {
  int value = 0;
  if (!parse_number(text, value)) die("bad " + what + " '" + text + "'");
  return value;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    pieces.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return pieces;
    from = at + 1;
  }
}

// Parses the width mix of case `c` into c.parts.
void parse_mix(Case& c, const std::string& text, const std::string& arg) {
  auto refuse = [&](const std::string& part, const std::string& why) {
    die("case '" + arg + "': width part '" + part + "': " + why);
  };
  long long exact_clauses = 0;
  c.width = text;
  for (const std::string& part : split(text, ',')) {
    WidthPart w{0, 0, c.parts.empty() ? WidthPart::DEFAULT : WidthPart::ONE_IN, 0};
    std::string widths = part;
    const std::size_t mark = part.find_first_of("/x");
    if (mark != std::string::npos) {
      if (c.parts.empty()) refuse(part, "the first part is the default width, without /N or xN");
      w.kind = part[mark] == '/' ? WidthPart::ONE_IN : WidthPart::EXACTLY;
      if (!parse_number(part.substr(mark + 1), w.count)) refuse(part, "N is not a count of 1 to 100000000");
      widths = part.substr(0, mark);
    } else if (!c.parts.empty()) {
      refuse(part, "a part after the first needs /N or xN");
    }
    const std::size_t dash = widths.find('-');
    const std::string low = widths.substr(0, dash);
    const std::string high = dash == std::string::npos ? low : widths.substr(dash + 1);
    if (!parse_number(low, w.low) || !parse_number(high, w.high)) refuse(part, "expected W or LO-HI");
    if (w.low > w.high) refuse(part, "LO is above HI");
    if (w.high > c.vars) refuse(part, "a clause cannot hold more distinct variables than there are");
    if (w.kind == WidthPart::EXACTLY) {
      exact_clauses += w.count;
      if (exact_clauses > c.clauses) refuse(part, "the xN parts ask for more clauses than the formula holds");
    }
    c.parts.push_back(w);
  }
}

Case parse_case(const std::string& arg) {
  std::string name, vars, clauses, width;
  bool standard = false;
  for (const StandardCase& s : STANDARD) {
    if (arg == s.name) {
      name = s.name;
      vars = std::to_string(s.vars);
      clauses = std::to_string(s.clauses);
      width = s.width;
      standard = true;
    }
  }
  if (!standard) {
    const std::vector<std::string> parts = split(arg, ':');
    if (parts.size() != 4 || parts[0].empty() || parts[0].find('/') != std::string::npos) {
      die("unknown case '" + arg + "' (a, b, c, tiny, huge or NAME:VARS:CLAUSES:WIDTH)");
    }
    name = parts[0];
    vars = parts[1];
    clauses = parts[2];
    width = parts[3];
  }
  Case c{name, parse_count(vars, "variable count"), parse_count(clauses, "clause count"), "", {}};
  parse_mix(c, width, arg);
  return c;
}

// The clauses of the xN parts: each part's spread evenly over the formula,
// clause (2i + 1) * clauses / 2N for i below N; where two parts meet, the later
// clause moves to the next free one. Sorted by clause number.
std::vector<std::pair<int, int>> fixed_clauses(const Case& c) {
  std::vector<std::pair<int, int>> fixed;  // clause number, part
  for (std::size_t p = 0; p < c.parts.size(); ++p) {
    const WidthPart& w = c.parts[p];
    if (w.kind != WidthPart::EXACTLY) continue;
    for (long long i = 0; i < w.count; ++i) {
      fixed.emplace_back(static_cast<int>((2 * i + 1) * c.clauses / (2LL * w.count)), static_cast<int>(p));
    }
  }
  std::sort(fixed.begin(), fixed.end());
  // Forward, each clause past the one before; then backward, each below the one
  // after and the last within the formula. Their total is at most the clauses.
  for (std::size_t i = 1; i < fixed.size(); ++i) {
    fixed[i].first = std::max(fixed[i].first, fixed[i - 1].first + 1);
  }
  for (std::size_t i = fixed.size(); i-- > 0;) {
    const int bound = i + 1 == fixed.size() ? c.clauses - 1 : fixed[i + 1].first - 1;
    fixed[i].first = std::min(fixed[i].first, bound);
  }
  return fixed;
}

// What the clause lines of a formula hold.
struct Counts {
  std::uint64_t literals = 0;  // in all clauses
  int largest = 0;             // variable number used
};

// Writes the clause lines of case c, drawn from random, to out (an Output or a
// Block); value[v] is the planted value of variable v.
template <class Sink>
Counts write_clauses(Sink& out, const Case& c, Random& random, const std::vector<unsigned char>& value) {
  Counts counts;
  char text[24];
  // seen[v] == k + 1 when clause k already holds variable v.
  std::vector<std::uint32_t> seen(static_cast<std::size_t>(c.vars) + 1, 0);
  int widest = 0;
  for (const WidthPart& w : c.parts) widest = std::max(widest, w.high);
  std::vector<int> clause(static_cast<std::size_t>(widest));
  const std::vector<std::pair<int, int>> fixed = fixed_clauses(c);
  std::size_t next_fixed = 0;
  for (int k = 0; k < c.clauses; ++k) {
    // The part this clause's width comes from: an xN part's where the clause
    // is one of its own, else the first /N part whose draw hits, else the
    // default. A mix of one width draws nothing here.
    std::size_t part = 0;
    if (next_fixed < fixed.size() && fixed[next_fixed].first == k) {
      part = static_cast<std::size_t>(fixed[next_fixed++].second);
    } else {
      for (std::size_t p = 1; p < c.parts.size() && part == 0; ++p) {
        const WidthPart& w = c.parts[p];
        if (w.kind == WidthPart::ONE_IN && random.below(static_cast<std::uint32_t>(w.count)) == 0) part = p;
      }
    }
    const WidthPart& w = c.parts[part];
    int width = w.low;
    if (w.high > w.low) width += static_cast<int>(random.below(static_cast<std::uint32_t>(w.high - w.low + 1)));
    counts.literals += static_cast<std::uint64_t>(width);

    const std::uint32_t mark = static_cast<std::uint32_t>(k) + 1;
    bool satisfied = false;
    for (int j = 0; j < width; ++j) {
      int v;
      do {
        v = static_cast<int>(random.below(static_cast<std::uint32_t>(c.vars))) + 1;
      } while (seen[v] == mark);
      seen[v] = mark;
      counts.largest = std::max(counts.largest, v);
      const bool positive = random.coin();
      satisfied = satisfied || (positive == (value[v] != 0));
      clause[j] = positive ? v : -v;
    }
    if (!satisfied) {
      // Plant: turn one literal true under the assignment.
      const int j = static_cast<int>(random.below(static_cast<std::uint32_t>(width)));
      clause[j] = -clause[j];
    }
    for (int j = 0; j < width; ++j) {
      out.bytes(text, format_literal(clause[j], text));
      out.byte(' ');
    }
    out.bytes("0\n", 2);
  }
  return counts;
}

// How the formula is written: to DIR/NAME.cnf or to standard output, with its
// clause lines once or `repeat` times over.
struct Layout {
  bool to_stdout = false;
  int repeat = 1;
};

void generate(const std::string& dir, const Case& c, std::uint64_t seed, const Layout& layout) {
  std::uint64_t state = seed;
  for (unsigned char ch : c.name) state = splitmix(state) ^ ch;
  Random random(splitmix(state));

  // value[v] is the planted value of variable v (1..vars).
  std::vector<unsigned char> value(static_cast<std::size_t>(c.vars) + 1);
  for (int v = 1; v <= c.vars; ++v) value[v] = random.coin() ? 1 : 0;

  const std::string base = dir + "/" + c.name;
  char text[24];
  // The solutions come first, so that they are complete before the formula's
  // first byte is written. They draw nothing from random.
  {
    // Competition layout: value lines of at most 80 characters.
    constexpr std::size_t LINE = 80;
    Output sol(base + "-competition.sol");
    sol.text("s SATISFIABLE\n");
    std::string line = "v";
    auto put = [&](int literal) {
      const std::size_t n = format_literal(literal, text);
      if (line.size() + 1 + n > LINE) {
        line += '\n';
        sol.bytes(line.data(), line.size());
        line = "v";
      }
      line += ' ';
      line.append(text, n);
    };
    for (int v = 1; v <= c.vars; ++v) put(value[v] ? v : -v);
    put(0);
    line += '\n';
    sol.bytes(line.data(), line.size());
    sol.commit();
  }
  {
    // minisat's result file: a status line, then every value on one line.
    Output sol(base + "-minisat.sol");
    sol.text("SAT\n");
    for (int v = 1; v <= c.vars; ++v) {
      sol.bytes(text, format_literal(value[v] ? v : -v, text));
      sol.byte(' ');
    }
    sol.bytes("0\n", 2);
    sol.commit();
  }

  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(seed));
  const std::string seed_text = text;
  const long long clauses = static_cast<long long>(c.clauses) * layout.repeat;
  Counts counts;
  std::uint64_t bytes = 0;
  {
    std::unique_ptr<Output> cnf = layout.to_stdout ? std::make_unique<Output>(Output::StandardOutput{})
                                                   : std::make_unique<Output>(base + ".cnf");
    std::string comment = "c satvet benchmark formula " + c.name + ", seed " + seed_text;
    if (layout.repeat > 1) comment += ", its clauses written " + std::to_string(layout.repeat) + " times";
    cnf->text((comment + "\n").c_str());
    cnf->text(("p cnf " + std::to_string(c.vars) + " " + std::to_string(clauses) + "\n").c_str());
    if (layout.repeat == 1) {
      counts = write_clauses(*cnf, c, random, value);
    } else {
      Block block;
      counts = write_clauses(block, c, random, value);
      counts.literals *= static_cast<std::uint64_t>(layout.repeat);
      for (int i = 0; i < layout.repeat; ++i) cnf->bytes(block.text().data(), block.text().size());
    }
    cnf->commit();
    bytes = cnf->written();
  }
  {
    Output params(base + ".params");
    std::string lines = "seed " + seed_text + "\nvars " + std::to_string(c.vars) + "\nclauses " +
                          std::to_string(clauses) + "\nwidth " + c.width + "\n";
    if (layout.repeat > 1) lines += "repeat " + std::to_string(layout.repeat) + "\n";
    lines += "literals " + std::to_string(counts.literals) + "\nlargest " + std::to_string(counts.largest) +
               "\nbytes " + std::to_string(bytes) + "\n";
    params.text(lines.c_str());
    params.commit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* const usage = "usage: satvet_generate [--seed N] [--stdout] [--repeat K] DIR [CASE...]";
  std::uint64_t seed = 1;
  Layout layout;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed") {
      if (++i == argc) die("--seed needs a number");
      char* end = nullptr;
      errno = 0;
      seed = std::strtoull(argv[i], &end, 10);
      if (*argv[i] == '\0' || *argv[i] == '-' || *end != '\0' || errno != 0) {
        die(std::string("bad seed '") + argv[i] + "'");
      }
    } else if (arg == "--stdout") {
      layout.to_stdout = true;
    } else if (arg == "--repeat") {
      if (++i == argc) die("--repeat needs a count");
      if (!parse_number(argv[i], layout.repeat)) die(std::string("bad repeat count '") + argv[i] + "'");
    } else if (arg == "-h" || arg == "--help") {
      std::printf("%s\n"
                  "CASE: a, b, c, tiny (the default: these four), huge or NAME:VARS:CLAUSES:WIDTH\n"
                  "WIDTH: W or LO-HI, then parts ,W/N or ,LO-HI/N (one clause in N)\n"
                  "       or ,WxN or ,LO-HIxN (N clauses)\n"
                  "--stdout: the formula of the one CASE to standard output (its solutions and\n"
                  "          params still into DIR)\n"
                  "--repeat K: the clause lines written K times over\n",
                  usage);
      return 0;
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) die(usage);
  const std::string dir = args[0];
  std::vector<Case> cases;
  for (std::size_t i = 1; i < args.size(); ++i) cases.push_back(parse_case(args[i]));
  if (cases.empty()) {
    for (const char* name : DEFAULT_CASES) cases.push_back(parse_case(name));
  }
  if (layout.to_stdout && args.size() != 2) die("--stdout writes one formula: name exactly one CASE");
  for (const Case& c : cases) {
    if (static_cast<long long>(c.clauses) * layout.repeat > 2147483647) {
      die("case '" + c.name + "' repeated " + std::to_string(layout.repeat) +
          " times declares more than 2147483647 clauses");
    }
  }
  for (const Case& c : cases) generate(dir, c, seed, layout);
  return 0;
}
