/*
 * Turns argv into a checked Parameter, or ends the run by throwing a Run_exit that carries the
 * message and status. parameter_manipulate reads the arguments once from left to right and stores
 * values as it goes, so the first unreadable one is the one reported. Rules that tie options
 * together wait for check_combination after the loop, which makes them independent of the order on
 * the command line. Real values are read leniently, with a note when text is left over, while
 * counts and sizes must be digits throughout. The notes reach the Parameter through a file-wide
 * pointer that is set only while parsing runs.
 */
#include "run/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <locale>
#include <system_error>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_error.h"
#include "core/input_options.h"
#include "files/number.h"
#include "input/table_fields.h"

namespace {

// Every failure is followed by the help text and ends the run with status 255.
Run_exit fail_option(std::string message) { return fail_stdout(std::move(message), true); }
// Unlike fail_option, this reports on standard error: each option could be read, but together they
// do not make a run.
Run_exit fail_combination(std::string message) { return fail_stderr(std::move(message), true); }

// The wording of a missing value differs between options; these are the three forms users
// see. The forms without a line end run straight into the banner of the help text.
enum class Missing { lack_value_line, lack_value, invalid_value };

// Names the option as it was typed, so -j and --job give different messages. The invalid_value
// case leaves the switch and is built by the last line, which also gives the function a return on
// each path.
Run_exit missing_value(std::string_view option, Missing form) {
  switch (form) {
    case Missing::lack_value_line:
      return fail_option("Lack value of " + std::string(option) + "\n");
    case Missing::lack_value:
      return fail_option("Lack value of " + std::string(option));
    case Missing::invalid_value:
      break;
  }
  return fail_option("Invalid value of " + std::string(option));
}

// A real value as `>>` of a double reads it; message_head + value + message_tail when the
// read fails or the value is out of range.
// Text after the number ("-w 1,5" reads as 1) is ignored as `>>` ignores it; the note says so.
std::string* number_notes = nullptr;

// Reads one real value and checks it with the caller's range test. Leftover text does not refuse
// the value; it only adds a note, and only when an option name was passed and number_notes is set.
template <class Valid>
double real_value(std::string_view value, Valid valid, std::string_view message_head,
                  std::string_view message_tail, std::string_view option = {}) {
  const Parsed_double read = parse_double(value);
  // The read is tested first, so valid never sees a failed one. The range tests passed in this
  // file are comparisons that NaN fails, so NaN is refused along with values out of range.
  if (!read.ok || !valid(read.value))
    throw fail_option(std::string(message_head) + std::string(value) +
                      std::string(message_tail));
  // Blanks after the number do not count as leftover text: "0.5 " passes silently, while "1,5"
  // stops after one character and gets a note.
  const std::size_t used = number_prefix_length(value);
  if (number_notes && !option.empty() && used < value.size() &&
      value.find_first_not_of(" \t", used) != std::string_view::npos)
    *number_notes += "note: " + std::string(option) + " " + std::string(value) + " was read as " +
                     number_text(read.value) + ": the text after the number is ignored; write one number, e.g. " +
                     std::string(option) + " " + number_text(read.value) + "\n";
  return read.value;
}

Run_exit invalid_choice(std::string_view option, std::string_view value, std::string_view accepted) {
  return fail_option(invalid_choice_message(option, value, accepted));
}

// The scan level as `>>` of an int reads it ("2.5" gives 2; out-of-range text fails).
int search_level_value(std::string_view option, std::string_view value) {
  std::istringstream in{std::string(value)};
  // The classic locale keeps a global locale with digit grouping from changing how the number is
  // read.
  in.imbue(std::locale::classic());
  int level = 0;
  in >> level;
  // A failed read, an overflow and a level outside 1 to 4 all give the same message, e.g. "Invalid
  // value of -P" for 5.
  if (in.fail() || level < 1 || level > 4) throw missing_value(option, Missing::invalid_value);
  return level;
}

// A whole number >= 0 written with digits only (no sign, blank or fraction); message_head +
// value + "\n" otherwise, as for the real values. Rejecting "2.5" or "1e3" here keeps a typo
// from silently running another number of permutations.
std::uint64_t whole_value(std::string_view value, std::string_view message_head) {
  std::uint64_t number = 0;
  const char* first = value.data();
  const char* last = first + value.size();
  // from_chars would accept leading digits and stop, so the whole text is tested here; an empty
  // text has no character to fail that test and needs its own.
  const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  const auto read = std::from_chars(first, last, number);
  // The error code catches overflow: 18446744073709551615 is still read, one more is refused
  // rather than wrapped or clamped.
  if (!digits || read.ec != std::errc() || read.ptr != last)
    throw fail_option(std::string(message_head) + std::string(value) + "\n");
  return number;
}

// MIN,MAX for --gene_set_sizes: two whole numbers written with digits only, 1 <= MIN <= MAX.
void gene_set_sizes_value(std::string_view value, Parameter& parameters) {
  const auto invalid = [&] { return fail_option("Invalid gene set sizes " + std::string(value) + "\n"); };
  // Splits at the first comma only. In "10,20,30" the second part is "20,30", which the digit test
  // below refuses, and "10," leaves an empty second part, refused as well.
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos) throw invalid();
  std::uint64_t bound[2] = {0, 0};
  const std::string_view part[2] = {value.substr(0, comma), value.substr(comma + 1)};
  for (int k = 0; k < 2; ++k) {
    const char* last = part[k].data() + part[k].size();
    const auto read = std::from_chars(part[k].data(), last, bound[k]);
    if (part[k].empty() || part[k].find_first_not_of("0123456789") != std::string_view::npos ||
        read.ec != std::errc() || read.ptr != last)
      throw invalid();
  }
  // Equal bounds pass, so "5,5" keeps sets of exactly one size; "0,5" and "9,3" do not. The
  // parameters are written only after this test, so a refused value changes neither bound.
  if (bound[0] < 1 || bound[0] > bound[1]) throw invalid();
  parameters.gene_set_min_size = bound[0];
  parameters.gene_set_max_size = bound[1];
}

