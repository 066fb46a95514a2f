/*
 * Lets a caller walk a kernel block by block, wherever its rows come from: a matrix in memory, a
 * text file, or the expansion run again. No source is used up by a visit, so the same one serves
 * as many looks as the lists need. The sources that can work with several ranks first offer the
 * look to the shared routines, and do all of it in this process when those return false. The
 * concrete classes are hidden, so callers get a source through the factories at the end.
 */
#include "kernel_paths/kernel_rows.h"

#include <fstream>
#include <utility>

#include "kernel_paths/shared_rows.h"
#include "core/run_error.h"
#include "input/input_file.h"
#include "propagation/kernel_blocks.h"
#include "kernel_paths/kept_rows.h"

// Both builders take a block before kept() runs, so if kept() throws to end the look, the two have
// seen the same rows and neither is a block ahead.
void Kernel_rows::build_lists(Candidate_builder* builder, Gene_lists_builder* genes,
                              const std::function<void()>& kept) {
  visit([&](std::size_t first, std::size_t count, const double* rows) {
    if (builder) builder->add_rows(first, count, rows);
    if (genes) genes->add_rows(first, count, rows);
    kept();
  });
}

namespace {

class Held_rows final : public Kernel_rows {
 public:
  explicit Held_rows(const Kernel_view& kernel) : kernel_(kernel) {}
  std::size_t size() const override { return static_cast<std::size_t>(kernel_.rows()); }
  void visit(const Kernel_rows_visitor& visit) override { visit_kernel_rows(kernel_, visit); }

 private:
  Kernel_view kernel_;
};

class File_rows final : public Kernel_rows {
 public:
  File_rows(std::string path, std::size_t n) : path_(std::move(path)), n_(n) {}
  std::size_t size() const override { return n_; }
  void visit(const Kernel_rows_visitor& visit) override {
    // Opened inside the visit, so each look starts at the first row again; a stream held as a
    // member would be left at its end by the first look.
    const auto in = open_input(path_, Input_file::diffusion_kernel);
    Kernel_read_rules rules;
    rules.file_name = path_;
    if (read_kernel_rows(*in, n_, visit, rules).status == Kernel_read_status::unreadable)
      throw cannot_read(Input_file::diffusion_kernel);
  }

 private:
  std::string path_;
  std::size_t n_;
};

// Rows are sought in three places in turn: the ranks' own blocks, the file read here from its
// start, and the expansion for whatever the file did not give.
class Written_rows final : public Kernel_rows {
 public:
  Written_rows(Ranks& ranks, std::string path, std::size_t n, std::vector<Kernel_block> blocks,
               Kernel_row_computer& expansion, double floor)
      : ranks_(ranks), path_(std::move(path)), n_(n), blocks_(std::move(blocks)), expansion_(expansion),
        floor_(floor) {}
  std::size_t size() const override { return n_; }

  void visit(const Kernel_rows_visitor& visit) override {
    if (visit_shared_rows(ranks_, path_, n_, blocks_, visit, floor_)) return;
    Kernel_read_rules reload;
    reload.strip_carriage_return = false;
    reload.require_all_lines = false;
    reload.file_name = path_;
    // Stays 0 when the file cannot be opened, and the expansion then gives every row. With n 100
    // and a file of 90 rows, the expansion starts at row 90 and hands over rows 90 to 99.
    std::size_t rows = 0;
    std::ifstream in(path_, std::ios::binary);
    if (in) rows = read_kernel_rows(in, n_, visit, reload).rows;
    // Rows a shorter file leaves out keep their computed values.
    if (rows < n_) compute_kernel_rows(expansion_, rows, visit);
  }

  void build_lists(Candidate_builder* builder, Gene_lists_builder* genes, const std::function<void()>& kept) override {
    // On false the base version runs, and it calls this class's visit, so the lists are still
    // filled through the same chain of sources.
    if (!build_lists_from_shared_rows(ranks_, path_, n_, blocks_, builder, genes, kept))
      Kernel_rows::build_lists(builder, genes, kept);
  }

 private:
  Ranks& ranks_;
  std::string path_;
  std::size_t n_;
  std::vector<Kernel_block> blocks_;  // where the ranks wrote the file's blocks; none from one process
  Kernel_row_computer& expansion_;
  double floor_;
};

class Computed_rows final : public Kernel_rows {
 public:
  // Wraps the expansion in up to two layers and reads through the outermost: the text layer first,
  // then the kept rows over it. The kept layer falls back on the text layer when there is one, so
  // rows that are not held come out rounded like the held ones.
  Computed_rows(Ranks& ranks, Kernel_row_computer& expansion, bool shared, double floor, bool through_text,
                const Kept_rows* kept)
      : ranks_(ranks),
        through_text_(through_text ? rows_through_kernel_text(expansion) : nullptr),
        kept_(kept ? kept_kernel_rows(*kept, through_text ? *through_text_ : expansion) : nullptr),
        rows_(kept_ ? *kept_ : through_text ? *through_text_ : expansion),
        shared_(shared),
        floor_(floor) {}
  std::size_t size() const override { return rows_.size(); }

  void visit(const Kernel_rows_visitor& visit) override {
    // When shared is false the short circuit never calls the ranks' routine, and this process goes
    // through every row from 0.
    if (!shared_ || !visit_computed_rows(ranks_, rows_, rows_.size(), visit, floor_, through_text_ != nullptr,
                                         kept_ != nullptr))
      compute_kernel_rows(rows_, 0, visit);
  }

  void build_lists(Candidate_builder* builder, Gene_lists_builder* genes, const std::function<void()>& kept) override {
    if (!shared_ || !build_lists_from_computed_rows(ranks_, rows_, through_text_ != nullptr, rows_.size(), builder,
                                                    genes, kept, kept_ != nullptr))
      Kernel_rows::build_lists(builder, genes, kept);
  }

 private:
  Ranks& ranks_;
  // Must stay declared before rows_, and through_text_ before kept_: members are initialised in
  // this order, kept_ refers to *through_text_, and rows_ is bound to one of the two.
  std::unique_ptr<Kernel_row_computer> through_text_, kept_;
  Kernel_row_computer& rows_;  // this rank's: kept_, through_text_ or the expansion
  bool shared_;
  double floor_;
};

}  // namespace

std::unique_ptr<Kernel_rows> held_kernel_rows(const Kernel_view& kernel) { return std::make_unique<Held_rows>(kernel); }

std::unique_ptr<Kernel_rows> kernel_file_rows(const std::string& path, std::size_t n) {
  return std::make_unique<File_rows>(path, n);
}

std::unique_ptr<Kernel_rows> written_kernel_rows(Ranks& ranks, const std::string& path, std::size_t n,
                                                 std::vector<Kernel_block> blocks, Kernel_row_computer& expansion,
                                                 double floor) {
  return std::make_unique<Written_rows>(ranks, path, n, std::move(blocks), expansion, floor);
}

std::unique_ptr<Kernel_rows> computed_kernel_rows(Ranks& ranks, Kernel_row_computer& expansion, bool shared, double floor,
                                                  bool through_text, const Kept_rows* kept) {
  return std::make_unique<Computed_rows>(ranks, expansion, shared, floor, through_text, kept);
}
