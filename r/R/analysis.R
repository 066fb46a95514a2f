# The scan, the module significance and the gene-set enrichment: the program's -P step and
# -C's --permutations and --gene_sets, on objects in memory.

check_level <- function(level, name, call = sys.call(-1)) {
  if (!is.numeric(level) || is.factor(level) || length(level) != 1 || is.na(level) || !(level %in% 1:4)) {
    stop_tavenor(name, " must be 1, 2, 3 or 4, not ", described(level), call = call)
  }
  as.integer(level)
}

# --sizes as the program takes them: whole numbers of 1 or more, no two equal, any order.
check_sizes <- function(sizes, call = sys.call(-1)) {
  if (is.null(sizes)) return(numeric(0))
  if (!is.numeric(sizes) || is.factor(sizes) || length(sizes) == 0 || anyNA(sizes) || any(sizes < 1) ||
      any(sizes > 2^53) || any(sizes != round(sizes)) || anyDuplicated(sizes)) {
    listed <- is.numeric(sizes) && length(sizes) > 0 && length(sizes) <= 20
    shown <- if (listed) paste(format(sizes, trim = TRUE), collapse = ", ") else described(sizes)
    stop_tavenor("sizes must be whole numbers of 1 or more, at least one and no two equal, not ", shown,
                 " (the program refuses --sizes the same way)", call = call)
  }
  sort(as.numeric(sizes))
}

# A count the core holds in 64 bits, taken only where a double holds it exactly.
check_count <- function(value, name, call = sys.call(-1)) {
  value <- check_number(value, name, 0, Inf, low_open = FALSE, whole = TRUE, call = call)
  if (value > 2^53) stop_tavenor(name, " must be at most 2^53 (9007199254740992), not ", format(value), call = call)
  value
}

# The neighborhood file's columns, by the names the other tables use for the same things.
scan_columns <- c("similarity threshold" = "threshold", "clustered genes" = "clustered_genes",
                  "clustered seed gene numbers" = "clustered_seed_genes",
                  "largest module size" = "largest_module_genes",
                  "seed genes in largest" = "largest_module_seed_genes",
                  "second largest module size" = "second_module_genes",
                  "seed gene in 2nd largest" = "second_module_seed_genes")

#' The neighborhood scan
#'
#' Scans the similarity thresholds as the program's `-P` step does, to help choose the
#' neighborhood and size of [cluster()]. (Named so as not to mask [base::scan()].)
#'
#' @inheritParams cluster
#' @param level The search level (`-P`): 1, 2, 3 or 4 (6, 15, 30 or 99 thresholds).
#' @return A `tavenor_scan`: `rows`, the neighborhood file's rows (one per threshold and placed
#'   gene, strictest threshold first) with the columns `threshold`, `clustered_genes`,
#'   `clustered_seed_genes`, `largest_module_genes`, `largest_module_seed_genes`,
#'   `second_module_genes` and `second_module_seed_genes`; and `summary`, the last row of each
#'   threshold; and the parameters that made it (`level`, and the `restart` and `beta` the
#'   scores and kernel carry). [write_result()] writes the neighborhood file.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' kernel <- diffusion_kernel(network, threads = 1)
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' found <- suppressWarnings(neighborhood_scan(network, kernel, scores, weights, level = 1, threads = 1))
#' found$summary
#' @export
neighborhood_scan <- function(network, kernel, importance, seeds, level = 1, threads = default_threads(),
                              genes = NULL) {
  check_network(network)
  level <- check_level(level, "level")
  threads <- check_threads(threads)
  kernel <- check_kernel(network, kernel, if (is.null(dimnames(kernel))) genes)
  scores <- scores_in_gene_order(network, importance, genes = if (is.null(names(importance))) genes)
  seeds <- seed_names(network, seeds)
  text <- core(core_neighborhood_text(network$handle, kernel, scores, seeds, level, threads))
  rows <- result_table("neighborhood", text = text)
  names(rows) <- scan_columns[names(rows)]
  last <- !duplicated(rows$threshold, fromLast = TRUE)
  summary <- rows[last, , drop = FALSE]
  rownames(summary) <- NULL
  structure(list(rows = rows, summary = summary, text = text, level = level, restart = attr(importance, "restart"),
                 beta = attr(kernel, "beta")), class = "tavenor_scan")
}

