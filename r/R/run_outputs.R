# The run record (--run_record) and the gene table (--gene_table) of a run, read back.

#' A run's record and gene table
#'
#' `read_run()` reads the run record the program writes with `--run_record`
#' (`JOB_run.json`): what a workflow needs without reading the console. `gene_table()` joins
#' a clustering's files into the table the program writes with `--gene_table`, by the
#' program's own code; `read_gene_table()` reads that file.
#'
#' @param path The file's path.
#' @param genes The gene membership file (`JOB_genes_S_N.txt`).
#' @param gene_list The gene list the run read: its weights as listed, sign kept.
#' @param importance,significance,gene_sets `JOB_gene_importance_R.txt` (or the
#'   `--gene_importance` file), `JOB_significance_S_N.txt` and `JOB_gene_sets_S_N.txt`, or
#'   `NULL`: the columns they give are then `NA` (or empty).
#' @return `read_run()` a list: `version`, `command_line`, `parameters` (as used; with
#'   `-n auto` the neighborhood chosen), `neighborhood_choice` (`NULL` without `-n auto`),
#'   `inputs` and `files` (each with `path`, `bytes` and `sha256`; a file's `kind` is a key of
#'   [output_files()]), `counts`, `kernel`, `steps` (seconds each) and `peak_memory_bytes`.
#'   `gene_table()` and `read_gene_table()` a data frame of one row per clustered gene:
#'   `gene`, `module`, `seed`, `initial_weight` (as listed, sign kept), `direction` (`up`,
#'   `down` or `-`), `importance`, `module_genes`, `module_seeds`, `module_up`,
#'   `module_down`, `permutation_p`, `scan_adjusted_p` and `gene_sets` (comma-separated),
#'   modules by their evidence: the scan-adjusted p with `-n auto`, else the permutation p,
#'   then the most seeds.
#' @section Errors: A `tavenor_error` naming the file for one that is missing, not JSON or
#'   not a run record, and for a result file that does not read as its kind. `read_run()`
#'   needs the jsonlite package (Debian's r-cran-jsonlite).
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' program <- Sys.which("tavenor")
#' if (nzchar(program) && requireNamespace("jsonlite", quietly = TRUE)) {
#'   out <- tempfile()
#'   dir.create(out)
#'   system2(program, c("-D", "-G", "-P", "1", "-C", "-n", "auto", "-s", "30", "--permutations", "20",
#'                      "--run_record", "--gene_table", "-j", file.path(out, "ex"),
#'                      "--network", file.path(folder, "network.tsv"),
#'                      "--gene_list", file.path(folder, "gene_list.tsv")), stdout = FALSE)
#'   run <- read_run(file.path(out, "ex_run.json"))
#'   run$neighborhood_choice$scan_adjusted_p
#' }
#' @export
read_run <- function(path) {
  path <- check_path(path)
  if (!requireNamespace("jsonlite", quietly = TRUE))
    stop_tavenor("read_run() needs the jsonlite package (apt-get install r-cran-jsonlite)")
  if (!file.exists(path)) stop_tavenor(path, ": cannot be read (no such file)")
  record <- tryCatch(jsonlite::fromJSON(path, simplifyVector = FALSE),
                     error = function(e) stop_tavenor(path, ": is not a run record (JOB_run.json): ",
                                                      conditionMessage(e), call = sys.call(-4)))
  if (!is.list(record) || is.null(names(record)) || !identical(record$tavenor_run_record, 1L))
    stop_tavenor(path, ": is not a run record (JOB_run.json): no \"tavenor_run_record\": 1")
  record
}

#' @rdname read_run
#' @export
gene_table <- function(genes, gene_list, importance = NULL, significance = NULL, gene_sets = NULL) {
  given <- function(value, name) if (is.null(value)) "" else path.expand(check_name(value, name, sys.call(-2)))
  text <- core(core_gene_table_text(given(genes, "genes"), given(gene_list, "gene_list"),
                                    given(importance, "importance"), given(significance, "significance"),
                                    given(gene_sets, "gene_sets")))
  result_table("gene_table", "the gene table", text = text)
}

#' @rdname read_run
#' @export
read_gene_table <- function(path) result_table("gene_table", check_path(path))