// A,B,C for --sizes: whole numbers written with digits only, each at least 1, no two equal;
// kept ascending.
void sizes_value(std::string_view value, Parameter& parameters) {
  const auto invalid = [&] { return fail_option("Invalid sizes " + std::string(value) + "\n"); };
  std::vector<double> sizes;
  std::size_t at = 0;
  // For "20,5,10" the parts start at 0, 3 and 5, and the sorted result is 5, 10, 20. After a
  // trailing comma, as in "5,", the last part starts at the end of the text, is empty and is
  // refused.
  while (true) {
    const std::size_t comma = value.find(',', at);
    const std::string_view part = value.substr(at, comma == std::string_view::npos ? comma : comma - at);
    std::uint64_t size = 0;
    const char* last = part.data() + part.size();
    const auto read = std::from_chars(part.data(), last, size);
    // The upper limit is 2^53 = 9007199254740992: up to there a double holds each whole number
    // exactly, so the cast below cannot alter a size or make two different ones equal.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos || read.ec != std::errc() ||
        read.ptr != last || size < 1 || size > (std::uint64_t{1} << 53))
      throw invalid();
    sizes.push_back(static_cast<double>(size));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  // Sorting brings equal sizes side by side, which is all adjacent_find looks at. Numbers are
  // compared, not spellings, so "5,05" is refused.
  std::sort(sizes.begin(), sizes.end());
  if (std::adjacent_find(sizes.begin(), sizes.end()) != sizes.end()) throw invalid();
  parameters.sizes = std::move(sizes);
}

// The first white-space-delimited word, as `>>` of a string reads it; a blank or empty value
// leaves path unchanged.
void first_word(std::string_view value, std::string& path) {
  std::istringstream in{std::string(value)};
  in.imbue(std::locale::classic());
  in >> path;
}

constexpr const char* neighborhood_auto_needs =
    "-n auto needs -P, -C and --permutations: the permutations of the scanned neighborhoods choose it!\n";

constexpr const char* sizes_need = "--sizes needs -n auto: the permutations choose the size with the neighborhood!\n";