#' Module significance: is a module more than chance?
#'
#' Tests every module for more seed genes than chance, as the program's `-C` with
#' `--permutations` does: the importance and the clustering are computed from `weights`, then
#' again for every permutation of the weights within degree bins.
#'
#' @inheritParams cluster
#' @param weights The initial weights, as for [importance()] (not the importance scores).
#' @param genes For a kernel or weights without gene names: the genes of the kernel's rows and
#'   of the weights, in their order.
#' @param permutations The number of permutations, 0 or more.
#' @param seed The seed of the permutations (`--random_seed`): the same seed gives the same p
#'   values on any number of threads.
#' @param restart The restart probability of the walk.
#' @param neighborhood The neighborhood of the clustering, as for [cluster()], or `"auto"`
#'   (the program's `-n auto`, with `scan_level` and permutations): the scan's permutations
#'   choose it, by the smallest scan-adjusted p (ties: the smallest hypergeometric p of the best
#'   module, then the tightest neighborhood), and the modules' table gains `scan_adjusted_p`.
#' @param scan_level `NULL`, or 1 to 4 as for [neighborhood_scan()]: the same permutations
#'   then also test the choice of the neighborhood among the scanned ones (the scan-adjusted p).
#' @param sizes With `neighborhood = "auto"` (`--sizes`), `NULL` or the stop sizes chosen from
#'   with the neighborhood: whole numbers of 1 or more, no two equal.
#' @return A `tavenor_significance`: `modules`, the significance file's table (one row per
#'   module: `module`, `genes`, `seed_genes`, `expected_seed_genes`, `hypergeometric_p`,
#'   `q_value`, `permutation_p`, `permutations`), and `scan`, with `scan_level`, the
#'   neighborhood significance file's (one row per neighborhood, with `scan_adjusted_p`), else
#'   `NULL`; `size` and `neighborhood`, the chosen ones with `"auto"`, and `choice`, the line the
#'   program prints for its choice (else `NULL`); and the parameters that made it
#'   (`permutations`, `seed`, `restart`, `scan_level`, and the `beta` the kernel carries).
#'   Numbers as the files hold them (six digits). [write_result()] writes the files.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' kernel <- diffusion_kernel(network, threads = 1)
#' tested <- suppressWarnings(significance(network, kernel, weights, weights, size = 30,
#'                                         permutations = 20, threads = 1))
#' head(tested$modules[order(tested$modules$permutation_p), ])
#' @export
significance <- function(network, kernel, weights, seeds, neighborhood = 0.1, size = 0, permutations = 1000,
                         seed = 1, restart = 0.5, scan_level = NULL, sizes = NULL, threads = default_threads(),
                         genes = NULL) {
  check_network(network)
  automatic <- identical(neighborhood, "auto")
  if (is.character(neighborhood) && !automatic) {
    stop_tavenor('neighborhood must be a number or "auto", not ', described(neighborhood))
  }
  if (!automatic) {
    neighborhood <- check_number(neighborhood, "neighborhood", 0, 1)
  } else if (is.null(scan_level)) {
    stop_tavenor('neighborhood = "auto" needs scan_level: the scanned neighborhoods are chosen from')
  }
  if (!is.null(sizes) && !automatic) {
    stop_tavenor('sizes needs neighborhood = "auto": the size is chosen with the neighborhood')
  }
  size <- check_number(size, "size", 0, Inf, low_open = FALSE)
  restart <- check_number(restart, "restart", 0, 1, high_open = FALSE)
  permutations <- check_count(permutations, "permutations")
  seed <- check_count(seed, "seed")
  level <- if (is.null(scan_level)) 0L else check_level(scan_level, "scan_level")
  sizes <- check_sizes(sizes)
  threads <- check_threads(threads)
  kernel <- check_kernel(network, kernel, if (is.null(dimnames(kernel))) genes)
  initial <- weights_in_gene_order(network, weights, genes = genes)
  seeds <- seed_names(network, seeds)
  choice <- NULL
  if (automatic) {
    if (permutations < 1) stop_tavenor('neighborhood = "auto" needs permutations: they choose it')
    texts <- core(core_automatic_significance_texts(network$handle, kernel, initial, seeds, size,
                                                    sizes, permutations, seed, restart, level,
                                                    threads))
    neighborhood <- texts$neighborhood
    size <- texts$size
    choice <- texts$choice
  } else {
    texts <- core(core_significance_texts(network$handle, kernel, initial, seeds, neighborhood, size, permutations,
                                          seed, restart, level, threads))
  }
  modules <- result_table("significance", text = texts$modules)
  names(modules)[names(modules) == "Module"] <- "module"
  scan <- if (level > 0) result_table("significance_scan", text = texts$scan) else NULL
  structure(list(modules = modules, scan = scan, texts = texts,
                 size = size, neighborhood = neighborhood, choice = choice, permutations = permutations, seed = seed,
                 restart = restart, scan_level = if (level > 0) level, beta = attr(kernel, "beta")),
            class = "tavenor_significance")
}

