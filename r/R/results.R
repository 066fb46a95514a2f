# The program's result files read back, by the core's reader (the one the Python package
# calls): the scan, the module files, the significance and gene-set tables, the seeds left out.

# A table of one of the program's files of kind key (a key of output_files()), from a path
# or from text the core wrote.
result_table <- function(key, path = NULL, text = NULL, call = sys.call(-1)) {
  shown <- if (is.null(path)) "" else path.expand(as.character(path))
  made <- core(core_read_result(key, shown, if (is.null(text)) "" else text, !is.null(text), "typed"), call)
  columns <- made$columns
  lists <- vapply(columns, is.list, logical(1))
  table <- as.data.frame(columns[!lists], check.names = FALSE, stringsAsFactors = FALSE)
  for (name in names(columns)[lists]) table[[name]] <- columns[[name]]
  if (key == "clusters") attr(table, "parameters") <- made$parameters
  table
}

# One name as text: a character string, or a factor by its label.
check_name <- function(value, name, call, what = "file name") {
  if (is.factor(value)) value <- as.character(value)
  if (!is.character(value) || length(value) != 1 || is.na(value)) {
    given <- if (!is.atomic(value)) class(value)[1] else if (length(value) == 1)
      paste(class(value)[1], format(value)) else paste(class(value)[1], "of length", length(value))
    stop_tavenor(name, " must be one ", what, ", not ", given, call = call)
  }
  value
}

check_path <- function(path) check_name(path, "path", sys.call(-1))

#' The files the program writes
#'
#' @return A data frame of one row per kind of file: `key` (the kind, as the readers and
#'   [write_result()] name it), `pattern` (the file name, with `{job}` and the run's numbers
#'   in braces), `step` (the step and option that write it) and `what` (as messages name it).
#' @examples
#' output_files()[, c("key", "pattern")]
#' @export
output_files <- function() as.data.frame(core_output_files(), stringsAsFactors = FALSE)

#' Read the program's result files
#'
#' Each reader takes a file the program (or [write_result()], [write_modules()]) wrote and
#' gives the data frame the package's own step gives for the same result, with the program's
#' reader: `read_neighborhood()` the `rows` of [neighborhood_scan()], `read_significance()`
#' and `read_significance_scan()` the `modules` and `scan` of [significance()],
#' `read_gene_set_enrichment()` the rows of [gene_set_enrichment()] the file keeps (q at most
#' 0.25), and `read_modules()` the parts of [cluster()] that its three files hold. The files
#' carry six significant digits; a value the run did not compute is `NA`.
#'
#' @param path The file's path.
#' @return A data frame; `read_seed_genes()` a character vector, `read_modules()` a
#'   `tavenor_module_files`: `modules` (`module`, `genes`, `seed_genes`,
#'   `seed_gene_fraction`, `members`), `membership` (an integer vector named by gene),
#'   `edges` (`gene_a`, `gene_b`, `module`) and `parameters` (the module list file's block,
#'   a character vector named by parameter).
#' @section Errors: A `tavenor_error` naming the file, the line and the fault for a file
#'   that is missing, of another kind ("this is a module edge file ..."), or holds a line
#'   with the wrong number of fields or a field of the wrong type.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' modules <- suppressWarnings(cluster(network, diffusion_kernel(network, threads = 1), scores, weights,
#'                                     size = 30, threads = 1))
#' write_modules(modules, "example", tempdir())
#' again <- read_modules("example", size = 30, neighborhood = 0.1, folder = tempdir())
#' identical(again$membership[names(modules$membership)], modules$membership)
#' @export
read_neighborhood <- function(path) {
  table <- result_table("neighborhood", check_path(path))
  names(table) <- scan_columns[names(table)]
  table
}

#' @rdname read_neighborhood
#' @export
read_significance <- function(path) {
  table <- result_table("significance", check_path(path))
  names(table)[names(table) == "Module"] <- "module"
  table
}

#' @rdname read_neighborhood
#' @export
read_significance_scan <- function(path) result_table("significance_scan", check_path(path))

#' @rdname read_neighborhood
#' @export
read_gene_set_enrichment <- function(path) {
  table <- result_table("gene_sets", check_path(path))
  names(table)[names(table) == "Module"] <- "module"
  table$overlap_genes <- strsplit(table$overlap_genes, ",", fixed = TRUE)
  table
}

#' @rdname read_neighborhood
#' @export
read_seed_genes <- function(path) result_table("seed_genes", check_path(path))$Gene

#' @rdname read_neighborhood
#' @param job,size,neighborhood The job name and the clustering's `-s` and `-n`, which name
#'   its three files (`JOB_modules_S_N.txt`, `JOB_clusters_S_N.txt`, `JOB_genes_S_N.txt`).
#' @param folder Where the files are.
#' @export
read_modules <- function(job, size = 0, neighborhood = 0.1, folder = ".") {
  job <- check_name(job, "job", sys.call(), "job name")
  folder <- check_name(folder, "folder", sys.call(), "folder name")
  size <- check_number(size, "size", 0, Inf, low_open = FALSE)
  neighborhood <- check_number(neighborhood, "neighborhood", 0, 1)
  names <- core(core_module_file_names(job, size, neighborhood))
  path <- function(key) file.path(path.expand(as.character(folder)), names[[key]])
  list_table <- result_table("clusters", path("clusters"))
  member_table <- result_table("genes", path("genes"))
  edge_table <- result_table("modules", path("modules"))
  membership <- stats::setNames(as.integer(member_table$Module), member_table$Gene)
  seeds <- member_table$Gene[member_table$seed_gene == 1]
  order <- order(list_table$module)
  members <- list_table$gene_names[order]
  seed_counts <- vapply(members, function(genes) sum(genes %in% seeds), integer(1))
  modules <- data.frame(module = as.integer(list_table$module[order]), genes = as.integer(list_table$genes[order]),
                        seed_genes = seed_counts, seed_gene_fraction = list_table$seed_gene_fraction[order])
  modules$members <- members
  structure(list(modules = modules, membership = membership,
                 edges = data.frame(gene_a = edge_table$GeneA, gene_b = edge_table$GeneB,
                                    module = as.integer(edge_table$Module_num), stringsAsFactors = FALSE),
                 parameters = attr(list_table, "parameters")),
            class = "tavenor_module_files")
}

#' @export
print.tavenor_module_files <- function(x, ...) {
  cat("<tavenor module files: ", nrow(x$modules), " modules of ", length(x$membership), " genes>\n", sep = "")
  invisible(x)
}
