/*
 * Formats the master's progress lines and its node log and sends them to the results channel. The
 * formatted lines go through distmip_log, which tests the display setting, adds the newline and
 * flushes, so the small wrappers only supply the text. The header and the node rows share one
 * format string, which keeps their columns aligned. A node row is put together from text columns,
 * so a value that does not exist can be left blank.
 */
#include "distmip/log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "mip/run/numeric_and_lp_helpers.h"
#include "runtime/channel.h"
#include "runtime/params.h"

namespace {

// The widths and the eight blanks between them make 79 characters; a value wider than its column
// pushes the rest to the right.
constexpr char kLineFormat[] = "%c %10s %9s %7s %5s %5s %13s %13s %8s";

// A null environment or a failed parameter read counts as display off.
bool display_on(Environment *env) {
  int32_t display = 0;
  return env && param_get_int(env, ZRV_PARAM_MIPDISPLAY, &display) == 0 && display > 0;
}

void count_column(char *out, size_t size, int64_t value) {
  if (value < 0)
    out[0] = '\0';
  else
    std::snprintf(out, size, "%lld", static_cast<long long>(value));
}

// Value in the problem's own sense: 4 decimals, exponent form from 1e7 on.
void value_column(char *out, size_t size, double minimised, double shown) {
  // The minimised value picks the form and the other one is printed: 1234.5 gives 1234.5000 and
  // 2.5e7 gives 2.5000e+07.
  std::snprintf(out, size, std::fabs(minimised) < 1e7 ? "%.4f" : "%.4e", shown);
}

}  // namespace

void distmip_log(Environment *env, const char *format, ...) {
  if (!display_on(env)) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Two bytes more than text, so the newline and the terminator fit even when text was cut at 4095
  // characters.
  char line[4098];
  std::snprintf(line, sizeof line, "%s\n", text);
  msg_puts(env, env->chan_results, line);
  msg_flush_channel(env->chan_results);
}

void distmip_log_solvers(Environment *env, const char *format, int n) {
  // The format is one of the constants of the header, each with %d then %s.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  distmip_log(env, format, n, n == 1 ? "" : "s");
#pragma GCC diagnostic pop
}

void distmip_log_setup_time(Environment *env, double seconds, double ticks) {
  distmip_log(env, "Setup time = %.2f sec. (%.2f ticks)", seconds, ticks);
}

void distmip_log_worker_end(Environment *env, int index, int lpstat) {
  distmip_log(env, "Ramp-up : worker %d terminated with lpstat %d", index, lpstat);
}

void distmip_log_disregard(Environment *env, int *said, int index) {
  if (*said) return;
  *said = 1;
  distmip_log(env, "Ramp-up : workers disagree on feasibility.");
  distmip_log(env, "Ramp-up : disregard worker %d claiming infeasibility.", index);
}

void distmip_log_elapsed(Environment *env, double seconds, double ticks, int64_t pool_total) {
  char suffix[48] = "";
  // A total of -1 leaves the suffix empty, 98 prints as 98 and 99999 as 1.0e+05; the cast to int
  // below is reached only for smaller totals.
  if (pool_total >= 99999)
    std::snprintf(suffix, sizeof suffix, ", solutions = %.1e", static_cast<double>(pool_total));
  else if (pool_total >= 0)
    std::snprintf(suffix, sizeof suffix, ", solutions = %d", static_cast<int>(pool_total));
  distmip_log(env, "Elapsed time = %.2f sec. (%.2f ticks%s)", seconds, ticks, suffix);
}

void distmip_log_header(Environment *env) {
  // The blank lines bypass distmip_log, so the display setting is tested here too.
  if (!display_on(env)) return;
  msg_puts(env, env->chan_results, "\n");
  distmip_log(env, kLineFormat, ' ', "", "Nodes", "Super", "SNs", "Act.", "", "", "");
  distmip_log(env, kLineFormat, ' ', "Node", "Left", "Nodes", "Left", "Slvr", "Best Integer", "Best Bound", "Gap ");
  msg_puts(env, env->chan_results, "\n");
  msg_flush_channel(env->chan_results);
}

void distmip_format_node_line(const DistNodeLogLine *line, int mark, char *out, size_t size) {
  char node[24], left[24], super[24], records[24], solvers[24], integer[40] = "", bound[40], gap[24] = "";
  // A negative node count shows as 0, while the other counts leave their column blank.
  count_column(node, sizeof node, line->nodes < 0 ? 0 : line->nodes);
  count_column(left, sizeof left, line->nodes_left);
  count_column(super, sizeof super, line->super_nodes);
  count_column(records, sizeof records, line->records_left);
  count_column(solvers, sizeof solvers, line->active_solvers);
  const double inc = line->incumbent;
  if (inc < 1e75) {
    value_column(integer, sizeof integer, inc, line->objsen * inc);
    if (inc > -1e75) {
      const double g = 100.0 * mipdata_rel_gap(1, inc, line->best_bound);
      // A relative gap of 0.0123 prints as 1.23%; gaps of 999.99 and more, and NaN, print as
      // dashes.
      if (std::fabs(g) < 999.99)
        std::snprintf(gap, sizeof gap, "%.2f%%", g);
      else
        std::snprintf(gap, sizeof gap, "--- ");
    } else {
      std::snprintf(gap, sizeof gap, "--- ");
    }
  }
  double v = line->objsen * line->best_bound;
  // The sense is applied first, so when maximising, a bound of -1e75 becomes 1e75 here and prints
  // as inf.
  if (v >= 1e20) v = std::numeric_limits<double>::infinity();
  if (v <= -1e20) v = -std::numeric_limits<double>::infinity();
  value_column(bound, sizeof bound, line->best_bound, v);
  std::snprintf(out, size, kLineFormat, mark ? '*' : ' ', node, left, super, records, solvers, integer, bound, gap);
}

void distmip_log_node_line(Environment *env, const DistNodeLogLine *line, int mark) {
  if (!display_on(env)) return;
  char text[256];
  distmip_format_node_line(line, mark, text, sizeof text);
  // Passed as an argument, because the percent sign of the gap column would otherwise be read as a
  // format.
  distmip_log(env, "%s", text);
}