#' Read a gene-set file
#'
#' Reads a GMT file (plain or gzip) with the program's reader, as `--gene_sets` reads it.
#'
#' @param path The file's path.
#' @return A `tavenor_gene_sets`: `names`, `descriptions` and `genes` (a list of character
#'   vectors), one entry per set in file order.
#' @section Errors: A `tavenor_error` with the program's message for a file it cannot read or
#'   a line it refuses (no gene, no name, a name given twice, a gene name with a comma).
#' @examples
#' sets <- read_gene_sets(system.file("extdata", "gene_sets.gmt", package = "tavenor"))
#' head(sets$names)
#' @export
read_gene_sets <- function(path) {
  structure(core(core_read_gene_sets(path.expand(check_path(path)), NULL)), class = "tavenor_gene_sets")
}

gene_sets_of <- function(gene_sets) {
  if (inherits(gene_sets, "tavenor_gene_sets")) return(gene_sets)
  if (is.character(gene_sets) && length(gene_sets) == 1) return(read_gene_sets(gene_sets))
  if (is.list(gene_sets) && !is.null(names(gene_sets)) && all(nzchar(names(gene_sets)))) {
    lines <- vapply(names(gene_sets), function(name) {
      paste(c(name, "", gene_names(gene_sets[[name]], paste0("gene set ", name))), collapse = "\t")
    }, character(1))
    made <- core(core_read_gene_sets("the gene sets given", paste0(paste(lines, collapse = "\n"), "\n")),
                 call = sys.call(-1))
    return(structure(made, class = "tavenor_gene_sets"))
  }
  stop_tavenor("gene_sets: the path of a GMT file, what read_gene_sets() returns, or a list of gene names ",
               "named by set", call = sys.call(-1))
}

#' Gene-set enrichment of the modules
#'
#' Tests every module of a clustering against every gene set, as the program's `-C` with
#' `--gene_sets` does.
#'
#' @param x A `tavenor_clustering`.
#' @param gene_sets The path of a GMT file, what [read_gene_sets()] returns, or a list of
#'   character vectors named by set.
#' @param min_size,max_size Only sets with this many genes in the network are tested
#'   (`--gene_set_sizes`).
#' @param q_max The tests returned: those with a q value at most this (1: every module and set
#'   that share a gene). The file [write_result()] writes keeps the program's own cut, 0.25.
#' @param threads Threads for the step.
#' @return A data frame of class `tavenor_enrichment`, one row per test at full precision:
#'   `module`, `gene_set`, `description`, `module_genes_in_universe`, `set_genes_in_network`,
#'   `overlap`, `expected_overlap`, `fold_enrichment`, `hypergeometric_p`, `q_value` and
#'   `overlap_genes` (a list of names).
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' modules <- suppressWarnings(cluster(network, diffusion_kernel(network, threads = 1), scores, weights,
#'                                     size = 30, threads = 1))
#' enriched <- gene_set_enrichment(modules, file.path(folder, "gene_sets.gmt"), q_max = 0.25, threads = 1)
#' head(enriched[, c("module", "gene_set", "overlap", "q_value")])
#' @export
gene_set_enrichment <- function(x, gene_sets, min_size = 5, max_size = 500, q_max = 1,
                                threads = default_threads()) {
  if (!inherits(x, "tavenor_clustering")) stop_tavenor("x must be what cluster() returns, not ", class(x)[1])
  min_size <- check_count(min_size, "min_size")
  max_size <- check_count(max_size, "max_size")
  if (min_size < 1 || min_size > max_size) stop_tavenor("min_size must be 1 or more and at most max_size")
  q_max <- check_number(q_max, "q_max", 0, 1, high_open = FALSE)
  threads <- check_threads(threads)
  sets <- gene_sets_of(gene_sets)
  made <- core(core_gene_set_enrichment(x$network$handle, x$handle, sets$handle, min_size, max_size, q_max, threads))
  columns <- made$columns
  table <- data.frame(module = columns$module, gene_set = sets$names[columns$set],
                      description = sets$descriptions[columns$set], stringsAsFactors = FALSE)
  for (name in c("module_genes_in_universe", "set_genes_in_network", "overlap")) {
    table[[name]] <- as.integer(columns[[name]])
  }
  for (name in c("expected_overlap", "fold_enrichment", "hypergeometric_p", "q_value")) {
    table[[name]] <- columns[[name]]
  }
  table$overlap_genes <- columns$overlap_genes
  structure(table, class = c("tavenor_enrichment", "data.frame"), file_text = made$text, size = x$size,
            neighborhood = x$neighborhood)
}

