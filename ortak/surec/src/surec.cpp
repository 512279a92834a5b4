/*
 * Joins an argument vector into one Windows command line, quoting where the parser would otherwise
 * split or drop an argument.
 */
#include "ortak/surec.hpp"

namespace ortak {

std::string win_komut_satiri(const std::vector<std::string>& argv) {
  std::string o;
  for (const auto& a : argv) {
    if (!o.empty()) o += ' ';
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
      o += a;
      continue;
    }
    o += '"';
    std::size_t ters = 0;
    for (char c : a) {
      if (c == '\\') {
        ++ters;
        continue;
      }
      // tırnaktan önceki ters bölüler ikiye katlanır, tırnak kaçışlanır
      o.append(c == '"' ? 2 * ters + 1 : ters, '\\');
      ters = 0;
      o += c;
    }
    o.append(2 * ters, '\\');
    o += '"';
  }
  return o;
}

}  // namespace ortak