// Checks the rules between options and settles input against calculation. The first broken rule
// throws, so the order of the checks decides which message a command line with several faults
// gets.
void check_combination(Parameter& parameters) {
  if (!parameters.network_given || !parameters.gene_list_given)
    throw fail_option("Lack of input file: gene list file and gene network file!\n");
  // A file given as input wins over the matching calculation.
  if (parameters.gene_importance_input) parameters.gene_importance_calc = false;
  // From here on at most one flag of each calc and input pair is set, so later code testing either
  // gets a single answer.
  if (parameters.diffusion_kernel_input) parameters.diffusion_kernel_calc = false;
  const bool kernel_source = parameters.diffusion_kernel_calc || parameters.diffusion_kernel_input;
  const bool importance_source =
      parameters.gene_importance_calc || parameters.gene_importance_input;
  // Clustering has its own wording for a missing source. A run with -C that passes here has both,
  // so the two general checks at the end can fire only without -C.
  if (parameters.clustering_calc) {
    if (!kernel_source)
      throw fail_combination(
          "Diffusion kernel file does not load successfully, please check your command line!\n");
    if (!importance_source)
      throw fail_combination(
          "Gene importance file does not load successfully, please check your command line!\n");
  }
  // The choice needs the scanned neighborhoods to choose from and the permutations to choose by.
  if (parameters.neighborhood_auto &&
      (!parameters.clustering_calc || !parameters.parameter_greedy_search || parameters.permutations == 0))
    throw fail_combination(neighborhood_auto_needs);
  // sizes_value never stores an empty list, so an empty one means --sizes was not given.
  if (!parameters.sizes.empty() && !parameters.neighborhood_auto) throw fail_combination(sizes_need);
  // The checks below recognise an option by its nonempty value or set flag. As they run after the
  // whole command line is read, --network_columns may stand before the --network_format it needs.
  const Input_options& input = parameters.input;
  if (!input.network_columns.empty() && input.network_format != Network_format::table &&
      input.network_format != Network_format::biogrid)
    throw fail_combination("--network_columns needs --network_format table or biogrid!\n");
  if (!input.gene_list_columns.empty() && input.gene_list_format != Gene_list_format::table)
    throw fail_combination("--gene_list_columns needs --gene_list_format table!\n");
  if (!input.seeds_where.column.empty() && input.gene_list_format != Gene_list_format::table)
    throw fail_combination("--seeds_where needs --gene_list_format table (its columns have names)!\n");
  if ((!input.organism.empty() || input.biogrid_entrez) && input.network_format != Network_format::biogrid)
    throw fail_combination("--organism and --biogrid_ids need --network_format biogrid!\n");
  // Both sources are required even when nothing is clustered: a run needs an importance and a
  // kernel, each either calculated or read from a file.
  if (!importance_source)
    throw fail_combination(
        "There is neither gene importance calculation nor gene importance input, please check "
        "your command line!\n");
  if (!kernel_source)
    throw fail_combination(
        "There is neither diffusion kernel calculation nor diffusion kernel input, please check "
        "your command line!\n");
}

}  // namespace

