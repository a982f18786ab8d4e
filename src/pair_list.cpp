// The list of pairs and the summary's lines, read as the recipes' step reads
// and writes them.
#include "pair_list.h"

#include <map>
#include <string_view>
#include <unordered_map>

namespace {

// White space that GNU parallel trims from each column.
bool is_trimmed(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmed(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && is_trimmed(text[first])) ++first;
  while (last > first && is_trimmed(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

Pair pair_of(std::string_view line) {
  Pair pair;
  const std::size_t tab = line.find('\t');
  pair.has_answer = tab != std::string_view::npos;
  pair.formula = trimmed(line.substr(0, tab));
  if (pair.has_answer) {
    const std::string_view rest = line.substr(tab + 1);
    pair.answer = trimmed(rest.substr(0, rest.find('\t')));
  }
  return pair;
}

}  // namespace

bool read_pairs(std::FILE* list, std::vector<Pair>& pairs) {
  std::string text;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, list)) > 0) text.append(buffer, got);
  if (std::ferror(list)) return false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    pairs.push_back(pair_of(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return true;
}

std::vector<FormulaGroup> group_by_formula(const std::vector<Pair>& pairs, const std::vector<bool>& wanted) {
  std::vector<FormulaGroup> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (!wanted[i]) continue;
    const auto [at, fresh] = group_of.emplace(pairs[i].formula, groups.size());
    if (fresh) groups.push_back(FormulaGroup{pairs[i].formula, {}});
    groups[at->second].pairs.push_back(i);
  }
  return groups;
}

bool outcomes_in_summary(const std::string& summary, const std::vector<Pair>& pairs,
                         std::vector<std::string>& outcomes, std::vector<bool>& found, std::string& why) {
  // The places in the list of each pair, in order, by its tag.
  std::map<std::string, std::vector<std::size_t>> places;
  for (std::size_t i = pairs.size(); i-- > 0;) places[pairs[i].tag()].push_back(i);
  outcomes.assign(pairs.size(), std::string());
  found.assign(pairs.size(), false);
  std::size_t line_number = 0;
  for (std::size_t start = 0; start < summary.size();) {
    const std::size_t end = summary.find('\n', start);
    // A last line without its newline was cut short: it is not a pair's line.
    if (end == std::string::npos) break;
    ++line_number;
    const std::string_view line = std::string_view(summary).substr(start, end - start);
    start = end + 1;
    // The tag is the line's first two fields; the outcome the rest.
    const std::size_t first_tab = line.find('\t');
    const std::size_t second_tab = first_tab == std::string_view::npos ? first_tab : line.find('\t', first_tab + 1);
    const auto at = second_tab == std::string_view::npos ? places.end()
                                                         : places.find(std::string(line.substr(0, second_tab)));
    if (at == places.end() || at->second.empty()) {
      why = "line " + std::to_string(line_number) + " is not the line of a pair of the list";
      return false;
    }
    const std::size_t place = at->second.back();
    at->second.pop_back();
    outcomes[place] = std::string(line.substr(second_tab + 1));
    found[place] = true;
  }
  return true;
}