#' Write the program's file of a scan, a significance test or an enrichment
#'
#' Writes the file the program writes for the same step, byte for byte, under the program's
#' lock of the job: `JOB_neighborhood.txt` for a scan; `JOB_significance_S_N.txt` (and, with
#' a scan level, `JOB_significance_scan_S.txt`) for a significance test;
#' `JOB_gene_sets_S_N.txt` for an enrichment.
#'
#' @param x What [neighborhood_scan()], [significance()] or [gene_set_enrichment()] returns.
#' @param job The job name that begins the file names.
#' @param folder Where the files go.
#' @return The paths, invisibly.
#' @section Errors: A `tavenor_error` with the program's message when a file cannot be written
#'   whole (it is then removed).
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' kernel <- diffusion_kernel(network, threads = 1)
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' found <- suppressWarnings(neighborhood_scan(network, kernel, scores, weights, threads = 1))
#' write_result(found, "example", tempdir())
#' @export
write_result <- function(x, job, folder = ".") UseMethod("write_result")

result_prefix <- function(job, folder) file.path(path.expand(as.character(folder)), as.character(job))

#' @export
write_result.tavenor_scan <- function(x, job, folder = ".") {
  invisible(core(core_write_result_text("neighborhood", result_prefix(job, folder), x$text, 0, 0.1, 0.5, 0.01)))
}

#' @export
write_result.tavenor_significance <- function(x, job, folder = ".") {
  paths <- core(core_write_result_text("significance", result_prefix(job, folder), x$texts$modules, x$size,
                                       x$neighborhood, 0.5, 0.01))
  if (!is.null(x$scan)) {
    paths <- c(paths, core(core_write_result_text("significance_scan", result_prefix(job, folder), x$texts$scan,
                                                  x$size, x$neighborhood, 0.5, 0.01)))
  }
  invisible(paths)
}

#' @export
write_result.tavenor_enrichment <- function(x, job, folder = ".") {
  if (is.null(attr(x, "file_text"))) stop_tavenor("x has lost the enrichment's file text: write the whole result")
  invisible(core(core_write_result_text("gene_sets", result_prefix(job, folder), attr(x, "file_text"),
                                        attr(x, "size"), attr(x, "neighborhood"), 0.5, 0.01)))
}

#' @export
print.tavenor_scan <- function(x, ...) {
  cat("<tavenor neighborhood scan: ", nrow(x$summary), " thresholds, ", nrow(x$rows), " rows>\n", sep = "")
  print(x$summary)
  invisible(x)
}

#' @export
print.tavenor_significance <- function(x, ...) {
  cat("<tavenor significance: ", nrow(x$modules), " modules",
      if (!is.null(x$scan)) paste0(", ", nrow(x$scan), " neighborhoods"), ">\n", sep = "")
  invisible(x)
}