// A normal return means that each option was readable and that they fit together. Help, version
// and all refusals leave by a throw instead.
Parameter parameter_manipulate(int argc, char** argv) {
  Parameter parameters;
  // The empty message makes the help text stand alone, still with the failure status.
  if (argc < 2) throw fail_option("");
  number_notes = &parameters.option_notes;
  // number_notes points into the local parameters, so it must be cleared on a throw as well as on
  // a return, or it would dangle; the destructor covers both. Being file-wide, the pointer serves
  // one call at a time.
  struct Forget {
    ~Forget() { number_notes = nullptr; }
  } forget;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Compares the whole argument, so joined forms such as "-w0.5" or "--job=x" match nothing and
    // end as invalid options.
    const auto is = [arg](std::string_view short_name, std::string_view long_name) {
      return arg == short_name || arg == long_name;
    };
    // Whatever the next argument looks like, it is the value (it may begin with "-").
    const auto value = [&](Missing form) -> std::string_view {
      // Taking the value moves i on, so an option must call this exactly once; a second call would
      // swallow the next argument. With "-j -D" the job is named "-D" and no kernel calculation is
      // requested.
      if (i + 1 >= argc) throw missing_value(arg, form);
      return argv[++i];
    };

    // Acts as soon as it is reached, before check_combination, so it works without input files. An
    // unreadable option to its left is reported instead.
    if (is("-h", "--help")) {
      throw Run_exit{"", Out_stream::standard_output, true, 0, {}};
    } else if (arg == "--version") {
      // The first line of the help text alone, for scripts and package managers to check.
      throw Run_exit{version_text() + "\n", Out_stream::standard_output, false, 0, {}};
    } else if (is("-D", "--diffusion_kernel_calc")) {
      parameters.diffusion_kernel_calc = true;
    } else if (is("-G", "--gene_importance_calc")) {
      parameters.gene_importance_calc = true;
    } else if (is("-P", "--parameter_greedy_search")) {
      parameters.parameter_greedy_search = true;
      // The level is not optional: "-P -C" tries to read "-C" as the level and fails.
      parameters.search_level = search_level_value(arg, value(Missing::lack_value_line));
    } else if (is("-C", "--clustering_calc")) {
      parameters.clustering_calc = true;
    } else if (is("-j", "--job")) {
      parameters.job = value(Missing::lack_value_line);
    } else if (arg == "--outdir") {
      parameters.outdir = value(Missing::lack_value_line);
      // An empty argument is still an argument, so value() lets it through and it has to be caught
      // here.
      if (parameters.outdir.empty()) throw fail_stderr("The folder given with --outdir is empty: name a folder!\n");
    } else if (is("-r", "--restart_prob")) {
      parameters.restart_prob =
          real_value(value(Missing::lack_value_line), [](double v) { return v > 0 && v <= 1; },
                     "Invalid restart probability value ", " \n", arg);
    } else if (is("-w", "--weight_threshold")) {
      parameters.weight_threshold =
          real_value(value(Missing::lack_value), [](double v) { return v > 0; },
                     "Invalid seed gene threshold value ", " \n", arg);
    } else if (is("-d", "--diffusion_beta")) {
      parameters.diffusion_beta =
          real_value(value(Missing::lack_value_line), [](double v) { return v > 0; },
                     "Invalid diffusion kernel coefficient ", "\n", arg);
    } else if (is("-n", "--neighborhood")) {
      const std::string_view text = value(Missing::lack_value_line);
      // Assigned on each -n, so a later "-n 0.3" switches an earlier "-n auto" off. Only the exact
      // word counts: "Auto" goes on to real_value and is refused.
      parameters.neighborhood_auto = text == "auto";
      if (!parameters.neighborhood_auto) {
        // Both ends are excluded, whereas -r accepts 1.
        parameters.neighborhood =
            real_value(text, [](double v) { return v > 0 && v < 1; }, "Invalid neighborhood ", "", arg);
        // Tells a value the user typed from a default that happens to be the same number.
        parameters.neighborhood_given = true;
      }
    } else if (is("-s", "--size")) {
      // Read as a real number, so 2.5 and 0 are accepted here, while --sizes takes whole numbers
      // from 1.
      parameters.size = real_value(value(Missing::lack_value_line),
                                   [](double v) { return v >= 0; }, "Invalid stop time ", "", arg);
      parameters.size_given = true;
    } else if (arg == "--permutations") {
      // 0 is accepted and counts as no permutations, which check_combination refuses together with
      // -n auto.
      parameters.permutations = whole_value(value(Missing::lack_value_line), "Invalid number of permutations ");
    } else if (arg == "--random_seed") {
      parameters.random_seed = whole_value(value(Missing::lack_value_line), "Invalid random seed ");
    } else if (arg == "--gene_sets") {
      parameters.gene_sets_file = value(Missing::lack_value_line);
      parameters.gene_sets_given = true;
    } else if (arg == "--gene_set_sizes") {
      gene_set_sizes_value(value(Missing::lack_value_line), parameters);
    } else if (arg == "--sizes") {
      sizes_value(value(Missing::lack_value_line), parameters);
    } else if (arg == "--output_middle_results") {
      parameters.output_middle_results = true;
    } else if (arg == "--kernel_file_format") {
      const std::string_view format = value(Missing::lack_value_line);
      // The lookup stores the format itself and returns false for a name it does not know; the
      // other format options below work the same way.
      if (!kernel_file_format_named(format, parameters.kernel_file_format))
        throw fail_option(invalid_kernel_file_format_message(format));
    } else if (arg == "--no_kernel_file") {
      parameters.no_kernel_file = true;
    } else if (arg == "--run_record") {
      parameters.run_record = true;
    } else if (arg == "--gene_table") {
      parameters.gene_table = true;
    } else if (arg == "--gene_list") {
      parameters.gene_list_file = value(Missing::lack_value_line);
      parameters.gene_list_given = true;
    } else if (arg == "--network") {
      parameters.network_file = value(Missing::lack_value_line);
      parameters.network_given = true;
    } else if (arg == "--diffusion_kernel") {
      // Keeps only the text up to the first blank, so "my kernel.txt" becomes "my"; --network and
      // --gene_list take their value whole.
      first_word(value(Missing::lack_value), parameters.diffusion_kernel_file);
      parameters.diffusion_kernel_input = true;
    } else if (arg == "--gene_importance") {
      first_word(value(Missing::invalid_value), parameters.gene_importance_file);
      parameters.gene_importance_input = true;
    } else if (arg == "--network_format") {
      const std::string_view format = value(Missing::lack_value_line);
      if (!network_format_named(format, parameters.input.network_format))
        throw invalid_choice(arg, format, network_formats);
    } else if (arg == "--gene_list_format") {
      const std::string_view format = value(Missing::lack_value_line);
      if (!gene_list_format_named(format, parameters.input.gene_list_format))
        throw invalid_choice(arg, format, gene_list_formats);
    } else if (arg == "--network_columns") {
      const std::string_view names = value(Missing::lack_value_line);
      parameters.input.network_columns = column_names(names);
      const std::size_t count = parameters.input.network_columns.size();
      // The count is tested after the names are stored, which does no harm because the throw
      // discards the whole Parameter.
      if (count < 2 || count > 3) throw invalid_choice(arg, names, "A,B or A,B,W: two or three column names");
    } else if (arg == "--gene_list_columns") {
      const std::string_view names = value(Missing::lack_value_line);
      parameters.input.gene_list_columns = column_names(names);
      if (parameters.input.gene_list_columns.size() > 2)
        throw invalid_choice(arg, names, "GENE or GENE,WEIGHT: one or two column names (empty for R's row names)");
    } else if (arg == "--seeds_where") {
      const std::string_view rule = value(Missing::lack_value_line);
      // The example in the message is in quotes because a shell would take a bare < or > as a
      // redirection.
      if (!seed_rule_named(rule, parameters.input.seeds_where))
        throw invalid_choice(arg, rule, "COLUMN<VALUE, COLUMN<=VALUE, COLUMN>VALUE or COLUMN>=VALUE, e.g. 'padj<0.05'");
    } else if (arg == "--min_weight") {
      const std::string_view text = value(Missing::lack_value_line);
      const Parsed_double read = parse_double(text);
      // Stricter than real_value: the number must fill the whole text, so "0.4x" is refused rather
      // than noted. Writing !(value >= 0) instead of value < 0 also refuses NaN, and the upper
      // bound keeps infinity out.
      if (!read.ok || number_prefix_length(text) != text.size() || !(read.value >= 0) || read.value > 1e308)
        throw invalid_choice(arg, text, "a number at or above 0, e.g. 0.4, 0.7 or 0.9 for STRING");
      parameters.input.min_weight = read.value;
      parameters.input.min_weight_given = true;
    } else if (arg == "--id_map") {
      parameters.input.id_map = value(Missing::lack_value_line);
      if (parameters.input.id_map.empty()) throw invalid_choice(arg, "", "a file name");
    } else if (arg == "--organism") {
      const std::string_view taxon = value(Missing::lack_value_line);
      // Only the characters are checked, as the taxon is kept as text and leading zeros stay as
      // typed.
      if (taxon.empty() || taxon.find_first_not_of("0123456789") != std::string_view::npos)
        throw invalid_choice(arg, taxon, "a taxon number, e.g. 9606 for human");
      parameters.input.organism = taxon;
    } else if (arg == "--biogrid_ids") {
      const std::string_view kind = value(Missing::lack_value_line);
      if (kind != "symbol" && kind != "entrez") throw invalid_choice(arg, kind, "symbol or entrez");
      // Assigned for both words, so a later "symbol" undoes an earlier "entrez".
      parameters.input.biogrid_entrez = kind == "entrez";
    } else {
      // Stray words end here too: in "-j a b" the job takes "a" and "b" is reported as the invalid
      // option.
      throw fail_option("Invalid option: " + std::string(arg) + "!\n");
    }
  }

  // Has to follow the loop, since an option that satisfies a rule may be the last one on the
  // command line.
  check_combination(parameters);
  return parameters;
}
